// The library's calls as the program makes them: the contract of types, numbers, ownership and
// errors, adapters found by MAC address through the device layer, and whole authentications over
// the private EAPOL channel of a driver that hosts the simulated access point.
#include <gtest/gtest.h>

#include <chrono>
#include <cstring>

#include "FakeEndpoint.h"
#include "Harness.h"
#include "TestMachine.h"
#include "adapter/OidCatalog.h"
#include "aegis/AegisChannel.h"
#include "platform/devices/DeviceSet.h"
#include "platform/registry/RegRules.h"
#include "platform/registry/Registry.h"

namespace zentrel::test {
namespace {

using namespace aegis;

// The driver side of one adapter: its MAC, the EAPOL channel, ADD_KEY, and an access point that
// the test associates. Called from the library's engine thread; the test sets the time.
class ChannelDriver : public dev::Endpoint {
public:
    explicit ChannelDriver(Mac mac) : mac_(mac) {}

    // The caller supplies the security settings and this fills in the two addresses, which both
    // ends mix into the session keys. The beacon element is built before the config is moved away.
    // A new association replaces the previous authenticator.
    void associate(simauth::PortConfig config, clock::Millis now) {
        std::lock_guard lock(mutex_);
        config.key.aa = kAp;
        config.key.spa = mac_;
        beacon_ = buildSecurityElement(config.key.protocol, config.key.pairwise, config.key.group, config.key.psk);
        // The callback runs inside calls on port_, which are made with mutex_ held. It therefore
        // appends without locking: std::mutex is not recursive, and a second lock here would hang.
        port_ = std::make_unique<simauth::PortAuthenticator>(
            std::move(config), [this](const Bytes& f) { toStation_.push_back(f); });
        port_->associated(now);
    }
    // Runs the authenticator's timeouts up to `now` and returns the event that came of it, or 0
    // without an association. The time is kept because frames arriving later on the engine thread
    // are stamped with it.
    int advance(clock::Millis now) {
        std::lock_guard lock(mutex_);
        now_ = now;
        return port_ ? port_->expire(now) : 0;
    }
    // True when the latest key of either kind matched the one the access point holds.
    bool keysAccepted() const {
        std::lock_guard lock(mutex_);
        return pairwiseOk_ && groupOk_;
    }
    bool authorized() const {
        std::lock_guard lock(mutex_);
        return port_ && port_->authorized();
    }
    // Counts the keys handed over, including those the access point would not accept.
    int keysAdded() const {
        std::lock_guard lock(mutex_);
        return keysAdded_;
    }

    // Queries and sets come through the same control code. `in` begins with the 4-byte OID; `out`
    // is both the place for an answer and the carrier of a set's payload. Failure is false plus
    // `error`.
    bool ioControl(std::uint32_t code, std::span<const std::uint8_t> in, std::span<std::uint8_t> out,
                   std::uint32_t& bytesReturned, dev::Error& error) override {
        // The engine thread calls this while the test thread associates, advances and reads the
        // results.
        std::lock_guard lock(mutex_);
        std::uint32_t oid = 0;
        if (code != dev::kIoctlNdisQueryGlobalStats || in.size() < 4)
            return fail(error, dev::kInvalidParameter);
        // Copied byte by byte because the buffer need not be aligned for a 32-bit read.
        std::memcpy(&oid, in.data(), 4);
        // Cleared up front, so the branches that deliver no data can return without touching it.
        bytesReturned = 0;
        if (oid == OID_802_3_CURRENT_ADDRESS) {
            if (out.size() < 6) return fail(error, dev::kInsufficientBuffer);
            std::copy(mac_.begin(), mac_.end(), out.begin());
            bytesReturned = 6;
            return true;
        }
        if (oid == OID_802_11_BSSID_LIST) {
            // The access point's entry, with its security element (what message 3 must repeat).
            if (!port_) return fail(error, dev::kGenFailure);
            const std::uint32_t ieLength = kBssidExFixedIes + static_cast<std::uint32_t>(beacon_.size());
            // Rounded up to a multiple of four: a sum of 141 becomes 144, while 144 stays as it
            // is.
            const std::uint32_t length = (kBssidExIesOffset + ieLength + 3) & ~3u;
            // A 4-byte entry count precedes the entry. The total is set before the size check, so
            // a caller with too small a buffer learns how much is needed.
            bytesReturned = 4 + length;
            if (out.size() < bytesReturned) return fail(error, dev::kInsufficientBuffer);
            // Zeroes the padding and the fixed part of the information elements, which are not
            // written below.
            std::fill(out.begin(), out.begin() + bytesReturned, 0);
            NDIS_WLAN_BSSID_EX e{};
            e.Length = length;
            std::copy(kAp.begin(), kAp.end(), e.MacAddress);
            e.IELength = ieLength;
            const std::uint32_t items = 1;
            std::memcpy(out.data(), &items, 4);
            std::memcpy(out.data() + 4, &e, sizeof e);
            // The security element goes behind the count, the entry's header and the fixed part,
            // where a parser of the variable elements begins to read.
            std::copy(beacon_.begin(), beacon_.end(), out.begin() + 4 + kBssidExIesOffset + kBssidExFixedIes);
            return true;
        }
        if (oid == QU_OID_AEGIS_EAPOL_SEND) {
            auto e = parseEther(out);
            // Frames that do not parse or that carry a source address other than this adapter's
            // are refused, as is anything sent before an association.
            if (!port_ || !e || e->source != mac_) return fail(error, dev::kGenFailure);
            // The authenticator gets the EAPOL part without the Ethernet header. Its replies land
            // in toStation_ during this call and wait there for a receive request.
            port_->receive(e->eapol, now_);
            return true;
        }
        if (oid == QU_OID_AEGIS_EAPOL_RECV) {
            // Nothing waiting is a success with zero bytes, so a polling caller need not treat it
            // as an error.
            if (toStation_.empty()) return true;
            Bytes f = buildEther(mac_, kAp, toStation_.front());
            if (f.size() > out.size()) {
                // The needed size is reported and the frame stays at the head of the queue; a
                // second request with a larger buffer gets the same frame. It is removed once it
                // is known to fit.
                bytesReturned = static_cast<std::uint32_t>(f.size());
                return fail(error, dev::kInsufficientBuffer);
            }
            toStation_.pop_front();
            std::copy(f.begin(), f.end(), out.begin());
            bytesReturned = static_cast<std::uint32_t>(f.size());
            return true;
        }
        // The OID must carry the set bit; without it the request falls through to "not supported".
        if (oid == (OID_802_11_ADD_KEY | QU_OID_SET_BIT)) {
            NDIS_802_11_KEY head;
            if (!port_ || out.size() < kNdisKeyMaterialOffset) return fail(error, dev::kGenFailure);
            std::memcpy(&head, out.data(), sizeof head);
            // The check before guarantees that the subtraction cannot go below zero. Adding the
            // offset to KeyLength instead could wrap for a huge length and let it pass.
            if (head.KeyLength > out.size() - kNdisKeyMaterialOffset)
                return fail(error, dev::kInvalidParameter);
            ByteView key = out.subspan(kNdisKeyMaterialOffset, head.KeyLength);
            // KeyIndex combines a flag for the pairwise key with the key number, so the number has
            // to be masked out before it is compared.
            const bool pairwise = head.KeyIndex & NDIS_KEY_PAIRWISE;
            const bool ok = port_->acceptsKey(pairwise, head.KeyIndex & NDIS_KEY_INDEX_MASK, key);
            (pairwise ? pairwiseOk_ : groupOk_) = ok;
            ++keysAdded_;
            // A wrong key is still a successful set, as the driver merely stores what it is given.
            // The verdict is kept for keysAccepted().
            return true;
        }
        // The library has to manage with a driver that declines every other OID.
        return fail(error, dev::kNotSupported);
    }

private:
    // Sets the error and yields false, so that a branch can refuse in a single return statement.
    static bool fail(dev::Error& error, dev::Error e) {
        error = e;
        return false;
    }
    // Mutable because the const getters lock it too.
    mutable std::mutex mutex_;
    Mac mac_;
    std::unique_ptr<simauth::PortAuthenticator> port_;
    // Bare EAPOL frames in sending order; the Ethernet header is added when one is fetched.
    std::deque<Bytes> toStation_;
    Bytes beacon_;
    clock::Millis now_ = 0;
    bool pairwiseOk_ = false, groupOk_ = false;
    int keysAdded_ = 0;
};

constexpr const char* kNetClass = "{4d36e972-e325-11ce-bfc1-08002be10318}";
const Mac kMacA{0x00, 0x5A, 0x17, 0x50, 0x00, 0x0A};
const Mac kMacB{0x00, 0x5A, 0x17, 0x70, 0x00, 0x21};

// Puts adapters with simulated drivers on a test machine and keeps the library's handles, events
// and endpoints for the length of a test. Member functions named after a single step, such as
// own() and number(), differ in who releases the handle.
class AegisApiTest : public MachineTest {
protected:
    // The contexts go first, while the drivers they talk to are still registered. The global must
    // be released too, or the next test could not open its own. The events are destroyed later,
    // with the fixture's members, and so outlive the contexts they were attached to.
    void TearDown() override {
        for (AC_HANDLE h : owned_) AcContextRelease(h);
        endpoints_.clear();
        MachineTest::TearDown();
    }

    // A present network device with its driver key and, when `mac` is set, its driver.
    std::shared_ptr<ChannelDriver> plug(const std::string& instance, const std::string& guid,
                                        const Mac& mac) {
        devs::DeviceEntry d;
        d.instanceId = "PCI\\VEN_5A17&DEV_0300\\" + instance;
        d.driver = std::string(kNetClass) + "\\" + instance;
        EXPECT_EQ(devs::addDevice(d), devs::kOk);
        reg::Key key;
        EXPECT_EQ(reg::createKey(reg::hklm(), "System\\CurrentControlSet\\Control\\Class\\" + *d.driver,
                                 reg::kAllAccess, key),
                  reg::kSuccess);
        // EXPECT is used in this helper because ASSERT needs a function that returns void.
        EXPECT_EQ(reg::writeText(key, "NetCfgInstanceId", guid), reg::kSuccess);
        auto driver = std::make_shared<ChannelDriver>(mac);
        // The name is the GUID just written to the registry, which ties the device entry to the
        // driver that answers for it. The test and the endpoint share the driver object.
        endpoints_.push_back(std::make_unique<ScopedEndpoint>(guid, driver));
        return driver;
    }

    // Hands the release over to TearDown. A handle that a test releases by itself must not stay in
    // this list.
    AC_HANDLE own(AC_HANDLE h) {
        owned_.push_back(h);
        return h;
    }
    // Reads the number and releases the handle, so it suits results used once. Passing it a handle
    // from own() would release that one early.
    int number(AC_HANDLE h) {
        const int n = AcStatusNumber(h);
        AcContextRelease(h);
        return n;
    }
    AC_HANDLE global() { return own(AcGlobalOpenContextA("QB50")); }

    // SelectAegisAdapter: the adapter whose MAC is `mac`, as a copied handle.
    AC_HANDLE select(AC_HANDLE g, const Mac& mac) {
        AC_HANDLE it = AcIterateAdapters(g);
        AC_HANDLE found = nullptr;
        for (AC_HANDLE a; (a = AcIterateAdaptersNext(it));) {
            // The end of the list is itself a context, of type error, and needs releasing like an
            // adapter.
            if (AcContextType(a) != AcContextTypeAdapter) {
                AcContextRelease(a);
                break;
            }
            Mac got{};
            // The call on the left fills `got` before it is compared, so the order of the
            // conditions matters. The loop does not stop at a match; the test of `found` keeps the
            // first one and prevents a second copy from leaking.
            if (number(AcAdapterGetMacAddress(a, got.data())) == AcStatusSuccess && got == mac && !found)
                found = AcContextCopyHandle(a);
            // The copy made above stays usable after the iterator's handle is released.
            AcContextRelease(a);
        }
        // An iterator left open would make the next AcIterateAdapters fail, since one at a time is
        // allowed.
        AcContextRelease(it);
        return found ? own(found) : nullptr;
    }

    // Polls as the monitor tick does, waiting on the attached event in between (bounded, real time).
    // Returns the statuses seen up to and including `want`; credentials requests go to `onRequest`.
    std::vector<int> waitFor(AC_HANDLE adapter, int want, std::function<void(AC_HANDLE)> onRequest = {}) {
        AcEvent* ev = AcContextGetAttachedEvent(adapter);
        std::vector<int> seen;
        // The engine works on its own thread, so the limit is real time and does not depend on the
        // virtual clock.
        const auto until = std::chrono::steady_clock::now() + std::chrono::seconds(10);
        while (std::chrono::steady_clock::now() < until) {
            AC_HANDLE q = AcAdapterQuery(adapter, 0);
            if (AcContextType(q) == AcContextTypeCredentialsRequest) {
                // The callback answers the request but must not release it; that happens here.
                // Requests are not entered in the list, which therefore holds status numbers
                // alone.
                if (onRequest) onRequest(q);
                AcContextRelease(q);
                continue;
            }
            const int n = number(q);
            if (n == AcStatusNoStatusChange) {
                // The event merely shortens the wait. The wait is bounded and the loop polls
                // again, so a signal that comes between the query and this line costs a delay, not
                // a result.
                AcEventWait(ev, 200);
                continue;
            }
            seen.push_back(n);
            // Leaves later statuses in the adapter's queue for a following call. When time runs
            // out instead, the list comes back without `want` at its end and the caller's
            // comparison fails.
            if (n == want) break;
        }
        return seen;
    }

    // The fixture owns the event through a deleter of the library. The raw pointer returned is
    // good until the fixture is destroyed.
    AcEvent* attach(AC_HANDLE adapter) {
        events_.push_back(std::unique_ptr<AcEvent, void (*)(AcEvent*)>(AcEventCreate(), AcEventDestroy));
        EXPECT_EQ(number(AcContextAttachEvent(adapter, events_.back().get())), AcStatusEventAttached);
        return events_.back().get();
    }

    std::vector<AC_HANDLE> owned_;
    std::vector<std::unique_ptr<ScopedEndpoint>> endpoints_;
    std::vector<std::unique_ptr<AcEvent, void (*)(AcEvent*)>> events_;
};

// The pairwise master key comes from the passphrase and the network name together, so a station
// must be configured with both the same. The passphrase must be one the derivation accepts, as the
// result is dereferenced unchecked; WPA requires 8 to 63 characters.
simauth::PortConfig wpa2Psk(const std::string& passphrase) {
    simauth::PortConfig c;
    c.pmk = *pskFromPassphrase(passphrase, "Zentrel-WPA2");
    return c;
}

TEST_F(AegisApiTest, ContractOfTypesNumbersAndErrors) {
    plug("0001", "{6B1F3C2A-4D5E-4F60-8A9B-0C1D2E3F4A50}", kMacA);
    AC_HANDLE g = global();
    ASSERT_EQ(AcContextType(g), AcContextTypeGlobal);
    AC_HANDLE adapter = select(g, kMacA);
    ASSERT_EQ(AcContextType(adapter), AcContextTypeAdapter);
    // A live status context, used below as the argument of a wrong type.
    AC_HANDLE ok = own(AcAdapterCfgSpecial(adapter, 2, 1));
    static const unsigned char key32[32] = {1};
    // A hash whose length field says 151, for the row that expects it to be refused.
    AcCertHash tooLong{151, {}};

    // The call is stored as a function, so it runs when its row is reached and its result is
    // released before the next row starts.
    struct Row {
        const char* call;
        std::function<AC_HANDLE()> make;
        int type, number;
    };
    // The rows share one global and one adapter and run in order, so settings made in one are
    // still there in the next. "Second global" depends on `g` being open.
    const std::vector<Row> rows = {
        {"second global", [] { return AcGlobalOpenContextA("QB50"); }, AcContextTypeError,
         AcErrorOnlyOneGlobalContext},
        {"global without a name", [] { return AcGlobalOpenContextA(nullptr); }, AcContextTypeError,
         AcErrorNullFunctionParamater},
        {"iterate null", [] { return AcIterateAdapters(nullptr); }, AcContextTypeError, AcErrorNullContext},
        {"iterate a status", [&] { return AcIterateAdapters(ok); }, AcContextTypeError,
         AcErrorNotGlobalContext},
        {"next of null", [] { return AcIterateAdaptersNext(nullptr); }, AcContextTypeError,
         AcErrorNullContext},
        {"next of the global", [&] { return AcIterateAdaptersNext(g); }, AcContextTypeError,
         AcErrorNotIteratorContext},
        {"mac of the global",
         [&] {
             // Left unset because the call has to fail on the context before it writes anything.
             Mac m;
             return AcAdapterGetMacAddress(g, m.data());
         },
         AcContextTypeError, AcErrorNotAdapterContext},
        {"mac into null", [&] { return AcAdapterGetMacAddress(adapter, nullptr); }, AcContextTypeError,
         AcErrorNullFunctionParamater},
        {"query null", [] { return AcAdapterQuery(nullptr, 0); }, AcContextTypeError, AcErrorNullContext},
        {"query idle adapter", [&] { return AcAdapterQuery(adapter, 0); }, AcContextTypeStatus,
         AcStatusNoStatusChange},
        {"special", [&] { return AcAdapterCfgSpecial(adapter, 2, 1); }, AcContextTypeStatus, AcStatusSuccess},
        {"8021x values", [&] { return AcAdapterSet8021xValues(adapter, 5, 10, 5, 7); }, AcContextTypeStatus,
         AcStatusSuccess},
        {"resumption 5", [&] { return AcContextConfigResumption(adapter, 5); }, AcContextTypeStatus,
         AcStatusSuccess},
        {"resumption 6", [&] { return AcContextConfigResumption(adapter, 6); }, AcContextTypeError,
         AcErrorInvalidParameter},
        {"wpa 1", [&] { return AcContextConfigWpa(adapter, 1); }, AcContextTypeStatus, AcStatusSuccess},
        {"passphrase",
         [&] { return AcContextConfigWpaEx(adapter, 1, "zentrel-wpa2-psk", "Zentrel-WPA2", nullptr, 0); },
         AcContextTypeStatus, AcStatusSuccess},
        {"binary key", [&] { return AcContextConfigWpaEx(adapter, 1, nullptr, nullptr, key32, 32); },
         AcContextTypeStatus, AcStatusSuccess},
        {"short passphrase",
         [&] { return AcContextConfigWpaEx(adapter, 1, "short", "Zentrel-WPA2", nullptr, 0); },
         AcContextTypeError, AcErrorInvalidParameter},
        {"31-byte key", [&] { return AcContextConfigWpaEx(adapter, 1, nullptr, nullptr, key32, 31); },
         AcContextTypeError, AcErrorInvalidParameter},
        {"both key and passphrase",
         [&] { return AcContextConfigWpaEx(adapter, 1, "zentrel-wpa2-psk", "x", key32, 32); },
         AcContextTypeError, AcErrorInvalidParameter},
        {"md5 on a status", [&] { return AcContextConfigMd5CredentialsA(ok, "bob", "x"); },
         AcContextTypeError, AcErrorNotCorrectContext},
        {"md5 without user", [&] { return AcContextConfigMd5CredentialsA(adapter, nullptr, "x"); },
         AcContextTypeError, AcErrorNullFunctionParamater},
        {"leap", [&] { return AcContextConfigLeapCredentialsA(adapter, "bob", "x"); }, AcContextTypeStatus,
         AcStatusSuccess},
        {"peap",
         [&] {
             return AcContextConfigPeapCredentialsA(adapter, "alice", nullptr, nullptr, 3, "alice", "pw", "",
                                                    1, 1);
         },
         AcContextTypeStatus, AcStatusSuccess},
        {"ttls hash too long",
         [&] {
             // A peap row with no hash at all succeeds; here the oversized one must lead to an
             // invalid parameter error.
             return AcContextConfigTTLSCredentialsA(adapter, "alice", &tooLong, nullptr, 3, "a", "b", "", 1,
                                                    1);
         },
         AcContextTypeError, AcErrorInvalidParameter},
        {"tls", [&] { return AcContextConfigTLSCredentialsA(adapter, "alice", nullptr, nullptr, "", 0, 1); },
         AcContextTypeStatus, AcStatusSuccess},
        {"event on the global", [&] { return AcContextAttachEvent(g, nullptr); }, AcContextTypeError,
         AcErrorNotCorrectContextForEvent},
        {"stop before start", [&] { return AcAdapterAuthenticateStop(adapter); }, AcContextTypeStatus,
         AcStatusSuccess},
    };
    for (const Row& r : rows) {
        AC_HANDLE h = r.make();
        // A refused call still returns a handle, of type error. It can be asked for its number and
        // must be released like a success.
        EXPECT_EQ(AcContextType(h), r.type) << r.call;
        EXPECT_EQ(AcStatusNumber(h), r.number) << r.call;
        EXPECT_EQ(AcContextRelease(h), 1) << r.call;
    }

    EXPECT_EQ(AcContextType(nullptr), AcContextTypeUnknown);
    EXPECT_EQ(AcStatusNumber(nullptr), AcErrorNullContext);
    // The global carries no status, so the function returns an error number directly; it makes no
    // new context to release.
    EXPECT_EQ(AcStatusNumber(g), AcErrorNotCorrectContext);
    EXPECT_EQ(AcCredentialsNumber(ok), CredentialsTypeUnknown);
    EXPECT_EQ(AcContextRelease(nullptr), 0);
    char name[64];
    // The length without the terminator: "AcStatus" has 8 characters and "Success" has 7.
    EXPECT_EQ(AcStatusFormatA(ok, name, sizeof name), 15);
    EXPECT_STREQ(name, "AcStatusSuccess");
    // The name takes 42 characters, four for the prefix and 38 for the GUID in braces, plus a
    // terminator. Ten bytes cannot hold it; the 64 of the buffer can.
    EXPECT_EQ(number(AcAdapterGetNameA(adapter, name, 10)), AcErrorBufferTooSmall);
    EXPECT_EQ(number(AcAdapterGetNameA(adapter, name, sizeof name)), AcStatusSuccess);
    EXPECT_STREQ(name, "\\\\.\\{6B1F3C2A-4D5E-4F60-8A9B-0C1D2E3F4A50}");
}

TEST_F(AegisApiTest, HandlesAreOwnedOnceAndTheGlobalIsOnePerProcess) {
    AC_HANDLE g = AcGlobalOpenContextA("QB50");
    // The handles here are not given to own(), since the test is about releasing them by hand.
    AC_HANDLE copy = AcContextCopyHandle(g);
    EXPECT_NE(copy, g);
    EXPECT_EQ(AcContextType(copy), AcContextTypeGlobal);
    EXPECT_EQ(AcContextRelease(g), 1);
    // A second release is recognised and answered with 0, and the stale handle now reads as an
    // unknown type.
    EXPECT_EQ(AcContextRelease(g), 0);  // released already
    EXPECT_EQ(AcContextType(g), AcContextTypeUnknown);
    EXPECT_EQ(number(AcGlobalOpenContextA("QB50")), AcErrorOnlyOneGlobalContext);  // the copy keeps it
    EXPECT_EQ(AcContextRelease(copy), 1);
    // Possible again because the last handle to the global is gone.
    AC_HANDLE again = AcGlobalOpenContextA("QB50");
    EXPECT_EQ(AcContextType(again), AcContextTypeGlobal);
    AC_HANDLE it = AcIterateAdapters(again);
    EXPECT_EQ(AcContextType(it), AcContextTypeAdapterIterator);
    // The refusal does not harm the first iterator, which goes on to answer in the next line.
    EXPECT_EQ(number(AcIterateAdapters(again)), AcErrorOnlyOneIteratorContext);
    EXPECT_EQ(number(AcIterateAdaptersNext(it)), AcErrorNoMoreAdapters);  // no adapter on this machine
    EXPECT_EQ(AcContextRelease(it), 1);
    EXPECT_EQ(AcContextRelease(again), 1);
}

TEST_F(AegisApiTest, TwoAdaptersAreListedAndTheOneWithTheDriversMacIsSelected) {
    plug("0001", "{AAAAAAAA-0000-0000-0000-000000000001}", kMacA);
    plug("0002", "{BBBBBBBB-0000-0000-0000-000000000002}", kMacB);
    // It gets neither a registry key nor an endpoint, so the iteration must step over it without
    // returning an error in the middle of the list.
    devs::DeviceEntry silent;  // a network device without a driver that answers
    silent.instanceId = "ROOT\\NET\\0003";
    silent.driver = std::string(kNetClass) + "\\0003";
    ASSERT_EQ(devs::addDevice(silent), devs::kOk);
    AC_HANDLE g = global();
    AC_HANDLE it = AcIterateAdapters(g);
    std::vector<Mac> macs;
    for (;;) {
        AC_HANDLE a = AcIterateAdaptersNext(it);
        if (AcContextType(a) != AcContextTypeAdapter) {
            EXPECT_EQ(AcContextType(a), AcContextTypeError);
            // number() also releases the context that ended the list.
            EXPECT_EQ(number(a), AcErrorNoMoreAdapters);
            break;
        }
        Mac m{};
        EXPECT_EQ(number(AcAdapterGetMacAddress(a, m.data())), AcStatusSuccess);
        macs.push_back(m);
        AcContextRelease(a);
    }
    // Released before select(), which opens an iterator of its own.
    AcContextRelease(it);
    // The order is that in which the adapters were plugged in.
    EXPECT_EQ(macs, (std::vector<Mac>{kMacA, kMacB}));
    AC_HANDLE b = select(g, kMacB);
    ASSERT_TRUE(b);
    Mac got{};
    EXPECT_EQ(number(AcAdapterGetMacAddress(b, got.data())), AcStatusSuccess);
    EXPECT_EQ(got, kMacB);
}

TEST_F(AegisApiTest, Wpa2PskOpensThePortOverTheDriverChannel) {
    auto driver = plug("0001", "{6B1F3C2A-4D5E-4F60-8A9B-0C1D2E3F4A50}", kMacA);
    AC_HANDLE adapter = select(global(), kMacA);
    attach(adapter);
    // ConfigAegisWpaPsk, StartAegisAuthentication, then the association the program sets last.
    EXPECT_EQ(number(AcContextConfigWpaEx(adapter, 1, "zentrel-wpa2-psk", "Zentrel-WPA2", nullptr, 0)),
              AcStatusSuccess);
    EXPECT_EQ(number(AcAdapterCfgSpecial(adapter, 2, 1)), AcStatusSuccess);
    EXPECT_EQ(number(AcAdapterAuthenticate(adapter, 0)), AcStatusSuccess);
    // Authentication is already running, so the engine meets the access point's first message when
    // it polls the channel.
    driver->associate(wpa2Psk("zentrel-wpa2-psk"), clock_.now());
    // The whole sequence is compared, so a missing, repeated or swapped status fails as well.
    EXPECT_EQ(waitFor(adapter, AcStatus8021xSuccessKeyReceived),
              (std::vector<int>{AcStatus8021xConnecting, AcStatus8021xAuthenticating,
                                AcStatus8021xAuthenticated, AcStatus8021xSuccessKeyReceived}));
    EXPECT_TRUE(driver->keysAccepted());
    EXPECT_TRUE(driver->authorized());
    AcAdapterStatistics stats{};
    EXPECT_EQ(number(AcAdapterGetStatistics(adapter, &stats)), AcStatusSuccess);
    // The pairwise key and the group key. The two frames sent are messages 2 and 4 of the four-way
    // handshake; in WPA2 the group key arrives within message 3, so no further exchange is needed.
    EXPECT_EQ(stats.KeysInstalled, 2u);
    EXPECT_EQ(stats.EapolFramesSent, 2u);
}

TEST_F(AegisApiTest, WrongPskFailsOnTheVirtualClock) {
    auto driver = plug("0001", "{6B1F3C2A-4D5E-4F60-8A9B-0C1D2E3F4A50}", kMacA);
    AC_HANDLE adapter = select(global(), kMacA);
    attach(adapter);
    // Long enough to be a valid passphrase, so configuring it succeeds and the mismatch appears in
    // the handshake.
    EXPECT_EQ(number(AcContextConfigWpaEx(adapter, 1, "not-the-right-key", "Zentrel-WPA2", nullptr, 0)),
              AcStatusSuccess);
    EXPECT_EQ(number(AcAdapterAuthenticate(adapter, 0)), AcStatusSuccess);
    driver->associate(wpa2Psk("zentrel-wpa2-psk"), clock_.now());
    // Makes sure that the engine thread has begun the exchange before the virtual time is moved.
    EXPECT_EQ(waitFor(adapter, AcStatus8021xAuthenticating).back(), AcStatus8021xAuthenticating);
    int event = 0;
    // Goes on in steps of one second until the access point reports something, for at most eight.
    // The driver is told the time after the clock has moved, so both sides agree on it.
    for (int i = 0; i < 8 && !event; ++i) {
        clock_.advance(1000);
        event = driver->advance(clock_.now());
    }
    EXPECT_EQ(event, simauth::kEventFourWayTimeout);
    // The access point has given up; the extra ten seconds are for the station's own waiting time
    // to run out, after which it reports the bad key.
    clock_.advance(10000);
    EXPECT_EQ(waitFor(adapter, AcStatus8021xSuccessButInvalidKey).back(), AcStatus8021xSuccessButInvalidKey);
    // With the wrong key the handshake never gets as far as installing one.
    EXPECT_EQ(driver->keysAdded(), 0);
}

TEST_F(AegisApiTest, CredentialsRequestIsAnsweredOnItsOwnContextOnce) {
    auto driver = plug("0001", "{6B1F3C2A-4D5E-4F60-8A9B-0C1D2E3F4A50}", kMacA);
    AC_HANDLE adapter = select(global(), kMacA);
    attach(adapter);
    // Started without credentials, so the library has to ask the program for them.
    EXPECT_EQ(number(AcAdapterAuthenticate(adapter, 0)), AcStatusSuccess);
    simauth::AuthServerConfig sc;
    // One user and LEAP as the single method on the server, so an answer for another method could
    // not succeed.
    sc.users = {{"bob", {{"leap", "bob-leap"}}}};
    sc.methods = {kEapLeap};
    simauth::PortConfig pc;
    pc.eap = true;
    // Without a key exchange the run ends at "authenticated"; waiting for the key status would
    // time out.
    pc.keys = false;
    pc.server = simauth::AuthServer::create(sc);
    driver->associate(pc, clock_.now());
    int kinds = 0;
    auto seen = waitFor(adapter, AcStatus8021xAuthenticated, [&](AC_HANDLE request) {
        ++kinds;
        EXPECT_EQ(AcCredentialsNumber(request), CredentialsTypeIdentity);
        // TestQueryAdapter: an identity request switches the method to LEAP.
        EXPECT_EQ(number(AcContextConfigLeapCredentialsA(request, "bob", "bob-leap")), AcStatusSuccess);
        // A request takes one answer. The repeat is refused with an error of its own and does not
        // disturb the first answer, as the login still succeeds.
        EXPECT_EQ(number(AcContextConfigLeapCredentialsA(request, "bob", "bob-leap")),
                  AcErrorOnlyOneCredentialsContext);
    });
    // The identity given once carries through to the end; no second request is raised.
    EXPECT_EQ(kinds, 1);
    EXPECT_EQ(seen.back(), AcStatus8021xAuthenticated);
    EXPECT_TRUE(driver->authorized());
}

TEST_F(AegisApiTest, ReleaseAndReselectFindsTheAdapterAgainAndAuthenticates) {
    auto driver = plug("0001", "{6B1F3C2A-4D5E-4F60-8A9B-0C1D2E3F4A50}", kMacA);
    AC_HANDLE g = global();
    AC_HANDLE first = select(g, kMacA);
    EXPECT_EQ(number(AcContextConfigWpaEx(first, 1, "zentrel-wpa2-psk", "Zentrel-WPA2", nullptr, 0)),
              AcStatusSuccess);
    EXPECT_EQ(number(AcAdapterAuthenticate(first, 0)), AcStatusSuccess);
    // Switching to Zero Configuration: the adapter context goes, its engine with it.
    owned_.erase(std::find(owned_.begin(), owned_.end(), first));
    // Released by hand and therefore taken out of owned_ first. The result of 1 shows that the
    // handle was still alive.
    EXPECT_EQ(AcContextRelease(first), 1);
    EXPECT_EQ(AcContextType(first), AcContextTypeUnknown);

    // The global stayed open throughout, so a new iteration is all it takes to reach the adapter
    // again.
    AC_HANDLE second = select(g, kMacA);
    ASSERT_TRUE(second);
    attach(second);
    // The new context starts clean: the old pre-shared key is gone with the old engine.
    EXPECT_EQ(number(AcAdapterQuery(second, 0)), AcStatusNoStatusChange);
    EXPECT_EQ(number(AcContextConfigWpaEx(second, 1, "zentrel-wpa2-psk", "Zentrel-WPA2", nullptr, 0)),
              AcStatusSuccess);
    EXPECT_EQ(number(AcAdapterAuthenticate(second, 0)), AcStatusSuccess);
    // The access point appears only now, so the frames of its handshake can go to no context but
    // the second.
    driver->associate(wpa2Psk("zentrel-wpa2-psk"), clock_.now());
    EXPECT_EQ(waitFor(second, AcStatus8021xSuccessKeyReceived).back(), AcStatus8021xSuccessKeyReceived);
    EXPECT_TRUE(driver->keysAccepted());
}

TEST_F(AegisApiTest, StopDropsQueuedEventsAndTheNextRunStartsOver) {
    auto driver = plug("0001", "{6B1F3C2A-4D5E-4F60-8A9B-0C1D2E3F4A50}", kMacA);
    AC_HANDLE adapter = select(global(), kMacA);
    attach(adapter);
    EXPECT_EQ(number(AcContextConfigWpaEx(adapter, 1, "zentrel-wpa2-psk", "Zentrel-WPA2", nullptr, 0)),
              AcStatusSuccess);
    EXPECT_EQ(number(AcAdapterAuthenticate(adapter, 0)), AcStatusSuccess);
    // The run is stopped before any access point exists; whatever the start had queued for the
    // program must go as well.
    EXPECT_EQ(number(AcAdapterAuthenticateStop(adapter)), AcStatusSuccess);
    EXPECT_EQ(number(AcContextConfigWpa(adapter, 0)),
              AcStatusSuccess);  // StopAegisAuthentication forgets the key
    EXPECT_EQ(number(AcAdapterQuery(adapter, 0)), AcStatusNoStatusChange);
    // Needed again because the configuration with 0 above dropped the passphrase.
    EXPECT_EQ(number(AcContextConfigWpaEx(adapter, 1, "zentrel-wpa2-psk", "Zentrel-WPA2", nullptr, 0)),
              AcStatusSuccess);
    EXPECT_EQ(number(AcAdapterAuthenticate(adapter, 0)), AcStatusSuccess);
    driver->associate(wpa2Psk("zentrel-wpa2-psk"), clock_.now());
    const auto seen = waitFor(adapter, AcStatus8021xSuccessKeyReceived);
    EXPECT_EQ(seen.front(), AcStatus8021xConnecting);
    // A status left over from the first run would show up as a second "connecting".
    EXPECT_EQ(std::count(seen.begin(), seen.end(), AcStatus8021xConnecting), 1);
    EXPECT_EQ(seen.back(), AcStatus8021xSuccessKeyReceived);
}

}  // namespace
}  // namespace zentrel::test
