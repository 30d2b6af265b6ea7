#pragma once
// CAboutPage: the "About" tab. Versions and dates of the utility and of the adapter's driver
// file, the adapter's EEPROM and firmware versions, its MAC, IP address, mask and gateway, the
// legal notice, and a button that opens the vendor web address.
#include <cstdint>
#include <string>

#include "platform/toolkit/PropertySheet.h"

class CAboutPage : public CPropertyPage {
public:
    CAboutPage();
    ~CAboutPage() override;

    BOOL OnInitDialog() override;
    BOOL OnSetActive() override;
    BOOL OnKillActive() override;

    // The address values are read on activation and then every 5 s.
    static constexpr UINT_PTR kTimerId = 0;
    static constexpr UINT kTimerPeriod = 5000;

    void RefreshIpInfo();
    // Button 1063: the vendor web address in the default browser.
    void OnWebAddress();

    std::string m_strUtilityVersion, m_strUtilityDate;
    std::string m_strDriverVersion, m_strDriverDate;
    std::string m_strEepromVersion, m_strFirmwareVersion;
    std::string m_strMacAddress, m_strIpAddress, m_strSubMask, m_strGateway;
    std::string m_strLegalCopyright;
    std::string m_strWebAddress;  // product setting "webAddress"; empty hides the button
    std::uint8_t m_MacAddress[6] = {};

    // The driver file of the adapter family for the OS class; empty when none is known.
    static std::string DriverFilePath(int nOsVersion, int nFamily);

protected:
    void DoDataExchange(CDataExchange* pDX) override;
    BOOL OnCommand(WPARAM wParam, LPARAM lParam) override;
    void OnTimer(UINT_PTR nIDEvent) override;
};
