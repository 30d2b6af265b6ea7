/*
 * Gives a test its own temporary directory and points the machine directory and the current clock
 * at the fixture's members. TearDown must undo both before those members are destroyed.
 */
#include "TestMachine.h"

#include <cstdlib>
#include <random>
#include <string>

#include "platform/system/Machine.h"

namespace zentrel::test {

TempDir::TempDir() {
    std::random_device rd;
    auto base = std::filesystem::temp_directory_path();
    for (;;) {
        auto p = base / ("zentrel-test-" + std::to_string(rd()) + std::to_string(rd()));
        // False means the name is already taken, so the loop draws new numbers.
        if (std::filesystem::create_directory(p)) {
            path_ = p;
            break;
        }
    }
}

TempDir::~TempDir() {
    // With an error code, a failed removal does not throw out of the destructor.
    std::error_code ec;
    std::filesystem::remove_all(path_, ec);
}

void MachineTest::SetUp() {
    sys::setMachineDir(dir_.path());
    clock::setCurrent(&clock_);
}

void MachineTest::TearDown() {
    clock::setCurrent(nullptr);
    sys::setMachineDir(sys::defaultMachineDir());
}

}  // namespace zentrel::test
