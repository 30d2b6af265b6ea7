#pragma once
// CRegSetPage: "Setting Register", the engineers' page. Reads and writes the adapter's MAC and
// baseband registers, writes the four RF synthesiser registers and switches the driver's BBP
// and RF tuning, all through private OIDs. It keeps nothing beyond its edit texts.
#include <cstdint>
#include <string>

#include "platform/toolkit/PropertySheet.h"
#include "ui/FilterEdit.h"

class CRegSetPage : public CPropertyPage {
public:
    CRegSetPage();
    ~CRegSetPage() override;

    BOOL OnInitDialog() override;

    // Unsigned base-16 value of a text: leading hexadecimal digits, empty gives 0.
    static std::uint32_t HexToU32(const std::string& text);

    void OnMacQuery();
    void OnMacSet();
    void OnBbpQuery();
    void OnBbpSet();
    void OnRfSet();
    void OnR17Query();
    void OnR17Set();
    void OnBbpTuningSet();

    std::string m_strMacOffset = "00000000";
    std::string m_strMacValue = "00000000";
    int m_nBbpId = 0;
    std::string m_strBbpValue = "00";
    int m_bBbpTuning = 1;
    std::string m_strRfR1 = "00000000", m_strRfR2 = "00000000", m_strRfR3 = "00000000",
                m_strRfR4 = "00000000";
    int m_bRfTuning = 1;
    int m_nR17Step = 0, m_nR17Upper = 0, m_nR17Lower = 0;
    std::string m_strR17Max = "00";

    CFilterEdit m_edMacOffset, m_edMacValue, m_edBbpValue, m_edR17Max, m_edRfR1, m_edRfR2, m_edRfR3, m_edRfR4;

protected:
    void DoDataExchange(CDataExchange* pDX) override;
    BOOL OnCommand(WPARAM wParam, LPARAM lParam) override;
};
