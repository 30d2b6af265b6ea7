#pragma once
// The access point's way to its RADIUS server: datagrams out and, without waiting, the ones that
// came back. The UDP one goes to the server on loopback and counts how long the server took.
#include <atomic>
#include <cstdint>
#include <memory>
#include <optional>
#include <string>

#include "sim/auth/KeyAuthenticator.h"

namespace zentrel::simauth {

class RadiusTransport {
public:
    virtual ~RadiusTransport() = default;
    virtual bool send(const Bytes& datagram) = 0;
    virtual std::optional<Bytes> receive() = 0;
};

// The time the server took, from each request's sending to its answer's arrival (the kernel's
// receive time, so the access point's own polling does not count).
struct RadiusStats {
    std::atomic<std::uint64_t> requests{0};
    std::atomic<std::uint64_t> answers{0};
    std::atomic<std::uint64_t> serverMicros{0};
};

// A connected UDP socket to 127.0.0.1:port; null when it cannot be made.
std::unique_ptr<RadiusTransport> udpRadiusTransport(std::uint16_t port, std::shared_ptr<RadiusStats> stats);

}  // namespace zentrel::simauth
