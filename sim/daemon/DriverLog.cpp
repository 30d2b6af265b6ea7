#include "DriverLog.h"

#include <cinttypes>

namespace zentrel::sim {

std::string formatDriverLogLine(const RequestLogEntry& e) {
    char head[64];
    std::snprintf(head, sizeof head, " %c 0x%08X %" PRIu32 " %s ", e.set ? 'S' : 'Q', e.oid, e.length,
                  e.ok ? "ok" : "fail");
    std::string line = std::to_string(e.seq) + " " + std::to_string(e.ms) + " " + e.device + head;
    line += e.payloadHex.empty() ? "-" : e.payloadHex;
    line += '\n';
    return line;
}

DriverLog::DriverLog(std::filesystem::path file, std::uint64_t limit) : file_(std::move(file)), limit_(limit) {}

DriverLog::~DriverLog() {
    if (out_) std::fclose(out_);
}

void DriverLog::openLocked() {
    std::error_code ec;
    std::filesystem::create_directories(file_.parent_path(), ec);
    out_ = std::fopen(file_.c_str(), "ae");
    size_ = 0;
    if (out_) {
        auto s = std::filesystem::file_size(file_, ec);
        if (!ec) size_ = s;
    }
}

void DriverLog::write(const RequestLogEntry& e) {
    const std::string line = formatDriverLogLine(e);
    std::lock_guard lock(mutex_);
    if (!out_) openLocked();
    if (out_ && size_ > 0 && size_ + line.size() > limit_) {
        std::fclose(out_);
        out_ = nullptr;
        std::error_code ec;
        std::filesystem::path old = file_;
        old += ".1";
        std::filesystem::rename(file_, old, ec);
        openLocked();
    }
    if (!out_) return;
    // Each line reaches the file at once: engineers and tests tail it while the daemon runs.
    if (std::fwrite(line.data(), 1, line.size(), out_) == line.size()) size_ += line.size();
    std::fflush(out_);
}

void DriverLog::flush() {
    std::lock_guard lock(mutex_);
    if (out_) std::fflush(out_);
}

}  // namespace zentrel::sim
