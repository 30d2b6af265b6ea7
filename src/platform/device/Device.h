#pragma once
// Device paths and the device-control call. A path is "\\.\" + a device name; the name resolves
// first to an in-process endpoint (tests, an embedded simulator), then to the Unix socket
// run/dev/<name> of the machine directory. One open per call, as the OID layer uses it.
#include <chrono>
#include <cstdint>
#include <filesystem>
#include <memory>
#include <span>
#include <string>
#include <string_view>

namespace zentrel::dev {

using Error = std::uint32_t;  // host error codes
inline constexpr Error kOk = 0;
inline constexpr Error kFileNotFound = 2;         // no such device
inline constexpr Error kInvalidHandle = 6;
inline constexpr Error kInvalidData = 13;         // a malformed frame
inline constexpr Error kNotReady = 21;            // the driver does not answer
inline constexpr Error kGenFailure = 31;          // the driver rejected the request
inline constexpr Error kNotSupported = 50;        // unknown control code or OID
inline constexpr Error kDevNotExist = 55;         // device not reachable (peer gone mid-call)
inline constexpr Error kInvalidParameter = 87;
inline constexpr Error kInsufficientBuffer = 122;

inline constexpr std::uint32_t kIoctlNdisQueryGlobalStats = 0x00170002;

// CreateFile arguments the system passes: no access rights, shared read, existing only.
inline constexpr std::uint32_t kAccessNone = 0;
inline constexpr std::uint32_t kShareRead = 1;
inline constexpr std::uint32_t kOpenExisting = 3;

// Largest payload either direction carries; larger frames are refused.
inline constexpr std::uint32_t kMaxPayload = 1u << 20;

// How long a socket peer may take for one frame before it counts as gone (default 5 s).
void setIoTimeout(std::chrono::milliseconds timeout);
std::chrono::milliseconds ioTimeout();

// The socket that serves a device name: <machineDir>/run/dev/<name>. Empty for a name that
// cannot be a file name (empty, ".", "..", or holding '/', '\\' or NUL).
std::filesystem::path socketPathFor(std::string_view name);

// The driver side of a device.
class Endpoint {
public:
    virtual ~Endpoint() = default;
    // `in` is the input buffer, `out` the output buffer as the caller passed it (payload in
    // both directions). True on success with bytesReturned set; false with `error` set.
    virtual bool ioControl(std::uint32_t code, std::span<const std::uint8_t> in, std::span<std::uint8_t> out,
                           std::uint32_t& bytesReturned, Error& error) = 0;
};

// In-process endpoints by device name (case-insensitive, as device names are).
void registerEndpoint(std::string_view name, std::shared_ptr<Endpoint> endpoint);
void unregisterEndpoint(std::string_view name);

// An open device (HANDLE). Move-only; closes itself.
class Device {
public:
    Device();
    ~Device();
    Device(Device&&) noexcept;
    Device& operator=(Device&&) noexcept;
    Device(const Device&) = delete;
    Device& operator=(const Device&) = delete;

    // CreateFile: false with `error` when the path is not "\\.\name" or nothing serves it.
    static bool open(std::string_view path, std::uint32_t access, std::uint32_t share, std::uint32_t disposition,
                     Device& out, Error& error);
    bool isOpen() const;
    void close();
    // DeviceIoControl.
    bool ioControl(std::uint32_t code, const void* in, std::uint32_t inLen, void* out, std::uint32_t outLen,
                   std::uint32_t* bytesReturned, Error& error);
    // The byte count the driver gave for the last ioControl before it was limited to the output
    // buffer: after kInsufficientBuffer, the size it needs (tools show it; callers of the
    // system's call never see more than their buffer).
    std::uint32_t lastBytesReported() const;

    struct Impl;
    std::unique_ptr<Impl> impl_;
};

// Serves one endpoint on a Unix socket (the simulator uses it). Each connection carries any
// number of request/response frames; the frame format is in DeviceFrame.h. start() creates the
// parent directories (owner-only) and replaces a stale socket (never a live one or another file);
// the socket is mode 0600 and a connection from another user is closed unanswered. The
// endpoint is called from the server's own thread, one call at a time; an endpoint that is
// also registered in-process must guard its state itself. A malformed frame is answered with
// kInvalidData and ends that connection. stop() joins the thread and removes the socket.
class SocketServer {
public:
    SocketServer(std::string socketPath, std::shared_ptr<Endpoint> endpoint);
    ~SocketServer();  // stops and removes the socket
    SocketServer(const SocketServer&) = delete;
    SocketServer& operator=(const SocketServer&) = delete;
    bool start(std::string* error = nullptr);
    void stop();

    struct Impl;
    std::unique_ptr<Impl> impl_;
};

}  // namespace zentrel::dev
