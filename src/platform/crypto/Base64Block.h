#pragma once
// The checks around the crypto library's block decoder that base64Decode makes, shared by the
// linked and the on-demand forms.
#include <optional>
#include <string_view>

#include "platform/crypto/Crypto.h"

namespace zentrel::crypto {

// EVP_DecodeBlock's form.
using DecodeBlockFn = int (*)(unsigned char* out, const unsigned char* in, int length);

std::optional<Bytes> base64DecodeWith(std::string_view text, DecodeBlockFn decodeBlock);

}  // namespace zentrel::crypto
