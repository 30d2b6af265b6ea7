// fuzz_rc: the resource script reader. The input is a header and a script separated by the first
// NUL byte (no NUL: the whole input is the script); the script may #include "Resource.h".
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

#include "platform/toolkit/ResourceTemplates.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const std::string_view input(reinterpret_cast<const char*>(data), size);
    const std::size_t split = input.find('\0');
    const std::string_view header =
        split == std::string_view::npos ? std::string_view{} : input.substr(0, split);
    const std::string_view script = split == std::string_view::npos ? input : input.substr(split + 1);
    const std::map<std::string, std::string, std::less<>> includes{{"Resource.h", std::string(header)}};
    std::string error;
    const auto set = zentrel::ui::parseResourceScript(script, "fuzz.rc", includes, error);
    // Every refusal names a file and a line; a success leaves no message.
    if (set ? !error.empty() : (error.rfind("fuzz.rc:", 0) != 0 && error.rfind("Resource.h:", 0) != 0)) {
        __builtin_trap();
    }
    return 0;
}
