/*
 * Reads and writes profile values as text and keeps the secret ones protected in the registry. The
 * schema decides which names are secret: those pass through protectText and are stored as binary
 * data, while the rest are plain text values. Both directions first register the secret names with
 * the trace, so that masking is in place before a failure is logged.
 */
#include "settings/ProfileSecrets.h"

#include <cstdint>
#include <mutex>
#include <vector>

#include "platform/crypto/Crypto.h"
#include "platform/registry/Protect.h"
#include "platform/registry/RegRules.h"
#include "platform/system/Trace.h"
#include "settings/RegSchema.h"

namespace reg = zentrel::reg;

namespace {


// The whole data of a value, whatever its size; false when it cannot be read.
bool QueryWholeValue(const reg::Key& key, std::string_view name, std::uint32_t& type,
                     std::vector<std::uint8_t>& data) {
    // The size is asked for first and the data read second. A value that grows in between is tried
    // again, four times at most.
    for (int attempt = 0; attempt < 4; ++attempt) {
        std::uint32_t size = 0;
        if (reg::queryValue(key, name, &type, nullptr, &size) != reg::kSuccess) return false;
        data.assign(size, 0);
        const reg::Status status = reg::queryValue(key, name, &type, data.data(), &size);
        if (status == reg::kSuccess) {
            // The value may also have shrunk since its size was asked for.
            data.resize(size);
            return true;
        }
        if (status != reg::kMoreData) return false;  // kMoreData: it grew between the two calls
    }
    return false;
}

}  // namespace

void RegisterSecretValueNames() {
    static std::once_flag once;
    std::call_once(once, [] {
        for (int i = 0; i < G_nRegValueCount; ++i) {
            if (!G_RegValueTable[i].bSecret) continue;
            zentrel::trace::addSecretName(G_RegValueTable[i].pszName);
            // Both spellings are needed, because some trace lines print the value's name and
            // others its macro.
            zentrel::trace::addSecretName(G_RegValueTable[i].pszMacro);
        }
    });
}

reg::Status WriteProfileText(const reg::Key& profileKey, std::string_view name, std::string_view text) {
    RegisterSecretValueNames();
    if (!IsSecretValueName(name)) return reg::writeText(profileKey, name, text);
    auto blob = zentrel::protect::protectText(text);
    // When protection fails nothing is written, so a secret does not end up in plain text.
    if (!blob) return reg::kIoError;
    return reg::setValue(profileKey, name, reg::kBinary, blob->data(),
                         static_cast<std::uint32_t>(blob->size()));
}

int ReadProfileText(const reg::Key& profileKey, std::string_view name, std::string& text) {
    RegisterSecretValueNames();
    if (!IsSecretValueName(name)) return reg::readText(profileKey, name, text) ? 1 : 0;
    std::uint32_t type = reg::kNone;
    std::uint32_t size = 0;
    if (reg::queryValue(profileKey, name, &type, nullptr, &size) != reg::kSuccess) return 0;
    // The type tells the two forms apart: a secret not stored as binary is read as ordinary text.
    if (type != reg::kBinary) return reg::readText(profileKey, name, text) ? 1 : 0;
    std::vector<std::uint8_t> blob;
    // The type is checked again, as the value may have been replaced since the first query.
    if (!QueryWholeValue(profileKey, name, type, blob) || type != reg::kBinary) return 0;
    auto plain = zentrel::protect::unprotectText(blob);
    if (!plain) return 0;
    // The old content is wiped first, because the assignment may free its buffer.
    zentrel::crypto::wipe(text);
    text = *plain;
    zentrel::crypto::wipe(*plain);
    return 1;
}
