#pragma once
// The secret-value rule. "WPAPSK", "WEPKey1" to "WEPKey4", "LeapPassword", "Password" and
// "TunnelPassword" are stored protected (REG_BINARY, sealed for this machine) in profile keys,
// and as plain text in the adapter key, the driver's parameter key.
#include <string>
#include <string_view>

#include "platform/registry/Registry.h"

// Tells the diagnostic trace the secret value names and their REGSTR_ names, so that no text
// naming one carries its value. Runs once; the functions below call it themselves.
void RegisterSecretValueNames();

// Writes a profile value: a secret protected as REG_BINARY, any other value as text. A secret
// that cannot be protected is not written at all (kIoError), never stored in the clear.
zentrel::reg::Status WriteProfileText(const zentrel::reg::Key& profileKey, std::string_view name,
                                      std::string_view text);
// Reads a profile value. A secret stored as REG_BINARY is unprotected, whatever its size; a
// secret of another type, and every other value, is read as text by the 128-byte rule.
// FALSE when missing or when a protected value does not open: `text` keeps the caller's default.
int ReadProfileText(const zentrel::reg::Key& profileKey, std::string_view name, std::string& text);
