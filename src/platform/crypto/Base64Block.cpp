#include "platform/crypto/Base64Block.h"

#include <climits>

namespace zentrel::crypto {

std::optional<Bytes> base64DecodeWith(std::string_view text, DecodeBlockFn decodeBlock) {
    if (text.empty()) return Bytes();
    if (text.size() % 4 || text.size() > static_cast<std::size_t>(INT_MAX)) return std::nullopt;
    // EVP_DecodeBlock skips blanks and does not say how much padding there was: check both here.
    for (std::size_t i = 0; i < text.size(); ++i) {
        const char c = text[i];
        const bool bAlpha = (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') ||
                            c == '+' || c == '/';
        const bool bPad = c == '=' && i + 2 >= text.size() && (i + 1 == text.size() || text[i + 1] == '=');
        if (!bAlpha && !bPad) return std::nullopt;
    }
    Bytes out(3 * (text.size() / 4));
    const int n = decodeBlock(out.data(), reinterpret_cast<const unsigned char*>(text.data()),
                              static_cast<int>(text.size()));
    if (n < 0) return std::nullopt;
    std::size_t nPad = 0;
    if (text.back() == '=') nPad = text[text.size() - 2] == '=' ? 2 : 1;
    out.resize(static_cast<std::size_t>(n) - nPad);
    return out;
}

}  // namespace zentrel::crypto
