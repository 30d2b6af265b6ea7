#pragma once
// log/driver.log: one line per driver request,
//   <seq> <ms since start> <device> <Q|S> 0x<OID %08X> <length> <ok|fail> <payload hex or ->
// The simulator has masked secrets already. When the file would pass the size limit it is moved
// to driver.log.1 (replacing an older one) and a new file begun, so the log never holds more
// than twice the limit.
#include <cstdint>
#include <cstdio>
#include <filesystem>
#include <mutex>
#include <string>

#include "sim/core/Simulator.h"

namespace zentrel::sim {

inline constexpr std::uint64_t kDriverLogLimit = 16u << 20;

std::string formatDriverLogLine(const RequestLogEntry& e);

class DriverLog {
public:
    explicit DriverLog(std::filesystem::path file, std::uint64_t limit = kDriverLogLimit);
    ~DriverLog();
    DriverLog(const DriverLog&) = delete;
    DriverLog& operator=(const DriverLog&) = delete;
    void write(const RequestLogEntry& e);
    void flush();

private:
    void openLocked();
    std::filesystem::path file_;
    std::uint64_t limit_;
    std::mutex mutex_;
    std::FILE* out_ = nullptr;
    std::uint64_t size_ = 0;
};

}  // namespace zentrel::sim
