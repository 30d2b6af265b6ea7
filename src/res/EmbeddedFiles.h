#pragma once
// The files of src/res as the build embedded them (see Embed.cmake).
#include <span>
#include <string_view>

namespace zentrel::res {

struct EmbeddedFile {
    std::string_view name;  // relative to src/res, e.g. "zentrel.rc", "icons/app.svg"
    std::string_view data;
};

std::span<const EmbeddedFile> embeddedFiles();

}  // namespace zentrel::res
