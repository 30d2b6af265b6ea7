/*
 * Puts a fake driver and a known set of globals under each page test, then opens the real window
 * on top. The device path set here names the fake endpoint, so what the pages ask ends up in
 * driver_, where tests script answers and read requests. OpenSheet has to run before Tabs, which
 * reads sheet_ unchecked, and Tick then moves the shared clock to fire the refreshes.
 */
#pragma once
// The configuration window's pages against a scriptable driver: the built-in resources, the
// offscreen toolkit on the virtual clock, and the process-wide facts the pages read.
#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include "FakeEndpoint.h"
#include "adapter/CardSearch.h"
#include "adapter/OidCatalog.h"
#include "app/OsFacts.h"
#include "platform/toolkit/testing/ToolkitTest.h"
#include "res/BuiltinResources.h"
#include "res/Resource.h"
#include "ui/QuPropSheet.h"

namespace zentrel::test {

inline std::vector<std::uint8_t> Word(std::uint32_t v) {
    std::vector<std::uint8_t> b(4);
    std::memcpy(b.data(), &v, 4);
    return b;
}

class PagesTest : public ToolkitTest {
protected:
    static constexpr const char* kDevice = "ZTPAGES";

    void SetUp() override {
        ToolkitTest::SetUp();
        std::string error;
        ASSERT_TRUE(res::installBuiltinResources(&error)) << error;
        driver_ = std::make_shared<FakeEndpoint>();
        endpoint_ = std::make_unique<ScopedEndpoint>(kDevice, driver_);
        // Must name the device just registered, giving \\.\ZTPAGES, or requests would miss
        // driver_.
        std::snprintf(G_szDevicePath, sizeof G_szDevicePath, "\\\\.\\%s", kDevice);
        G_enumOsVersion = OS_WINXP;
        G_bWow64 = 0;
        G_bAdministrator = 0;
        G_enumConfigTool = 0;
        G_bRadioOn = 1;
        G_bWepError = 0;
        G_bUsbDevice = 0;
        AdapterFamily = 4;
    }
    void TearDown() override {
        // The window goes first, while the endpoint its pages poll still exists.
        sheet_.reset();
        endpoint_.reset();
        ToolkitTest::TearDown();
    }

    // Opens the configuration window as the agent does.
    CQuPropSheet& OpenSheet() {
        sheet_ = std::make_unique<CQuPropSheet>(IDS_APP_TITLE);
        EXPECT_TRUE(sheet_->Create());
        return *sheet_;
    }
    std::vector<std::string> Tabs() const {
        std::vector<std::string> out;
        for (int i = 0; i < sheet_->GetPageCount(); ++i) out.push_back(sheet_->GetPage(i)->GetCaption());
        return out;
    }
    // Advances period by period: Tick(3) makes three steps of 2000 ms, not one of 6000.
    void Tick(int nTicks = 1, int nPeriod = 2000) {
        for (int i = 0; i < nTicks; ++i) clock_.advance(nPeriod);
    }

    std::shared_ptr<FakeEndpoint> driver_;
    std::unique_ptr<ScopedEndpoint> endpoint_;
    std::unique_ptr<CQuPropSheet> sheet_;
};

}  // namespace zentrel::test
