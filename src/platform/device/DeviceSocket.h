#pragma once
// Unix-socket plumbing shared by the device client and SocketServer (not for other users).
#include <chrono>
#include <cstdint>
#include <filesystem>
#include <span>
#include <string>

#include "platform/device/Device.h"

namespace zentrel::dev::detail {

using Deadline = std::chrono::steady_clock::time_point;
Deadline deadlineFromNow();

// Connects to a stream socket; -1 when nothing listens there.
int connectUnix(const std::filesystem::path& path);
// Binds and listens (non-blocking, close-on-exec; the socket file owner-only); -1 with `error` set.
int listenUnix(const std::filesystem::path& path, std::string& error);

// Writes all of `data` before the deadline. kOk, or kDevNotExist when the peer is gone or stalls.
Error sendAll(int fd, std::span<const std::uint8_t> data, Deadline deadline);
// Reads exactly `data.size()` bytes before the deadline. kOk, or kDevNotExist on EOF, error or
// timeout.
Error recvAll(int fd, std::span<std::uint8_t> data, Deadline deadline);
// Reads into data[done..] until at least `atLeast` bytes are in, taking whatever else fits in
// `data` on the way; `done` counts the bytes held.
Error recvSome(int fd, std::span<std::uint8_t> data, std::size_t& done, std::size_t atLeast,
               Deadline deadline);

}  // namespace zentrel::dev::detail
