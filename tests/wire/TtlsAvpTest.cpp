// EAP-TTLS attribute-value pairs: the layout both ways, vendors, padding, and truncated input.
#include <gtest/gtest.h>

#include "Hex.h"
#include "wire/TtlsAvp.h"

namespace zentrel::test {
namespace {

using namespace wire;
namespace avp = wire::ttls;

TEST(TtlsAvp, AppendedPairsParseBackWithVendorsAndPadding) {
    Bytes d;
    avp::append(d, avp::kUserName, std::string_view("alice"));
    avp::append(d, avp::kMsChapChallenge, counting(0, 16), avp::kVendorMicrosoft);
    avp::append(d, avp::kEapMessage, Bytes{2, 0, 0, 5, 1}, 0, false);
    // code, flags M, length 13, "alice", 3 bytes padding
    EXPECT_EQ(Bytes(d.begin(), d.begin() + 16), unhex("0000000140" "00000d" "616c696365000000"));
    EXPECT_EQ(d.size() % 4, 0u);
    auto all = avp::parse(d);
    ASSERT_TRUE(all);
    ASSERT_EQ(all->size(), 3u);
    EXPECT_EQ((*all)[1].vendor, avp::kVendorMicrosoft);
    EXPECT_EQ((*all)[1].flags, avp::kFlagVendor | avp::kFlagMandatory);
    EXPECT_EQ(Bytes((*all)[1].data.begin(), (*all)[1].data.end()), counting(0, 16));
    EXPECT_EQ((*all)[2].flags, 0);
    ASSERT_TRUE(avp::find(*all, avp::kMsChapChallenge, avp::kVendorMicrosoft));
    EXPECT_FALSE(avp::find(*all, avp::kMsChapChallenge));
    // The last pair's padding may be missing.
    Bytes unpadded(d.begin(), d.end() - 3);
    ASSERT_TRUE(avp::parse(unpadded));
    EXPECT_EQ(avp::parse(unpadded)->size(), 3u);
}

TEST(TtlsAvp, TruncatedOrLyingPairsAreRefused) {
    const Bytes cases[] = {
        unhex("00000001400000"),            // header cut short
        unhex("000000014000000c616c69"),    // length past the data
        unhex("0000000140000007616c6963"),  // length below the header
        unhex("000000018000000c000001"),    // vendor flag, vendor id cut short
        unhex("0000000180000008" "00000137"),  // vendor flag, length without room for the id
    };
    for (const Bytes& c : cases) EXPECT_FALSE(avp::parse(c)) << c.size();
    EXPECT_TRUE(avp::parse(Bytes{}));
}

}  // namespace
}  // namespace zentrel::test
