/*
 * Turns driver requests into text lines and appends them to a file from a background thread,
 * starting a new file at the size limit. write() only adds to queue_ under mutex_; run() swaps the
 * queue out and writes it with that lock released, so requests do not wait for the disk. queued_
 * and written_ count bytes, and flush() waits for the second to catch up. The destructor sets
 * stop_ and joins, which drains the queue before the file closes.
 */
#include "DriverLog.h"

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <cinttypes>
#include <cstring>

#include "platform/system/PrivateFiles.h"

namespace zentrel::sim {

std::string formatDriverLogLine(const RequestLogEntry& e) {
    char head[64];
    // The device name stays out of this fixed buffer, as its length has no bound here.
    std::snprintf(head, sizeof head, " %c 0x%08X %" PRIu32 " %s ", e.set ? 'S' : 'Q', e.oid, e.length,
                  e.ok ? "ok" : "fail");
    std::string line = std::to_string(e.seq) + " " + std::to_string(e.ms) + " " + e.device + head;
    line += e.payloadHex.empty() ? "-" : e.payloadHex;
    line += '\n';
    return line;
}

// thread_ is the last member declared, so everything run() uses is initialised before the thread
// starts; keep it last.
DriverLog::DriverLog(std::filesystem::path file, std::uint64_t limit)
    : file_(std::move(file)), limit_(limit), thread_([this] { run(); }) {}

DriverLog::~DriverLog() {
    {
        std::lock_guard lock(mutex_);
        stop_ = true;
    }
    wake_.notify_all();
    thread_.join();
    if (out_) std::fclose(out_);
}

void DriverLog::write(const RequestLogEntry& e) {
    const std::string line = formatDriverLogLine(e);
    bool urgent;
    {
        std::lock_guard lock(mutex_);
        queue_ += line;
        queued_ += line.size();
        urgent = queue_.size() > kDriverLogQueueLimit;
    }
    if (urgent) wake_.notify_one();
}

void DriverLog::flush() {
    std::unique_lock lock(mutex_);
    // Waits only for bytes queued before the call; otherwise steady traffic could hold the caller
    // up without end.
    const std::uint64_t target = queued_;
    flushWanted_ = true;
    wake_.notify_one();
    done_.wait(lock, [&] { return written_ >= target; });
}

void DriverLog::run() {
    std::unique_lock lock(mutex_);
    for (;;) {
        // Lines wait at most kDriverLogDelay; a burst is written as one batch.
        wake_.wait_for(lock, std::chrono::milliseconds(kDriverLogDelay),
                       [&] { return stop_ || flushWanted_ || queue_.size() > kDriverLogQueueLimit; });
        flushWanted_ = false;
        std::string text;
        text.swap(queue_);
        const std::uint64_t upTo = queued_;
        const bool stopping = stop_;
        lock.unlock();
        if (!text.empty()) writeOut(text);
        lock.lock();
        // Counted even when the file could not take the text, so a failing log does not leave
        // flush() waiting.
        written_ = upTo;
        done_.notify_all();
        // Tested again because lines may have been queued while the lock was released.
        if (stopping && queue_.empty()) return;
    }
}

void DriverLog::openFile() {
    std::error_code ec;
    sys::createPrivateDirectories(file_.parent_path());
    // The log holds what the utility asked of the driver: this user's alone.
    const int fd = sys::openPrivateFile(file_, O_WRONLY | O_APPEND);
    out_ = fd >= 0 ? ::fdopen(fd, "a") : nullptr;
    if (fd >= 0 && !out_) ::close(fd);
    size_ = 0;
    if (out_) {
        auto s = std::filesystem::file_size(file_, ec);
        if (!ec) size_ = s;
    }
}

void DriverLog::cannotWrite(int err) {
    if (toldCannotWrite_) return;
    toldCannotWrite_ = true;
    std::fprintf(stderr, "zentrel-sim: cannot write %s: %s (told once; the requests go on, unlogged)\n",
                 file_.c_str(), std::strerror(err));
}

void DriverLog::writeOut(const std::string& text) {
    std::lock_guard lock(fileMutex_);
    std::size_t begin = 0;
    while (begin < text.size()) {
        std::size_t end = text.find('\n', begin);
        end = end == std::string::npos ? text.size() : end + 1;
        if (!out_) openFile();
        // With a limit of 100, 90 bytes held and a 20-byte line, 110 > 100 moves the file first.
        // An empty file takes even a line above the limit.
        if (out_ && size_ > 0 && size_ + (end - begin) > limit_) {
            std::fflush(out_);
            std::fclose(out_);
            out_ = nullptr;
            std::error_code ec;
            std::filesystem::path old = file_;
            old += ".1";
            std::filesystem::rename(file_, old, ec);
            openFile();
        }
        if (!out_) return cannotWrite(errno);
        if (std::fwrite(text.data() + begin, 1, end - begin, out_) == end - begin)
            size_ += end - begin;
        else
            cannotWrite(errno);
        begin = end;
    }
    if (std::fflush(out_) != 0) cannotWrite(errno);
}

}  // namespace zentrel::sim
