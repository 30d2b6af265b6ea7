/*
 * Copies the values of one registry key into another, either verbatim or with protected secrets
 * opened on the way. Both entry points run CopyValues, which walks the source by index, has
 * EnumWholeValue fetch each value complete and passes it to WriteCopy. The name and data buffers
 * are reused from one value to the next.
 */
#include "settings/CopyRegValues.h"

#include <cstdint>
#include <string>
#include <vector>

#include "platform/registry/Protect.h"
#include "settings/ProfileSecrets.h"
#include "settings/RegSchema.h"

namespace reg = zentrel::reg;

namespace {

// The data buffer the copy starts with; a larger value is fetched again at its full size.
constexpr std::uint32_t kDataBufferSize = 260;

enum class EnumResult { kValue, kEnd, kFailed };

// Enlarges the buffer to the reported size when it is too small: a 1000-byte value fails at 260
// and is read again at 1000. The value may grow between two calls, hence the loop; after four
// attempts the result is kFailed.
EnumResult EnumWholeValue(const reg::Key& key, std::uint32_t uIndex, std::string& name, std::uint32_t& type,
                          std::vector<std::uint8_t>& data) {
    data.resize(kDataBufferSize);
    for (int attempt = 0; attempt < 4; ++attempt) {
        std::uint32_t size = static_cast<std::uint32_t>(data.size());
        const reg::Status status = reg::enumValue(key, uIndex, name, &type, data.data(), &size);
        if (status == reg::kSuccess) {
            // Trimmed to the real length, because WriteCopy stores data.size() bytes.
            data.resize(size);
            return EnumResult::kValue;
        }
        if (status == reg::kNoMoreItems) return EnumResult::kEnd;
        if (status != reg::kMoreData) return EnumResult::kFailed;
        data.resize(size);
    }
    return EnumResult::kFailed;
}

// The volatile pointer keeps the compiler from dropping stores to memory that is not read again.
void WipeBytes(std::vector<std::uint8_t>& data) {
    volatile std::uint8_t* p = data.data();
    for (std::size_t i = 0; i < data.size(); ++i) p[i] = 0;
}

// Writes one value into dst: as it is, or (bUnprotect) a protected secret as its plain text.
bool WriteCopy(const reg::Key& dst, const std::string& name, std::uint32_t type,
               std::vector<std::uint8_t>& data, bool bUnprotect) {
    if (bUnprotect && type == reg::kBinary && IsSecretValueName(name)) {
        auto plain = zentrel::protect::unprotectData(data);
        if (!plain) {
            const reg::Status status = reg::deleteValue(dst, name);
            // An already absent value is as good as a deleted one, so the copy continues.
            return status == reg::kSuccess || status == reg::kNotFound;
        }
        const reg::Status status =
            reg::setValue(dst, name, reg::kSz, plain->data(), static_cast<std::uint32_t>(plain->size()));
        WipeBytes(*plain);
        return status == reg::kSuccess;
    }
    return reg::setValue(dst, name, type, data.data(), static_cast<std::uint32_t>(data.size())) ==
           reg::kSuccess;
}

int CopyValues(const reg::Key& src, const reg::Key& dst, int* pnCopied, bool bUnprotect) {
    int nCopied = 0;
    int bAll = 0;
    std::string name;
    std::vector<std::uint8_t> data;
    for (std::uint32_t uIndex = 0;; ++uIndex) {
        std::uint32_t type = reg::kNone;
        const EnumResult result = EnumWholeValue(src, uIndex, name, type, data);
        if (result == EnumResult::kEnd) {
            // Only reaching the end counts as complete; after a failed read or write the values
            // already written stay in dst.
            bAll = 1;
            break;
        }
        if (result == EnumResult::kFailed) break;
        const bool bWritten = WriteCopy(dst, name, type, data, bUnprotect);
        // Comes before the check of bWritten, so the buffer is cleared after a failed write too.
        if (bUnprotect && IsSecretValueName(name)) WipeBytes(data);
        if (!bWritten) break;
        ++nCopied;
    }
    if (pnCopied) *pnCopied = nCopied;
    return bAll;
}

}  // namespace

int CopyRegValues(const reg::Key& src, const reg::Key& dst, int* pnCopied) {
    return CopyValues(src, dst, pnCopied, false);
}

int CopyProfileToAdapter(const reg::Key& profileKey, const reg::Key& adapterKey, int* pnCopied) {
    RegisterSecretValueNames();
    return CopyValues(profileKey, adapterKey, pnCopied, true);
}
