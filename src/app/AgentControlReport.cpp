// The adapter as the connection report names it: what the agent already knows of it, and the
// driver file's version record. No driver request.
#include <string>

#include "adapter/CardSearch.h"
#include "app/AgentControl.h"
#include "app/HideDlg.h"
#include "app/OsFacts.h"
#include "platform/system/Files.h"
#include "ui/AboutPage.h"

namespace {

std::string FileVersionText(const std::string& path) {
    const auto record = zentrel::sys::getFileVersionInfo(path);
    if (!record) return {};
    const std::uint32_t ms = record->fileVersionMS(), ls = record->fileVersionLS();
    return std::to_string(ms >> 16) + "." + std::to_string(ms & 0xFFFF) + "." + std::to_string(ls >> 16) +
           "." + std::to_string(ls & 0xFFFF);
}

AgentReply Adapter(CHideDlg& agent, const nlohmann::json&) {
    // The range check must come before G_AdapterFamilyTable is indexed below. A missing or unknown
    // adapter is still an Ok reply, holding "device" alone, so a reader must test that member
    // first.
    if (!agent.m_bDeviceExist || AdapterFamily < 0 || AdapterFamily >= G_nAdapterFamilyTableCount)
        return AgentReply::Ok({{"device", false}});
    const std::string driver = CAboutPage::DriverFilePath(G_enumOsVersion, AdapterFamily);
    nlohmann::json r = {{"device", true},
                        {"family", AdapterFamily},
                        {"name", G_AdapterFamilyTable[AdapterFamily].szDeviceName},
                        {"bus", G_bUsbDevice ? "USB" : "PCI"},
                        {"devicePath", JsonBytes(G_szDevicePath)},
                        {"driverFile", JsonBytes(driver)}};
    // "driverVersion" is left out, not sent empty, when there is no driver path or no version
    // record.
    if (const std::string v = driver.empty() ? std::string() : FileVersionText(driver); !v.empty())
        r["driverVersion"] = v;
    return AgentReply::Ok(std::move(r));
}

}  // namespace

// Adapter has internal linkage, so other source files reach it only through this registration.
void AddReportRequests(CAgentControl& control) {
    control.AddRequest("adapter", Adapter, false);
}
