/*
 * Exchanges datagrams with a server on loopback without blocking: sends and receives both pass
 * MSG_DONTWAIT. The factory opens the socket, asks the kernel to stamp arrivals, connects it and
 * gives the descriptor to the transport object, which closes it when destroyed. Sending notes the
 * wall clock, and receiving adds the time from there to the kernel's stamp to the shared counters.
 */
#include <arpa/inet.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cstring>
#include <ctime>

#include "sim/auth/RadiusTransport.h"
#include "wire/Radius.h"

namespace zentrel::simauth {
namespace {

std::int64_t micros(const timespec& t) {
    return static_cast<std::int64_t>(t.tv_sec) * 1000000 + t.tv_nsec / 1000;
}

class UdpTransport final : public RadiusTransport {
public:
    UdpTransport(int fd, std::shared_ptr<RadiusStats> stats) : fd_(fd), stats_(std::move(stats)) {}
    ~UdpTransport() override { ::close(fd_); }

    bool send(const Bytes& d) override {
        timespec now{};
        // The wall clock, because the kernel's receive stamps use it too; a monotonic reading
        // could not be subtracted from them.
        clock_gettime(CLOCK_REALTIME, &now);
        sentAt_ = micros(now);
        if (stats_) ++stats_->requests;
        return ::send(fd_, d.data(), d.size(), MSG_DONTWAIT) == static_cast<ssize_t>(d.size());
    }

    std::optional<Bytes> receive() override {
        Bytes buf(wire::radius::kMaxPacket);
        iovec iov{buf.data(), buf.size()};
        alignas(cmsghdr) char control[CMSG_SPACE(sizeof(timespec))];
        msghdr m{};
        m.msg_iov = &iov;
        m.msg_iovlen = 1;
        m.msg_control = control;
        m.msg_controllen = sizeof control;
        const ssize_t n = ::recvmsg(fd_, &m, MSG_DONTWAIT);
        // An empty queue and a socket error both end here.
        if (n < 0) return std::nullopt;
        buf.resize(static_cast<std::size_t>(n));
        if (stats_) {
            for (cmsghdr* c = CMSG_FIRSTHDR(&m); c; c = CMSG_NXTHDR(&m, c))
                if (c->cmsg_level == SOL_SOCKET && c->cmsg_type == SCM_TIMESTAMPNS) {
                    timespec at{};
                    std::memcpy(&at, CMSG_DATA(c), sizeof at);
                    // Measured from the latest send; skipped when the clock was set back in
                    // between, as the unsigned sum would jump.
                    if (sentAt_ && micros(at) >= sentAt_) stats_->serverMicros += static_cast<std::uint64_t>(micros(at) - sentAt_);
                }
            ++stats_->answers;
        }
        return buf;
    }

private:
    int fd_;
    std::shared_ptr<RadiusStats> stats_;
    std::int64_t sentAt_ = 0;
};

}  // namespace

std::unique_ptr<RadiusTransport> udpRadiusTransport(std::uint16_t port, std::shared_ptr<RadiusStats> stats) {
    const int fd = ::socket(AF_INET, SOCK_DGRAM | SOCK_CLOEXEC, 0);
    if (fd < 0) return nullptr;
    const int on = 1;
    ::setsockopt(fd, SOL_SOCKET, SO_TIMESTAMPNS, &on, sizeof on);
    // Connecting fixes the peer, so plain send needs no address and datagrams from other senders
    // are not delivered.
    sockaddr_in a{};
    a.sin_family = AF_INET;
    a.sin_port = htons(port);
    a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    if (::connect(fd, reinterpret_cast<sockaddr*>(&a), sizeof a) != 0) {
        ::close(fd);
        return nullptr;
    }
    return std::make_unique<UdpTransport>(fd, std::move(stats));
}

}  // namespace zentrel::simauth
