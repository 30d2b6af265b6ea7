#pragma once
// A throw-away machine directory and a virtual clock for one test.
#include <gtest/gtest.h>

#include <filesystem>

#include "platform/clock/Clock.h"

namespace zentrel::test {

// A fresh directory under the system's temporary directory, removed with everything in it.
class TempDir {
public:
    TempDir();
    ~TempDir();
    TempDir(const TempDir&) = delete;
    TempDir& operator=(const TempDir&) = delete;
    const std::filesystem::path& path() const { return path_; }

private:
    std::filesystem::path path_;
};

// Points the process at a new empty machine directory and installs a virtual clock; restores
// both afterwards.
class MachineTest : public ::testing::Test {
protected:
    void SetUp() override;
    void TearDown() override;
    const std::filesystem::path& machine() const { return dir_.path(); }

    TempDir dir_;
    clock::VirtualClock clock_;
};

}  // namespace zentrel::test
