/*
 * Encodes request and response frames, decodes them again, and checks that damaged frames are
 * refused with kInvalidData. The damage is done to a finished frame, by overwriting one header
 * word or changing the length, because the encoder corrects some bad values itself.
 */
#include <gtest/gtest.h>

#include <cstring>

#include "platform/device/DeviceFrame.h"

namespace zentrel::dev {
namespace {

using Bytes = std::vector<std::uint8_t>;

// Writes the low byte first, as the frame words are laid out: 0x12345678 becomes 78 56 34 12. The
// four bytes must already exist in b.
void putU32(Bytes& b, std::size_t at, std::uint32_t v) {
    for (int i = 0; i < 4; ++i) b[at + i] = static_cast<std::uint8_t>(v >> (8 * i));
}

TEST(DeviceFrame, RequestRoundTripKeepsBothBuffers) {
    const Bytes in = {0x02, 0x01, 0x01, 0x0D}, out = {9, 8, 7};
    Bytes f = frame::encodeRequest(0x00170002, in, out);
    ASSERT_EQ(f.size(), frame::kHeaderSize + 7);
    frame::Request r;
    ASSERT_EQ(frame::decodeRequest(f, r), kOk);
    EXPECT_EQ(r.code, 0x00170002u);
    EXPECT_EQ(r.in, in);
    EXPECT_EQ(r.out, out);
}

TEST(DeviceFrame, ResponseRoundTripAndClamp) {
    // Claims 99 bytes returned with only 4 in the buffer; the count must arrive as 4.
    frame::Response r{true, kOk, 99, {1, 2, 3, 4}};
    Bytes f = frame::encodeResponse(r);
    frame::Response d;
    ASSERT_EQ(frame::decodeResponse(f, d), kOk);
    EXPECT_TRUE(d.success);
    EXPECT_EQ(d.bytesReturned, 4u);  // never more than the buffer
    EXPECT_EQ(d.out, r.out);

    // Too small a buffer: the failure carries the size the driver needs, above the buffer's.
    frame::Response small{false, kInsufficientBuffer, 36, {0, 0, 0, 0, 0, 0, 0, 0}};
    ASSERT_EQ(frame::decodeResponse(frame::encodeResponse(small), d), kOk);
    EXPECT_FALSE(d.success);
    EXPECT_EQ(d.error, kInsufficientBuffer);
    EXPECT_EQ(d.bytesReturned, 36u);

    frame::Response fail{false, kOk, 0, {}};  // a failure without a reason still gets one
    ASSERT_EQ(frame::decodeResponse(frame::encodeResponse(fail), d), kOk);
    EXPECT_FALSE(d.success);
    EXPECT_EQ(d.error, kGenFailure);
}

// When at is SIZE_MAX, value is the new frame length and not a word to write.
struct Bad {
    const char* name;
    std::size_t at;  // word to overwrite, or SIZE_MAX to resize the frame
    std::uint32_t value;
};

TEST(DeviceFrame, MalformedRequestsAreRefused) {
    // The frame below carries 4 bytes in and 2 out, so its body is 6 bytes. An inLength of 5 asks
    // for 7, and an outLength of 1 accounts for only 5; both must fail, since the lengths have to
    // match the frame exactly.
    const Bad cases[] = {
        {"magic", 0, 0x12345678},
        {"version", 4, 2},
        {"inLength over max", 12, kMaxPayload + 1},
        {"outLength over max", 16, 0xFFFFFFFF},
        {"inLength beyond frame", 12, 5},
        {"outLength short of frame", 16, 1},
        {"frame truncated", SIZE_MAX, frame::kHeaderSize + 5},
        {"header truncated", SIZE_MAX, 19},
        {"trailing byte", SIZE_MAX, frame::kHeaderSize + 7},
    };
    for (const Bad& c : cases) {
        Bytes f = frame::encodeRequest(1, Bytes{1, 2, 3, 4}, Bytes{5, 6});
        if (c.at == SIZE_MAX)
            f.resize(c.value);
        else
            putU32(f, c.at, c.value);
        frame::Request r;
        // A marker value: a refused decode must leave the caller's result as it was.
        r.code = 77;
        EXPECT_EQ(frame::decodeRequest(f, r), kInvalidData) << c.name;
        EXPECT_EQ(r.code, 77u) << c.name << ": result touched";
    }
}

TEST(DeviceFrame, MalformedResponsesAreRefused) {
    const Bad cases[] = {
        {"magic", 0, frame::kRequestMagic},
        {"success flag not 0/1", 4, 2},
        {"success with an error", 8, kGenFailure},
        {"bytesReturned over outLength", 12, 5},
        {"outLength over max", 16, kMaxPayload + 1},
        {"outLength beyond frame", 16, 5},
        {"frame truncated", SIZE_MAX, frame::kHeaderSize + 3},
        {"header truncated", SIZE_MAX, 3},
    };
    for (const Bad& c : cases) {
        // A valid success with 2 of 4 bytes returned, so a bytesReturned of 5 is just past the
        // buffer.
        Bytes f = frame::encodeResponse({true, kOk, 2, {1, 2, 3, 4}});
        if (c.at == SIZE_MAX)
            f.resize(c.value);
        else
            putU32(f, c.at, c.value);
        frame::Response r;
        EXPECT_EQ(frame::decodeResponse(f, r), kInvalidData) << c.name;
    }
    Bytes failNoReason = frame::encodeResponse({false, kGenFailure, 0, {}});
    // The encoder replaces a missing reason with kGenFailure, so a failure marked kOk can only be
    // made by patching the word.
    putU32(failNoReason, 8, kOk);
    frame::Response r;
    EXPECT_EQ(frame::decodeResponse(failNoReason, r), kInvalidData);
}

}  // namespace
}  // namespace zentrel::dev
