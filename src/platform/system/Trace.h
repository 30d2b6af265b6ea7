#pragma once
// The diagnostic trace: the texts the system composes at its failure points. Off by default;
// ZENTREL_TRACE=1 in the environment turns it on; it appends to log/trace.log of the machine
// directory. No secret reaches the file: components register the names of their secret values,
// and a text that names one (as a whole word, without regard to case) has every quoted part
// ('...' or "...") other than the bare name replaced by ***, and every "name=value" of a
// registered name written as "name=***".
#include <string>
#include <string_view>

namespace zentrel::sys {

void trace(std::string_view text);
void tracef(const char* format, ...) __attribute__((format(printf, 1, 2)));

}  // namespace zentrel::sys

namespace zentrel::trace {

void addSecretName(std::string_view name);
// The text as it would be written.
std::string mask(std::string_view text);
bool enabled();
// Overrides the environment (tests); the default is ZENTREL_TRACE=1.
void setEnabled(bool on);

}  // namespace zentrel::trace
