#pragma once
// The system's own rules for reading and writing its values: a zero-filled 128-byte buffer,
// text without its terminator, lenient numbers, a missing value keeps the caller's default.
#include <cstdint>
#include <string>
#include <string_view>

#include "platform/registry/Registry.h"

namespace zentrel::reg {

inline constexpr std::uint32_t kValueBufferSize = 128;

// Reads any value into the 128-byte buffer. Data that does not fit 127 bytes plus a terminator
// counts as missing (false). The text ends at the first NUL or at the data's end.
bool readText(const Key& key, std::string_view name, std::string& out);
// White space, an optional sign, decimal digits; the first other character ends it; no digits: 0.
int parseLenientInt(std::string_view text);
// readText + parseLenientInt; false (and `value` untouched) when the value is missing.
bool readInt(const Key& key, std::string_view name, int& value);
// The values of one key read at once (queryValues), read by name with the rules above: a
// listing of many keys then reads each key once instead of once per value.
class KeyValues {
public:
    // False when the key cannot be read; every read then finds nothing.
    bool load(const Key& key);
    bool readText(std::string_view name, std::string& out) const;
    bool readInt(std::string_view name, int& value) const;

private:
    std::vector<ValueData> values_;
};

// REG_SZ written as the text's bytes without a terminator.
Status writeText(const Key& key, std::string_view name, std::string_view text);
// writeText of the number in "%d".
Status writeInt(const Key& key, std::string_view name, int value);

}  // namespace zentrel::reg
