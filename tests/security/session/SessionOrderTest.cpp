// The session layer's calls into the supplicant library, in their order, against a recording
// stand-in of the library.
#include <gtest/gtest.h>

#include <cstdio>
#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include "FakeEndpoint.h"
#include "RecordingAegis.h"
#include "TestMachine.h"
#include "adapter/CardSearch.h"
#include "adapter/OidCatalog.h"
#include "app/OsFacts.h"
#include "platform/system/EventJournal.h"
#include "platform/system/Machine.h"
#include "security/AegisSession.h"
#include "settings/ProfileSetting.h"

namespace {

using Calls = std::vector<std::string>;
using zentrel::test::FakeEndpoint;

constexpr char kGuid[] = "{6A0B1C2D-0001-4E5F-8A9B-0C1D2E3F4A5B}";
// Both addresses share the first three bytes, so a comparison that stopped there would take the
// wrong adapter.
constexpr std::array<unsigned char, 6> kOurMac = {0x00, 0x0C, 0x43, 0x11, 0x22, 0x33};
constexpr std::array<unsigned char, 6> kOtherMac = {0x00, 0x0C, 0x43, 0x44, 0x55, 0x66};

// The calls one StopAegisAuthentication makes on a selected adapter, in order. Releases of the
// returned statuses are not part of it, since configCalls() leaves them out.
const Calls kStop = {"AcContextConfigResumption(1)", "AcAdapterAuthenticateStop", "AcContextConfigWpa(0)"};
// The calls that start a session. The activation tests expect them after the credentials or the
// key, because the library must know those before it authenticates.
const Calls kStart = {"AcAdapterCfgSpecial(2,1)", "AcAdapterSet8021xValues(5,10,5,7)",
                      "AcAdapterAuthenticate(0)"};

// Appends the parts in order, so an expected log can be put together from a test's own calls and
// the common sequences above.
Calls Join(std::initializer_list<Calls> parts) {
    Calls out;
    for (const Calls& p : parts) out.insert(out.end(), p.begin(), p.end());
    return out;
}

// Fills a fixed-size field of the profile record. The rest is zeroed, so no earlier text shows
// behind a shorter one; a text as long as the field or longer fills it without a terminator.
void SetText(char* field, std::size_t size, const std::string& text) {
    std::memset(field, 0, size);
    std::memcpy(field, text.data(), std::min(text.size(), size));
}

// Builds a machine with one driver endpoint and an empty profile for each test, with the library's
// log and settings cleared. No context is open at the start: tests call OpenAegis themselves or go
// through Selected().
class SessionOrder : public zentrel::test::MachineTest {
protected:
    void SetUp() override {
        MachineTest::SetUp();
        recording::reset();
        std::snprintf(G_szDevicePath, sizeof G_szDevicePath, "\\\\.\\%s", kGuid);
        G_enumOsVersion = OS_WINXP;
        fake_ = std::make_shared<FakeEndpoint>();
        // The address the driver reports, which the session compares with those of the library's
        // adapters.
        fake_->setAnswer(OID_802_3_CURRENT_ADDRESS, {kOurMac.begin(), kOurMac.end()});
        // Registered under the GUID that G_szDevicePath also carries, so that the session reaches
        // this endpoint.
        plug_ = std::make_unique<zentrel::test::ScopedEndpoint>(kGuid, fake_);
        profile_ = std::unique_ptr<ProfileSetting, void (*)(ProfileSetting*)>(AllocProfileSetting(),
                                                                              FreeProfileSetting);
    }
    void TearDown() override {
        // The session's handles live in globals and would leak into the next test. They are
        // released before the count below, which then shows contexts the session lost track of.
        ReleaseAegisAdapter();
        ReleaseAegis();
        G_bAegisInUse = 0;
        EXPECT_EQ(recording::liveHandles(), 0) << "a context was not released";
        // Unplugged after the releases and before the base class takes the machine down.
        plug_.reset();
        G_szDevicePath[0] = 0;
        G_enumOsVersion = OS_UNKNOWN;
        MachineTest::TearDown();
    }
    // Open and select with our adapter second in the library's list.
    void Selected() {
        // The foreign adapter comes first, so code that simply took the first one would fail in
        // the tests that build on this.
        recording::library().adapters = {{kOtherMac}, {kOurMac}};
        ASSERT_TRUE(OpenAegis());
        UpdateAegisCapability();
        ASSERT_EQ(G_bWpaCapable, 1);
        // Removes the calls of opening and searching, so tests compare nothing but what they
        // caused. The contexts stay: the global one and the adapter copy.
        recording::clearCalls();
    }
    ProfileSetting& P() { return *profile_; }
    // Sets up PEAP with different outer and inner identities, so that a mix-up of the two shows in
    // the log. No certificate is chosen, and resumption 2 is expected to reach the library as 3.
    void Peap() {
        P().AuthMode = Ndis802_11AuthModeWPA2;
        P().AuthenProtocol = 0;
        P().TunnelProtocol = 3;
        P().SessionResumption = 2;
        SetText(P().ID, sizeof P().ID, "anon");
        SetText(P().TunnelID, sizeof P().TunnelID, "bob");
        SetText(P().TunnelPassword, sizeof P().TunnelPassword, "inner");
        SetText(P().ServerName, sizeof P().ServerName, "radius");
    }

    std::shared_ptr<FakeEndpoint> fake_;
    std::unique_ptr<zentrel::test::ScopedEndpoint> plug_;
    // The deleter is a function pointer, so it has to be given even while the pointer is null; a
    // unique_ptr of this type has no default constructor.
    std::unique_ptr<ProfileSetting, void (*)(ProfileSetting*)> profile_{nullptr, FreeProfileSetting};
};

// ---- Contexts ----------------------------------------------------------------------------------

TEST_F(SessionOrder, SelectionTakesTheAdapterWithTheDriversMacWhateverItsPosition) {
    for (int position : {0, 1, 2}) {
        SCOPED_TRACE(position);
        std::vector<recording::Adapter> list = {{kOtherMac}, {kOtherMac}};
        // Position 1, for example, gives the order other, ours, other.
        list.insert(list.begin() + position, {kOurMac});
        recording::library().adapters = list;
        ASSERT_TRUE(OpenAegis());
        recording::clearCalls();
        UpdateAegisCapability();
        EXPECT_EQ(G_bWpaCapable, 1);
        EXPECT_EQ(G_nAegisLevel, 6);
        ASSERT_NE(G_hAegisAdapter, nullptr);
        int nexts = 0;
        // Adds 1 for each equal entry. Two calls are expected for position 1: one for the foreign
        // adapter, one for ours.
        for (const std::string& c : recording::library().calls) nexts += c == "AcIterateAdaptersNext";
        EXPECT_EQ(nexts, position + 1);          // the search stops at the match
        EXPECT_EQ(recording::liveHandles(), 2);  // the global context and our copy
        // Each round opens and searches anew, so both contexts have to go before the next list is
        // installed.
        ReleaseAegisAdapter();
        ReleaseAegis();
    }
}

TEST_F(SessionOrder, NoMatchingAdapter) {
    // The recorder fills in the matching address although it returns 41. The adapter is passed
    // over only if the session checks the status before comparing.
    recording::library().adapters = {{kOtherMac}, {kOurMac, 41}};  // ours cannot tell its address
    ASSERT_TRUE(OpenAegis());
    UpdateAegisCapability();
    EXPECT_EQ(G_bWpaCapable, 0);
    EXPECT_EQ(G_nAegisLevel, 0);
    EXPECT_EQ(G_hAegisAdapter, nullptr);
    // The failed search reopens the global context and searches once more.
    int opens = 0, searches = 0;
    for (const std::string& c : recording::library().calls) {
        opens += c.rfind("AcGlobalOpenContextA", 0) == 0;
        // The opening bracket keeps AcIterateAdaptersNext out of the count.
        searches += c.rfind("AcIterateAdapters(", 0) == 0;
    }
    EXPECT_EQ(opens, 2);
    EXPECT_EQ(searches, 2);
}

TEST_F(SessionOrder, AFailedIteratorReopensTheGlobalContextOnce) {
    recording::library().adapters = {{kOurMac}};
    // The first search fails and the second succeeds, so one reopening is enough for a selection.
    recording::library().iteratorFailures = 1;
    ASSERT_TRUE(OpenAegis());
    void* first = G_hAegis;
    // Read while the context is live, since nameOf() answers "dead" after the release. The
    // expected log entries below are built from it.
    const std::string firstName = recording::nameOf(first);
    recording::clearCalls();
    EXPECT_TRUE(SelectAegisAdapter());
    const Calls& calls = recording::library().calls;
    // Fatal, because the next lines index the log up to its fourth entry.
    ASSERT_GE(calls.size(), 4u);
    EXPECT_EQ(calls[0], "AcIterateAdapters(" + firstName + ")");
    EXPECT_EQ(calls[1].rfind("AcContextRelease(status", 0), 0u);  // the error
    EXPECT_EQ(calls[2], "AcContextRelease(" + firstName + ")");
    EXPECT_EQ(calls[3], "AcGlobalOpenContextA(\"QB50\")");
    EXPECT_EQ(recording::nameOf(first), "dead");
}

TEST_F(SessionOrder, AStatusInPlaceOfAnAdapterEndsTheSearch) {
    recording::library().adapters = {{kOurMac}};
    // The list holds a matching adapter, so the failed selection comes from the status the
    // iterator returned and not from a missing address.
    recording::library().iteratorYieldsStatus = true;
    ASSERT_TRUE(OpenAegis());
    EXPECT_FALSE(SelectAegisAdapter());
}

// A non-null G_hAegis does not mean that the context is open: after a failed open it holds the
// error status. The second OpenAegis keeps a real global context, while after the failure it has
// to release the status and try again.
TEST_F(SessionOrder, OpenKeepsAnOpenContextAndReplacesAFailedOne) {
    ASSERT_TRUE(OpenAegis());
    void* global = G_hAegis;
    EXPECT_TRUE(OpenAegis());
    EXPECT_EQ(G_hAegis, global);
    ReleaseAegis();

    recording::library().openFails = true;
    EXPECT_FALSE(OpenAegis());
    EXPECT_NE(G_hAegis, nullptr);  // kept until the next selection replaces it
    void* failed = G_hAegis;
    recording::library().openFails = false;
    EXPECT_TRUE(OpenAegis());
    EXPECT_EQ(recording::nameOf(failed), "dead");
}

TEST_F(SessionOrder, WithoutAGlobalContextNothingIsSelected) {
    // Nothing was opened, so the selection has to fail before it reaches the library; the empty
    // log proves that.
    EXPECT_FALSE(SelectAegisAdapter());
    EXPECT_TRUE(recording::library().calls.empty());
    // Without an adapter context the session calls reach nothing.
    StopAegisAuthentication();
    StartAegisAuthentication();
    TestQueryAdapter();
    EXPECT_TRUE(recording::library().calls.empty());
}

TEST_F(SessionOrder, ReleasesClearTheCapability) {
    Selected();
    ReleaseAegisAdapter();
    EXPECT_EQ(G_hAegisAdapter, nullptr);
    EXPECT_EQ(G_bWpaCapable, 0);
    EXPECT_EQ(G_nAegisLevel, 0);
    // Back from Zero Configuration: found again on a later tick.
    UpdateAegisCapability();
    EXPECT_EQ(G_bWpaCapable, 1);
    // Called with the adapter still selected. The capability must be cleared here as well, since
    // without the global context no session can be started.
    ReleaseAegis();
    EXPECT_EQ(G_hAegis, nullptr);
    EXPECT_EQ(G_bWpaCapable, 0);
}

// ---- Sessions ----------------------------------------------------------------------------------

TEST_F(SessionOrder, StopAndStart) {
    Selected();
    StopAegisAuthentication();
    StartAegisAuthentication();
    EXPECT_EQ(recording::configCalls(), Join({kStop, kStart}));
    // The global context and the adapter copy remain.
    EXPECT_EQ(recording::liveHandles(), 2);  // every status released
}

TEST_F(SessionOrder, PeapActivation) {
    Selected();
    Peap();
    ConfigAegis8021x(P());
    EXPECT_EQ(G_bAegisInUse, 1);
    // Resumption 2 becomes 3 and WPA2 switches WPA on. Both hashes are null because the profile
    // names no certificate. The session starts after the credentials.
    EXPECT_EQ(recording::configCalls(),
              Join({{"AcContextConfigResumption(3)", "AcContextConfigWpa(1)",
                     "Peap(\"anon\",null,null,3,\"bob\",\"inner\",\"radius\",1,1) on adapter"},
                    kStart}));
}

// The prepared credentials are global and outlive an activation. The TLS profile fills both hashes
// with 20 bytes, and the PEAP profile that follows must not pass them on.
TEST_F(SessionOrder, PeapAfterTlsWithACertificateHandsOverNoHashes) {
    Selected();
    P().AuthMode = Ndis802_11AuthModeWPA;
    P().AuthenProtocol = 1;
    P().UseClientCert = 1;
    P().ClientCertLen = 20;
    P().UseServerCert = 1;
    P().ServerCertLen = 20;
    SetText(P().ID, sizeof P().ID, "user@corp");
    SetText(P().ServerName, sizeof P().ServerName, "corp");
    ConfigAegis8021x(P());
    EXPECT_EQ(recording::configCalls(), Join({{"AcContextConfigResumption(1)", "AcContextConfigWpa(1)",
                                               "Tls(\"user@corp\",hash20,hash20,\"corp\",0,1) on adapter"},
                                              kStart}));

    recording::clearCalls();
    // Frees the TLS profile and takes a new record. Hashes in the next call could then come only
    // from what the session kept.
    profile_.reset(AllocProfileSetting());
    Peap();
    ConfigAegis8021x(P());
    // Entries 0 and 1 are resumption and WPA, so the credentials are entry 2.
    EXPECT_EQ(recording::configCalls()[2],
              "Peap(\"anon\",null,null,3,\"bob\",\"inner\",\"radius\",1,1) on adapter");
}

TEST_F(SessionOrder, Md5OnOpenWithUse8021x) {
    Selected();
    P().AuthMode = Ndis802_11AuthModeOpen;
    P().Use8021X = 1;
    P().AuthenProtocol = 3;
    // Set although it must not be used: the missing resumption call below shows that the method
    // decides, not an empty setting. The tunnel identity is filled for the same reason.
    P().SessionResumption = 4;
    SetText(P().ID, sizeof P().ID, "carol");
    SetText(P().Password, sizeof P().Password, "outer");
    SetText(P().TunnelID, sizeof P().TunnelID, "ignored");
    ASSERT_TRUE(ProfileUsesAegis8021x(P()));
    ConfigAegis8021x(P());
    // No resumption for MD5; WPA off for Open.
    EXPECT_EQ(recording::configCalls(),
              Join({{"AcContextConfigWpa(0)", "Md5(\"carol\",\"outer\") on adapter"}, kStart}));
}

// Modes 3 and 6 go to 802.1X without the switch, modes 0 and 1 need it, and mode 4 stays out even
// with it. The last row shows that without the capability mode 6 is refused too.
TEST_F(SessionOrder, WhichProfilesGoTo8021x) {
    const struct {
        int capable;
        std::uint32_t mode, use8021x;
        BOOL expected;
    } cases[] = {{1, 3, 0, 1}, {1, 6, 0, 1}, {1, 0, 1, 1}, {1, 1, 1, 1},
                 {1, 0, 0, 0}, {1, 4, 1, 0}, {1, 7, 0, 0}, {0, 6, 1, 0}};
    for (const auto& c : cases) {
        // Set directly, with no adapter selected, since the decision needs just this flag and the
        // profile.
        G_bWpaCapable = c.capable;
        P().AuthMode = c.mode;
        P().Use8021X = c.use8021x;
        EXPECT_EQ(ProfileUsesAegis8021x(P()), c.expected) << c.capable << " " << c.mode << " " << c.use8021x;
    }
    G_bWpaCapable = 0;
}

TEST_F(SessionOrder, ResumptionRows) {
    Selected();
    // Profile values 0 to 4 go over as one more, so 2 becomes 3. Values on either side of that
    // range, here 5 and -1, are sent as 1.
    const int rows[][2] = {{0, 1}, {1, 2}, {2, 3}, {3, 4}, {4, 5}, {5, 1}, {-1, 1}};
    for (const auto& r : rows) {
        recording::clearCalls();
        TestAdapterConfigResumption(r[0]);
        EXPECT_EQ(recording::configCalls(), Calls{"AcContextConfigResumption(" + std::to_string(r[1]) + ")"});
    }
}

TEST_F(SessionOrder, OneTimePasswordReplacesTheTunnelTexts) {
    Selected();
    Peap();
    P().TunnelProtocol = 6;
    P().PasswordMode = 0;
    // Static, so the lambda can use it without a capture.
    static std::string prefilled;
    ConfigAegis8021x(P(), [] {
        // The callback runs between preparing and handing over. It finds "bob" from the profile,
        // and what it writes into the global credentials is what the library receives.
        prefilled = G_AegisCredentials.szTunnelId;  // the dialog is pre-filled from the prepared texts
        std::strcpy(G_AegisCredentials.szTunnelId, "otp-user");
        std::strcpy(G_AegisCredentials.szTunnelPassword, "123456");
    });
    EXPECT_EQ(prefilled, "bob");
    EXPECT_EQ(recording::configCalls()[2],
              "Peap(\"anon\",null,null,6,\"otp-user\",\"123456\",\"radius\",1,1) on adapter");
}

// Covers the three ways a key field can be read: 64 hexadecimal digits are a key, a shorter text
// is a passphrase that goes over with the SSID, and 64 characters of another kind are refused.
TEST_F(SessionOrder, PreSharedKeys) {
    Selected();
    P().AuthMode = Ndis802_11AuthModeWPA2PSK;
    std::memcpy(P().Ssid.Ssid, "HomeNet", 7);
    P().Ssid.SsidLength = 7;

    std::string hex;
    for (int i = 0; i < 32; ++i) {
        char b[3];
        // Even bytes are written in lower case and odd ones in upper case, so 10 gives "0a" and 11
        // gives "0B". Both cases have to be accepted within one key.
        std::snprintf(b, sizeof b, i % 2 ? "%02X" : "%02x", i);
        hex += b;
    }
    // Exactly 64 characters are copied without a terminator; the length field says where the key
    // ends.
    std::memcpy(P().WpaPassphrase, hex.data(), 64);
    P().WpaPassphraseLen = 64;
    ConfigAegisProfilePsk(P());
    EXPECT_EQ(G_bAegisInUse, 1);
    std::string lower;
    // The cast matters because std::tolower is undefined for negative values, which a plain char
    // can hold.
    for (char c : hex) lower += static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    EXPECT_EQ(recording::configCalls(),
              Join({{"AcContextConfigWpaEx(1,null,null," + lower + ",32)"}, kStart}));

    recording::clearCalls();
    // Clears the 64 digits first; otherwise the last of them would follow the 63 new characters.
    std::memset(P().WpaPassphrase, 0, sizeof P().WpaPassphrase);
    std::memcpy(P().WpaPassphrase, std::string(63, 'k').data(), 63);
    P().WpaPassphraseLen = 63;
    ConfigAegisProfilePsk(P());
    // The passphrase goes over as text together with the SSID. The key is null and its length 0,
    // the reverse of the first case.
    EXPECT_EQ(
        recording::configCalls(),
        Join({{"AcContextConfigWpaEx(1,\"" + std::string(63, 'k') + "\",\"HomeNet\",null,0)"}, kStart}));

    // 64 characters that are not all hexadecimal are no key: nothing goes over.
    recording::clearCalls();
    // A single x among 63 valid digits, at the very end, so a check of the first characters alone
    // would let it through.
    std::memcpy(P().WpaPassphrase, (std::string(63, 'a') + "x").data(), 64);
    P().WpaPassphraseLen = 64;
    ConfigAegisProfilePsk(P());
    EXPECT_TRUE(recording::configCalls().empty());
}

TEST_F(SessionOrder, IdentityRequestSwitchesToLeapUntilTheNextActivation) {
    Selected();
    Peap();
    ConfigAegis8021x(P());
    recording::clearCalls();
    // An identity request, a rejected password, another status, and a PEAP request. Three polls
    // take the first three; the fourth stays queued for the part after the new activation.
    recording::library().events = {{3, 1}, {5, 62}, {5, 16}, {3, 6}};
    TestQueryAdapter();  // identity request: LEAP with the tunnel texts, on the request
    TestQueryAdapter();  // password rejected: the same again, on the adapter
    TestQueryAdapter();  // anything else: nothing
    EXPECT_EQ(recording::configCalls(),
              (Calls{"AcAdapterQuery(0)", "Leap(\"bob\",\"inner\") on request", "AcAdapterQuery(0)",
                     "Leap(\"bob\",\"inner\") on adapter", "AcAdapterQuery(0)"}));
    // The request context and the statuses were released after handling; the global context and
    // the adapter copy are left.
    EXPECT_EQ(recording::liveHandles(), 2);

    recording::clearCalls();
    // Preparing the profile again has to undo the switch to LEAP, which is state the session keeps
    // between polls.
    ConfigAegis8021x(P());  // the next activation: PEAP again
    TestQueryAdapter();     // a PEAP request is answered as PEAP
    const Calls calls = recording::configCalls();
    EXPECT_EQ(calls[2], "Peap(\"anon\",null,null,3,\"bob\",\"inner\",\"radius\",1,1) on adapter");
    // The last entry answers the request that was left in the queue. It goes to the request's
    // context, while the activation's credentials went to the adapter.
    EXPECT_EQ(calls.back(), "Peap(\"anon\",null,null,3,\"bob\",\"inner\",\"radius\",1,1) on request");
}

// The journal says why the server was refused, with the names to compare; a cause the library
// does not give leaves the entry as it was.
TEST_F(SessionOrder, ARefusedServerIsJournaledWithItsCause) {
    Selected();
    Peap();
    ConfigAegis8021x(P());
    // The third value is the refusal reported for a status: 2 is journaled as "expired" and 4 as
    // "name". The last event has none, so its entry must carry no cause.
    recording::library().events = {{5, 64, 2, "radius.corp.example"},
                                   {5, 19},
                                   {5, 66, 4, "radius.evil.example, www.evil.example"},
                                   {5, 19},
                                   {5, 64}};
    for (int i = 0; i < 5; ++i) TestQueryAdapter();
    std::vector<nlohmann::json> refusals;
    for (const auto& e : zentrel::sys::readJournal(machine() / "log" / "events.jsonl"))
        if (e.value("status", "") == "server-not-trusted") refusals.push_back(e);
    // Fatal, because the entries are indexed below. Three of the five events are refusals.
    ASSERT_EQ(refusals.size(), 3u);
    EXPECT_EQ(refusals[0]["cause"], "expired");
    EXPECT_EQ(refusals[0]["code"], 64);
    EXPECT_EQ(refusals[1]["cause"], "name");
    EXPECT_EQ(refusals[1]["certificateNames"], "radius.evil.example, www.evil.example");
    EXPECT_EQ(refusals[1]["serverName"], "radius");
    EXPECT_FALSE(refusals[2].contains("cause"));
}

// The link watch collects what the library queued: each status reaches the journal when it is
// collected, while the monitor still handles one event per poll, in the library's order. The port
// opens (the journal's "authenticated") with the keys when the key handshakes follow, else with
// the authentication.
TEST_F(SessionOrder, CollectedStatusesAreJournaledAtOnceAndHandledOnePerPoll) {
    // Both cases get the same events, among them 16 and 69. With WPA2 the port counts as open at
    // 69, after the key handshakes; with open authentication it does at 16.
    const struct {
        const char* name;
        std::uint32_t mode;
        std::uint32_t use8021x;
        int authenticatedCode;
    } cases[] = {{"WPA2 with PEAP", Ndis802_11AuthModeWPA2, 0, 69},
                 {"open with 802.1X", Ndis802_11AuthModeOpen, 1, 16}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        Selected();
        Peap();
        P().AuthMode = c.mode;
        P().Use8021X = c.use8021x;
        ConfigAegis8021x(P());
        const auto journal = zentrel::sys::machineDir() / "log" / "events.jsonl";
        // Both cases write to the same journal, so the entries already there are counted and
        // skipped below.
        const std::size_t before = zentrel::sys::readJournal(journal).size();
        recording::clearCalls();
        recording::library().events = {{5, 13}, {5, 19}, {3, 6}, {5, 16}, {5, 73}, {5, 69}};
        // Empties the library's queue in one go. The journal is written now, while the events are
        // kept for the polls that follow.
        AegisCollectEvents();
        std::vector<std::string> words;
        int authenticatedCode = 0;
        const auto events = zentrel::sys::readJournal(journal);
        for (std::size_t i = before; i < events.size(); ++i) {
            words.push_back(events[i]["status"]);
            if (events[i]["status"] == "authenticated" && !authenticatedCode)
                authenticatedCode = events[i]["code"];
        }
        EXPECT_EQ(words,
                  (std::vector<std::string>{"authenticating", "credentials-requested", "authenticated"}));
        EXPECT_EQ(authenticatedCode, c.authenticatedCode);
        // Six calls fetch the six events, and a seventh finds the queue empty and ends the
        // collection. No credentials appear, so the request is still waiting.
        EXPECT_EQ(recording::configCalls(), Calls(7, "AcAdapterQuery(0)"));  // nothing answered yet

        recording::clearCalls();
        TestQueryAdapter();  // 13
        TestQueryAdapter();  // 19
        // The first two polls are served from the collected events, so not even a query reaches
        // the library.
        EXPECT_TRUE(recording::configCalls().empty());
        TestQueryAdapter();  // the request, answered on its own context
        EXPECT_EQ(recording::configCalls(),
                  Calls{"Peap(\"anon\",null,null,3,\"bob\",\"inner\",\"radius\",1,1) on request"});
        // A new activation starts with what the library queues from then on.
        StopAegisAuthentication();
        recording::clearCalls();
        TestQueryAdapter();
        // Statuses 16, 73 and 69 were still waiting when the session was stopped. The query shows
        // that they were dropped: with one of them left, the poll would not have asked the
        // library.
        EXPECT_EQ(recording::configCalls(), Calls{"AcAdapterQuery(0)"});
        EXPECT_STREQ(AegisJournalStatus(), "");
        // The next case opens and selects again through Selected(), so this one gives up its
        // contexts.
        ReleaseAegisAdapter();
        ReleaseAegis();
    }
}

TEST_F(SessionOrder, CredentialsWithoutAMethodAreNotHandedOver) {
    Selected();
    P().AuthMode = Ndis802_11AuthModeWPA;
    // A number that stands for no method. Preparing such a profile is allowed, but handing over
    // must return false before it calls the library.
    P().AuthenProtocol = 9;
    PrepareAegis8021x(P());
    EXPECT_FALSE(UtilConfigCredentials(G_hAegisAdapter));
    EXPECT_TRUE(recording::configCalls().empty());
}

TEST_F(SessionOrder, TextsAndHashesStayInsideTheirBuffers) {
    Selected();
    Peap();
    // Fills the whole field, so the copy has to stop at a bound of its own: kAegisTextSize - 1
    // characters and the terminator.
    std::memset(P().TunnelID, 'x', sizeof P().TunnelID);  // no terminator in the record
    P().UseServerCert = 1;
    // A length above the limit gives an empty hash, not a shortened one, which would match no
    // certificate.
    P().ServerCertLen = 151;  // more than the library takes
    PrepareAegis8021x(P());
    EXPECT_EQ(std::strlen(G_AegisCredentials.szTunnelId), kAegisTextSize - 1);
    EXPECT_EQ(G_AegisCredentials.CaHash.Length, 0u);
}

TEST_F(SessionOrder, StatusNames) {
    EXPECT_STREQ(AegisStatusName(30), "AcStatusSuccess");
    EXPECT_STREQ(AegisStatusName(62), "AcStatus8021xClientPasswordRejected");
    EXPECT_STREQ(AegisStatusName(84), "AcStatusDhcpFailure");
    // Numbers without a name give a fixed text and not a null pointer, so callers can print the
    // result directly. 17 is a gap between named numbers, and 8 below lies just past the last
    // credentials kind tested, 7.
    EXPECT_STREQ(AegisStatusName(17), "?AcStatusEnum?");
    EXPECT_STREQ(AegisCredentialsName(0), "CredentialsTypeUnknown");
    EXPECT_STREQ(AegisCredentialsName(7), "PeapGtcPassword");
    EXPECT_STREQ(AegisCredentialsName(8), "?AcEapMethodEnum?");
}

}  // namespace
