/*
 * Opens a hive before each test and closes it afterwards, with root_ as the starting point for the
 * keys a test makes. Tests write raw bytes through put() and read them back through get(), which
 * reports failures as text so that one comparison covers both outcomes. The path in file_ lets a
 * test open the same hive a second time.
 */
#pragma once
// A fresh hive in the test's machine directory, and small helpers to read values as strings.
#include <gtest/gtest.h>

#include <string>
#include <string_view>

#include "TestMachine.h"
#include "platform/registry/Registry.h"

namespace zentrel::test {

class HiveTest : public MachineTest {
protected:
    void SetUp() override {
        MachineTest::SetUp();
        file_ = machine() / reg::kHiveFileName;
        reg::Status st = reg::kIoError;
        std::string error;
        hive_ = reg::openHive(file_, st, &error);
        ASSERT_EQ(st, reg::kSuccess) << error;
        root_ = reg::rootOf(hive_);
    }
    void TearDown() override {
        // Handles go first, then the hive, and only then the base class cleans up, so the file is
        // no longer held by this fixture at that point.
        root_.close();
        hive_.reset();
        MachineTest::TearDown();
    }

    reg::Key create(std::string_view path) {
        reg::Key k;
        // The ASSERT macros need a function returning void, so a failure here is recorded and the
        // test goes on with the key as it is.
        EXPECT_EQ(reg::createKey(root_, path, reg::kAllAccess, k), reg::kSuccess) << path;
        return k;
    }
    static reg::Status put(const reg::Key& k, std::string_view name, std::uint32_t type,
                           std::string_view data) {
        return reg::setValue(k, name, type, data.data(), static_cast<std::uint32_t>(data.size()));
    }
    // The value's data, or "<status>" when it cannot be read.
    static std::string get(const reg::Key& k, std::string_view name, std::uint32_t* type = nullptr) {
        // Asks for the size first, then reads into a string of that size, which keeps NUL bytes.
        std::uint32_t size = 0;
        reg::Status st = reg::queryValue(k, name, type, nullptr, &size);
        if (st != reg::kSuccess) return "<" + std::to_string(st) + ">";
        std::string data(size, '\0');
        st = reg::queryValue(k, name, type, data.data(), &size);
        if (st != reg::kSuccess) return "<" + std::to_string(st) + ">";
        return data;
    }

    std::filesystem::path file_;
    std::shared_ptr<reg::Hive> hive_;
    reg::Key root_;
};

}  // namespace zentrel::test
