// The EAP-TLS framing of TLS records: a message cut into fragments and put together again for
// every fragment size, the length flag, and the inputs a reassembler must not accept.
#include <gtest/gtest.h>

#include "Hex.h"
#include "wire/TlsFraming.h"

namespace zentrel::test {
namespace {

using namespace wire;
namespace tf = wire::tlsframe;

TEST(TlsFraming, EveryFragmentSizeRoundTripsWithTheLengthOnTheFirstOnly) {
    const Bytes message = counting(3, 2500);
    for (std::size_t mtu : {6u, 7u, 100u, 1024u, 1398u, 2499u, 2505u, 4000u}) {
        tf::Fragmenter out;
        out.load(message, 1);
        tf::Reassembler in;
        int fragments = 0;
        tf::Reassembler::Step step = tf::Reassembler::Step::kNeedMore;
        while (out.pending()) {
            const Bytes f = out.next(mtu);
            ASSERT_LE(f.size(), std::max<std::size_t>(mtu, 6)) << mtu;
            auto frag = tf::parse(f);
            ASSERT_TRUE(frag);
            EXPECT_EQ(frag->version(), 1);
            EXPECT_EQ(frag->total.has_value(), fragments == 0 && message.size() + 1 > mtu) << mtu;
            if (frag->total) {
                EXPECT_EQ(*frag->total, message.size());
            }
            step = in.add(*frag);
            ++fragments;
            EXPECT_EQ(step == tf::Reassembler::Step::kNeedMore, out.pending()) << mtu;
        }
        EXPECT_EQ(step, tf::Reassembler::Step::kComplete);
        EXPECT_EQ(in.take(), message) << mtu;
        EXPECT_EQ(fragments, mtu >= message.size() + 1 ? 1 : static_cast<int>((message.size() + 4 + mtu - 2) / (mtu - 1))) << mtu;
    }
}

TEST(TlsFraming, AlwaysLengthPutsItOnASingleFragmentToo) {
    tf::Fragmenter out;
    out.load(counting(0, 10), 0, true);
    const Bytes f = out.next(1024);
    EXPECT_EQ(f, Bytes({0x80, 0, 0, 0, 10, 0, 1, 2, 3, 4, 5, 6, 7, 8, 9}));
    EXPECT_FALSE(out.pending());
    EXPECT_EQ(tf::ack(0x02), Bytes({0x02}));
    auto start = tf::parse(Bytes{0x21});
    ASSERT_TRUE(start);
    EXPECT_TRUE(start->start());
    EXPECT_EQ(start->version(), 1);
    EXPECT_FALSE(tf::parse(Bytes{0x80, 0, 0}));  // the length flag without the length
    EXPECT_FALSE(tf::parse(Bytes{}));
}

TEST(TlsFraming, ReassemblerRefusesLiesAboutTheLength) {
    auto frag = [](std::uint8_t flags, std::optional<std::uint32_t> total, const Bytes& data) {
        static Bytes keep;
        keep = data;
        tf::Fragment f;
        f.flags = flags;
        f.total = total;
        f.data = keep;
        return f;
    };
    using Step = tf::Reassembler::Step;
    const std::uint8_t L = tf::kLengthIncluded, M = tf::kMoreFragments;
    tf::Reassembler r;
    // More than declared.
    EXPECT_EQ(r.add(frag(L | M, 4, counting(0, 3))), Step::kNeedMore);
    EXPECT_EQ(r.add(frag(0, std::nullopt, counting(0, 2))), Step::kError);
    EXPECT_FALSE(r.active());
    // Less than declared at the last fragment.
    EXPECT_EQ(r.add(frag(L | M, 10, counting(0, 3))), Step::kNeedMore);
    EXPECT_EQ(r.add(frag(0, std::nullopt, counting(0, 3))), Step::kError);
    // A second length that differs.
    EXPECT_EQ(r.add(frag(L | M, 10, counting(0, 3))), Step::kNeedMore);
    EXPECT_EQ(r.add(frag(L | M, 11, counting(0, 3))), Step::kError);
    // An empty fragment that promises more: the other side could loop forever.
    EXPECT_EQ(r.add(frag(M, std::nullopt, {})), Step::kError);
    // Beyond what any handshake needs.
    EXPECT_EQ(r.add(frag(L | M, tf::kMaxMessage + 1, counting(0, 3))), Step::kError);
    tf::Reassembler unbounded;
    Step s = Step::kNeedMore;
    for (int i = 0; i < 70 && s == Step::kNeedMore; ++i) s = unbounded.add(frag(M, std::nullopt, Bytes(1024, 1)));
    EXPECT_EQ(s, Step::kError);
}

}  // namespace
}  // namespace zentrel::test
