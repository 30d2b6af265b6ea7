// The real supplicant library against the simulated driver of the default world, as the program
// drives them: the profile's OID sets, the library configured and started, the association set
// last. The library's engine thread runs the handshakes over the driver's private EAPOL channel;
// the test waits on the library's event (bounded) and moves the virtual clock itself.
#include <gtest/gtest.h>

#include <chrono>
#include <cstring>
#include <fstream>
#include <mutex>
#include <sstream>

#include "FakeEndpoint.h"
#include "TestMachine.h"
#include "adapter/OidCatalog.h"
#include "aegis/AegisChannel.h"
#include "aegis/AegisE2.h"
#include "aegis/KeyHandshake.h"
#include "aegis/ServerTrust.h"
#include "platform/devices/DeviceSet.h"
#include "platform/registry/RegRules.h"
#include "platform/registry/Registry.h"
#include "sim/auth/AuthServer.h"
#include "sim/auth/AuthenticatorFactory.h"
#include "sim/core/Simulator.h"

namespace zentrel::test {
namespace {

using Bytes = std::vector<std::uint8_t>;

// The same string is stored as NetCfgInstanceId in the driver's registry key and names the scoped
// endpoint, so the registry entry and the tapped driver belong to one adapter. Change it for both
// or neither.
constexpr const char* kGuid = "{6B1F3C2A-4D5E-4F60-8A9B-0C1D2E3F4A50}";  // qb50-0 of the default world
// select() recognises the adapter by this address alone, so it has to agree with the address that
// the default world gives qb50-0.
const std::array<std::uint8_t, 6> kMac{0x00, 0x5A, 0x17, 0x50, 0x00, 0x0A};

// Gives two lower-case digits per byte, high half first: 0x5A becomes "5a". The search for keys in
// the log compares this text with payloadHex, so both must use the same digit case; otherwise the
// search would find nothing and pass for the wrong reason.
std::string hexOf(const Bytes& b) {
    static const char d[] = "0123456789abcdef";
    std::string s;
    for (std::uint8_t c : b) {
        s += d[c >> 4];
        s += d[c & 15];
    }
    return s;
}

// The adapter's driver as the library sees it, noting the keys it installs (to look for them in
// the log afterwards).
class KeyTap : public dev::Endpoint {
public:
    explicit KeyTap(std::shared_ptr<dev::Endpoint> inner) : inner_(std::move(inner)) {}
    // The value of a set request travels in `out`, while `in` carries just the OID. That is why
    // the key record is read from the output buffer, before the driver has run. Each request is
    // then passed on unchanged, whether or not it was noted.
    bool ioControl(std::uint32_t code, std::span<const std::uint8_t> in, std::span<std::uint8_t> out,
                   std::uint32_t& bytesReturned, dev::Error& error) override {
        // Stays 0 when the input is too short to hold an OID, so such a request is not noted and
        // still goes on to the driver.
        std::uint32_t oid = 0;
        if (in.size() >= 4) std::memcpy(&oid, in.data(), 4);
        if (oid == (OID_802_11_ADD_KEY | QU_OID_SET_BIT) && out.size() >= kNdisKeyMaterialOffset) {
            NDIS_802_11_KEY head;
            std::memcpy(&head, out.data(), sizeof head);
            // The library's engine thread installs keys while the test thread may be reading the
            // lists. The lock ends with this block, so it is not held during the call into the
            // driver.
            std::lock_guard lock(mutex_);
            // KeyLength is the caller's claim. The outer condition keeps the subtraction from
            // going below zero. A record that claims more bytes than it brings is left out of
            // keys_ but still reaches heads_, so the two lists need not have equal lengths.
            if (head.KeyLength <= out.size() - kNdisKeyMaterialOffset)
                keys_.emplace_back(out.begin() + kNdisKeyMaterialOffset,
                                   out.begin() + kNdisKeyMaterialOffset + head.KeyLength);
            heads_.push_back(head);
        }
        // Noting comes before the driver's verdict, so the lists hold what was offered for
        // installation, including a key that the driver then refuses.
        return inner_->ioControl(code, in, out, bytesReturned, error);
    }
    // Returns a copy made under the lock, so the caller can walk through it while the engine
    // thread adds more.
    std::vector<Bytes> keys() const {
        std::lock_guard lock(mutex_);
        return keys_;
    }
    std::vector<NDIS_802_11_KEY> heads() const {
        std::lock_guard lock(mutex_);
        return heads_;
    }

private:
    std::shared_ptr<dev::Endpoint> inner_;
    mutable std::mutex mutex_;
    std::vector<Bytes> keys_;
    std::vector<NDIS_802_11_KEY> heads_;
};

// One network with the profile that joins it. The parameterised test reads all the fields;
// activate() uses just the SSID, the two modes and `configure`, so the single tests leave `name`,
// `ip` and `statuses` empty. With empty `statuses` the parameterised test checks the last status
// alone.
struct Network {
    const char* name;
    const char* ssid;
    std::uint32_t auth, encryption;
    std::function<void(AC_HANDLE)> configure;  // the library's part of the profile
    std::string ip;                            // handed out once frames decrypt; empty: none
    std::vector<int> statuses;                 // as the library reports them
};

// GoogleTest finds this by argument-dependent lookup and prints the name in failure messages in
// place of the raw bytes of the struct.
void PrintTo(const Network& n, std::ostream* os) {
    *os << n.name;
}

// Library calls answer with a context handle that holds a status. The number has to be read before
// the release, and the handle is gone afterwards, so use this just for results whose handle is not
// needed again.
int number(AC_HANDLE h) {
    const int n = AcStatusNumber(h);
    AcContextRelease(h);
    return n;
}

// WPA derives the pre-shared key from the passphrase and the SSID together, so `ssid` must be the
// name of the network joined later. The right passphrase with another name gives another key.
void psk(AC_HANDLE a, const char* passphrase, const char* ssid) {
    EXPECT_EQ(number(AcContextConfigWpaEx(a, 1, passphrase, ssid, nullptr, 0)), AcStatusSuccess);
}

class SupplicantSession : public MachineTest {
protected:
    // The order matters: first the simulator, then the device entry, registry key and endpoint
    // that describe the adapter, and only then the library, whose adapter list select() searches.
    void SetUp() override {
        MachineTest::SetUp();
        // If the file cannot be opened, the text stays empty and the JSON parser throws, which
        // GoogleTest reports as a failure of the test.
        std::ifstream in(std::string(ZENTREL_SIM_WORLDS) + "/default.json");
        std::stringstream text;
        text << in.rdbuf();
        std::string error;
        sim_ = sim::Simulator::create(nlohmann::json::parse(text.str()), clock_, error);
        ASSERT_TRUE(sim_) << error;
        // Set before any network is joined. A test that needs an access point with other behaviour
        // replaces the factory before it calls activate().
        sim_->setAuthenticatorFactory(simauth::authenticatorFactory());
        // Requests come from the engine thread as well as from the test, so the callback takes the
        // lock that log() takes.
        sim_->onRequest([this](const sim::RequestLogEntry& e) {
            std::lock_guard lock(logMutex_);
            log_.push_back(e);
        });
        // The machine's side: the adapter's device entry, driver key and driver.
        devs::DeviceEntry d;
        d.instanceId = "PCI\\VEN_5A17&DEV_0500\\0001";
        // This value is also the tail of the class key's path below, which is how the device entry
        // leads to the registry key holding NetCfgInstanceId.
        d.driver = "{4d36e972-e325-11ce-bfc1-08002be10318}\\0001";
        ASSERT_EQ(devs::addDevice(d), devs::kOk);
        reg::Key key;
        ASSERT_EQ(reg::createKey(reg::hklm(), "System\\CurrentControlSet\\Control\\Class\\" + *d.driver,
                                 reg::kAllAccess, key),
                  reg::kSuccess);
        ASSERT_EQ(reg::writeText(key, "NetCfgInstanceId", kGuid), reg::kSuccess);
        // The fixture's own requests go straight to driver_, and the library's go through the tap.
        // Keys that a test installs itself, such as the WEP key, therefore do not show up in tap_.
        driver_ = sim_->endpoint("qb50-0");
        tap_ = std::make_shared<KeyTap>(driver_);
        endpoint_ = std::make_unique<ScopedEndpoint>(kGuid, tap_);

        global_ = AcGlobalOpenContextA("QB50");
        ASSERT_EQ(AcContextType(global_), AcContextTypeGlobal);
        adapter_ = select();
        ASSERT_TRUE(adapter_);
        event_ = AcEventCreate();
        // waitFor() sleeps on this event between its queries, so it has to be attached before the
        // library is started.
        ASSERT_EQ(number(AcContextAttachEvent(adapter_, event_)), AcStatusEventAttached);
    }
    // Also runs when an assertion in SetUp() stopped it halfway, hence the null checks.
    void TearDown() override {
        // The engine thread goes with the last adapter handle, before the driver it talks to.
        if (adapter_) AcContextRelease(adapter_);
        if (global_) AcContextRelease(global_);
        // Destroyed only after the adapter handle it was attached to has been released.
        if (event_) AcEventDestroy(event_);
        endpoint_.reset();
        sim_.reset();
        MachineTest::TearDown();
    }

    // Returns a handle of its own for the adapter with kMac, or null if there is none. The caller
    // has to release it, which TearDown() does.
    AC_HANDLE select() {
        AC_HANDLE it = AcIterateAdapters(global_);
        AC_HANDLE found = nullptr;
        for (AC_HANDLE a; (a = AcIterateAdaptersNext(it));) {
            // The iteration can end with a context that is not an adapter as well as with null.
            // That context is a handle too and is released before leaving the loop.
            if (AcContextType(a) != AcContextTypeAdapter) {
                AcContextRelease(a);
                break;
            }
            std::array<std::uint8_t, 6> got{};
            // Once an adapter is found, the remaining ones are no longer asked for their address,
            // but the loop goes on so that each handle it receives is released.
            if (!found && number(AcAdapterGetMacAddress(a, got.data())) == AcStatusSuccess && got == kMac)
                found = AcContextCopyHandle(a);
            AcContextRelease(a);
        }
        AcContextRelease(it);
        return found;
    }

    // `data` works both ways: with QU_OID_SET_BIT in `oid` it holds the value to set, without it
    // the buffer receives the answer, and its size is the room offered. `bytes` receives the count
    // that the driver reports. The driver's error code is dropped, so callers learn just success
    // or failure.
    bool request(std::uint32_t oid, Bytes& data, std::uint32_t& bytes) {
        dev::Error error = 0;
        std::uint32_t in = oid;
        return driver_->ioControl(dev::kIoctlNdisQueryGlobalStats,
                                  std::span(reinterpret_cast<const std::uint8_t*>(&in), 4), data, bytes,
                                  error);
    }
    // A failed ASSERT in a helper leaves the helper alone. The failure is recorded, but the
    // calling test runs on.
    void setWord(std::uint32_t oid, std::uint32_t v) {
        Bytes b(4);
        std::memcpy(b.data(), &v, 4);
        std::uint32_t n = 0;
        ASSERT_TRUE(request(oid | QU_OID_SET_BIT, b, n)) << std::hex << oid;
    }
    std::uint32_t queryWord(std::uint32_t oid) {
        Bytes b(4);
        std::uint32_t n = 0, v = 0;
        request(oid, b, n);
        std::memcpy(&v, b.data(), 4);
        return v;
    }
    // The name must fit the Ssid array of the record. Polling covers at most 100 steps of 10 ms,
    // one virtual second, and running out of steps is not reported here; the tests check the media
    // state or the association themselves.
    void join(const std::string& ssid) {
        NDIS_802_11_SSID s{};
        s.SsidLength = static_cast<std::uint32_t>(ssid.size());
        std::memcpy(s.Ssid, ssid.data(), ssid.size());
        Bytes b(sizeof s);
        std::memcpy(b.data(), &s, sizeof s);
        std::uint32_t n = 0;
        ASSERT_TRUE(request(OID_802_11_SSID | QU_OID_SET_BIT, b, n));
        // Authentication and association take time on air: poll the medium as the monitor does.
        for (int i = 0; i < 100 && queryWord(OID_GEN_MEDIA_CONNECT_STATUS) != NdisMediaStateConnected; ++i)
            clock_.advance(10);
    }

    // The activation of a profile: modes, the library configured and started, then the SSID.
    void activate(const Network& n) {
        setWord(OID_802_11_INFRASTRUCTURE_MODE, Ndis802_11Infrastructure);
        setWord(OID_802_11_AUTHENTICATION_MODE, n.auth);
        setWord(OID_802_11_ENCRYPTION_STATUS, n.encryption);
        n.configure(adapter_);
        EXPECT_EQ(number(AcAdapterCfgSpecial(adapter_, 2, 1)), AcStatusSuccess);
        EXPECT_EQ(number(AcAdapterSet8021xValues(adapter_, 5, 10, 5, 7)), AcStatusSuccess);
        // The library is started before the SSID is set, so it is already running when the access
        // point sends the first frame of the exchange after association.
        EXPECT_EQ(number(AcAdapterAuthenticate(adapter_, 0)), AcStatusSuccess);
        join(n.ssid);
    }

    // Polls as the monitor tick does, waiting on the attached event in between (bounded, real
    // time): the statuses up to and including `want` or a status of `stop`.
    std::vector<int> waitFor(int want, std::vector<int> stop = {}) {
        std::vector<int> seen;
        // The deadline is in real time because the engine thread runs in real time. The virtual
        // clock stands still during the whole wait, so whatever depends on virtual time has to be
        // brought about by the test with clock_.advance().
        const auto until = std::chrono::steady_clock::now() + std::chrono::seconds(10);
        while (std::chrono::steady_clock::now() < until) {
            const int n = number(AcAdapterQuery(adapter_, 0));
            if (n == AcStatusNoStatusChange) {
                // The wait has its own limit, so the deadline is checked again even if the event
                // is never signalled.
                AcEventWait(event_, 200);
                continue;
            }
            seen.push_back(n);
            // The ending status is already in the list, so callers find it with back(). At the
            // deadline the list holds whatever came until then, perhaps nothing, which is why they
            // check for an empty list first.
            if (n == want || std::find(stop.begin(), stop.end(), n) != stop.end()) break;
        }
        return seen;
    }

    // Counts the EAPOL frames that the driver accepted since the fixture was set up; refused sends
    // do not count.
    int sent() {
        const auto entries = log();
        return static_cast<int>(std::count_if(
            entries.begin(), entries.end(),
            [](const sim::RequestLogEntry& e) { return e.oid == QU_OID_AEGIS_EAPOL_SEND && e.ok; }));
    }
    // Takes the first adapter of the status, so qb50-0 has to come first in the world. The value
    // is null while the adapter is not associated.
    nlohmann::json association() { return sim_->status()["adapters"][0]["association"]; }
    std::vector<sim::RequestLogEntry> log() {
        std::lock_guard lock(logMutex_);
        return log_;
    }

    std::unique_ptr<sim::Simulator> sim_;
    std::shared_ptr<dev::Endpoint> driver_;
    std::shared_ptr<KeyTap> tap_;
    std::unique_ptr<ScopedEndpoint> endpoint_;
    AC_HANDLE global_ = nullptr, adapter_ = nullptr;
    AcEvent* event_ = nullptr;
    // Guards log_, which the simulator's callback fills.
    std::mutex logMutex_;
    std::vector<sim::RequestLogEntry> log_;
};

// A pre-shared key passes through the same first three states as an EAP login. The fourth tells
// the cases apart: here the keys arrive, while EAP-MD5 on WPA ends in WaitingForKey.
const std::vector<int> kPskSequence{AcStatus8021xConnecting, AcStatus8021xAuthenticating,
                                    AcStatus8021xAuthenticated, AcStatus8021xSuccessKeyReceived};

class SupplicantOpensThePort : public SupplicantSession, public ::testing::WithParamInterface<Network> {};

TEST_P(SupplicantOpensThePort, WithTheRightKeyFramesDecryptAndTheAddressIsHandedOut) {
    const Network& n = GetParam();
    activate(n);
    // The invalid-key status is a stop value, so a failed handshake ends the wait at once and
    // shows up in the comparison below, without using up the ten seconds.
    const auto seen = waitFor(AcStatus8021xSuccessKeyReceived, {AcStatus8021xSuccessButInvalidKey});
    if (!n.statuses.empty()) {
        EXPECT_EQ(seen, n.statuses);
    } else {
        ASSERT_FALSE(seen.empty());
        EXPECT_EQ(seen.back(), AcStatus8021xSuccessKeyReceived);
    }
    // The keys went in just before the last status; the driver's state follows at once.
    const auto a = association();
    ASSERT_TRUE(a.is_object());
    EXPECT_EQ(a["ssid"], n.ssid);
    EXPECT_EQ(a["portOpen"], true);
    EXPECT_EQ(a["decrypts"], true);
    // With the keys in place the driver answers with the value that was set. Before that it
    // answers with the matching KeyAbsent value, as the tests without keys show.
    EXPECT_EQ(queryWord(OID_802_11_ENCRYPTION_STATUS), n.encryption);
    EXPECT_EQ(queryWord(QU_OID_802_11_QUERY_EXTRA_INFO), 0u);
    EXPECT_EQ(sim_->ipConfig("qb50-0").ip, n.ip);

    // Nothing the access point or the station holds secret reaches the log.
    const auto keys = tap_->keys();
    // One pairwise key and one group key. The exact count also keeps the search below from passing
    // because there was nothing to look for.
    ASSERT_EQ(keys.size(), 2u);
    int frames = 0;
    for (const auto& e : log()) {
        if (e.oid == QU_OID_AEGIS_EAPOL_RECV || e.oid == QU_OID_AEGIS_EAPOL_SEND) ++frames;
        // Sixteen digits are the first 8 bytes of the key, so a payload that shows just the
        // beginning of a key is caught too. An empty key would match at position 0 and fail the
        // check.
        for (const Bytes& k : keys) EXPECT_EQ(e.payloadHex.find(hexOf(k).substr(0, 16)), std::string::npos);
    }
    // The 4-way handshake alone makes two received and two sent frames. WPA delivers the group key
    // in a further exchange, so four is the lower bound.
    EXPECT_GE(frames, 4);
    // Quiet afterwards: no retry, no timeout.
    clock_.advance(20000);
    // Twenty virtual seconds have passed, which would have let a pending handshake timer close the
    // port.
    EXPECT_EQ(association()["portOpen"], true);
}

// Zentrel-Mixed is joined twice with the same passphrase, once as WPA2 with AES and once as WPA
// with TKIP, and must hand out the same address both times.
INSTANTIATE_TEST_SUITE_P(
    DefaultWorld, SupplicantOpensThePort,
    ::testing::Values(
        Network{"Wpa2PskAes", "Zentrel-WPA2", Ndis802_11AuthModeWPA2PSK, Ndis802_11Encryption3Enabled,
                [](AC_HANDLE a) { psk(a, "zentrel-wpa2-psk", "Zentrel-WPA2"); }, "192.168.31.100",
                kPskSequence},
        Network{"WpaPskTkip", "Zentrel-WPA", Ndis802_11AuthModeWPAPSK, Ndis802_11Encryption2Enabled,
                [](AC_HANDLE a) { psk(a, "zentrel-wpa-psk", "Zentrel-WPA"); }, "192.168.30.100",
                kPskSequence},
        Network{"MixedAsWpa2", "Zentrel-Mixed", Ndis802_11AuthModeWPA2PSK, Ndis802_11Encryption3Enabled,
                [](AC_HANDLE a) { psk(a, "zentrel-mixed-psk", "Zentrel-Mixed"); }, "192.168.32.100",
                kPskSequence},
        Network{"MixedAsWpa", "Zentrel-Mixed", Ndis802_11AuthModeWPAPSK, Ndis802_11Encryption2Enabled,
                [](AC_HANDLE a) { psk(a, "zentrel-mixed-psk", "Zentrel-Mixed"); }, "192.168.32.100",
                kPskSequence}),
    [](const auto& i) { return std::string(i.param.name); });

TEST_F(SupplicantSession, WrongPreSharedKeyKeepsThePortClosedUntilTheAccessPointGivesUp) {
    activate({"",
              "Zentrel-WPA2",
              Ndis802_11AuthModeWPA2PSK,
              Ndis802_11Encryption3Enabled,
              [](AC_HANDLE a) { psk(a, "not-the-wpa2-psk", "Zentrel-WPA2"); },
              "",
              {}});
    // The wait ends at Authenticating because nothing further can be expected yet: the access
    // point gives up by the virtual clock, which has not moved since join().
    EXPECT_EQ(waitFor(AcStatus8021xAuthenticating),
              (std::vector<int>{AcStatus8021xConnecting, AcStatus8021xAuthenticating}));
    // Associated but not authorised: the link is up while the port is closed and the cipher still
    // lacks its key.
    EXPECT_EQ(queryWord(OID_GEN_MEDIA_CONNECT_STATUS), NdisMediaStateConnected);
    EXPECT_EQ(association()["portOpen"], false);
    EXPECT_EQ(queryWord(OID_802_11_ENCRYPTION_STATUS), Ndis802_11Encryption3KeyAbsent);

    // Message 2 reaches the access point (and fails its MIC) before time moves on.
    const auto until = std::chrono::steady_clock::now() + std::chrono::seconds(10);
    while (std::chrono::steady_clock::now() < until && sent() == 0) AcEventWait(event_, 5);
    ASSERT_GT(sent(), 0);
    // The access point repeats message 1 each second and then deauthenticates.
    for (int i = 0; i < 10 && queryWord(OID_GEN_MEDIA_CONNECT_STATUS) == NdisMediaStateConnected; ++i)
        clock_.advance(1000);
    // Ten steps of one virtual second are the most the loop allows the access point for giving up.
    EXPECT_EQ(queryWord(OID_GEN_MEDIA_CONNECT_STATUS), NdisMediaStateDisconnected);
    EXPECT_EQ(queryWord(QU_OID_802_11_QUERY_EXTRA_INFO), 8u);  // 4-way handshake timeout
    EXPECT_TRUE(association().is_null());
    EXPECT_EQ(sim_->ipConfig("qb50-0").ip, "");

    clock_.advance(6000);
    // What the library reports on the way is left open; just the final verdict is fixed. Success
    // is no stop value here, but it would fail the check of the last status.
    const auto seen = waitFor(AcStatus8021xSuccessButInvalidKey);
    ASSERT_FALSE(seen.empty());
    EXPECT_EQ(seen.back(), AcStatus8021xSuccessButInvalidKey);
    // The access point sends no message 3 after a bad MIC in message 2, so the library never gets
    // to the point of installing a key.
    EXPECT_TRUE(tap_->keys().empty());
}

// EAP-MD5 makes no keys: 802.1X succeeds, the 4-way handshake never starts.
TEST_F(SupplicantSession, Md5OnWpaAuthenticatesButTheKeysNeverCome) {
    activate({"",
              "Zentrel-Corp-WPA",
              Ndis802_11AuthModeWPA,
              Ndis802_11Encryption2Enabled,
              [](AC_HANDLE a) {
                  EXPECT_EQ(number(AcContextConfigWpa(a, 1)), AcStatusSuccess);
                  EXPECT_EQ(number(AcContextConfigMd5CredentialsA(a, "alice", "alice-secret")),
                            AcStatusSuccess);
              },
              "",
              {}});
    // KeyReceived as a stop value ends the wait early if keys do turn up, and the comparison then
    // fails on the last element.
    EXPECT_EQ(waitFor(AcStatus8021xWaitingForKey, {AcStatus8021xSuccessKeyReceived}),
              (std::vector<int>{AcStatus8021xConnecting, AcStatus8021xAuthenticating,
                                AcStatus8021xAuthenticated, AcStatus8021xWaitingForKey}));
    // On WPA a successful login is not enough to open the port; it takes the keys. The WEP network
    // further down opens on the login alone.
    EXPECT_EQ(association()["portOpen"], false);
    EXPECT_EQ(queryWord(OID_802_11_ENCRYPTION_STATUS), Ndis802_11Encryption2KeyAbsent);
}

// Network and settings equal those of the test above, and only the password differs, so the
// rejection can be put down to the credentials.
TEST_F(SupplicantSession, WrongPasswordOn8021xIsRejectedAndThePortStaysClosed) {
    activate({"",
              "Zentrel-Corp-WPA",
              Ndis802_11AuthModeWPA,
              Ndis802_11Encryption2Enabled,
              [](AC_HANDLE a) {
                  EXPECT_EQ(number(AcContextConfigWpa(a, 1)), AcStatusSuccess);
                  EXPECT_EQ(number(AcContextConfigMd5CredentialsA(a, "alice", "not-her-secret")),
                            AcStatusSuccess);
              },
              "",
              {}});
    const auto seen = waitFor(AcStatus8021xClientPasswordRejected, {AcStatus8021xSuccessKeyReceived});
    ASSERT_FALSE(seen.empty());
    EXPECT_EQ(seen.back(), AcStatus8021xClientPasswordRejected);
    EXPECT_EQ(association()["portOpen"], false);
    EXPECT_EQ(queryWord(OID_802_11_ENCRYPTION_STATUS), Ndis802_11Encryption2KeyAbsent);
    EXPECT_TRUE(tap_->keys().empty());
}

// The library's PMKID list goes to the driver as NDIS 5.1 lays it out; the driver offers the
// PMKID in its next association with that access point, and one the access point never issued
// gets a full authentication.
TEST_F(SupplicantSession, APmkidTheAccessPointDoesNotKnowGetsAFullAuthentication) {
    // Has to be the address of the access point joined below, since the driver offers a PMKID just
    // to the access point it is listed for.
    const std::array<std::uint8_t, 6> corp{0x02, 0x5A, 0x00, 0x00, 0x04, 0x02};
    std::array<std::uint8_t, 16> guessed{};
    guessed.fill(0xA5);
    Bytes list = buildPmkidList({{corp, guessed}});
    std::uint32_t n = 0;
    ASSERT_TRUE(request(OID_802_11_PMKID | QU_OID_SET_BIT, list, n));
    // More room than needed: one entry takes 8 bytes of header, 6 of address and 16 of PMKID, 30
    // in all. The driver reports the length in `n`, and the buffer is cut to it before the
    // comparison.
    Bytes back(64);
    ASSERT_TRUE(request(OID_802_11_PMKID, back, n));
    back.resize(n);
    EXPECT_EQ(back, buildPmkidList({{corp, guessed}}));

    activate({"",
              "Zentrel-Corp-WPA",
              Ndis802_11AuthModeWPA2,
              Ndis802_11Encryption3Enabled,
              [](AC_HANDLE a) {
                  EXPECT_EQ(number(AcContextConfigWpa(a, 1)), AcStatusSuccess);
                  EXPECT_EQ(number(AcContextConfigMd5CredentialsA(a, "alice", "alice-secret")),
                            AcStatusSuccess);
              },
              "",
              {}});
    // Authenticating and Authenticated in the list show that EAP ran in full. A PMKID that the
    // access point accepted would have skipped it.
    EXPECT_EQ(waitFor(AcStatus8021xWaitingForKey, {AcStatus8021xSuccessKeyReceived}),
              (std::vector<int>{AcStatus8021xConnecting, AcStatus8021xAuthenticating,
                                AcStatus8021xAuthenticated, AcStatus8021xWaitingForKey}));
    EXPECT_EQ(association()["pmksaCached"], false);
}

TEST_F(SupplicantSession, MalformedPmkidListsAreRefused) {
    const std::array<std::uint8_t, 6> ap{0x02, 0x5A, 0x00, 0x00, 0x04, 0x02};
    // A correct list with one entry, from which each case spoils one thing. The edits change the
    // low bytes of the little-endian words: b[0] belongs to the length, b[4] to the count.
    const Bytes good = buildPmkidList({{ap, {}}});
    struct Bad {
        const char* name;
        std::function<void(Bytes&)> edit;
    };
    const Bad cases[] = {
        {"LengthTooLong", [](Bytes& b) { b[0] += 1; }},
        {"CountBeyondTheBytes", [](Bytes& b) { b[4] = 2; }},
        {"CountOverTheDriversRoom", [](Bytes& b) { b[4] = 17; }},
        {"CutShort", [](Bytes& b) { b.resize(6); }},
    };
    for (const Bad& c : cases) {
        // Each case starts from a fresh copy, so one edit does not carry over into the next.
        Bytes b = good;
        c.edit(b);
        std::uint32_t n = 0;
        EXPECT_FALSE(request(OID_802_11_PMKID | QU_OID_SET_BIT, b, n)) << c.name;
    }
    // No entries is a valid list: the header alone, with a count of zero, must be accepted.
    Bytes empty = buildPmkidList({});
    std::uint32_t n = 0;
    EXPECT_TRUE(request(OID_802_11_PMKID | QU_OID_SET_BIT, empty, n));
}

// Open authentication, static WEP keys and 802.1X on top ("Use8021X"): the library runs EAP
// alone and the port opens on its success.
class WepDot1x : public SupplicantSession {
protected:
    void SetUp() override {
        SupplicantSession::SetUp();
        std::string error;
        // The default world has no such network, so it is added to the running simulator before
        // any test joins it.
        ASSERT_TRUE(sim_->addBss(nlohmann::json::parse(R"({
            "bssid": "02:5A:00:00:0C:01", "ssid": "Zentrel-WEP-1X", "channel": 11, "rssi": -55,
            "security": {"kind": "wep", "keys": ["0123456789"], "auth": "open",
                         "users": [{"name": "carol", "password": "carol-secret"}]},
            "ip": {"address": "192.168.40.100", "mask": "255.255.255.0", "gateway": "192.168.40.1"}})"),
                                 error))
            << error;
    }
    void activateWith(const char* password) {
        setWord(OID_802_11_INFRASTRUCTURE_MODE, Ndis802_11Infrastructure);
        setWord(OID_802_11_AUTHENTICATION_MODE, Ndis802_11AuthModeOpen);
        setWord(OID_802_11_ENCRYPTION_STATUS, Ndis802_11WEPEnabled);
        // The bytes of the network's key "0123456789", read as hexadecimal digits: a 40-bit WEP
        // key.
        const std::uint8_t key[5] = {0x01, 0x23, 0x45, 0x67, 0x89};
        static const std::uint8_t broadcast[6] = {0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF};
        // The broadcast address marks a default key, shared by all stations, and the transmit flag
        // makes it the one used for sending.
        Bytes record = BuildNdisKey(NDIS_KEY_TRANSMIT, key, 5, broadcast);
        std::uint32_t n = 0;
        ASSERT_TRUE(request(OID_802_11_ADD_KEY | QU_OID_SET_BIT, record, n));
        // WPA is switched off with 0, where the WPA networks pass 1, so the library expects no key
        // handshake after EAP.
        EXPECT_EQ(number(AcContextConfigWpa(adapter_, 0)), AcStatusSuccess);
        EXPECT_EQ(number(AcContextConfigMd5CredentialsA(adapter_, "carol", password)), AcStatusSuccess);
        EXPECT_EQ(number(AcAdapterAuthenticate(adapter_, 0)), AcStatusSuccess);
        join("Zentrel-WEP-1X");
    }
};

TEST_F(WepDot1x, PortOpensOnceEapSucceeds) {
    activateWith("carol-secret");
    // Authenticated is the goal here, not a stage on the way: the WEP keys are already in the
    // driver, so no key status is waited for.
    EXPECT_EQ(
        waitFor(AcStatus8021xAuthenticated, {AcStatus8021xClientPasswordRejected}),
        (std::vector<int>{AcStatus8021xConnecting, AcStatus8021xAuthenticating, AcStatus8021xAuthenticated}));
    const auto a = association();
    EXPECT_EQ(a["portOpen"], true);
    EXPECT_EQ(a["decrypts"], true);
    EXPECT_EQ(queryWord(OID_802_11_ENCRYPTION_STATUS), Ndis802_11WEPEnabled);
    EXPECT_EQ(sim_->ipConfig("qb50-0").ip, "192.168.40.100");
}

TEST_F(WepDot1x, WrongPasswordKeepsThePortClosedWithTheKeysInPlace) {
    activateWith("not-carols");
    const auto seen = waitFor(AcStatus8021xClientPasswordRejected, {AcStatus8021xAuthenticated});
    ASSERT_FALSE(seen.empty());
    EXPECT_EQ(seen.back(), AcStatus8021xClientPasswordRejected);
    // The rejection does not end the association, and the WEP key stays usable. The closed port
    // alone keeps the address from being handed out.
    EXPECT_EQ(queryWord(OID_GEN_MEDIA_CONNECT_STATUS), NdisMediaStateConnected);
    EXPECT_EQ(association()["portOpen"], false);
    EXPECT_EQ(queryWord(OID_802_11_ENCRYPTION_STATUS), Ndis802_11WEPEnabled);
    EXPECT_EQ(sim_->ipConfig("qb50-0").ip, "");
}

// The group key goes in with the access point's receive counter, the pairwise key without one.
TEST_F(SupplicantSession, GroupKeyGoesInWithTheAccessPointsReceiveCounter) {
    // Moves the clock well away from its start, so that the expected counter is a large number
    // that a zero or a default could not match by chance.
    clock_.advance(123400);
    activate({"", "Zentrel-WPA2", Ndis802_11AuthModeWPA2PSK, Ndis802_11Encryption3Enabled,
              [](AC_HANDLE a) { psk(a, "zentrel-wpa2-psk", "Zentrel-WPA2"); }, "", {}});
    ASSERT_EQ(waitFor(AcStatus8021xSuccessKeyReceived, {AcStatus8021xSuccessButInvalidKey}), kPskSequence);
    const auto heads = tap_->heads();
    // The order is that of installation: the pairwise key first, then the group key.
    ASSERT_EQ(heads.size(), 2u);
    EXPECT_EQ(heads[0].KeyIndex & NDIS_KEY_SET_RSC, 0u);
    EXPECT_EQ(heads[0].KeyRSC, 0u);
    EXPECT_NE(heads[1].KeyIndex & NDIS_KEY_SET_RSC, 0u);
    // waitFor() does not move the clock, so now() still gives the time at which the access point
    // sent the counter. At 123450 ms, for example, the whole division gives 1234 and the expected
    // counter is 1235.
    EXPECT_EQ(heads[1].KeyRSC, static_cast<std::uint64_t>(clock_.now()) / 100 + 1);
    EXPECT_EQ(association()["decrypts"], true);
}

// An access point whose message 3 does not repeat its beacon's RSN element (here: the fixture
// changes what the access point believes it announced).
TEST_F(SupplicantSession, Message3UnlikeTheBeaconEndsTheAssociationWithoutKeys) {
    auto real = simauth::authenticatorFactory();
    // The wrapper alters a copy of the context and leaves the rest to the real factory. The beacon
    // keeps the true element, so only the one repeated in message 3 differs. It has to be in place
    // before activate().
    sim_->setAuthenticatorFactory([real](const sim::AuthenticatorContext& ctx) {
        sim::AuthenticatorContext other = ctx;
        if (!other.element.empty()) other.element.back() ^= 0x01;  // the RSN capabilities
        return real(other);
    });
    activate({"", "Zentrel-WPA2", Ndis802_11AuthModeWPA2PSK, Ndis802_11Encryption3Enabled,
              [](AC_HANDLE a) { psk(a, "zentrel-wpa2-psk", "Zentrel-WPA2"); }, "", {}});
    const auto seen = waitFor(AcStatus8021xSuccessButInvalidKey, {AcStatus8021xSuccessKeyReceived});
    // The passphrase is right, so the access point accepts message 2. The handshake ends in the
    // library, which compares the element of message 3 with the beacon, and Authenticated is not
    // reported.
    EXPECT_EQ(seen, (std::vector<int>{AcStatus8021xConnecting, AcStatus8021xAuthenticating,
                                      AcStatus8021xSuccessButInvalidKey}));
    EXPECT_TRUE(tap_->keys().empty());
    // The library left the network itself.
    const auto until = std::chrono::steady_clock::now() + std::chrono::seconds(10);
    while (std::chrono::steady_clock::now() < until && !association().is_null()) AcEventWait(event_, 5);
    // The loop above allows for the engine thread, which may leave the network a moment after its
    // status can be read.
    EXPECT_TRUE(association().is_null());
    EXPECT_EQ(queryWord(OID_GEN_MEDIA_CONNECT_STATUS), NdisMediaStateDisconnected);
}

}  // namespace
}  // namespace zentrel::test
