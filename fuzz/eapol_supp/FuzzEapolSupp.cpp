// The station's parsers and state machine on arbitrary frames: the input is cut into frames
// (2-byte length, then the bytes), fed to a pre-shared-key supplicant that has answered a
// message 1, to an 802.1X supplicant whose PEAP session has sent its hello, and to one that holds
// a cached PMKSA of the access point; nothing may crash.
#include <cstdint>
#include <cstdlib>

#include "aegis/EapAlgorithms.h"
#include "aegis/EapolLog.h"
#include "aegis/KeyHandshake.h"
#include "aegis/Supplicant.h"
#include "wire/TlsFraming.h"
#include "wire/TtlsAvp.h"

using namespace zentrel::aegis;

namespace {

const Mac kAp{2, 0, 0, 0, 0, 1}, kSta{0, 1, 2, 3, 4, 5};

SupplicantIo io() {
    SupplicantIo io;
    io.send = [](const Mac&, const Bytes&) { return true; };
    io.installKey = [](const KeyInstall&) { return true; };
    io.random = [](std::span<std::uint8_t> out) {
        for (auto& b : out) b = 0x5A;
        return true;
    };
    return io;
}

Bytes message1() {
    KeyFrame k;
    k.info = 2 | keyinfo::kPairwise | keyinfo::kAck;
    k.replay = 1;
    k.nonce.fill(0x11);
    return buildKeyFrame(k);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    ByteView in(data, size);
    // The parsers alone.
    if (auto k = parseKeyFrame(in)) {
        if (k->data.size() > size) std::abort();
        findSecurityElement(k->data);
        findGtkKde(k->data);
        findPmkidKde(k->data);
    }
    if (auto e = parseEapol(in); e && e->body.size() > size) std::abort();
    if (auto p = parseEap(in); p && p->data.size() > size) std::abort();
    zentrel::wire::tlsframe::parse(in);
    zentrel::wire::ttls::parse(in);
    parseLeap(in);
    findSecurityElement(in);
    for (KeyProtocol p : {KeyProtocol::kRsn, KeyProtocol::kWpa}) {
        const ByteView e = rawSecurityElement(in, p);
        if (!e.empty() && (e.data() < in.data() || e.data() + e.size() > in.data() + in.size())) std::abort();
    }
    findGtkKde(in);
    findPmkidKde(in);
    parseEther(in);
    if (eapolLogHex(in, false).size() != 2 * size) std::abort();

    Supplicant psk(kSta, io());
    Bytes pmk(32, 7);
    psk.setPmk(pmk);
    psk.start(0);
    psk.receive(kAp, message1(), 0);

    Supplicant eap(kSta, io());
    PeerCredentials c;
    c.method = 6;
    c.identity = "alice";
    c.innerMethod = 3;
    c.tunnelUser = "alice";
    c.tunnelPassword = "pw";
    eap.setCredentials(c);
    eap.setWpa(true);
    eap.start(0);
    eap.receive(kAp, buildEapol(1, kEapolEap, buildEap(kEapRequest, 1, kEapIdentity, {})), 0);
    const std::uint8_t start = zentrel::wire::tlsframe::kStart;
    eap.receive(kAp, buildEapol(1, kEapolEap, buildEap(kEapRequest, 2, kEapPeap, ByteView(&start, 1))), 0);

    Supplicant cached(kSta, io());
    cached.setCredentials(c);
    cached.setWpa(true);
    cached.pmksa().add(kAp, kSta, pmk, 50000);
    cached.start(0);

    for (std::size_t at = 0; at + 2 <= size;) {
        const std::size_t len = static_cast<std::size_t>(data[at] << 8 | data[at + 1]);
        at += 2;
        if (len > size - at) break;
        ByteView frame = in.subspan(at, len);
        psk.receive(kAp, frame, 1);
        eap.receive(kAp, frame, 1);
        cached.receive(kAp, frame, 1);
        at += len;
    }
    psk.tick(100000);
    eap.tick(100000);
    cached.tick(100000);
    return 0;
}
