#pragma once
// One simulator per machine directory: an flock on run/sim.lock, taken without waiting. The
// lock belongs to the open file, so it goes away however the process ends.
#include <filesystem>
#include <string>

namespace zentrel::sim {

class InstanceLock {
public:
    InstanceLock() = default;
    ~InstanceLock();
    InstanceLock(const InstanceLock&) = delete;
    InstanceLock& operator=(const InstanceLock&) = delete;

    enum class Result { kAcquired, kHeld, kError };
    // On kHeld `error` names the holder's pid when it is known; on kError what went wrong.
    Result acquire(const std::filesystem::path& lockFile, std::string& error);
    void release();
    bool held() const { return fd_ >= 0; }

private:
    int fd_ = -1;
};

}  // namespace zentrel::sim
