/*
 * Exercises Device, which opens a device by name and sends it I/O control calls, and SocketServer,
 * which serves a device on a Unix socket. Calls end at a FakeEndpoint that records requests and
 * plays the driver, reached either in process or through the server. Further tests replace one
 * side with hand-made bytes: RawPeer answers a real Device badly, and raw client sockets send bad
 * or partial requests to a real server. Socket paths come from socketPathFor, and the I/O timeout
 * is shared, so the fixture sets it back after each test.
 */
#include <gtest/gtest.h>
#include <poll.h>
#include <sys/socket.h>
#include <sys/un.h>
#include <unistd.h>

#include <array>
#include <cstring>
#include <fstream>
#include <functional>
#include <thread>

#include "FakeEndpoint.h"
#include "OtherUser.h"
#include "TestMachine.h"
#include "platform/device/Device.h"
#include "platform/device/DeviceFrame.h"
#include "platform/system/Machine.h"

namespace zentrel::dev {
namespace {

using Bytes = std::vector<std::uint8_t>;
using test::FakeEndpoint;

// As the 4-byte input of a call on a little-endian machine this is 02 01 01 0D, the bytes
// PayloadTravelsBothWays looks for.
constexpr std::uint32_t kOid = 0x0D010102;
// The added bit makes the fake store the buffer instead of answering. What it stored is looked up
// under kOid, without the bit.
constexpr std::uint32_t kSetOid = kOid | FakeEndpoint::kSetBit;

// Returns a listening socket that the caller must close. Closing it leaves the socket file on
// disk, which is how tests make a stale socket. A path too long for sun_path is cut short, and the
// zeroed struct keeps it terminated.
int listenAt(const std::filesystem::path& p) {
    std::filesystem::create_directories(p.parent_path());
    int fd = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
    sockaddr_un a{};
    a.sun_family = AF_UNIX;
    std::strncpy(a.sun_path, p.c_str(), sizeof a.sun_path - 1);
    EXPECT_EQ(::bind(fd, reinterpret_cast<sockaddr*>(&a), sizeof a), 0);
    EXPECT_EQ(::listen(fd, 4), 0);
    return fd;
}

int connectTo(const std::filesystem::path& p) {
    int fd = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
    sockaddr_un a{};
    a.sun_family = AF_UNIX;
    std::strncpy(a.sun_path, p.c_str(), sizeof a.sun_path - 1);
    EXPECT_EQ(::connect(fd, reinterpret_cast<sockaddr*>(&a), sizeof a), 0);
    // A receive that times out ends readAll just as EOF does, so an empty result there means that
    // no bytes came, not by itself that the peer closed.
    timeval tv{2, 0};  // a server that fails to drop us must not hang the test
    ::setsockopt(fd, SOL_SOCKET, SO_RCVTIMEO, &tv, sizeof tv);
    return fd;
}

void writeAll(int fd, const Bytes& b) {
    std::size_t done = 0;
    while (done < b.size()) {
        // MSG_NOSIGNAL turns a write to a closed peer into an error; otherwise SIGPIPE would end
        // the whole test process. Such an error just stops the writing, since some tests expect to
        // be cut off.
        ssize_t n = ::send(fd, b.data() + done, b.size() - done, MSG_NOSIGNAL);
        if (n <= 0) return;
        done += n;
    }
}

// Reads until EOF (or `limit` bytes).
Bytes readAll(int fd, std::size_t limit = 1 << 16) {
    Bytes b;
    std::uint8_t tmp[4096];
    // The limit is checked between reads, so the result can exceed it by up to 4095 bytes.
    while (b.size() < limit) {
        ssize_t n = ::recv(fd, tmp, sizeof tmp, 0);
        if (n <= 0) break;
        b.insert(b.end(), tmp, tmp + n);
    }
    return b;
}

// A stream socket may deliver a frame in pieces, so this loops until n bytes are in. EOF, an error
// or a timeout gives false; n of 0, an empty body, gives true at once.
bool readExactly(int fd, std::uint8_t* p, std::size_t n) {
    while (n) {
        ssize_t r = ::recv(fd, p, n, 0);
        if (r <= 0) return false;
        p += r;
        n -= r;
    }
    return true;
}

// A hand-written driver peer on the device socket: accepts one connection, reads one request,
// and answers with whatever bytes the test scripts (then closes, or waits for the client).
class RawPeer {
public:
    using Script = std::function<Bytes(const frame::Request&)>;
    RawPeer(const std::filesystem::path& socket, Script script, bool holdOpen = false) {
        // Listening starts before the thread does, so a client may connect as soon as the
        // constructor returns.
        listenFd_ = listenAt(socket);
        thread_ = std::thread([this, script, holdOpen] {
            int c = ::accept(listenFd_, nullptr, nullptr);
            // The header is read first because only it tells how long the body is. If the request
            // cannot be read whole, req keeps its defaults and the script is still asked for an
            // answer.
            std::uint8_t head[frame::kHeaderSize];
            frame::RequestHeader h;
            frame::Request req;
            if (readExactly(c, head, sizeof head) && frame::decodeRequestHeader(head, h) == kOk) {
                Bytes f(head, head + sizeof head);
                f.resize(sizeof head + h.bodySize());
                if (readExactly(c, f.data() + sizeof head, h.bodySize())) frame::decodeRequest(f, req);
            }
            writeAll(c, script(req));
            if (holdOpen) readAll(c);  // until the client gives up and closes
            ::close(c);
        });
    }
    // Waits for the one connection to be finished, so a test must connect before the peer goes out
    // of scope, or accept blocks forever. With holdOpen the client must also have closed, which is
    // why tests declare the Device after the peer: it is destroyed first.
    ~RawPeer() {
        thread_.join();
        ::close(listenFd_);
    }

private:
    int listenFd_;
    std::thread thread_;
};

class DeviceTest : public test::MachineTest {
protected:
    void SetUp() override {
        MachineTest::SetUp();
        fake_ = std::make_shared<FakeEndpoint>();
    }
    void TearDown() override {
        // Some tests shorten the timeout to 50 ms; without this reset it would carry over into the
        // next test.
        setIoTimeout(std::chrono::milliseconds(5000));
        MachineTest::TearDown();
    }
    // One OID call as the OID layer makes it.
    bool call(std::string_view path, std::uint32_t oid, Bytes& out, std::uint32_t& returned, Error& error) {
        // A new Device for each call, so every use of this helper also tests opening. out is sent
        // to the driver as well as filled by it. If the open fails, returned is not written.
        Device d;
        if (!Device::open(path, kAccessNone, kShareRead, kOpenExisting, d, error)) return false;
        return d.ioControl(kIoctlNdisQueryGlobalStats, &oid, 4, out.data(),
                           static_cast<std::uint32_t>(out.size()), &returned, error);
    }
    std::shared_ptr<FakeEndpoint> fake_;
};

TEST_F(DeviceTest, PathsOtherThanDeviceNamesAreRefused) {
    test::ScopedEndpoint ep("QB50", fake_);
    struct Case {
        const char* path;
        std::uint32_t disposition;
        Error error;
    } cases[] = {
        {"\\\\.\\qb50", kOpenExisting, kOk},    // names compare without case
        {"\\\\.\\QB50", 1, kInvalidParameter},  // a device is never created
        {"\\\\.\\", kOpenExisting, kFileNotFound},     {"\\\\?\\QB50", kOpenExisting, kFileNotFound},
        {"QB50", kOpenExisting, kFileNotFound},        {"\\\\.\\QB5", kOpenExisting, kFileNotFound},
        {"\\\\.\\..", kOpenExisting, kFileNotFound},   {"\\\\.\\run/../QB50", kOpenExisting, kFileNotFound},
        {"\\\\.\\a\\b", kOpenExisting, kFileNotFound},
    };
    for (const Case& c : cases) {
        Device d;
        // A value no case expects, so that success too has to write the error.
        Error e = 12345;
        bool ok = Device::open(c.path, kAccessNone, kShareRead, c.disposition, d, e);
        EXPECT_EQ(ok, c.error == kOk) << c.path;
        EXPECT_EQ(e, c.error) << c.path;
        EXPECT_EQ(d.isOpen(), ok) << c.path;
    }
}

TEST_F(DeviceTest, ClosedOrBadArgumentsAreRefused) {
    test::ScopedEndpoint ep("QB50", fake_);
    Device d;
    // n starts at 7 to show that even a call on a closed device sets it to 0.
    std::uint32_t oid = kOid, n = 7;
    Error e;
    EXPECT_FALSE(d.ioControl(kIoctlNdisQueryGlobalStats, &oid, 4, nullptr, 0, &n, e));
    EXPECT_EQ(e, kInvalidHandle);
    EXPECT_EQ(n, 0u);
    ASSERT_TRUE(Device::open("\\\\.\\QB50", kAccessNone, kShareRead, kOpenExisting, d, e));
    // A null buffer is refused when its length says 4; the next call is one byte over kMaxPayload.
    EXPECT_FALSE(d.ioControl(kIoctlNdisQueryGlobalStats, &oid, 4, nullptr, 4, &n, e));
    EXPECT_EQ(e, kInvalidParameter);
    Bytes big(kMaxPayload + 1);
    EXPECT_FALSE(d.ioControl(kIoctlNdisQueryGlobalStats, &oid, 4, big.data(), kMaxPayload + 1, &n, e));
    EXPECT_EQ(e, kInvalidParameter);
    // Bad arguments are refused on the caller's side, before the driver sees a request.
    EXPECT_TRUE(fake_->requests().empty());
}

// Both transports must look the same to the caller.
class TransportTest : public DeviceTest, public ::testing::WithParamInterface<bool> {
protected:
    void SetUp() override {
        DeviceTest::SetUp();
        // True serves the fake through a socket, false registers it in this process. The two
        // registrations differ in letter case, and the tests open both spellings, so case must not
        // matter on either transport.
        if (GetParam()) {
            server_ = std::make_unique<SocketServer>(socketPathFor("{ABC-1}").string(), fake_);
            ASSERT_TRUE(server_->start());
        } else {
            ep_ = std::make_unique<test::ScopedEndpoint>("{abc-1}", fake_);
        }
    }
    void TearDown() override {
        // Whichever of the two is in use goes before the base fixture is torn down; resetting the
        // empty one does nothing.
        ep_.reset();
        server_.reset();
        DeviceTest::TearDown();
    }
    std::unique_ptr<SocketServer> server_;
    std::unique_ptr<test::ScopedEndpoint> ep_;
};

TEST_P(TransportTest, PayloadTravelsBothWays) {
    // A little-endian length of 4, then the four letters: 8 bytes in all. The query below must
    // report 8 although its buffer has 36.
    const Bytes ssid = {4, 0, 0, 0, 'h', 'o', 'm', 'e'};
    Bytes out = ssid;
    std::uint32_t n = 0;
    Error e;
    ASSERT_TRUE(call("\\\\.\\{abc-1}", kSetOid, out, n, e));  // the lower-case name finds {ABC-1}
    EXPECT_EQ(e, kOk);
    EXPECT_EQ(fake_->lastSet(kOid), ssid);  // the driver saw the caller's output buffer

    Bytes back(36, 0xAA);
    ASSERT_TRUE(call("\\\\.\\{ABC-1}", kOid, back, n, e));
    EXPECT_EQ(n, ssid.size());
    EXPECT_TRUE(std::equal(ssid.begin(), ssid.end(), back.begin()));
    EXPECT_EQ(back[8], 0xAA);  // beyond what the driver wrote, the buffer is as it was
    auto reqs = fake_->requests();
    ASSERT_EQ(reqs.size(), 2u);
    EXPECT_EQ(reqs[1].code, kIoctlNdisQueryGlobalStats);
    EXPECT_EQ(reqs[1].in, (Bytes{0x02, 0x01, 0x01, 0x0D}));
}

TEST_P(TransportTest, DriverFailureCarriesItsErrorAndTheBufferAsLeft) {
    // The fake fails with a count of 1000 for a 4-byte buffer. With this error the count must come
    // back within the buffer, unlike kInsufficientBuffer, where the frame tests let a larger
    // needed size through.
    fake_->setHandler(kOid, [](std::span<std::uint8_t> out, std::uint32_t& n, Error& e) {
        out[0] = 0x55;
        n = 1000;  // a driver that claims more than the buffer
        e = kNotReady;
        return false;
    });
    Bytes out(4, 0);
    std::uint32_t n = 0;
    Error e;
    EXPECT_FALSE(call("\\\\.\\{ABC-1}", kOid, out, n, e));
    EXPECT_EQ(e, kNotReady);
    EXPECT_EQ(out[0], 0x55);
    EXPECT_LE(n, 4u);
}

TEST_P(TransportTest, BytesReturnedNeverExceedsTheBuffer) {
    fake_->setHandler(kOid, [](std::span<std::uint8_t>, std::uint32_t& n, Error&) {
        // The largest count a driver can claim; the caller must see its own buffer size, 6.
        n = 0xFFFFFFFF;
        return true;
    });
    Bytes out(6);
    std::uint32_t n = 0;
    Error e;
    ASSERT_TRUE(call("\\\\.\\{ABC-1}", kOid, out, n, e));
    EXPECT_EQ(n, 6u);
}

TEST_P(TransportTest, ManyCallsOnOneOpenDevice) {
    fake_->setAnswer(kOid, {1, 2, 3, 4});
    Device d;
    Error e;
    ASSERT_TRUE(Device::open("\\\\.\\{ABC-1}", kAccessNone, kShareRead, kOpenExisting, d, e));
    for (int i = 0; i < 5; ++i) {
        std::uint32_t oid = kOid, v = 0, n = 0;
        ASSERT_TRUE(d.ioControl(kIoctlNdisQueryGlobalStats, &oid, 4, &v, 4, &n, e));
        // The answer bytes 1, 2, 3, 4 read as a little-endian word. Five rounds on one handle show
        // that each answer is consumed whole, as a leftover byte would shift the next one.
        EXPECT_EQ(v, 0x04030201u);
    }
    EXPECT_EQ(fake_->count(kOid), 5u);
}

// The second argument names the runs, so a failure shows InProcess or Socket in place of a
// parameter index.
INSTANTIATE_TEST_SUITE_P(Transports, TransportTest, ::testing::Values(false, true),
                         [](const auto& info) { return info.param ? "Socket" : "InProcess"; });

TEST_F(DeviceTest, InProcessEndpointWinsOverTheSocket) {
    auto other = std::make_shared<FakeEndpoint>();
    // A live server under the same name, so the request has two places to go. The request counts
    // decide the test; the result of the call is not looked at.
    SocketServer server(socketPathFor("QB50").string(), other);
    ASSERT_TRUE(server.start());
    test::ScopedEndpoint ep("qb50", fake_);
    Bytes out(4);
    std::uint32_t n;
    Error e;
    call("\\\\.\\QB50", kOid, out, n, e);
    EXPECT_EQ(fake_->requests().size(), 1u);
    EXPECT_TRUE(other->requests().empty());
}

TEST_F(DeviceTest, NothingServingTheNameIsFileNotFound) {
    Device d;
    Error e;
    EXPECT_FALSE(Device::open("\\\\.\\QB50", kAccessNone, kShareRead, kOpenExisting, d, e));
    EXPECT_EQ(e, kFileNotFound);
    // A socket left behind by a dead simulator: nobody listens.
    {
        // Closing the listener leaves the file, so connecting is refused rather than finding no
        // path. Both must come out as kFileNotFound.
        int fd = listenAt(socketPathFor("QB50"));
        ::close(fd);
    }
    EXPECT_FALSE(Device::open("\\\\.\\QB50", kAccessNone, kShareRead, kOpenExisting, d, e));
    EXPECT_EQ(e, kFileNotFound);
}

TEST_F(DeviceTest, ServerReplacesAStaleSocketButNotALiveOneOrAFile) {
    const auto path = socketPathFor("QB50");
    {
        int fd = listenAt(path);
        ::close(fd);
    }
    SocketServer server(path.string(), fake_);
    // Binding to an existing path fails, so a successful start here means that the stale file was
    // removed first.
    ASSERT_TRUE(server.start());
    SocketServer second(path.string(), fake_);
    std::string why;
    // The first server still answers on this path, so the second must leave it alone and say why.
    EXPECT_FALSE(second.start(&why));
    EXPECT_NE(why.find("another process"), std::string::npos) << why;
    server.stop();
    EXPECT_FALSE(std::filesystem::exists(path));

    const auto file = socketPathFor("QB70");
    // This relies on the directory made by listenAt above, as std::ofstream creates none. The
    // ordinary file must survive the refused start.
    std::ofstream(file) << "not a socket";
    SocketServer third(file.string(), fake_);
    EXPECT_FALSE(third.start(&why));
    EXPECT_TRUE(std::filesystem::exists(file));
}

TEST_F(DeviceTest, DeepMachineDirectoriesStillReachTheSocket) {
    auto deep = machine() / std::string(90, 'm');
    std::filesystem::create_directories(deep);
    sys::setMachineDir(deep);
    // A Unix socket address holds 108 bytes of path, terminator included. This checks that the
    // path really is too long; otherwise the test would pass without testing anything.
    ASSERT_GT(socketPathFor("{A-VERY-LONG-GUID-0000}").string().size(), 108u);
    SocketServer server(socketPathFor("{A-VERY-LONG-GUID-0000}").string(), fake_);
    ASSERT_TRUE(server.start());
    fake_->setAnswer(kOid, {7});
    Bytes out(1);
    std::uint32_t n;
    Error e;
    EXPECT_TRUE(call("\\\\.\\{a-very-long-guid-0000}", kOid, out, n, e));
    EXPECT_EQ(out[0], 7);
}

// ---- A peer that does not keep to the frame format --------------------------------------

Bytes response(bool ok, Error err, std::uint32_t returned, Bytes out) {
    return frame::encodeResponse({ok, err, returned, std::move(out)});
}

// Takes the frame by value, so the caller's good frame stays whole for the next case.
Bytes withWord(Bytes b, std::size_t at, std::uint32_t v) {
    for (int i = 0; i < 4; ++i) b[at + i] = static_cast<std::uint8_t>(v >> (8 * i));
    return b;
}

TEST_F(DeviceTest, MisbehavingPeersAreRefusedWithoutTouchingTheBuffer) {
    // Each case answers a call with a 4-byte buffer. A complete but wrong frame gives
    // kInvalidData, and one that ends early gives kDevNotExist. The two-byte answer is a valid
    // frame in itself and is refused only because its outLength is not the 4 the caller asked for.
    const Bytes good = response(true, kOk, 4, {1, 2, 3, 4});
    struct Case {
        const char* name;
        Bytes answer;
        Error error;
    } cases[] = {
        {"garbage", Bytes(64, 0x41), kInvalidData},
        {"bad magic", withWord(good, 0, frame::kRequestMagic), kInvalidData},
        {"huge outLength", withWord(good, 16, 0xFFFFFFF0), kInvalidData},
        {"outLength not the caller's", response(true, kOk, 2, {1, 2}), kInvalidData},
        {"bytesReturned over outLength", withWord(good, 12, 5), kInvalidData},
        {"success with an error", withWord(good, 8, kGenFailure), kInvalidData},
        {"header cut short", Bytes(good.begin(), good.begin() + 11), kDevNotExist},
        {"payload cut short", Bytes(good.begin(), good.end() - 1), kDevNotExist},
        {"closes without answering", {}, kDevNotExist},
    };
    for (const Case& c : cases) {
        const auto path = socketPathFor("PEER");
        // Each case binds the same path and RawPeer leaves its socket file behind, so without the
        // removal the second bind would fail.
        std::filesystem::remove(path);
        RawPeer peer(path, [&](const frame::Request&) { return c.answer; });
        // The 0xCC bytes and the 9 in n are markers: after a refusal the buffer must be unchanged
        // and n must be 0.
        Bytes out(4, 0xCC);
        std::uint32_t n = 9;
        Error e = kOk;
        Device d;
        ASSERT_TRUE(Device::open("\\\\.\\PEER", kAccessNone, kShareRead, kOpenExisting, d, e)) << c.name;
        std::uint32_t oid = kOid;
        EXPECT_FALSE(d.ioControl(kIoctlNdisQueryGlobalStats, &oid, 4, out.data(), 4, &n, e)) << c.name;
        EXPECT_EQ(e, c.error) << c.name;
        EXPECT_EQ(n, 0u) << c.name;
        EXPECT_EQ(out, Bytes(4, 0xCC)) << c.name;
        // The stream is out of step now; the handle stays refused.
        EXPECT_FALSE(d.ioControl(kIoctlNdisQueryGlobalStats, &oid, 4, out.data(), 4, &n, e)) << c.name;
        EXPECT_EQ(e, kDevNotExist) << c.name;
    }
}

TEST_F(DeviceTest, PeerThatStallsMidFrameTimesOut) {
    setIoTimeout(std::chrono::milliseconds(50));
    const Bytes good = response(true, kOk, 4, {1, 2, 3, 4});
    // The peer sends 22 bytes and then keeps the connection open, so the client sees neither the
    // rest nor EOF, and only the timeout can end the call.
    RawPeer peer(
        socketPathFor("PEER"), [&](const frame::Request&) { return Bytes(good.begin(), good.begin() + 22); },
        /*holdOpen=*/true);
    Bytes out(4);
    std::uint32_t n;
    Error e;
    Device d;
    ASSERT_TRUE(Device::open("\\\\.\\PEER", kAccessNone, kShareRead, kOpenExisting, d, e));
    std::uint32_t oid = kOid;
    EXPECT_FALSE(d.ioControl(kIoctlNdisQueryGlobalStats, &oid, 4, out.data(), 4, &n, e));
    EXPECT_EQ(e, kDevNotExist);
    d.close();  // lets the peer see EOF
}

// ---- A client that does not keep to the frame format ------------------------------------

class ServerTest : public DeviceTest {
protected:
    void SetUp() override {
        DeviceTest::SetUp();
        server_ = std::make_unique<SocketServer>(socketPathFor("QB50").string(), fake_);
        ASSERT_TRUE(server_->start());
        fake_->setAnswer(kOid, {1, 2, 3, 4});
    }
    void TearDown() override {
        server_.reset();
        DeviceTest::TearDown();
    }
    // Opens a new connection, so it shows that the server still accepts as well as answers. It
    // adds one request to the fake's record, which tests that count requests must allow for.
    void expectStillServing() {
        Bytes out(4);
        std::uint32_t n;
        Error e;
        EXPECT_TRUE(call("\\\\.\\QB50", kOid, out, n, e));
        EXPECT_EQ(out, (Bytes{1, 2, 3, 4}));
    }
    std::unique_ptr<SocketServer> server_;
};

TEST_F(ServerTest, MalformedRequestsGetInvalidDataAndTheConnectionEnds) {
    const std::uint32_t oid = kOid;
    const Bytes good = frame::encodeRequest(kIoctlNdisQueryGlobalStats,
                                            {reinterpret_cast<const std::uint8_t*>(&oid), 4}, Bytes(4));
    const Bytes cases[] = {
        Bytes(20, 0x00), withWord(good, 4, 9),  // unknown version
        withWord(good, 12, kMaxPayload + 1),    // input too large
        withWord(good, 16, 0xFFFFFFFF),         // output too large
    };
    for (const Bytes& req : cases) {
        int fd = connectTo(socketPathFor("QB50"));
        writeAll(fd, req);
        // The refusal is itself a well-formed frame: decoding it gives kOk, and kInvalidData is
        // found in its error field. Reading to the end works because the server hangs up.
        Bytes got = readAll(fd);  // the server closes after its answer
        ::close(fd);
        frame::Response r;
        ASSERT_EQ(frame::decodeResponse(got, r), kOk);
        EXPECT_FALSE(r.success);
        EXPECT_EQ(r.error, kInvalidData);
    }
    // Must come before expectStillServing, which sends a request of its own.
    EXPECT_TRUE(fake_->requests().empty());
    expectStillServing();
}

TEST_F(ServerTest, ClientsThatVanishOrStallDoNotStopTheServer) {
    setIoTimeout(std::chrono::milliseconds(50));
    const std::uint32_t oid = kOid;
    const Bytes good = frame::encodeRequest(kIoctlNdisQueryGlobalStats,
                                            {reinterpret_cast<const std::uint8_t*>(&oid), 4}, Bytes(4));
    // The loop stops one byte short of a whole frame, so none of these clients makes a request
    // that could reach the endpoint.
    for (std::size_t cut = 0; cut < good.size(); ++cut) {  // gone mid-frame at every length
        int fd = connectTo(socketPathFor("QB50"));
        writeAll(fd, Bytes(good.begin(), good.begin() + cut));
        ::close(fd);
    }
    int idle = connectTo(socketPathFor("QB50"));  // an idle client holds nothing up
    int stalled = connectTo(socketPathFor("QB50"));
    writeAll(stalled, Bytes(good.begin(), good.begin() + 10));
    // Called while the idle and the stalled client are both still connected, so neither may block
    // it.
    expectStillServing();
    EXPECT_TRUE(readAll(stalled).empty());  // dropped once its frame is overdue
    ::close(stalled);
    ::close(idle);
    // The single request is the one from expectStillServing; no partial frame was passed on.
    EXPECT_TRUE(fake_->requests().size() == 1);
}

// ---- Clients that take no answer, and other users -----------------------------------------

// Sends `count` copies of `frame` in one go, without waiting; the number of whole frames sent.
int pipeline(int fd, const Bytes& frame, int count) {
    Bytes all;
    for (int i = 0; i < count; ++i) all.insert(all.end(), frame.begin(), frame.end());
    std::size_t done = 0;
    while (done < all.size()) {
        // MSG_DONTWAIT ends the loop when the socket takes no more, instead of blocking on a
        // server that has stopped reading.
        ssize_t n = ::send(fd, all.data() + done, all.size() - done, MSG_NOSIGNAL | MSG_DONTWAIT);
        if (n <= 0) break;
        done += static_cast<std::size_t>(n);
    }
    // Whole frames only: 100 bytes sent of 28-byte frames count as 3.
    return static_cast<int>(done / frame.size());
}

// Whether the server has closed `fd` before the deadline (without reading what it sent).
bool closedByServerWithin(int fd, std::chrono::milliseconds deadline) {
    // POLLRDHUP reports the server's hang-up even while its answers lie unread. Waiting for EOF
    // with recv would mean reading them, and the client would no longer be stalled. A poll that
    // times out returns 0 and gives false.
    pollfd p{fd, POLLRDHUP, 0};
    return ::poll(&p, 1, static_cast<int>(deadline.count())) == 1 && (p.revents & (POLLRDHUP | POLLHUP));
}

TEST_F(ServerTest, ClientsThatTakeNoAnswerOrSendNothingHoldUpNoOtherClient) {
    setIoTimeout(std::chrono::milliseconds(1000));
    const std::uint32_t oid = kOid;
    // Thousands of small requests at once: their answers, one send each, fill the socket's
    // buffer long before the last is out.
    const Bytes small = frame::encodeRequest(kIoctlNdisQueryGlobalStats,
                                             {reinterpret_cast<const std::uint8_t*>(&oid), 4}, Bytes(4));
    std::vector<int> idle, stalled;
    for (int i = 0; i < 50; ++i) idle.push_back(connectTo(socketPathFor("QB50")));
    for (int i = 0; i < 6; ++i) {
        stalled.push_back(connectTo(socketPathFor("QB50")));
        // More than 1000 whole requests must have gone out, or the unread answers might not fill
        // the buffer and the client would not be stalled.
        EXPECT_GT(pipeline(stalled.back(), small, 4000), 1000);
    }
    // Each of these would hold a server that waits on its answer for the whole I/O timeout.
    for (int round = 0; round < 3; ++round) expectStillServing();
    for (int fd : stalled) {
        // Ten seconds against an I/O timeout of one leaves room for a slow machine.
        EXPECT_TRUE(closedByServerWithin(fd, std::chrono::seconds(10))) << "a stalled client is kept";
        ::close(fd);
    }
    for (int fd : idle) {
        pollfd p{fd, POLLRDHUP, 0};
        // A timeout of 0 only looks. These clients connected before the stalled ones and have been
        // silent longer than it took to drop those, so the timeout must not apply between
        // requests.
        EXPECT_EQ(::poll(&p, 1, 0), 0) << "an idle client is a handle kept open, not dropped";
        ::close(fd);
    }
    expectStillServing();
}

TEST_F(ServerTest, TheSocketIsOwnerOnlyAndAnotherUsersPeerGetsNoAnswer) {
    // Under this umask new files and directories would normally be readable by others, so modes
    // 0600 and 0700 can only come from the server setting them.
    test::UmaskScope scope(0022);
    SocketServer other(socketPathFor("QB70").string(), fake_);
    ASSERT_TRUE(other.start());
    EXPECT_EQ(test::modeOf(socketPathFor("QB70")), 0600);
    EXPECT_EQ(test::modeOf(socketPathFor("QB70").parent_path()), 0700);
    EXPECT_EQ(test::modeOf(machine() / "run"), 0700);

    // Opened wide by hand, so that the peer check is what stands in the way.
    for (const auto& p : {machine(), machine() / "run", machine() / "run" / "dev"})
        std::filesystem::permissions(p, std::filesystem::perms(0755));
    // Connecting needs write permission on the socket and search permission on the directories
    // above it. With both granted the other user gets through, and what follows depends on the
    // server's check of the peer.
    std::filesystem::permissions(socketPathFor("QB70"), std::filesystem::perms(0666));
    const std::uint32_t oid = kOid;
    const Bytes good = frame::encodeRequest(kIoctlNdisQueryGlobalStats,
                                            {reinterpret_cast<const std::uint8_t*>(&oid), 4}, Bytes(4));
    const auto path = socketPathFor("QB70");
    auto code = test::runAsOtherUser([&] {
        int fd = ::socket(AF_UNIX, SOCK_STREAM, 0);
        sockaddr_un a{};
        a.sun_family = AF_UNIX;
        std::strncpy(a.sun_path, path.c_str(), sizeof a.sun_path - 1);
        // Failing to connect counts as a failed test, code 1, because the peer check would not
        // have been reached.
        if (::connect(fd, reinterpret_cast<sockaddr*>(&a), sizeof a) != 0) return 1;
        timeval tv{5, 0};
        ::setsockopt(fd, SOL_SOCKET, SO_RCVTIMEO, &tv, sizeof tv);
        (void)!::send(fd, good.data(), good.size(), MSG_NOSIGNAL);
        std::uint8_t b[64];
        const ssize_t got = ::recv(fd, b, sizeof b, 0);
        // Closing with the request still unread can show up as ECONNRESET instead of EOF, so both
        // pass. A receive timeout gives 2, so a server that just stays silent fails as well.
        return got == 0 || (got < 0 && errno == ECONNRESET) ? 0 : 2;  // closed, not one byte of answer
    });
    // No code means that the function could not be run as another user. The mode checks above have
    // been made by then.
    if (!code) GTEST_SKIP() << "needs root to act as another user";
    EXPECT_EQ(*code, 0);
    EXPECT_TRUE(fake_->requests().empty());
    Bytes out(4);
    std::uint32_t n;
    Error e;
    EXPECT_TRUE(call("\\\\.\\QB70", kOid, out, n, e));  // the owner still is served
}

TEST_F(ServerTest, StopEndsOpenConnections) {
    int fd = connectTo(socketPathFor("QB50"));
    // TearDown destroys this server later, so destroying one that is already stopped has to work.
    server_->stop();
    EXPECT_TRUE(readAll(fd).empty());
    ::close(fd);
    EXPECT_FALSE(std::filesystem::exists(socketPathFor("QB50")));
}

}  // namespace
}  // namespace zentrel::dev
