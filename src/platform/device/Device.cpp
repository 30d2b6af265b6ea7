/*
 * Turns a device path into an open handle and carries control calls over it through one of two
 * transports. open() looks the name up in a process-wide, mutex-guarded endpoint table and
 * otherwise connects to a Unix socket. ioControl() checks its arguments, then calls the endpoint
 * directly or exchanges one request and one response frame through socketCall(), and applies the
 * same error and byte-count rules to both. Impl holds no lock, so calls on one Device must not
 * overlap.
 */
#include "platform/device/Device.h"

#include <unistd.h>

#include <algorithm>
#include <cctype>
#include <cstring>
#include <map>
#include <mutex>
#include <vector>

#include "platform/device/DeviceFrame.h"
#include "platform/device/DeviceSocket.h"
#include "platform/system/Machine.h"

namespace zentrel::dev {
namespace {

constexpr std::string_view kDevicePrefix = "\\\\.\\";

std::string lower(std::string_view s) {
    std::string r(s);
    // tolower() is undefined for negative values, which a plain char above 127 can be, hence the
    // detour through unsigned char.
    for (char& c : r) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    return r;
}

bool usableName(std::string_view name) {
    if (name.empty() || name == "." || name == ".." || name.size() > 255) return false;
    // The explicit length 3 keeps the NUL in the set; built from the bare literal, the view would
    // end before it.
    return name.find_first_of(std::string_view("/\\\0", 3)) == std::string_view::npos;
}

struct EndpointTable {
    std::mutex mutex;
    std::map<std::string, std::shared_ptr<Endpoint>> byName;  // lower-case names
};

EndpointTable& endpoints() {
    // Constructed on first use, so registering from another file's static initializer works too.
    static EndpointTable t;
    return t;
}

// Returns a shared owner, so an endpoint unregistered after the lock is released lives on while a
// Device holds it.
std::shared_ptr<Endpoint> findEndpoint(std::string_view name) {
    auto& t = endpoints();
    std::lock_guard lock(t.mutex);
    auto it = t.byName.find(lower(name));
    return it == t.byName.end() ? nullptr : it->second;
}

// Socket file names compare with case, device names without: the exact name is tried first.
std::filesystem::path findSocketIgnoringCase(std::string_view name) {
    const auto exact = socketPathFor(name);
    if (exact.empty()) return {};
    const std::string want = lower(name);
    std::error_code ec;
    // A directory that cannot be read sets ec and ends the search with an empty path, the same
    // result as no match.
    for (std::filesystem::directory_iterator it(exact.parent_path(), ec), end; !ec && it != end;
         it.increment(ec)) {
        if (it->path() != exact && lower(it->path().filename().string()) == want) return it->path();
    }
    return {};
}

}  // namespace

std::filesystem::path socketPathFor(std::string_view name) {
    if (!usableName(name)) return {};
    return sys::machineDir() / "run" / "dev" / std::string(name);
}

// A second registration under the same lower-case name replaces the first; devices already open
// keep the endpoint they hold.
void registerEndpoint(std::string_view name, std::shared_ptr<Endpoint> endpoint) {
    auto& t = endpoints();
    std::lock_guard lock(t.mutex);
    t.byName[lower(name)] = std::move(endpoint);
}

void unregisterEndpoint(std::string_view name) {
    auto& t = endpoints();
    std::lock_guard lock(t.mutex);
    t.byName.erase(lower(name));
}

struct Device::Impl {
    std::shared_ptr<Endpoint> endpoint;  // in-process transport
    int fd = -1;                         // socket transport
    bool broken = false;                 // the stream is out of step; nothing more is trusted
    std::uint32_t lastReported = 0;      // the last call's byte count, unlimited

    ~Impl() {
        if (fd >= 0) ::close(fd);
    }

    bool socketCall(std::uint32_t code, std::span<const std::uint8_t> in, std::span<std::uint8_t> out,
                    std::uint32_t& returned, Error& error) {
        if (broken) {
            error = kDevNotExist;
            return false;
        }
        // One deadline covers sending the request and receiving the whole response, not each step
        // separately.
        const auto deadline = detail::deadlineFromNow();
        auto request = frame::encodeRequest(code, in, out);
        error = detail::sendAll(fd, request, deadline);
        // The whole response usually arrives in one read; the header is checked as soon as it
        // is in, so a peer announcing another size is refused rather than waited for.
        std::vector<std::uint8_t> response(frame::kHeaderSize + out.size());
        std::size_t have = 0;
        frame::ResponseHeader h;
        if (error == kOk) error = detail::recvSome(fd, response, have, frame::kHeaderSize, deadline);
        // The response buffer was sized from out, so another length could not be read correctly:
        // with a 64-byte out it holds 84 bytes, and the header must announce exactly 64. h is
        // looked at only after it decoded.
        if (error == kOk && (frame::decodeResponseHeader(response, h) != kOk || h.outLength != out.size()))
            error = kInvalidData;
        if (error == kOk) error = detail::recvSome(fd, response, have, response.size(), deadline);
        if (error != kOk) {
            // After a partial exchange, late bytes of this response could be taken for the start
            // of the next one, so later calls fail at once until the device is opened again.
            broken = true;
            return false;
        }
        auto body = std::span(response).subspan(frame::kHeaderSize);
        // The payload comes back as the driver left it, success or not.
        std::copy(body.begin(), body.end(), out.begin());
        returned = h.bytesReturned;
        error = h.error;
        return h.success;
    }
};

// Defaulted here rather than in the header because unique_ptr needs the complete Impl to destroy
// it.
Device::Device() = default;
Device::~Device() = default;
Device::Device(Device&&) noexcept = default;
Device& Device::operator=(Device&&) noexcept = default;

bool Device::open(std::string_view path, std::uint32_t access, std::uint32_t share, std::uint32_t disposition,
                  Device& out, Error& error) {
    // Closed before any check, so a failed open leaves out closed even if it held a device before.
    out.close();
    if (disposition != kOpenExisting) {
        error = kInvalidParameter;  // a device is never created
        return false;
    }
    if (!path.starts_with(kDevicePrefix) || !usableName(path.substr(kDevicePrefix.size()))) {
        error = kFileNotFound;
        return false;
    }
    const std::string_view name = path.substr(kDevicePrefix.size());
    auto impl = std::make_unique<Impl>();
    if (auto endpoint = findEndpoint(name)) {
        impl->endpoint = std::move(endpoint);
    } else {
        impl->fd = detail::connectUnix(socketPathFor(name));
        if (impl->fd < 0) {
            // Reached only after the exact name failed to connect, which includes a leftover
            // socket file that nobody listens on.
            auto other = findSocketIgnoringCase(name);
            if (!other.empty()) impl->fd = detail::connectUnix(other);
        }
        if (impl->fd < 0) {
            error = kFileNotFound;
            return false;
        }
    }
    out.impl_ = std::move(impl);
    error = kOk;
    return true;
}

bool Device::isOpen() const {
    return impl_ != nullptr;
}

void Device::close() {
    impl_.reset();
}

bool Device::ioControl(std::uint32_t code, const void* in, std::uint32_t inLen, void* out,
                       std::uint32_t outLen, std::uint32_t* bytesReturned, Error& error) {
    std::uint32_t returned = 0;
    if (bytesReturned) *bytesReturned = 0;
    if (!impl_) {
        error = kInvalidHandle;
        return false;
    }
    // A null buffer is accepted only with length 0 and becomes an empty span. A length of exactly
    // kMaxPayload, 1048576 bytes, still passes.
    if ((!in && inLen) || (!out && outLen) || inLen > kMaxPayload || outLen > kMaxPayload) {
        error = kInvalidParameter;
        return false;
    }
    std::span<const std::uint8_t> inSpan(static_cast<const std::uint8_t*>(in), in ? inLen : 0);
    std::span<std::uint8_t> outSpan(static_cast<std::uint8_t*>(out), out ? outLen : 0);
    error = kOk;
    bool ok = impl_->endpoint ? impl_->endpoint->ioControl(code, inSpan, outSpan, returned, error)
                              : impl_->socketCall(code, inSpan, outSpan, returned, error);
    if (ok) {
        error = kOk;
    } else if (error == kOk) {
        error = kGenFailure;  // a failure always says why
    }
    // Stored before limiting: if the driver reports 600 for a 256-byte buffer, lastReported is 600
    // while the caller sees 256.
    impl_->lastReported = returned;
    if (bytesReturned) *bytesReturned = std::min(returned, outLen);
    return ok;
}

std::uint32_t Device::lastBytesReported() const {
    return impl_ ? impl_->lastReported : 0;
}

}  // namespace zentrel::dev
