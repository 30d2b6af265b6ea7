/*
 * Reads the adapter key's control word whatever its stored length, asking first for the size and
 * then for the data.
 */
#include "settings/Ccx2Control.h"

#include <algorithm>
#include <vector>

#include "settings/RegSchema.h"

namespace reg = zentrel::reg;

int ReadCcx2Control(const reg::Key& key, std::uint32_t* pulValue) {
    std::uint32_t size = 0;
    if (reg::queryValue(key, REGSTR_CCX2_CONTROL, nullptr, nullptr, &size) != reg::kSuccess) return 0;
    // At least four bytes, so that a shorter value still yields a word: 01 02 gives 0x00000201.
    std::vector<std::uint8_t> data(size < 4 ? 4 : size, 0);
    std::uint32_t got = static_cast<std::uint32_t>(data.size());
    if (reg::queryValue(key, REGSTR_CCX2_CONTROL, nullptr, data.data(), &got) != reg::kSuccess) return 0;
    if (got < 4) std::fill(data.begin() + got, data.begin() + 4, 0);
    if (pulValue) {
        *pulValue = static_cast<std::uint32_t>(data[0]) | static_cast<std::uint32_t>(data[1]) << 8 |
                    static_cast<std::uint32_t>(data[2]) << 16 | static_cast<std::uint32_t>(data[3]) << 24;
    }
    return 1;
}

std::uint32_t GetCcx2Control(const reg::Key& key) {
    // Stays 0 when the read fails.
    std::uint32_t ulValue = 0;
    ReadCcx2Control(key, &ulValue);
    return ulValue;
}
