// RADIUS datagrams as the access point receives them from its server: parsed, checked against a
// request authenticator and a secret, EAP-Message joined, the MPPE keys looked for and
// decrypted. Nothing may crash or read outside the datagram.
#include <cstdint>

#include "wire/Radius.h"

using namespace zentrel::wire;

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const ByteView d(data, size);
    static const Bytes request(16, 0x40);
    (void)radius::verifyResponse(d, request, "testing123secret");
    auto p = radius::parse(d);
    if (!p) return 0;
    (void)radius::eapMessage(*p);
    for (std::uint8_t type : {radius::kMsMppeRecvKey, radius::kMsMppeSendKey})
        if (auto v = radius::vendorAttribute(*p, radius::kVendorMicrosoft, type))
            (void)radius::decryptMppeKey(*v, "testing123secret", request);
    // What it parsed builds again into something that parses.
    const Bytes again = radius::build(*p);
    if (!radius::parse(again)) __builtin_trap();
    return 0;
}
