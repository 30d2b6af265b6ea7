#pragma once
// The modal twin of the security page, for joining a protected network from the site survey.
// The caller sets m_nNetworkType (and may preset the members), runs DoModal and on IDOK reads
// the rows (m_nAuthIndex, m_nEncryptIndex), the keys, the LEAP fields, m_b8021x, m_dot1x and,
// when HasWepKeyBlock(), the WEP key block.
#include <array>
#include <cstdint>

#include "platform/toolkit/Dialog.h"
#include "security/AuthSecuPage.h"

inline constexpr std::size_t kWepKeyField = 14;
// Four 14-byte key fields, then four one-byte lengths.
inline constexpr std::size_t kWepKeyBlockSize = kWepKeys * kWepKeyField + kWepKeys;

class CAuthSecuDlg : public CAuthSecuBase<CDialog> {
public:
    explicit CAuthSecuDlg(CWnd* pParent = nullptr);
    ~CAuthSecuDlg() override;

    // After OK, when the WEP keys are in use (802.1X off or MD5-Challenge, and Shared or Open
    // with WEP): key i at i * 14, its length at 56 + i.
    BOOL HasWepKeyBlock() const { return m_bWepKeyBlock; }
    const std::array<std::uint8_t, kWepKeyBlockSize>& GetWepKeyBlock() const { return m_WepKeyBlock; }
    // The block of the current keys (ASCII as typed, hexadecimal two digits per byte, empty keys
    // 14 zero bytes with length 0); at most 14 bytes of a key are kept.
    void BuildWepKeyBlock();

protected:
    BOOL OnInitDialog() override;
    void OnOK() override;

private:
    std::array<std::uint8_t, kWepKeyBlockSize> m_WepKeyBlock{};
    BOOL m_bWepKeyBlock = FALSE;
};
