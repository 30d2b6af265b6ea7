/*
 * Two forward-only cursors over the caller's buffer: the list walker yields an entry, whose pIes
 * and IELength then seed the element iterator. Entries and elements point into that buffer, so it
 * must outlive them.
 */
#include "adapter/BssidList.h"

#include <cstring>

CBssidListWalker::CBssidListWalker(const void* buffer, std::size_t size)
    : m_pBuffer(static_cast<const std::uint8_t*>(buffer)),
      m_nSize(buffer ? size : 0),
      m_nOffset(sizeof(NDIS_802_11_BSSID_LIST_EX)) {
    if (m_nSize >= sizeof(NDIS_802_11_BSSID_LIST_EX))
        std::memcpy(&m_ulNumberOfItems, m_pBuffer, sizeof m_ulNumberOfItems);
}

bool CBssidListWalker::Next(BssidEntry& entry) {
    if (m_ulWalked >= m_ulNumberOfItems) return false;
    // The offset starts past the head even when the buffer is shorter, so it is compared first to
    // keep the unsigned subtraction from wrapping.
    if (m_nOffset > m_nSize || m_nSize - m_nOffset < sizeof(NDIS_WLAN_BSSID_EX)) return false;
    NDIS_WLAN_BSSID_EX fixed;
    std::memcpy(&fixed, m_pBuffer + m_nOffset, sizeof fixed);
    if (fixed.Length < sizeof(NDIS_WLAN_BSSID_EX) || fixed.Length > m_nSize - m_nOffset) {
        m_nOffset = m_nSize;  // the walk cannot go on past an entry it cannot trust
        return false;
    }
    entry.Fixed = fixed;
    entry.pEntry = m_pBuffer + m_nOffset;
    entry.Offset = static_cast<std::uint32_t>(m_nOffset);
    // IEs that do not fit cost the entry only its pIes; the walk still advances by Length.
    const bool iesFit = fixed.IELength <= fixed.Length - kBssidExIesOffset;
    entry.pIes = iesFit ? entry.pEntry + kBssidExIesOffset : nullptr;
    m_nOffset += fixed.Length;
    ++m_ulWalked;
    return true;
}

CIeIterator::CIeIterator(const std::uint8_t* ies, std::size_t ieLength)
    : m_pIes(ies), m_nLength(ies ? ieLength : 0), m_nOffset(kBssidExFixedIes) {
    if (!ies || ieLength < kBssidExFixedIes) {
        m_bFailed = true;
        m_nOffset = m_nLength;
    }
}

CIeIterator::CIeIterator(const BssidEntry& entry)
    : CIeIterator(entry.pIes, entry.pIes ? entry.Fixed.IELength : 0) {}

bool CIeIterator::Next(InfoElement& element) {
    if (m_nOffset >= m_nLength) return false;
    const std::size_t left = m_nLength - m_nOffset;
    // With 5 bytes left and a stated length of 4, 5 - 2 = 3 is too few, so iteration fails; ending
    // exactly at m_nLength is no failure.
    if (left < 2 || left - 2 < m_pIes[m_nOffset + 1]) {
        m_bFailed = true;  // a trailing partial element
        m_nOffset = m_nLength;
        return false;
    }
    element.Id = m_pIes[m_nOffset];
    element.Length = m_pIes[m_nOffset + 1];
    element.pData = m_pIes + m_nOffset + 2;
    m_nOffset += 2 + element.Length;
    return true;
}
