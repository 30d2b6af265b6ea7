#pragma once
// The program's own resources: the embedded resource script with Resource.h and its images.
#include <string>
#include <string_view>

namespace zentrel::res {

// Reads the built-in script and installs it, with the images it names, as the toolkit's
// resources (zentrel::ui::installResources). False with `error` set ("zentrel.rc:LINE: ...")
// when the script does not read or names an image that is not built in; nothing is installed.
bool installBuiltinResources(std::string* error);

// A built-in file by its name relative to src/res ("zentrel.rc", "icons/app.svg"); empty when absent.
std::string_view builtinFile(std::string_view name);

}  // namespace zentrel::res
