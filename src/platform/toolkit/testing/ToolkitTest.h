#pragma once
// The fixture of toolkit-using tests: a throw-away machine, the virtual clock, the offscreen
// application and a recording host. Fails a test that left a modal dialog unanswered.
#include <gtest/gtest.h>

#include "TestMachine.h"
#include "platform/toolkit/TrayIcon.h"
#include "platform/toolkit/testing/ToolkitTesting.h"

namespace zentrel::test {

class ToolkitTest : public MachineTest {
protected:
    void SetUp() override {
        MachineTest::SetUp();
        ui::testing::ensureApplication();
        ui::setHost(&host_);
        ui::resetTray();
    }
    void TearDown() override {
        ui::testing::processEvents();
        for (const auto& p : host_.problems) ADD_FAILURE() << p;
        ui::resetTray();
        ui::setHost(nullptr);
        MachineTest::TearDown();
    }
    ui::testing::RecordingHost host_;
};

}  // namespace zentrel::test
