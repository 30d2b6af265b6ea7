// Association: by SSID or BSSID under the network type, authentication mode and encryption
// status; WEP keys and their mismatch; the port of WPA associations; ad hoc cells; losing the link.
#include "SimFixture.h"
#include "platform/crypto/Crypto.h"

namespace zentrel::sim::test {
namespace {

// Builds a plain entry with bss() and attaches the security block, which is taken by value so it
// can be moved into the entry.
nlohmann::json secured(const std::string& bssid, const std::string& ssid, int channel,
                       nlohmann::json security) {
    auto b = bss(bssid, ssid, channel);
    b["security"] = std::move(security);
    return b;
}

// The shared set of networks for these tests: one per security kind, each on its own channel, and
// a hidden one last. Positions matter, since EmptySsidJoinsTheStrongestCompatibleVisibleNetwork
// reaches entries by index: "Open" is 0, "Hidden" is 8, and the next one pushed is 9.
nlohmann::json radioWorld() {
    auto w = baseWorld();
    // Replaces whatever list baseWorld() came with. The WepOpen key is written as ten hex digits
    // and stands for five bytes, which is why tests install it as 01 23 45 67 89. The WepShared
    // key is thirteen plain characters, placed in slot 1 to match its txKey.
    w["bss"] = {
        bss("02:00:00:00:00:01", "Open", 1),
        secured("02:00:00:00:00:02", "WepOpen", 6,
                {{"kind", "wep"}, {"keys", {"0123456789"}}, {"auth", "open"}}),
        secured("02:00:00:00:00:03", "WepShared", 3,
                {{"kind", "wep"}, {"keys", {"", "ZentrelShared"}}, {"txKey", 1}, {"auth", "shared"}}),
        secured("02:00:00:00:00:04", "Wpa", 9, {{"kind", "wpa-psk"}, {"passphrase", "zentrel-wpa"}}),
        secured("02:00:00:00:00:05", "Wpa2", 11, {{"kind", "wpa2-psk"}, {"passphrase", "zentrel-wpa2"}}),
        secured("02:00:00:00:00:06", "Mixed", 4, {{"kind", "wpa-mixed-psk"}, {"passphrase", "zentrel-mix"}}),
        secured("02:00:00:00:00:07", "Corp", 8, {{"kind", "wpa2-eap"}}),
        secured("02:00:00:00:00:08", "Leap", 2,
                {{"kind", "leap"}, {"users", {{{"name", "bob"}, {"password", "pw"}}}}}),
    };
    auto hidden = bss("02:00:00:00:00:09", "Hidden", 10);
    hidden["hidden"] = true;
    w["bss"].push_back(hidden);
    return w;
}

// One row of the join table: the station's settings and keys, then what the driver must report
// once the join has ended.
struct JoinCase {
    const char* name;
    const char* ssid;
    // Raw NDIS values. Authentication: 0 open, 1 shared, 2 auto switch, 4 WPA-PSK, 6 WPA2, 7
    // WPA2-PSK. Encryption: 0 WEP, 1 off, 4 TKIP, 6 AES.
    std::uint32_t auth, enc;
    // In a KeyIndex the top bit marks the transmit key and the low bits give the slot, so
    // 0x80000001 is the transmit key in slot 1.
    std::vector<std::pair<std::uint32_t, std::string>> keys;  // KeyIndex, key
    bool associated;
    // As the table uses it: 0 after a plain success, 1 when no network answers to the name, 4 for
    // failed open authentication, 5 for failed shared-key authentication, 6 when the security
    // settings do not fit.
    std::uint32_t event;  // extra info afterwards
    // Differs from enc when the key is missing: WEP without a key reads 2, TKIP 5 and AES 7. A WPA
    // row therefore associates and still reports an absent key, because its keys would arrive
    // after the association.
    std::uint32_t encryptionReported;
};

TEST_F(SimTest, AssociationHonoursAuthenticationAndEncryption) {
    // Open authentication never tests the WEP key, so a wrong one still associates with event 0,
    // while shared-key authentication refuses it with 5. The slot counts too: "ZentrelShared" in
    // slot 0 fails against an access point that uses slot 1.
    const JoinCase cases[] = {
        {"open", "Open", 0, 1, {}, true, 0, 1},
        {"open network, WEP on", "Open", 0, 0, {{0x80000000, "01234"}}, false, 6, 0},
        {"open network, shared key", "Open", 1, 1, {}, false, 5, 1},
        {"WEP open auth, right key", "WepOpen", 0, 0, {{0x80000000, "\x01\x23\x45\x67\x89"}}, true, 0, 0},
        {"WEP open auth, wrong key", "WepOpen", 0, 0, {{0x80000000, "wrong"}}, true, 0, 0},
        {"WEP open auth, no key", "WepOpen", 0, 0, {}, true, 0, 2},
        {"WEP, encryption off", "WepOpen", 0, 1, {}, false, 6, 1},
        {"WEP shared-only, open auth", "WepShared", 0, 0, {{0x80000001, "ZentrelShared"}}, false, 4, 0},
        {"WEP shared, right key", "WepShared", 1, 0, {{0x80000001, "ZentrelShared"}}, true, 0, 0},
        {"WEP shared, wrong key", "WepShared", 1, 0, {{0x80000001, "ZentrelSharex"}}, false, 5, 0},
        {"WEP shared, key in another slot", "WepShared", 1, 0, {{0x80000000, "ZentrelShared"}}, false, 5, 0},
        {"WEP shared, auto switch", "WepShared", 2, 0, {{0x80000001, "ZentrelShared"}}, true, 0, 0},
        {"WPA-PSK TKIP", "Wpa", 4, 4, {}, true, 0, 5},
        {"WPA-PSK with AES", "Wpa", 4, 6, {}, false, 6, 7},
        {"WPA2-PSK on a WPA network", "Wpa", 7, 4, {}, false, 6, 5},
        {"WPA2-PSK AES", "Wpa2", 7, 6, {}, true, 0, 7},
        {"mixed as WPA TKIP", "Mixed", 4, 4, {}, true, 0, 5},
        {"mixed as WPA2 AES", "Mixed", 7, 6, {}, true, 0, 7},
        {"802.1X network, PSK", "Corp", 7, 6, {}, false, 6, 7},
        {"802.1X network, WPA2", "Corp", 6, 6, {}, true, 0, 7},
        {"LEAP without the LEAP block", "Leap", 0, 0, {}, false, 4, 2},
        {"hidden by its name", "Hidden", 0, 1, {}, true, 0, 1},
        {"nobody of that name", "Nobody", 0, 1, {}, false, 1, 1},
    };
    for (const auto& c : cases) {
        // A new world for each row, so a key from one row cannot satisfy the next. "WEP open auth,
        // no key" comes right after a row that sets one and must report 2.
        build(radioWorld());
        // Goes before the keys, because setting the network type clears them, as
        // NetworkTypeChangeAndDisassociateEndTheLink checks.
        configure(1, c.auth, c.enc);
        for (const auto& [index, key] : c.keys)
            ASSERT_TRUE(set(OID_802_11_ADD_KEY, keyRecord(index, key)).ok) << c.name;
        ASSERT_TRUE(join(c.ssid).ok) << c.name;
        EXPECT_EQ(connected(), c.associated) << c.name;
        EXPECT_EQ(extraInfo(), c.event) << c.name;
        EXPECT_EQ(query(OID_802_11_ENCRYPTION_STATUS).u32(), c.encryptionReported) << c.name;
        if (c.associated) {
            // The SSID record is a 4-byte length followed by 32 bytes of name, 36 in all; the name
            // is not terminated, so the length has to bound the string.
            Answer s = query(OID_802_11_SSID, 36);
            EXPECT_EQ(std::string(reinterpret_cast<const char*>(s.data.data() + 4), s.u32(0)), c.ssid)
                << c.name;
        } else {
            // A failed join must leave no trace of the access point that was tried.
            EXPECT_EQ(currentBssid(), "00:00:00:00:00:00") << c.name;
        }
    }
}

TEST_F(SimTest, EmptySsidJoinsTheStrongestCompatibleVisibleNetwork) {
    auto w = radioWorld();
    // Puts the open network 25 dB below "Second" at -55, so picking it would mean signal strength
    // was ignored.
    w["bss"][0]["rssi"] = -80;
    // Lands at index 9 and is the strongest open entry added here. It is hidden next, so the join
    // has to pass it over for the -55 one.
    w["bss"].push_back(bss("02:00:00:00:00:10", "Strong", 5, -50));
    w["bss"][9]["hidden"] = true;  // a hidden network does not answer a probe for any name
    w["bss"][9]["ssid"] = "Strong";
    auto open = bss("02:00:00:00:00:11", "Second", 7, -55);
    w["bss"].push_back(open);
    build(w);
    configure(1, 0, 1);
    join("");
    EXPECT_EQ(currentBssid(), "02:00:00:00:00:11");
}

// The twins differ in signal and channel, so the result shows which rule chose: strength when
// joining by name, the address alone when joining by BSSID, even though that one is 25 dB weaker.
TEST_F(SimTest, JoinByBssidPicksThatAccessPoint) {
    build({bss("02:00:00:00:00:01", "Twin", 1, -50), bss("02:00:00:00:00:02", "Twin", 11, -75)});
    configure(1, 0, 1);
    join("Twin");
    EXPECT_EQ(currentBssid(), "02:00:00:00:00:01");  // by name: the stronger one
    const std::uint8_t second[6] = {2, 0, 0, 0, 0, 2};
    ASSERT_TRUE(set(OID_802_11_BSSID, std::vector<std::uint8_t>(second, second + 6)).ok);
    // The set merely starts the join; the simulated frames need time before the new BSSID shows.
    settle();
    EXPECT_EQ(currentBssid(), "02:00:00:00:00:02");
    Answer cfg = query(OID_802_11_CONFIGURATION, 32);
    // Offset 12 holds the frequency in kHz. Channel 11 is 2407 + 5 * 11 = 2462 MHz, which proves
    // the radio moved to the second twin.
    EXPECT_EQ(cfg.u32(12), 2462000u);
    // The broadcast address names no single access point and must be refused.
    EXPECT_FALSE(set(OID_802_11_BSSID, std::vector<std::uint8_t>(6, 0xFF)).ok);
}

// The wrong key has a valid length of five bytes, so neither the set nor open authentication
// notices it. The mismatch shows in the counters alone: frames go out, the undecryptable count
// rises and the received count stands still.
TEST_F(SimTest, WrongWepKeyWithOpenAuthTransmitsButNothingDecrypts) {
    build(radioWorld());
    configure(1, 0, 0);
    set(OID_802_11_ADD_KEY, keyRecord(0x80000000, "wrong"));
    join("WepOpen");
    ASSERT_TRUE(connected());
    // Baselines are taken after the join, so the comparisons cover just the ten simulated seconds
    // that follow.
    const auto before = stats();
    const std::uint32_t received = rcvOk();
    clock.advance(10000);
    const auto after = stats();
    EXPECT_GE(after.TransmittedFragmentCount - before.TransmittedFragmentCount, 10u);
    EXPECT_EQ(rcvOk(), received);
    EXPECT_GT(after.WEPUndecryptableCount, before.WEPUndecryptableCount);
    EXPECT_TRUE(sim->ipConfig("a").ip.empty());  // no address without a working link

    // The right key: frames decrypt from then on.
    set(OID_802_11_ADD_KEY, keyRecord(0x80000000, "\x01\x23\x45\x67\x89"));
    // The key was replaced without a new join, so the existing association must pick it up for
    // later frames.
    clock.advance(2000);
    EXPECT_GT(rcvOk(), received);
}

// Follows the port through its stages: no keys, pairwise key alone, then the group key as well.
// Traffic must stay at zero until the last of them.
TEST_F(SimTest, WpaAssociationWaitsWithThePortClosedUntilTheKeysAreInstalled) {
    build(radioWorld());
    configure(1, 4, 4);
    join("Wpa");
    ASSERT_TRUE(connected());
    EXPECT_EQ(query(OID_802_11_ENCRYPTION_STATUS).u32(), Ndis802_11Encryption2KeyAbsent);
    clock.advance(60000);  // no handshake yet: the association stays, closed
    ASSERT_TRUE(connected());
    EXPECT_EQ(stats().TransmittedFragmentCount, 0u);
    EXPECT_EQ(rcvOk(), 0u);

    // The BSSID of the "Wpa" entry; a pairwise key record names the peer it belongs to.
    const std::uint8_t ap[6] = {2, 0, 0, 0, 0, 4};
    // TKIP keys are 32 bytes: a 16-byte temporal key and two 8-byte Michael MIC keys.
    const std::string tk(32, '\x11'), gtk(32, '\x22');
    EXPECT_FALSE(
        set(OID_802_11_ADD_KEY, keyRecord(0x40000000, tk, ap)).ok);  // pairwise needs the transmit bit
    // 0xC0000000 is the transmit bit 0x80000000 together with the pairwise bit 0x40000000.
    ASSERT_TRUE(set(OID_802_11_ADD_KEY, keyRecord(0xC0000000, tk, ap)).ok);
    clock.advance(2000);
    EXPECT_EQ(rcvOk(), 0u);  // a pairwise key alone does not open the port
    // The group key goes in slot 1 with neither flag set, since the station uses it just for
    // receiving. With both keys in place the status moves from key-absent to enabled.
    ASSERT_TRUE(set(OID_802_11_ADD_KEY, keyRecord(0x00000001, gtk)).ok);
    EXPECT_EQ(query(OID_802_11_ENCRYPTION_STATUS).u32(), Ndis802_11Encryption2Enabled);
    clock.advance(2000);
    EXPECT_GT(rcvOk(), 0u);
}

// The access point's side can judge the keys: a handshake gone wrong leaves frames undecryptable,
// and a negotiation that times out ends the association with its link event.
class RejectingAuthenticator : public Authenticator {
public:
    // The deadline is counted from construction, so the time the association is made fixes when it
    // ends.
    explicit RejectingAuthenticator(clock::Millis now) : due_(now + 4000) {}
    // Both conditions must hold. The test's AES keys are 16 bytes long, so even the group key that
    // starts with 0x11 is turned down for its length.
    bool acceptsKey(const InstalledKey& key) override { return key.key.size() == 32 && key.key[0] == 0x11; }
    std::optional<clock::Millis> deadline() const override { return due_; }
    // The returned code becomes the reason of the link event, which the test reads back through
    // extraInfo().
    int expire(clock::Millis) override { return 8; }

private:
    clock::Millis due_;
};

TEST_F(SimTest, AuthenticatorJudgesKeysAndEndsTheAssociationOnTimeout) {
    build(radioWorld());
    // Must be in place before join(), so that this association gets the rejecting authenticator
    // and its deadline runs from ctx.now.
    sim->setAuthenticatorFactory(
        [](const AuthenticatorContext& ctx) { return std::make_unique<RejectingAuthenticator>(ctx.now); });
    configure(1, 7, 6);
    join("Wpa2");
    ASSERT_TRUE(connected());
    const std::uint8_t ap[6] = {2, 0, 0, 0, 0, 5};
    set(OID_802_11_ADD_KEY, keyRecord(0xC0000000, std::string(16, '\x33'), ap));
    set(OID_802_11_ADD_KEY, keyRecord(0x00000001, std::string(16, '\x11')));
    // Half the time to the deadline: the link is still up, and the refused keys turn incoming
    // frames into CCMP decrypt errors instead of received ones.
    clock.advance(2000);
    EXPECT_EQ(rcvOk(), 0u);
    EXPECT_GT(stats().CCMPDecryptErrors, 0u);
    // Together with the first 2000 ms this reaches the 4000 ms deadline, so expire() runs and the
    // association ends with code 8.
    clock.advance(2000);
    EXPECT_FALSE(connected());
    EXPECT_EQ(extraInfo(), 8u);
}

TEST_F(SimTest, LeapAuthenticatesAgainstTheUserList) {
    // Fills the driver's LEAP record. The names travel as counted bytes, so both length fields
    // must match what was copied; info{} leaves the rest zero.
    auto leapBlock = [](const std::string& user, const std::string& password) {
        LeapAuthInfo info{};
        info.bEnableLeap = 1;
        std::memcpy(info.UserName, user.data(), user.size());
        info.UserNameLength = static_cast<std::uint32_t>(user.size());
        std::memcpy(info.Password, password.data(), password.size());
        info.PasswordLength = static_cast<std::uint32_t>(password.size());
        return record(info);
    };
    for (const auto& [password, ok] : {std::pair<std::string, bool>{"pw", true}, {"px", false}}) {
        build(radioWorld());
        configure(1, 0, 0);
        ASSERT_TRUE(set(QU_OID_802_11_SET_LEAP_AUTH_INFO, leapBlock("bob", password)).ok);
        join("Leap");
        EXPECT_EQ(connected(), ok) << password;
        EXPECT_EQ(extraInfo(), ok ? 10u : 4u) << password;  // "EAP succeed" / "Open authentication fail"
        if (ok) {
            // The test adds no WEP key, yet the status is enabled and not key-absent, so a
            // successful LEAP login must also supply the key.
            EXPECT_EQ(query(OID_802_11_ENCRYPTION_STATUS).u32(), Ndis802_11WEPEnabled);
        }
    }
}

TEST_F(SimTest, AdHocJoinsACellOfTheSameNameOrStartsOne) {
    auto cell = bss("02:00:00:00:00:21", "Cell", 11);
    cell["network"] = "adhoc";
    build({cell, bss("02:00:00:00:00:22", "Infra", 6)});
    // Network type 0 is ad hoc, as opposed to 1 for infrastructure.
    configure(0, 0, 1);
    join("Cell");
    ASSERT_TRUE(connected());
    EXPECT_EQ(currentBssid(), "02:00:00:00:00:21");

    // No cell of that name: the station starts one on its configured channel.
    configure(0, 0, 1);
    // Reads the whole configuration, changes the frequency at offset 12 and writes it back, so the
    // other fields keep their values. Channel 3 is 2407 + 5 * 3 = 2422 MHz.
    Answer cfg = query(OID_802_11_CONFIGURATION, 32);
    const std::uint32_t ch3 = 2422000;
    std::memcpy(cfg.data.data() + 12, &ch3, 4);
    ASSERT_TRUE(set(OID_802_11_CONFIGURATION, cfg.data).ok);
    join("MyCell");
    ASSERT_TRUE(connected());
    const std::string own = currentBssid();
    // In the first octet bit 0 marks a group address and bit 1 a locally administered one. A
    // self-made BSSID needs the first clear and the second set, so the masked value is 2.
    EXPECT_EQ(std::stoi(own.substr(0, 2), nullptr, 16) & 3, 2) << own;  // locally administered, individual
    EXPECT_EQ(query(OID_802_11_CONFIGURATION, 32).u32(12), 2422000u);
    auto status = sim->status();
    EXPECT_EQ(status["adapters"][0]["association"]["ownCell"], true);
    // An infrastructure network is never an ad hoc cell.
    configure(0, 0, 1);
    // The name matches an existing access point, but the network type does not, so its BSSID must
    // not be taken.
    join("Infra");
    EXPECT_NE(currentBssid(), "02:00:00:00:00:22");
}

TEST_F(SimTest, WpaNoneCellDecryptsOnlyWithTheRightGroupKey) {
    auto cell =
        secured("02:00:00:00:00:31", "Peer", 7, {{"kind", "wpa-none"}, {"passphrase", "zentrel-adhoc"}});
    cell["network"] = "adhoc";
    // The usual WPA passphrase mapping: PBKDF2 with the SSID as salt, here the four bytes of
    // "Peer", 4096 rounds and 32 bytes out. The SSID must match the cell's name or the key comes
    // out different.
    const auto psk = crypto::pbkdf2Sha1(
        "zentrel-adhoc", crypto::ByteView(reinterpret_cast<const std::uint8_t*>("Peer"), 4), 4096, 32);
    for (bool right : {true, false}) {
        build({cell});
        // Authentication 5 is WPA-None: there is no handshake, so the group key has to be set by
        // hand before joining.
        configure(0, 5, 4);
        std::string key(psk.begin(), psk.end());
        // One flipped bit keeps the length valid, so the key is accepted and the cell joined
        // either way; reception is what tells the two runs apart.
        if (!right) key[0] ^= 1;
        ASSERT_TRUE(set(QU_OID_802_11_SET_ADD_KEY & ~QU_OID_SET_BIT, keyRecord(0x80000000, key)).ok);
        join("Peer");
        ASSERT_TRUE(connected());
        EXPECT_EQ(currentBssid(), "02:00:00:00:00:31");
        clock.advance(5000);
        EXPECT_EQ(rcvOk() > 0, right);
    }
}

TEST_F(SimTest, LosingTheBssOrTheRadioDropsTheAssociation) {
    build({bss("02:00:00:00:00:01", "A", 1), bss("02:00:00:00:00:02", "B", 6)});
    configure(1, 0, 1);
    join("A");
    ASSERT_TRUE(connected());
    ASSERT_TRUE(sim->removeBss("02:00:00:00:00:01"));
    EXPECT_FALSE(connected());
    // Reports the same code as joining a name nobody uses.
    EXPECT_EQ(extraInfo(), 1u);

    join("B");
    ASSERT_TRUE(connected());
    std::string error;
    ASSERT_TRUE(sim->setBss("02:00:00:00:00:02", {{"rssi", "-80"}}, error)) << error;
    EXPECT_TRUE(connected());  // weaker, still in reach
    // Between -80 and -99 the signal falls out of reach, and changing the strength of a live
    // network is enough to drop its station.
    ASSERT_TRUE(sim->setBss("02:00:00:00:00:02", {{"rssi", "-99"}}, error)) << error;
    EXPECT_FALSE(connected());

    ASSERT_TRUE(sim->setBss("02:00:00:00:00:02", {{"rssi", "-60"}}, error)) << error;
    join("B");
    ASSERT_TRUE(connected());
    ASSERT_TRUE(sim->setBss("02:00:00:00:00:02", {{"channel", "14"}}, error)) << error;  // out of region 0
    EXPECT_FALSE(connected());

    ASSERT_TRUE(sim->setBss("02:00:00:00:00:02", {{"channel", "6"}}, error)) << error;
    join("B");
    ASSERT_TRUE(setWord(QU_OID_802_11_SET_RADIO, 0));
    EXPECT_FALSE(connected());
    // The radio has its own code, 3, so a link ended by the user can be told from a network that
    // vanished, which gives 1.
    EXPECT_EQ(extraInfo(), 3u);
    EXPECT_FALSE(join("B").ok);  // no station service with the radio off
}

TEST_F(SimTest, NetworkTypeChangeAndDisassociateEndTheLink) {
    build(radioWorld());
    configure(1, 0, 0);
    set(OID_802_11_ADD_KEY, keyRecord(0x80000000, "\x01\x23\x45\x67\x89"));
    join("WepOpen");
    ASSERT_TRUE(connected());
    ASSERT_TRUE(set(OID_802_11_DISASSOCIATE).ok);
    EXPECT_FALSE(connected());
    EXPECT_EQ(query(OID_802_11_ENCRYPTION_STATUS).u32(), 0u);  // keys survive a disassociation
    join("WepOpen");
    ASSERT_TRUE(connected());
    // The type is already 1. Setting it again still ends the link and clears the keys, so the
    // status goes from 0 to 2, key absent.
    ASSERT_TRUE(setWord(OID_802_11_INFRASTRUCTURE_MODE, 1));
    EXPECT_FALSE(connected());
    EXPECT_EQ(query(OID_802_11_ENCRYPTION_STATUS).u32(), 2u);  // ...but not a new network type
}

TEST_F(SimTest, AssociationHandsOutTheBssAddress) {
    auto b = bss("02:00:00:00:00:01", "Lan", 1);
    b["ip"] = {{"address", "192.168.5.20"}, {"mask", "255.255.255.0"}, {"gateway", "192.168.5.1"}};
    b["apIp"] = "192.168.5.2";
    build({b});
    std::vector<std::pair<std::string, IpConfig>> changes;
    // Registered before the join so that the first address is recorded as well.
    sim->onIpChange([&](const std::string& a, const IpConfig& ip) { changes.emplace_back(a, ip); });
    EXPECT_EQ(query(QU_OID_802_11_QUERY_AP_IP_ADDRESS).u32(), 0u);
    configure(1, 0, 1);
    join("Lan");
    const IpConfig ip = sim->ipConfig("a");
    EXPECT_EQ(ip.ip, "192.168.5.20");
    EXPECT_EQ(ip.mask, "255.255.255.0");
    EXPECT_EQ(ip.gateway, "192.168.5.1");
    Answer ap = query(QU_OID_802_11_QUERY_AP_IP_ADDRESS);
    // The address comes back as four bytes in written order, 192 first, not as a host-order
    // integer.
    EXPECT_EQ(std::vector<std::uint8_t>(ap.data.begin(), ap.data.end()),
              (std::vector<std::uint8_t>{192, 168, 5, 2}));
    set(OID_802_11_DISASSOCIATE);
    EXPECT_TRUE(sim->ipConfig("a").ip.empty());
    // Exactly two notices: the address on association and the empty one on disassociation. A
    // repeated notice would fail here.
    ASSERT_EQ(changes.size(), 2u);
    EXPECT_EQ(changes[0].second.ip, "192.168.5.20");
    EXPECT_TRUE(changes[1].second.ip.empty());
}

// The set of the SSID starts authentication and association; until their frames are through the
// medium is disconnected, and a weak signal needs more of them.
TEST_F(SimTest, AssociationTakesTheTimeOfItsFramesOnAir) {
    struct Case {
        const char* name;
        int rssi;
        const char* key;  // shared-key WEP: the transmit key, or null for an open network
        bool associated;
        std::uint32_t event;
        // Bounds on the simulated time of the join, in milliseconds. They are ranges because the
        // loop below measures in steps of 5.
        clock::Millis atLeast, atMost;
    };
    const Case cases[] = {
        {"strong", -50, nullptr, true, 0, 20, 60},
        {"weak", -90, nullptr, true, 0, 200, 400},
        {"shared key refused", -60, "wrong-key-1234", false, 5, 20, 200},
    };
    for (const Case& c : cases) {
        auto w = baseWorld();
        if (c.key) {
            auto b = bss("02:00:00:00:00:01", "Net", 6, c.rssi);
            b["security"] = {{"kind", "wep"}, {"keys", {"ZentrelShared"}}, {"auth", "shared"}};
            w["bss"].push_back(b);
        } else {
            w["bss"].push_back(bss("02:00:00:00:00:01", "Net", 6, c.rssi));
        }
        build(w);
        // A row with a key uses shared authentication with WEP on (1, 0), one without uses open
        // authentication with encryption off (0, 1).
        configure(1, c.key ? 1 : 0, c.key ? 0 : 1);
        if (c.key) {
            ASSERT_TRUE(set(OID_802_11_ADD_KEY, keyRecord(0x80000000, "wrong-key-123")).ok);
        }
        const std::uint32_t before = extraInfo();
        // Sets the SSID directly and does not settle, so the loop can look at the state while the
        // join is still running.
        ASSERT_TRUE(set(OID_802_11_SSID, ssidRecord("Net")).ok) << c.name;
        clock::Millis waited = 0;
        // Polls every 5 ms, so a join that ends after 22 ms counts as 25. The limit of 1000 makes
        // a join that never ends fail the upper bound instead of looping forever.
        for (; waited < 1000 && joining(); waited += 5) {
            EXPECT_FALSE(connected()) << c.name;
            EXPECT_EQ(currentBssid(), "00:00:00:00:00:00") << c.name;
            EXPECT_EQ(query(OID_802_11_SSID, 36).u32(0), 0u) << c.name;
            // The old event code must stay until the outcome is known; an early change would
            // announce a result too soon.
            EXPECT_EQ(extraInfo(), before) << c.name;
            clock.advance(5);
        }
        EXPECT_GE(waited, c.atLeast) << c.name;
        EXPECT_LE(waited, c.atMost) << c.name;
        EXPECT_EQ(connected(), c.associated) << c.name;
        EXPECT_EQ(extraInfo(), c.event) << c.name;
    }
}

// A new SSID, a disassociation or the radio going off ends a join under way.
TEST_F(SimTest, AJoinUnderWayEndsWithTheNextSet) {
    // "One" is weak so that its join is slow and still running when the next set arrives; "Two" is
    // strong and finishes quickly.
    build({bss("02:00:00:00:00:01", "One", 1, -85), bss("02:00:00:00:00:02", "Two", 6, -50)});
    configure(1, 0, 1);
    ASSERT_TRUE(set(OID_802_11_SSID, ssidRecord("One")).ok);
    clock.advance(20);
    ASSERT_TRUE(set(OID_802_11_SSID, ssidRecord("Two")).ok);
    settle();
    EXPECT_EQ(currentBssid(), "02:00:00:00:00:02");
    // Gives any leftover step of the abandoned join to "One" time to surface; it must not take the
    // station away from "Two".
    clock.advance(1000);
    EXPECT_EQ(currentBssid(), "02:00:00:00:00:02");

    ASSERT_TRUE(set(OID_802_11_SSID, ssidRecord("One")).ok);
    ASSERT_TRUE(set(OID_802_11_DISASSOCIATE).ok);
    clock.advance(1000);
    EXPECT_FALSE(connected());
    ASSERT_TRUE(set(OID_802_11_SSID, ssidRecord("One")).ok);
    ASSERT_TRUE(setWord(QU_OID_802_11_SET_RADIO, 0));
    // Turning the radio back on must not revive the join that was cut off.
    ASSERT_TRUE(setWord(QU_OID_802_11_SET_RADIO, 1));
    clock.advance(1000);
    EXPECT_FALSE(connected());
}

// Key records are checked as a driver checks them: Length must be the documented size for the
// key length (NDIS_802_11_KEY: 39 + KeyLength; NDIS_802_11_WEP: 12 + KeyLength).
TEST_F(SimTest, KeyRecordsOfAnotherLengthAreRefused) {
    build(radioWorld());
    configure(1, 0, 0);
    // Overwrites the Length field alone; the buffer keeps its real size, so the two can be made to
    // disagree.
    auto withLength = [](std::vector<std::uint8_t> r, std::uint32_t length) {
        std::memcpy(r.data(), &length, 4);
        return r;
    };
    // Lays out an ADD_WEP record by hand: Length, KeyIndex and KeyLength in 12 bytes, then the
    // key. Length is a parameter so that wrong values can be tried.
    auto wep = [](std::uint32_t index, const std::string& key, std::uint32_t length) {
        std::vector<std::uint8_t> r(12 + key.size());
        const std::uint32_t head[3] = {length, index, static_cast<std::uint32_t>(key.size())};
        std::memcpy(r.data(), head, 12);
        std::memcpy(r.data() + 12, key.data(), key.size());
        return r;
    };
    constexpr std::uint32_t kAddWep = 0x0D010113;
    const auto key = keyRecord(0x80000000, "01234");  // 44 bytes, Length 44
    struct Case {
        const char* name;
        std::uint32_t oid;
        std::vector<std::uint8_t> record;
        bool ok;
    };
    // Grows the record from 44 to 52 bytes so that Lengths of 45 and 52 still fit the buffer. The
    // refusal then comes from the wrong Length and not from a short buffer.
    std::vector<std::uint8_t> padded = key;
    padded.resize(key.size() + 8);
    // A 5-byte key needs 39 + 5 = 44 with ADD_KEY and 12 + 5 = 17 with ADD_WEP; a 13-byte one
    // needs 12 + 13 = 25. The last row has the right Length, 12 + 7 = 19, and fails because 7 is
    // not a WEP key size.
    const Case cases[] = {
        {"ADD_KEY as documented", OID_802_11_ADD_KEY, key, true},
        {"ADD_KEY Length of the key offset", OID_802_11_ADD_KEY, withLength(key, 32 + 5), false},
        {"ADD_KEY Length one short", OID_802_11_ADD_KEY, withLength(key, 43), false},
        {"ADD_KEY Length one long", OID_802_11_ADD_KEY, withLength(padded, 45), false},
        {"ADD_KEY Length of the buffer", OID_802_11_ADD_KEY, withLength(padded, 52), false},
        {"ADD_KEY Length 0", OID_802_11_ADD_KEY, withLength(key, 0), false},
        {"ADD_WEP as documented", kAddWep, wep(0x80000000, "01234", 17), true},
        {"ADD_WEP 104-bit", kAddWep, wep(1, "0123456789abc", 25), true},
        {"ADD_WEP Length one long", kAddWep, wep(0x80000000, "01234", 18), false},
        {"ADD_WEP Length of the whole structure", kAddWep, wep(0x80000000, "01234", 16), false},
        {"ADD_WEP key of 7 bytes", kAddWep, wep(0x80000000, "0123456", 19), false},
    };
    for (const Case& c : cases) {
        Answer a = set(c.oid, c.record);
        EXPECT_EQ(a.ok, c.ok) << c.name;
        if (!c.ok) {
            EXPECT_EQ(a.error, dev::kGenFailure) << c.name;
        }
    }
    // A key set with ADD_WEP works like one set with ADD_KEY.
    ASSERT_TRUE(set(kAddWep, wep(0x80000000, "\x01\x23\x45\x67\x89", 17)).ok);
    join("WepOpen");
    EXPECT_TRUE(connected());
    // Being connected proves little here, since open authentication accepts a wrong key as well;
    // this flag shows that the ADD_WEP key really matches.
    EXPECT_EQ(sim->status()["adapters"][0]["association"]["decrypts"], true);
}

// Names are tried in order: "Missing" is not on air, "Wpa" has no key, so "Open" is chosen and
// returned. With no usable name the result is nullopt, and asking for the network already joined
// still returns its name.
TEST_F(SimTest, SteerJoinsTheFirstVisiblePreferredNetwork) {
    build(radioWorld());
    EXPECT_EQ(sim->steer("a", {"Missing", "Wpa", "Open"}),
              std::optional<std::string>("Open"));  // no key for Wpa
    // steer() returns its choice before the join has finished, so time must pass before the link
    // is checked.
    settle();
    EXPECT_TRUE(connected());
    EXPECT_EQ(sim->steer("a", {"Open"}), std::optional<std::string>("Open"));
    EXPECT_EQ(sim->steer("a", {"Missing"}), std::nullopt);
}

}  // namespace
}  // namespace zentrel::sim::test
