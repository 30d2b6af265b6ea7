#pragma once
// The private channel between the supplicant library and the adapter's driver: EAPOL frames go
// through two private OIDs of the driver's device, one frame per request, as a supplicant on NDIS
// reads and writes them through its protocol driver. The OIDs lie outside every value the OID
// catalogue uses (its private OIDs are 0x0D71xxxx / 0x0DF1xxxx); keys still go to the driver with
// OID_802_11_ADD_KEY, as the program's own keys do.
//
// Each payload is an Ethernet II frame: destination (6), source (6), EtherType 0x888E (2, big
// endian), then the EAPOL frame (version, type, body length, body).
//
//   set   QU_OID_AEGIS_EAPOL_SEND: one frame from the station's supplicant to the access point.
//         The destination is the access point's BSSID (or the PAE group address), the source the
//         adapter's MAC. Fails with the device layer's kGenFailure while the adapter has no
//         association that carries EAPOL.
//   query QU_OID_AEGIS_EAPOL_RECV: the oldest frame the access point sent to the station, removed
//         from the driver's queue. Succeeds with 0 bytes when nothing waits; with a buffer too small
//         it fails with kInsufficientBuffer, bytesReturned holds the size needed and the frame stays.
//
// The driver keeps at most kAegisQueueDepth frames per adapter (dropping the oldest), drops the
// queue whenever the association changes, and never queues a frame longer than kAegisMaxFrame.
#include <array>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <optional>
#include <utility>
#include <vector>

// The set bit is in place, as for the catalogue's private set OIDs.
inline constexpr std::uint32_t QU_OID_AEGIS_EAPOL_SEND = 0x0DFA0001;
inline constexpr std::uint32_t QU_OID_AEGIS_EAPOL_RECV = 0x0D7A0002;

inline constexpr std::uint16_t kAegisEtherTypeEapol = 0x888E;
inline constexpr std::size_t kAegisEtherHeader = 14;
// Largest EAPOL frame the channel carries: more than any EAP-TLS fragment (a server's come in
// about 1 KB; ours are at most 1398 bytes of TLS).
inline constexpr std::size_t kAegisMaxEapol = 4096;
inline constexpr std::size_t kAegisMaxFrame = kAegisEtherHeader + kAegisMaxEapol;
inline constexpr std::size_t kAegisQueueDepth = 16;
// 01-80-C2-00-00-03, the port access entity group address.
inline constexpr std::uint8_t kAegisPaeGroupAddress[6] = {0x01, 0x80, 0xC2, 0x00, 0x00, 0x03};

// The PMKID list of NDIS 5.1 (OID_802_11_PMKID), which the library sets whenever its PMKSA cache
// changes and the driver puts in the RSN element of an association with one of those access
// points: u32 Length (the whole record), u32 BSSIDInfoCount, then per access point its BSSID (6)
// and PMKID (16). The program itself never sets it.
inline constexpr std::uint32_t OID_802_11_PMKID = 0x0D010123;
inline constexpr std::size_t kPmkidListHead = 8;
inline constexpr std::size_t kPmkidListItem = 6 + 16;
inline constexpr std::uint32_t kPmkidListMax = 16;  // entries the driver keeps

using PmkidListEntry = std::pair<std::array<std::uint8_t, 6>, std::array<std::uint8_t, 16>>;

inline std::vector<std::uint8_t> buildPmkidList(const std::vector<PmkidListEntry>& entries) {
    const auto count = static_cast<std::uint32_t>(entries.size());
    const auto length = static_cast<std::uint32_t>(kPmkidListHead + kPmkidListItem * entries.size());
    std::vector<std::uint8_t> out(length);
    std::memcpy(out.data(), &length, 4);
    std::memcpy(out.data() + 4, &count, 4);
    std::size_t at = kPmkidListHead;
    for (const auto& [bssid, pmkid] : entries) {
        std::memcpy(out.data() + at, bssid.data(), 6);
        std::memcpy(out.data() + at + 6, pmkid.data(), 16);
        at += kPmkidListItem;
    }
    return out;
}

// nullopt unless Length and the count agree with each other and with the bytes given.
inline std::optional<std::vector<PmkidListEntry>> parsePmkidList(const std::uint8_t* data, std::size_t size) {
    if (size < kPmkidListHead) return std::nullopt;
    std::uint32_t length = 0, count = 0;
    std::memcpy(&length, data, 4);
    std::memcpy(&count, data + 4, 4);
    if (count > kPmkidListMax || length != kPmkidListHead + kPmkidListItem * count || length > size)
        return std::nullopt;
    std::vector<PmkidListEntry> entries(count);
    for (std::uint32_t i = 0; i < count; ++i) {
        const std::uint8_t* at = data + kPmkidListHead + kPmkidListItem * i;
        std::memcpy(entries[i].first.data(), at, 6);
        std::memcpy(entries[i].second.data(), at + 6, 16);
    }
    return entries;
}
