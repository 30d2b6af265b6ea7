/*
 * Converts between the text kept in the registry and the forms used elsewhere in the program. WEP
 * keys and certificate hashes share one pair of helpers, BytesToHex and HexToByteString; the
 * public decoders add the length checks and the clean-up that the shared decoder leaves to them.
 * No state is kept between calls.
 */
#include "settings/RegText.h"

#include "adapter/Conversions.h"

namespace {

constexpr char kHexDigits[] = "0123456789abcdef";

int HexValue(char c) {
    if (c >= '0' && c <= '9') return c - '0';
    if (c >= 'a' && c <= 'f') return c - 'a' + 10;
    if (c >= 'A' && c <= 'F') return c - 'A' + 10;
    return -1;
}

std::string BytesToHex(const unsigned char* pData, std::size_t nSize) {
    std::string hex;
    hex.reserve(nSize * 2);
    for (std::size_t i = 0; i < nSize; ++i) {
        // The high half comes first: byte 74 (0x4A) gives "4a".
        hex += kHexDigits[pData[i] >> 4];
        hex += kHexDigits[pData[i] & 15];
    }
    return hex;
}

// Decodes hex.size() / 2 pairs; false at the first character that is not a digit.
bool HexToByteString(std::string_view hex, std::string& out) {
    out.clear();
    out.reserve(hex.size() / 2);
    // An unpaired last digit is ignored, so callers check the length.
    for (std::size_t i = 0; i + 1 < hex.size(); i += 2) {
        const int hi = HexValue(hex[i]);
        const int lo = HexValue(hex[i + 1]);
        if (hi < 0 || lo < 0) return false;
        out += static_cast<char>(hi << 4 | lo);
    }
    return true;
}

}  // namespace

std::string ChannelToText(int nChannel) {
    if (const char* pszName = JapanChannelName(nChannel)) return pszName;
    return std::to_string(nChannel);
}

std::string ChannelTextToStored(std::string_view text) {
    if (text == "J8") return std::to_string(G_nJapanChannelBase + 8);
    if (text == "J12") return std::to_string(G_nJapanChannelBase + 12);
    if (text == "J16") return std::to_string(G_nJapanChannelBase + 16);
    return std::string(text);
}

std::string WepAsciiToHex(std::string_view ascii) {
    return BytesToHex(reinterpret_cast<const unsigned char*>(ascii.data()), ascii.size());
}

std::string WepHexToAscii(std::string_view hex) {
    std::string ascii;
    if (hex.size() != 10 && hex.size() != 26) return ascii;
    // A failed decode leaves the pairs read so far in the text.
    if (!HexToByteString(hex, ascii)) ascii.clear();
    return ascii;
}

std::string CertHashToText(std::span<const std::uint8_t> hash) {
    return BytesToHex(hash.data(), hash.size());
}

int CertHashFromText(std::string_view text, int nCount, std::vector<std::uint8_t>& out) {
    out.clear();
    // Halving the text size instead of doubling nCount avoids overflow; 5 digits hold 2 bytes.
    if (nCount < 0 || text.size() / 2 < static_cast<std::size_t>(nCount)) return 0;
    std::string bytes;
    // Decodes into a separate string, so a bad digit leaves out empty.
    if (!HexToByteString(text.substr(0, static_cast<std::size_t>(nCount) * 2), bytes)) return 0;
    out.assign(bytes.begin(), bytes.end());
    return 1;
}

std::string TrimBlanks(std::string_view text) {
    static constexpr std::string_view kBlanks = " \t\r\n\v\f";
    const auto first = text.find_first_not_of(kBlanks);
    if (first == std::string_view::npos) return {};
    // A last non-blank exists here, because a first one was found.
    return std::string(text.substr(first, text.find_last_not_of(kBlanks) - first + 1));
}
