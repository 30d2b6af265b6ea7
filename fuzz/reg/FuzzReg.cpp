// libFuzzer target for the .reg parser: any input must parse or fail with a FILE:LINE message,
// and what parses must survive formatting each value again (in UTF-8 as in UTF-16LE input).
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>
#include <string_view>

#include "platform/registry/RegFile.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    using namespace zentrel::reg;
    std::string_view text(reinterpret_cast<const char*>(data), size);
    RegDocument doc;
    std::string error;
    if (!parseRegText(text, "fuzz.reg", doc, error)) {
        if (error.rfind("fuzz.reg:", 0) != 0) std::abort();
        return 0;
    }
    // Each parsed value, written out and read back, gives the same type and bytes.
    for (const RegSection& s : doc.sections) {
        for (const RegEntry& e : s.entries) {
            if (e.remove) continue;
            std::string line;
            // Import refuses what export could not write, so every parsed value can be written.
            if (!formatRegValue(e.name, e.type, e.data, line)) std::abort();
            std::string again = std::string(kRegHeader) + "\n[HKEY_LOCAL_MACHINE\\K]\n" + line + "\n";
            RegDocument round;
            if (!parseRegText(again, "round.reg", round, error)) std::abort();
            const RegEntry& r = round.sections.at(0).entries.at(0);
            if (r.name != e.name || r.type != e.type || r.data != e.data) std::abort();
        }
    }
    return 0;
}
