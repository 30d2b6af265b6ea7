/*
 * Answers device requests from tables that a test fills in, and records each request before
 * deciding its outcome. A request passes a fixed series of checks: control code and input size,
 * the blanket failure, the counted failures, a custom handler, and last the default set or query.
 * One mutex guards all the tables, so a test may change them while another thread sends requests.
 * ScopedEndpoint makes such an endpoint reachable by name.
 */
#include "FakeEndpoint.h"

#include <algorithm>
#include <cstring>

namespace zentrel::test {

void FakeEndpoint::setAnswer(std::uint32_t oid, std::vector<std::uint8_t> data) {
    std::lock_guard lock(mutex_);
    answers_[oid] = std::move(data);
}

void FakeEndpoint::setHandler(std::uint32_t oid, Handler handler) {
    std::lock_guard lock(mutex_);
    handlers_[oid] = std::move(handler);
}

// Replaces what is left of an earlier count for this OID instead of adding to it; a count of 0
// cancels it.
void FakeEndpoint::failNext(std::uint32_t oid, int count, dev::Error error) {
    std::lock_guard lock(mutex_);
    failures_[oid] = {count, error};
}

void FakeEndpoint::failAll(dev::Error error) {
    std::lock_guard lock(mutex_);
    failAll_ = error;
}

void FakeEndpoint::setScribbleOnSet(bool on) {
    std::lock_guard lock(mutex_);
    scribble_ = on;
}

std::vector<FakeEndpoint::Request> FakeEndpoint::requests() const {
    std::lock_guard lock(mutex_);
    return requests_;
}

std::size_t FakeEndpoint::count(std::uint32_t oid) const {
    std::lock_guard lock(mutex_);
    return std::count_if(requests_.begin(), requests_.end(),
                         [oid](const Request& r) { return r.oid == oid; });
}

void FakeEndpoint::clearRequests() {
    std::lock_guard lock(mutex_);
    requests_.clear();
}

std::vector<std::uint8_t> FakeEndpoint::lastSet(std::uint32_t oid) const {
    std::lock_guard lock(mutex_);
    // Sets are stored under the OID with the set bit, so adding it here lets callers pass either
    // form.
    auto it = lastSets_.find(oid | kSetBit);
    return it == lastSets_.end() ? std::vector<std::uint8_t>{} : it->second;
}

bool FakeEndpoint::ioControl(std::uint32_t code, std::span<const std::uint8_t> in,
                             std::span<std::uint8_t> out, std::uint32_t& bytesReturned, dev::Error& error) {
    std::lock_guard lock(mutex_);
    Request r{code, 0, {in.begin(), in.end()}, {out.begin(), out.end()}};
    // The top byte is widened before the shift, since moving a value of 0x80 or more up by 24
    // would not fit a signed int.
    if (in.size() >= 4) r.oid = in[0] | in[1] << 8 | in[2] << 16 | std::uint32_t{in[3]} << 24;
    requests_.push_back(r);
    const std::uint32_t oid = r.oid;
    bytesReturned = 0;
    // Comes after the request copied the buffer, so the recorded payload stays intact, and before
    // the failure checks, so failed sets are overwritten too.
    if ((oid & kSetBit) && scribble_) std::fill(out.begin(), out.end(), std::uint8_t{0xEE});
    if (code != dev::kIoctlNdisQueryGlobalStats || in.size() != 4) {
        error = dev::kNotSupported;
        return false;
    }
    if (failAll_ != dev::kOk) {
        error = failAll_;
        return false;
    }
    if (auto f = failures_.find(oid); f != failures_.end() && f->second.first > 0) {
        --f->second.first;
        error = f->second.second;
        return false;
    }
    // The handler runs with the mutex held, so it must not call this object's own methods: the
    // mutex is not recursive.
    if (auto h = handlers_.find(oid); h != handlers_.end()) return h->second(out, bytesReturned, error);
    if (oid & kSetBit) {
        lastSets_[oid] = r.out;
        // A set of 0x0D810102 becomes the answer to a query of 0x0D010102.
        answers_[oid & ~kSetBit] = r.out;
        bytesReturned = static_cast<std::uint32_t>(out.size());
        return true;
    }
    auto a = answers_.find(oid);
    if (a == answers_.end()) {
        error = dev::kNotSupported;
        return false;
    }
    // A short buffer is no error: a 36-byte answer read into 4 bytes succeeds and reports 4.
    const std::size_t n = std::min(a->second.size(), out.size());
    std::copy_n(a->second.begin(), n, out.begin());
    bytesReturned = static_cast<std::uint32_t>(n);
    return true;
}

ScopedEndpoint::ScopedEndpoint(std::string name, std::shared_ptr<dev::Endpoint> endpoint)
    : name_(std::move(name)) {
    dev::registerEndpoint(name_, std::move(endpoint));
}

ScopedEndpoint::~ScopedEndpoint() {
    unplug();
}

void ScopedEndpoint::unplug() {
    // The flag makes a second call harmless, which the destructor needs after an early unplug.
    if (registered_) dev::unregisterEndpoint(name_);
    registered_ = false;
}

}  // namespace zentrel::test
