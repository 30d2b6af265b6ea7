#pragma once
// The text forms of stored values: channel numbers, WEP keys entered in ASCII, certificate hashes.
#include <cstdint>
#include <span>
#include <string>
#include <string_view>
#include <vector>

// The text without the blanks (space, tab, CR, LF, VT, FF) at either end.
std::string TrimBlanks(std::string_view text);

// A stored channel number as the editor shows it: "J8", "J12", "J16" or the number in decimal.
std::string ChannelToText(int nChannel);
// The editor's channel text as it is stored: "J8", "J12", "J16" (exactly) become the numbers,
// any other text is stored unchanged.
std::string ChannelTextToStored(std::string_view text);

// An ASCII-entered WEP key as stored: two lower-case hexadecimal digits per byte value.
std::string WepAsciiToHex(std::string_view ascii);
// Back to ASCII: 10 digits give 5 characters, 26 give 13; any other length, or a character that
// is not a hexadecimal digit, gives an empty key.
std::string WepHexToAscii(std::string_view hex);

// A certificate hash as stored: two lower-case hexadecimal digits per byte, no separators.
std::string CertHashToText(std::span<const std::uint8_t> hash);
// The first 2 x nCount digits of the stored text as bytes. FALSE (and `out` emptied) when nCount
// is negative, the text holds fewer digits than that, or one of them is not hexadecimal.
int CertHashFromText(std::string_view text, int nCount, std::vector<std::uint8_t>& out);
