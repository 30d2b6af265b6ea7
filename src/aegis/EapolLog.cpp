/*
 * Renders a frame as hex through a mask that starts fully closed. Each layer that parses opens a
 * further range, so a frame too short for an EAPOL header shows nothing, and one with an
 * unreadable body shows only its headers.
 */
#include "aegis/EapolLog.h"

#include "aegis/AegisChannel.h"
#include "aegis/Eap.h"

namespace zentrel::aegis {

std::string eapolLogHex(ByteView frame, bool withEtherHeader) {
    static const char digits[] = "0123456789abcdef";
    std::vector<bool> masked(frame.size(), true);  // what is not understood stays hidden
    const std::size_t start = withEtherHeader ? kAegisEtherHeader : 0;
    auto show = [&](std::size_t from, std::size_t to) {
        // The ranges come from fixed offsets, so a truncated frame has to cut them off here.
        for (std::size_t i = from; i < to && i < frame.size(); ++i) masked[i] = false;
    };
    if (frame.size() >= start + 4) {
        show(0, start + 4);
        ByteView eapol = frame.subspan(start);
        if (auto k = parseKeyFrame(eapol)) {
            show(start + 4, start + kKeyMicOffset);                                  // up to the MIC
            show(start + kKeyMicOffset + kKeyMicLength, start + 4 + kKeyBodyFixed);  // data length
        } else if (auto e = parseEapol(eapol); e && e->type == kEapolEap) {
            if (auto p = parseEap(e->body)) {
                const bool plain = p->type == kEapIdentity || p->type == kEapNak || !p->type;
                // Five bytes cover the EAP code, identifier, length and type; packets without a
                // type have nothing to hide.
                show(start + 4, start + 4 + (plain ? e->body.size() : 5));
            }
        }
    }
    std::string out;
    for (std::size_t i = 0; i < frame.size(); ++i) {
        if (masked[i]) {
            out += "**";
        } else {
            out += digits[frame[i] >> 4];
            out += digits[frame[i] & 15];
        }
    }
    return out;
}

}  // namespace zentrel::aegis
