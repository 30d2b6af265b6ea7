/*
 * Reads and writes values under the 128-byte buffer rules, either straight from a key or from a
 * KeyValues copy loaded once. Both ways of reading end in textOfBuffer, so they agree on what fits
 * and where the text stops, and integer reads pass that text on to parseLenientInt. A KeyValues
 * has to be loaded before it is read and does not see later changes to the key.
 */
#include "platform/registry/RegRules.h"

#include <climits>
#include <cstring>

namespace zentrel::reg {

namespace {

// What the 128-byte buffer holds of data that fitted it.
bool textOfBuffer(const char* buffer, std::uint32_t size, std::string& out) {
    const void* nul = std::memchr(buffer, 0, size);
    // 128 bytes without a terminator among them do not fit 127 characters plus one.
    if (!nul && size >= kValueBufferSize) return false;
    // Empty data gives an empty text and true; 128 bytes with a NUL at index 5 give the first 5
    // bytes.
    std::size_t length = nul ? static_cast<std::size_t>(static_cast<const char*>(nul) - buffer) : size;
    out.assign(buffer, length);
    return true;
}

bool sameName(std::string_view a, std::string_view b) {
    // Folds only a to z; all other bytes must be equal.
    auto fold = [](char c) { return c >= 'a' && c <= 'z' ? static_cast<char>(c - 'a' + 'A') : c; };
    if (a.size() != b.size()) return false;
    for (std::size_t i = 0; i < a.size(); ++i)
        if (fold(a[i]) != fold(b[i])) return false;
    return true;
}

}  // namespace

bool readText(const Key& key, std::string_view name, std::string& out) {
    char buffer[kValueBufferSize] = {};
    std::uint32_t size = sizeof buffer;
    if (queryValue(key, name, nullptr, buffer, &size) != kSuccess) return false;
    return textOfBuffer(buffer, size, out);
}

bool KeyValues::load(const Key& key) {
    // queryValues empties the vector on failure, so nothing of an earlier load remains.
    return queryValues(key, values_) == kSuccess;
}

bool KeyValues::readText(std::string_view name, std::string& out) const {
    for (const ValueData& v : values_) {
        if (!sameName(v.name, name)) continue;
        // Data that does not fit the buffer is not read at all (more data).
        if (v.data.size() > kValueBufferSize) return false;
        return textOfBuffer(v.data.data(), static_cast<std::uint32_t>(v.data.size()), out);
    }
    return false;
}

bool KeyValues::readInt(std::string_view name, int& value) const {
    std::string text;
    if (!readText(name, text)) return false;
    // Text without digits still counts as read, so it replaces the caller's value with 0.
    value = parseLenientInt(text);
    return true;
}

int parseLenientInt(std::string_view text) {
    std::size_t i = 0;
    auto isSpace = [](char c) { return c == ' ' || (c >= '\t' && c <= '\r'); };
    while (i < text.size() && isSpace(text[i])) ++i;
    bool negative = false;
    if (i < text.size() && (text[i] == '+' || text[i] == '-')) negative = text[i++] == '-';
    // Out-of-range numbers stop at the limit, as the C library's conversion does.
    long long value = 0;
    for (; i < text.size() && text[i] >= '0' && text[i] <= '9'; ++i) {
        value = value * 10 + (text[i] - '0');
        // Holding at INT_MAX + 1 keeps value * 10 from overflowing and still lets "-2147483648"
        // come out exact, while "99999999999" ends as INT_MAX.
        if (value > static_cast<long long>(INT_MAX) + 1) value = static_cast<long long>(INT_MAX) + 1;
    }
    if (negative) value = -value;
    if (value > INT_MAX) return INT_MAX;
    if (value < INT_MIN) return INT_MIN;
    return static_cast<int>(value);
}

bool readInt(const Key& key, std::string_view name, int& value) {
    std::string text;
    if (!readText(key, name, text)) return false;
    value = parseLenientInt(text);
    return true;
}

Status writeText(const Key& key, std::string_view name, std::string_view text) {
    return setValue(key, name, kSz, text.data(), static_cast<std::uint32_t>(text.size()));
}

Status writeInt(const Key& key, std::string_view name, int value) {
    return writeText(key, name, std::to_string(value));
}

}  // namespace zentrel::reg
