/*
 * Resolves individual libcrypto functions at run time through dlopen and dlsym, keeping each
 * lookup in a function-local static, so a failed lookup is remembered as well and leads to the
 * fallback path.
 */
#include "platform/crypto/OnDemand.h"

#include <dlfcn.h>
#include <openssl/crypto.h>
#include <openssl/evp.h>
#include <openssl/opensslv.h>

#include <cstring>

#include "platform/crypto/Base64Block.h"

namespace zentrel::crypto::ondemand {
namespace {

// Two levels are needed because # does not expand its argument: with one, the macro's name would
// be stringized instead of its value.
#define ZENTREL_STR2(x) #x
#define ZENTREL_STR(x) ZENTREL_STR2(x)
// The library this program was built against, by its shared-object version.
constexpr const char* kLibrary = "libcrypto.so." ZENTREL_STR(OPENSSL_SHLIB_VERSION);
#undef ZENTREL_STR
#undef ZENTREL_STR2

void* Library() {
    // Never closed, so the resolved function pointers stay valid.
    static void* const handle = ::dlopen(kLibrary, RTLD_NOW | RTLD_LOCAL);
    return handle;
}

template <class F>
F* Symbol(const char* name) {
    void* handle = Library();
    return handle ? reinterpret_cast<F*>(::dlsym(handle, name)) : nullptr;
}

}  // namespace

std::optional<Bytes> base64Decode(std::string_view text) {
    static auto* const decode = Symbol<decltype(EVP_DecodeBlock)>("EVP_DecodeBlock");
    if (!decode) return std::nullopt;
    return base64DecodeWith(text, decode);
}

void wipe(std::span<std::uint8_t> data) {
    if (data.empty()) return;
    static auto* const cleanse = Symbol<decltype(OPENSSL_cleanse)>("OPENSSL_cleanse");
    if (cleanse)
        cleanse(data.data(), data.size());
    else
        ::explicit_bzero(data.data(), data.size());
}

void wipe(std::string& text) {
    // Must precede clear(), which sets the size to zero and would leave nothing to overwrite.
    wipe({reinterpret_cast<std::uint8_t*>(text.data()), text.size()});
    text.clear();
}

}  // namespace zentrel::crypto::ondemand
