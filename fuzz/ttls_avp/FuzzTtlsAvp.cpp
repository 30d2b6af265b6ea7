// What comes out of the TTLS tunnel from a server: attribute-value pairs, and the EAP-TLS
// framing they arrive in (the first byte chooses). Nothing may crash or read outside the input.
#include <cstdint>

#include "wire/TlsFraming.h"
#include "wire/TtlsAvp.h"

using namespace zentrel::wire;

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    if (size == 0) return 0;
    const ByteView d(data + 1, size - 1);
    if (data[0] & 1) {
        auto avps = ttls::parse(d);
        if (!avps) return 0;
        Bytes again;
        for (const ttls::Avp& a : *avps)
            ttls::append(again, a.code, a.data, a.flags & ttls::kFlagVendor ? a.vendor : 0, a.flags & ttls::kFlagMandatory);
        auto back = ttls::parse(again);
        if (!back || back->size() != avps->size()) __builtin_trap();
        for (std::uint32_t code : {1u, 2u, 79u}) (void)ttls::find(*avps, code);
        return 0;
    }
    // Fragments, two bytes of length each, into one reassembler.
    tlsframe::Reassembler r;
    for (ByteView rest = d; rest.size() >= 2;) {
        const std::size_t n = std::min<std::size_t>(rest.size() - 2, static_cast<std::size_t>(rest[0] << 8 | rest[1]));
        if (auto f = tlsframe::parse(rest.subspan(2, n)))
            if (r.add(*f) == tlsframe::Reassembler::Step::kComplete) (void)r.take();
        rest = rest.subspan(2 + n);
    }
    return 0;
}
