#pragma once
// A scriptable in-process driver for tests: per-OID answers, "fail the next N", a record of
// every request. Sets (OIDs with the set bit) succeed by default and become the answer of the
// matching query OID; queries without an answer fail with kNotSupported. Thread-safe, so it can
// also sit behind a dev::SocketServer.
#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <span>
#include <string>
#include <vector>

#include "platform/device/Device.h"

namespace zentrel::test {

class FakeEndpoint : public dev::Endpoint {
public:
    static constexpr std::uint32_t kSetBit = 0x00800000;

    struct Request {
        std::uint32_t code = 0;
        std::uint32_t oid = 0;  // the first 4 input bytes (little-endian), 0 when shorter
        std::vector<std::uint8_t> in;
        std::vector<std::uint8_t> out;  // the output buffer as it arrived (the set payload)
    };
    // Full control of one OID: return true/false, set bytesReturned and error yourself.
    using Handler =
        std::function<bool(std::span<std::uint8_t> out, std::uint32_t& bytesReturned, dev::Error& error)>;

    // The bytes a query of `oid` returns (cut to the caller's buffer).
    void setAnswer(std::uint32_t oid, std::vector<std::uint8_t> data);
    template <typename T>
    void setAnswerRecord(std::uint32_t oid, const T& record) {
        auto p = reinterpret_cast<const std::uint8_t*>(&record);
        setAnswer(oid, std::vector<std::uint8_t>(p, p + sizeof(T)));
    }
    void setHandler(std::uint32_t oid, Handler handler);
    // The next `count` requests of `oid` (exactly as sent) fail with `error`.
    void failNext(std::uint32_t oid, int count, dev::Error error = dev::kGenFailure);
    // Every request fails with `error` until cleared with kOk.
    void failAll(dev::Error error);
    // Every set overwrites its output buffer with 0xEE (success or not), as a careless driver might.
    void setScribbleOnSet(bool on);

    std::vector<Request> requests() const;
    std::size_t count(std::uint32_t oid) const;  // requests of exactly this OID
    void clearRequests();
    // The payload of the last set of `oid` (the set bit included or not); empty when none.
    std::vector<std::uint8_t> lastSet(std::uint32_t oid) const;

    bool ioControl(std::uint32_t code, std::span<const std::uint8_t> in, std::span<std::uint8_t> out,
                   std::uint32_t& bytesReturned, dev::Error& error) override;

private:
    mutable std::mutex mutex_;
    std::map<std::uint32_t, std::vector<std::uint8_t>> answers_;
    std::map<std::uint32_t, Handler> handlers_;
    std::map<std::uint32_t, std::pair<int, dev::Error>> failures_;
    std::map<std::uint32_t, std::vector<std::uint8_t>> lastSets_;
    std::vector<Request> requests_;
    dev::Error failAll_ = dev::kOk;
    bool scribble_ = false;
};

// Registers an endpoint under a device name for the scope.
class ScopedEndpoint {
public:
    ScopedEndpoint(std::string name, std::shared_ptr<dev::Endpoint> endpoint);
    ~ScopedEndpoint();
    ScopedEndpoint(const ScopedEndpoint&) = delete;
    ScopedEndpoint& operator=(const ScopedEndpoint&) = delete;
    void unplug();  // unregister early (the adapter disappears)

private:
    std::string name_;
    bool registered_ = true;
};

}  // namespace zentrel::test
