#pragma once
// The few crypto functions a small tool needs now and then, from the crypto library loaded the
// first time one is called: a tool whose other commands never touch it (zentrel-cli status)
// then neither loads nor binds it. Same results as the functions of Crypto.h.
#include <optional>
#include <span>
#include <string>
#include <string_view>

#include "platform/crypto/Crypto.h"

namespace zentrel::crypto::ondemand {

// base64Decode; nullopt as well when the library cannot be loaded.
std::optional<Bytes> base64Decode(std::string_view text);
// wipe: the library's cleanse, or the C library's explicit_bzero when it cannot be loaded, so a
// secret is overwritten in any case.
void wipe(std::span<std::uint8_t> data);
void wipe(std::string& text);

}  // namespace zentrel::crypto::ondemand
