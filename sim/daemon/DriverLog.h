#pragma once
// log/driver.log: one line per driver request,
//   <seq> <ms since start> <device> <Q|S> 0x<OID %08X> <length> <ok|fail> <payload hex or ->
// The simulator has masked secrets already. Lines are queued by the request and written by a
// thread of the log's own within kDriverLogDelay ms (and at flush() and destruction), so the
// request path makes no system call for the log. When the file would pass the size limit it is
// moved to driver.log.1 (replacing an older one) and a new file begun, so the log never holds
// more than twice the limit. A log that cannot grow (a full disk, no right) is told on standard
// error once; requests are served all the same.
#include <condition_variable>
#include <cstdint>
#include <cstdio>
#include <filesystem>
#include <mutex>
#include <string>
#include <thread>

#include "sim/core/Simulator.h"

namespace zentrel::sim {

inline constexpr std::uint64_t kDriverLogLimit = 16u << 20;
inline constexpr int kDriverLogDelay = 20;
// Queued text above this wakes the writer at once, so a burst cannot grow the queue unbounded.
inline constexpr std::size_t kDriverLogQueueLimit = 256u << 10;

std::string formatDriverLogLine(const RequestLogEntry& e);

class DriverLog {
public:
    explicit DriverLog(std::filesystem::path file, std::uint64_t limit = kDriverLogLimit);
    ~DriverLog();  // writes what is queued
    DriverLog(const DriverLog&) = delete;
    DriverLog& operator=(const DriverLog&) = delete;
    void write(const RequestLogEntry& e);
    // Returns once every line queued so far is in the file.
    void flush();

private:
    void run();
    void writeOut(const std::string& text);  // writer side only
    void openFile();
    void cannotWrite(int err);  // says so on standard error, once

    std::filesystem::path file_;
    std::uint64_t limit_;
    std::mutex mutex_;
    std::condition_variable wake_, done_;
    std::string queue_;
    std::uint64_t queued_ = 0, written_ = 0;  // bytes ever queued / written out
    bool stop_ = false;
    bool flushWanted_ = false;
    std::mutex fileMutex_;
    std::FILE* out_ = nullptr;
    std::uint64_t size_ = 0;
    bool toldCannotWrite_ = false;
    std::thread thread_;
};

}  // namespace zentrel::sim
