/*
 * Reads and writes the AVP lists of EAP-TTLS. parse() walks a message front to back and gives up
 * on the whole of it at the first AVP that does not fit, append() writes one padded AVP at the end
 * of a buffer, and find() searches what parse() returned. The parsed data are views, so the
 * message must outlive the list.
 */
#include "wire/TtlsAvp.h"

namespace zentrel::wire::ttls {

std::optional<std::vector<Avp>> parse(ByteView d) {
    std::vector<Avp> out;
    while (!d.empty()) {
        if (d.size() < 8) return std::nullopt;
        Avp a;
        a.code = static_cast<std::uint32_t>(d[0]) << 24 | static_cast<std::uint32_t>(d[1]) << 16 |
                 static_cast<std::uint32_t>(d[2]) << 8 | d[3];
        a.flags = d[4];
        const std::size_t length = static_cast<std::size_t>(d[5]) << 16 | static_cast<std::size_t>(d[6]) << 8 | d[7];
        std::size_t header = 8;
        if (a.flags & kFlagVendor) {
            if (d.size() < 12) return std::nullopt;
            a.vendor = static_cast<std::uint32_t>(d[8]) << 24 | static_cast<std::uint32_t>(d[9]) << 16 |
                       static_cast<std::uint32_t>(d[10]) << 8 | d[11];
            header = 12;
        }
        // The length covers header and data but not padding. One below the header size would wrap
        // the subtraction that follows.
        if (length < header || length > d.size()) return std::nullopt;
        a.data = d.subspan(header, length - header);
        out.push_back(a);
        // The last AVP's padding may be left off.
        const std::size_t padded = (length + 3) & ~std::size_t{3};
        d = d.subspan(std::min(padded, d.size()));
    }
    return out;
}

void append(Bytes& out, std::uint32_t code, ByteView data, std::uint32_t vendor, bool mandatory) {
    const std::size_t header = vendor ? 12 : 8;
    const std::size_t length = header + data.size();
    for (int shift : {24, 16, 8, 0}) out.push_back(static_cast<std::uint8_t>(code >> shift));
    out.push_back(static_cast<std::uint8_t>((vendor ? kFlagVendor : 0) | (mandatory ? kFlagMandatory : 0)));
    for (int shift : {16, 8, 0}) out.push_back(static_cast<std::uint8_t>(length >> shift));
    if (vendor)
        for (int shift : {24, 16, 8, 0}) out.push_back(static_cast<std::uint8_t>(vendor >> shift));
    out.insert(out.end(), data.begin(), data.end());
    // The outer remainder turns 4 into 0 for a length already aligned; 13 gets three zero bytes.
    out.insert(out.end(), (4 - length % 4) % 4, 0);
}

void append(Bytes& out, std::uint32_t code, std::string_view text, std::uint32_t vendor, bool mandatory) {
    append(out, code, ByteView(reinterpret_cast<const std::uint8_t*>(text.data()), text.size()), vendor, mandatory);
}

// First match on both numbers, since code 1 is kUserName without a vendor and kMsChapResponse
// under Microsoft's. The pointer is good only while the vector stands unchanged.
const Avp* find(const std::vector<Avp>& avps, std::uint32_t code, std::uint32_t vendor) {
    for (const Avp& a : avps)
        if (a.code == code && a.vendor == vendor) return &a;
    return nullptr;
}

}  // namespace zentrel::wire::ttls
