/*
 * Tests the walk over a BSSID list and over the information elements inside an entry, with
 * well-formed, damaged and truncated buffers. entry() and list() build the raw bytes, walkTags()
 * runs a CBssidListWalker to its end, and the tests then compare its counters with what the bytes
 * allow. The element tests drive CIeIterator directly on a buffer that starts with the fixed
 * fields. Both walkers are expected to stop at the first thing that does not fit and to tell a
 * clean end from a broken one.
 */
#include <gtest/gtest.h>

#include <cstring>
#include <functional>

#include "adapter/BssidList.h"

namespace {

using Bytes = std::vector<std::uint8_t>;

void putU32(Bytes& b, std::size_t at, std::uint32_t v) {
    // Copied bytewise because an entry of odd length leaves the next one's fields unaligned.
    std::memcpy(&b[at], &v, 4);
}

// One entry: the fixed part, 12 fixed IE bytes, the elements, then `pad` bytes.
Bytes entry(std::uint8_t tag, const Bytes& elements, std::size_t pad = 0) {
    Bytes e(kBssidExIesOffset + kBssidExFixedIes);
    e[4] = tag;  // MacAddress[0]
    e.insert(e.end(), elements.begin(), elements.end());
    e.resize(e.size() + pad);
    // Length counts the padding, while the element length at offset 112 leaves it out. The walker
    // has to step by the first and read elements by the second.
    putU32(e, 0, static_cast<std::uint32_t>(e.size()));
    putU32(e, 112, static_cast<std::uint32_t>(kBssidExFixedIes + elements.size()));
    return e;
}

Bytes list(std::uint32_t count, const std::vector<Bytes>& entries) {
    Bytes b(4);
    putU32(b, 0, count);
    for (const Bytes& e : entries) b.insert(b.end(), e.begin(), e.end());
    return b;
}

// The walker comes in by reference so that the caller can ask for its counters after the walk.
std::vector<std::uint8_t> walkTags(const Bytes& buf, CBssidListWalker& w) {
    std::vector<std::uint8_t> tags;
    BssidEntry e;
    while (w.Next(e)) tags.push_back(e.Fixed.MacAddress[0]);
    return tags;
}

const Bytes kSsidIe = {0, 4, 'h', 'o', 'm', 'e'};
const Bytes kRsnIe = {48,   20,   1, 0, 0x00, 0x0F, 0xAC, 4,    1, 0, 0x00,
                      0x0F, 0xAC, 4, 1, 0,    0x00, 0x0F, 0xAC, 2, 0, 0};

TEST(BssidList, WalksEntriesOfDifferentLengthsByTheirLength) {
    // The second entry is 153 bytes with its padding, so the third starts at an odd distance from
    // it. A walk that stepped by the element length would land three bytes short and read a wrong
    // tag.
    Bytes buf = list(3, {entry(1, kSsidIe), entry(2, kRsnIe, 3), entry(3, {})});
    CBssidListWalker w(buf.data(), buf.size());
    EXPECT_EQ(walkTags(buf, w), (std::vector<std::uint8_t>{1, 2, 3}));
    EXPECT_EQ(w.NumberOfItems(), 3u);
    EXPECT_TRUE(w.Complete());
}

TEST(BssidList, EntriesThatDoNotFitEndTheWalk) {
    struct Case {
        const char* name;
        std::function<void(Bytes&)> damage;  // applied to a list of three entries
        // Entries the walker should hand out before it stops.
        std::uint32_t walked;
    } cases[] = {
        {"intact", [](Bytes&) {}, 3},
        {"second Length 0", [](Bytes& b) { putU32(b, 4 + 134, 0); }, 1},
        {"second Length below fixed part", [](Bytes& b) { putU32(b, 4 + 134, 115); }, 1},
        {"first Length beyond buffer", [](Bytes& b) { putU32(b, 4, 0xFFFFFFF0); }, 0},
        {"count larger than the list", [](Bytes& b) { putU32(b, 0, 0xFFFFFFFF); }, 3},
        {"count 0", [](Bytes& b) { putU32(b, 0, 0); }, 0},
        {"buffer ends inside the third", [](Bytes& b) { b.resize(b.size() - 1); }, 2},
    };
    for (const Case& c : cases) {
        // Each entry is 134 bytes: 116 up to the elements, 12 fixed and 6 for the SSID. The second
        // therefore starts at 4 + 134, the offset the damage above writes to.
        Bytes buf = list(3, {entry(1, kSsidIe), entry(2, kSsidIe), entry(3, kSsidIe)});
        c.damage(buf);
        CBssidListWalker w(buf.data(), buf.size());
        walkTags(buf, w);
        EXPECT_EQ(w.Walked(), c.walked) << c.name;
        // Complete means that the walk reached the count in the header. A count of 0 is complete
        // at once, while 0xFFFFFFFF with three entries is not.
        EXPECT_EQ(w.Complete(), w.Walked() == w.NumberOfItems()) << c.name;
    }
}

TEST(BssidList, IeLengthBeyondTheEntryIsRefusedForThatEntryOnly) {
    Bytes first = entry(1, kSsidIe);
    // Claims 1000 element bytes in an entry of 134. Length is still right, so the entry itself is
    // returned, only without elements.
    putU32(first, 112, 1000);
    Bytes buf = list(2, {first, entry(2, kSsidIe)});
    CBssidListWalker w(buf.data(), buf.size());
    BssidEntry e;
    ASSERT_TRUE(w.Next(e));
    EXPECT_EQ(e.pIes, nullptr);
    InfoElement ie;
    // An iterator over an entry without elements must yield nothing rather than follow the null
    // pointer.
    CIeIterator none(e);
    EXPECT_FALSE(none.Next(ie));
    ASSERT_TRUE(w.Next(e));
    EXPECT_NE(e.pIes, nullptr);
    // The offset counts from the start of the buffer, so the 4-byte count is part of it: 4 + 134 =
    // 138.
    EXPECT_EQ(e.Offset, 4u + first.size());
}

TEST(BssidList, CutAtEveryLength) {
    const Bytes full = list(2, {entry(1, kRsnIe), entry(2, kSsidIe, 1)});
    // 4 + 116 + 12 + 22 = 154. A cut from there up to one byte short of the full list leaves just
    // the first entry whole.
    const std::size_t firstEnd = 4 + kBssidExIesOffset + kBssidExFixedIes + kRsnIe.size();
    for (std::size_t cut = 0; cut <= full.size(); ++cut) {
        Bytes buf(full.begin(), full.begin() + cut);  // exactly sized: ASan sees any overread
        CBssidListWalker w(buf.data(), buf.size());
        walkTags(buf, w);
        const std::uint32_t expected = cut == full.size() ? 2 : cut >= firstEnd ? 1 : 0;
        EXPECT_EQ(w.Walked(), expected) << "cut " << cut;
        // The count can be read once its four bytes are there, even if no entry follows.
        EXPECT_EQ(w.NumberOfItems(), cut >= 4 ? 2u : 0u) << "cut " << cut;
    }
}

struct IeCase {
    const char* name;
    Bytes elements;
    std::vector<std::uint8_t> ids;
    // Whether the walk ended on a broken element instead of exactly at the end of the buffer.
    bool failed;
};

TEST(IeIterator, ElementsAfterTheFixedFields) {
    const IeCase cases[] = {
        {"none", {}, {}, false},
        {"ssid and rsn", {0, 4, 'h', 'o', 'm', 'e', 48, 2, 1, 0}, {0, 48}, false},
        {"empty element", {221, 0}, {221}, false},
        {"lone id byte", {0, 1, 'x', 7}, {0}, true},
        {"declared length too long", {0, 1, 'x', 48, 5, 1, 0}, {0}, true},
        {"length 255 at the end", {221, 255}, {}, true},
    };
    for (const IeCase& c : cases) {
        // A filler that is not zero: an iterator that failed to skip the fixed fields would report
        // id 0x5A, which no case expects.
        Bytes ies(kBssidExFixedIes, 0x5A);
        ies.insert(ies.end(), c.elements.begin(), c.elements.end());
        CIeIterator it(ies.data(), ies.size());
        std::vector<std::uint8_t> ids;
        InfoElement ie;
        while (it.Next(ie)) {
            ids.push_back(ie.Id);
            // The data of a returned element must end inside the buffer, also in the cases that
            // fail later on.
            EXPECT_LE(ie.pData + ie.Length, ies.data() + ies.size()) << c.name;
        }
        EXPECT_EQ(ids, c.ids) << c.name;
        EXPECT_EQ(it.Failed(), c.failed) << c.name;
    }
}

TEST(IeIterator, ShorterThanTheFixedFieldsFails) {
    // One byte short of the 12 fixed ones.
    Bytes ies(11);
    CIeIterator it(ies.data(), ies.size());
    InfoElement ie;
    EXPECT_FALSE(it.Next(ie));
    EXPECT_TRUE(it.Failed());
}

TEST(IeIterator, RsnElementCutAtEveryLength) {
    Bytes full(kBssidExFixedIes);
    full.insert(full.end(), kSsidIe.begin(), kSsidIe.end());
    full.insert(full.end(), kRsnIe.begin(), kRsnIe.end());
    for (std::size_t cut = kBssidExFixedIes; cut <= full.size(); ++cut) {
        Bytes ies(full.begin(), full.begin() + cut);
        CIeIterator it(ies.data(), ies.size());
        InfoElement ie;
        int n = 0;
        while (it.Next(ie)) ++n;
        const std::size_t ssidEnd = kBssidExFixedIes + kSsidIe.size();
        const int expected = cut == full.size() ? 2 : cut >= ssidEnd ? 1 : 0;
        EXPECT_EQ(n, expected) << "cut " << cut;
        // Cuts at 12, 18 and 40 fall between elements and end cleanly. Any other cut splits an
        // element, so the ones before it are returned and the iterator reports failure.
        EXPECT_EQ(it.Failed(), cut != full.size() && cut != ssidEnd && cut != kBssidExFixedIes)
            << "cut " << cut;
    }
}

}  // namespace
