#pragma once
// The adapter chooser: lists the supported adapters by friendly name and shows the chosen
// one's description, hardware ID, location and manufacturer. OK takes the selection; there is
// no Cancel button.
#include <cstdint>
#include <string>
#include <vector>

#include "adapter/CardSearch.h"
#include "platform/toolkit/Dialog.h"

class CSelectCardDlg : public CDialog {
public:
    explicit CSelectCardDlg(CWnd* pParent = nullptr);

    // The caller's set (borrowed, not freed here) and the accepted device indexes in
    // enumeration order; the selection starts at the first.
    void SetDeviceInfo(const zentrel::devs::DevInfoSet* pDevInfo,
                       const std::vector<std::uint32_t>& candidates);
    // The device index chosen with OK; the first candidate when the dialog ended otherwise.
    std::uint32_t GetSelectedIndex() const { return m_dwSelectedIndex; }

    std::string m_strDescription;
    std::string m_strHardwareId;
    std::string m_strLocation;
    std::string m_strManufacturer;

protected:
    BOOL OnInitDialog() override;
    void OnOK() override;
    BOOL OnCommand(WPARAM wParam, LPARAM lParam) override;

private:
    // Fills the four strings from a candidate and shows them.
    void ShowCandidate(std::size_t nCandidate);
    std::string ReadProperty(std::uint32_t dwDevIndex, std::uint32_t dwProperty) const;
    std::string FriendlyName(std::uint32_t dwDevIndex) const;

    const zentrel::devs::DevInfoSet* m_pDevInfo = nullptr;
    std::vector<std::uint32_t> m_Candidates;
    std::uint32_t m_dwSelectedIndex = 0;
};

// SearchCard's chooser: runs CSelectCardDlg modally over the candidates.
class CSelectCardChooser : public ICardChooser {
public:
    explicit CSelectCardChooser(CWnd* pParent = nullptr) : m_pParent(pParent) {}
    std::uint32_t ChooseCard(const zentrel::devs::DevInfoSet& devInfo,
                             const std::vector<std::uint32_t>& candidates) override;

private:
    CWnd* m_pParent;
};
