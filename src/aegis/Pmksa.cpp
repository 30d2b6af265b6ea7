/*
 * Keeps PMKs from earlier authentications, at most one entry for each pair of addresses, and
 * derives the PMKID that names each. Adding first removes the pair's old entry, then makes room if
 * needed. Keys are wiped before their entries are dropped, since erasing alone would leave them in
 * freed memory.
 */
#include "aegis/Pmksa.h"

#include <algorithm>

#include "platform/crypto/Crypto.h"

namespace zentrel::aegis {
namespace {

void wipeEntry(Pmksa& e) {
    crypto::wipe(e.pmk);
    e.pmk.clear();
}

}  // namespace

Pmkid pmkidOf(ByteView pmk, const Mac& aa, const Mac& spa) {
    static constexpr char kLabel[] = "PMK Name";
    // The label goes in without its terminating zero, which would change every PMKID.
    Bytes data(kLabel, kLabel + sizeof kLabel - 1);
    data.insert(data.end(), aa.begin(), aa.end());
    data.insert(data.end(), spa.begin(), spa.end());
    auto mac = crypto::hmacSha1(pmk, data);
    Pmkid id{};
    std::copy_n(mac.begin(), id.size(), id.begin());
    crypto::wipe(mac);
    return id;
}

// The reference, like the pointers from find, holds only until the cache next changes. The pmk
// passed in must not be a view of a cached key, because that key may be wiped before it is copied.
const Pmksa& PmksaCache::add(const Mac& aa, const Mac& spa, ByteView pmk, clock::Millis expires) {
    remove(aa, spa);
    // The empty test keeps min_element from yielding end(), so a capacity of 0 still holds one
    // entry.
    if (entries_.size() >= capacity_ && !entries_.empty()) {
        auto first = std::min_element(entries_.begin(), entries_.end(),
                                      [](const Pmksa& a, const Pmksa& b) { return a.expires < b.expires; });
        wipeEntry(*first);
        entries_.erase(first);
    }
    Pmksa e;
    e.aa = aa;
    e.spa = spa;
    e.pmk.assign(pmk.begin(), pmk.end());
    e.pmkid = pmkidOf(pmk, aa, spa);
    e.expires = expires;
    entries_.push_back(std::move(e));
    return entries_.back();
}

// An entry is already dead at the very millisecond it expires, as in purge.
const Pmksa* PmksaCache::find(const Mac& aa, const Mac& spa, clock::Millis now) const {
    for (const Pmksa& e : entries_)
        if (e.aa == aa && e.spa == spa && now < e.expires) return &e;
    return nullptr;
}

const Pmksa* PmksaCache::find(const Mac& aa, const Mac& spa, const Pmkid& pmkid, clock::Millis now) const {
    const Pmksa* e = find(aa, spa, now);
    return e && crypto::equalConstTime(e->pmkid, pmkid) ? e : nullptr;
}

bool PmksaCache::remove(const Mac& aa, const Mac& spa) {
    for (auto it = entries_.begin(); it != entries_.end(); ++it)
        if (it->aa == aa && it->spa == spa) {
            wipeEntry(*it);
            entries_.erase(it);
            return true;
        }
    return false;
}

bool PmksaCache::purge(clock::Millis now) {
    bool any = false;
    for (auto it = entries_.begin(); it != entries_.end();) {
        if (now >= it->expires) {
            wipeEntry(*it);
            it = entries_.erase(it);
            any = true;
        } else {
            ++it;
        }
    }
    return any;
}

void PmksaCache::clear() {
    for (Pmksa& e : entries_) wipeEntry(e);
    entries_.clear();
}

}  // namespace zentrel::aegis
