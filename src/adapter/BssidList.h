#pragma once
// Bounds-checked reading of the OID_802_11_BSSID_LIST result. The driver's buffer is outside
// input: every entry is advanced by its own Length, and nothing is read that does not lie
// wholly inside the buffer.
#include <cstddef>
#include <cstdint>

#include "adapter/OidCatalog.h"

// One entry of the list as found in the buffer.
struct BssidEntry {
    NDIS_WLAN_BSSID_EX Fixed{};            // a copy of the fixed part (the buffer may be unaligned)
    const std::uint8_t* pEntry = nullptr;  // the entry itself, Fixed.Length bytes
    std::uint32_t Offset = 0;              // of the entry within the list buffer
    // The IEs (timestamp, beacon interval, capability, then the elements): Fixed.IELength
    // bytes, or null when IELength reaches beyond the entry (the IEs are then refused).
    const std::uint8_t* pIes = nullptr;
};

// Walks NDIS_802_11_BSSID_LIST_EX. The walk ends at the first entry whose Length is 0, smaller
// than the fixed part or reaching beyond the buffer, or after NumberOfItems entries.
class CBssidListWalker {
public:
    CBssidListWalker(const void* buffer, std::size_t size);
    // What the list head claims; 0 when the buffer cannot hold the head.
    std::uint32_t NumberOfItems() const { return m_ulNumberOfItems; }
    // The next entry that fits; false when the walk has ended.
    bool Next(BssidEntry& entry);
    // Entries returned so far; Complete() once all NumberOfItems were walked.
    std::uint32_t Walked() const { return m_ulWalked; }
    bool Complete() const { return m_ulWalked == m_ulNumberOfItems; }

private:
    const std::uint8_t* m_pBuffer;
    std::size_t m_nSize;
    std::size_t m_nOffset;
    std::uint32_t m_ulNumberOfItems = 0;
    std::uint32_t m_ulWalked = 0;
};

struct InfoElement {
    std::uint8_t Id = 0;
    std::uint8_t Length = 0;
    const std::uint8_t* pData = nullptr;  // Length bytes
};

// Iterates the information elements after the 12 fixed bytes of an entry's IEs. Advances only
// while the 2-byte header and the declared length both fit; a trailing partial element, or IEs
// shorter than the fixed bytes, make Failed() true.
class CIeIterator {
public:
    CIeIterator(const std::uint8_t* ies, std::size_t ieLength);
    explicit CIeIterator(const BssidEntry& entry);
    bool Next(InfoElement& element);
    bool Failed() const { return m_bFailed; }

private:
    const std::uint8_t* m_pIes;
    std::size_t m_nLength;
    std::size_t m_nOffset;
    bool m_bFailed = false;
};
