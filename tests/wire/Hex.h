/*
 * Builds byte strings for the wire tests, from hex text or as a counting pattern.
 */
#pragma once
#include <string>

#include "wire/Eapol.h"

namespace zentrel::test {

inline wire::Bytes unhex(const std::string& h) {
    wire::Bytes out;
    for (std::size_t i = 0; i + 1 < h.size(); i += 2) out.push_back(static_cast<std::uint8_t>(std::stoi(h.substr(i, 2), nullptr, 16)));
    return out;
}

inline wire::Bytes counting(std::uint8_t from, std::size_t n) {
    wire::Bytes b(n);
    // The cast wraps past 255, so counting(0, 600) starts again at 0 every 256 bytes.
    for (std::size_t i = 0; i < n; ++i) b[i] = static_cast<std::uint8_t>(from + i);
    return b;
}

}  // namespace zentrel::test
