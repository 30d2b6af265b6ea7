#pragma once
// PMK security associations (IEEE 802.11 12.6.10.1): what an 802.1X authentication left behind,
// kept so that the next association with the same access point can go straight to the 4-way
// handshake. An entry is the PMK, its PMKID, the authenticator's and the supplicant's addresses
// and the moment it expires. The station's library keeps one cache per adapter, the simulated
// access points one between them; neither locks, each is touched by one thread at a time.
#include <array>
#include <cstdint>
#include <optional>
#include <vector>

#include "aegis/Eapol.h"
#include "platform/clock/Clock.h"

namespace zentrel::aegis {

inline constexpr std::size_t kPmkidLength = 16;
using Pmkid = std::array<std::uint8_t, kPmkidLength>;

// dot11RSNAConfigPMKLifetime's default: 43200 s.
inline constexpr clock::Millis kDefaultPmkLifetime = 43200LL * 1000;

// PMKID = HMAC-SHA1-128(PMK, "PMK Name" || AA || SPA).
Pmkid pmkidOf(ByteView pmk, const Mac& aa, const Mac& spa);

struct Pmksa {
    Mac aa{}, spa{};
    Bytes pmk;
    Pmkid pmkid{};
    clock::Millis expires = 0;
};

class PmksaCache {
public:
    explicit PmksaCache(std::size_t capacity = 16) : capacity_(capacity) {}
    ~PmksaCache() { clear(); }
    PmksaCache(const PmksaCache&) = delete;
    PmksaCache& operator=(const PmksaCache&) = delete;

    // Replaces the entry of the same pair; a full cache loses the entry that expires first.
    const Pmksa& add(const Mac& aa, const Mac& spa, ByteView pmk, clock::Millis expires);
    // The live entry of the pair, or the one whose PMKID is `pmkid` (compared in constant time).
    const Pmksa* find(const Mac& aa, const Mac& spa, clock::Millis now) const;
    const Pmksa* find(const Mac& aa, const Mac& spa, const Pmkid& pmkid, clock::Millis now) const;
    bool remove(const Mac& aa, const Mac& spa);
    // Drops the expired entries; true when there were any.
    bool purge(clock::Millis now);
    void clear();
    const std::vector<Pmksa>& entries() const { return entries_; }

private:
    std::size_t capacity_;
    std::vector<Pmksa> entries_;
};

}  // namespace zentrel::aegis
