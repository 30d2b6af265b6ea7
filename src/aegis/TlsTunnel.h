#pragma once
// The client side of one TLS session over memory: records from the server go in with feed(),
// records for the server come out of drain(), as EAP carries them. TLS 1.3, or 1.2 with a server
// that offers no more; the server's certificate is checked with ServerTrust's rules while the
// handshake runs, so a server that fails is refused before the peer sends anything more than its
// hello. A session that ended well can be offered again to resume it (an abbreviated handshake,
// no certificates): only to a server checked the same way, which the caller sees to.
#include <memory>
#include <optional>
#include <string>
#include <string_view>

#include "aegis/AegisHost.h"
#include "aegis/EapPeer.h"
#include "aegis/ServerTrust.h"

namespace zentrel::aegis {

struct TlsTunnelConfig {
    std::optional<ServerCheck> check;  // none: any server (the program asked for no validation)
    const ClientIdentity* client = nullptr;  // used during setup only
    TlsSessionRef resume;  // offered to the server; it may refuse and make a full handshake
};

class TlsTunnel {
public:
    TlsTunnel();
    ~TlsTunnel();
    TlsTunnel(const TlsTunnel&) = delete;
    TlsTunnel& operator=(const TlsTunnel&) = delete;

    // False when the client certificate or its key cannot be used (or OpenSSL fails).
    bool start(const TlsTunnelConfig& config);
    // Records from the server; false once the session failed (see verdict()).
    bool feed(ByteView records);
    Bytes drain();
    bool established() const { return established_; }
    bool failed() const { return failed_; }
    // 0, or the AcStatusEnum the server check gave (64 certificate, 66 name).
    int verdict() const { return verdict_; }
    // Why the server check refused the server (cause none while it has not).
    const ServerVerdict& refusal() const { return refusal_; }
    // Application data: plaintext in, records out through drain(); plaintext received.
    bool write(ByteView plain);
    Bytes read();
    // RFC 5705 keying material, without a context or with one; empty on failure.
    Bytes exportKey(std::string_view label, std::size_t length) const;
    Bytes exportKey(std::string_view label, ByteView context, std::size_t length) const;
    // Once established: whether TLS 1.3 was negotiated, and whether the offered session was resumed.
    bool tls13() const;
    bool resumed() const;
    TlsSessionInfo info() const;
    // The session to offer next time (TLS 1.3: from the server's ticket); null when there is none.
    TlsSessionRef session() const;

private:
    void step();
    static int verifyCallback(void* storeCtx, void* self);
    static int newSessionCallback(void* ssl, void* session);

    struct Impl;
    std::unique_ptr<Impl> impl_;
    std::optional<ServerCheck> check_;
    bool established_ = false;
    bool failed_ = false;
    int verdict_ = 0;
    ServerVerdict refusal_;
    Bytes received_;
};

}  // namespace zentrel::aegis
