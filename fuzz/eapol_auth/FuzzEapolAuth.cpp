// The access point's side on arbitrary frames from a station: the input is cut into frames
// (2-byte length, then the bytes) and fed to a pre-shared-key port waiting for message 2 and to
// an 802.1X port with an authentication server; nothing may crash.
#include <cstdint>

#include "aegis/Eap.h"
#include "sim/auth/PortAuthenticator.h"

using namespace zentrel;
using namespace zentrel::simauth;

namespace {

std::shared_ptr<const AuthServer> server() {
    static std::shared_ptr<const AuthServer> s = [] {
        AuthServerConfig c;
        c.users = {{"alice", {{"*", "pw"}}}};
        return AuthServer::create(c);
    }();
    return s;
}

RandomSource fixed() {
    return [](std::span<std::uint8_t> out) {
        for (auto& b : out) b = 0x33;
        return true;
    };
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    PortConfig psk;
    psk.pmk.assign(32, 7);
    PortAuthenticator a(
        psk, [](const aegis::Bytes&) {}, fixed());
    a.associated(0);

    PortConfig eap;
    eap.eap = true;
    eap.server = server();
    PortAuthenticator b(
        eap, [](const aegis::Bytes&) {}, fixed());
    b.associated(0);
    // Past the identity, so that method frames reach the server.
    const std::string_view alice = "alice";
    b.receive(
        aegis::buildEapol(1, aegis::kEapolEap,
                          aegis::buildEap(aegis::kEapResponse, 1, aegis::kEapIdentity,
                                          aegis::ByteView(reinterpret_cast<const std::uint8_t*>(alice.data()),
                                                          alice.size()))),
        0);

    aegis::ByteView in(data, size);
    a.receive(in, 1);
    b.receive(in, 1);
    for (std::size_t at = 0; at + 2 <= size;) {
        const std::size_t len = static_cast<std::size_t>(data[at] << 8 | data[at + 1]);
        at += 2;
        if (len > size - at) break;
        a.receive(in.subspan(at, len), 2);
        b.receive(in.subspan(at, len), 2);
        at += len;
    }
    a.expire(100000);
    b.expire(100000);
    return 0;
}
