// Profile activation: the OID sequence of each kind of profile as the simulated driver received
// it, the queue's merging, the scan pause on timer 2, the queue's own copies of joins, the WEP
// baseline and the one-time password prompt.
#include <gmock/gmock.h>

#include <fstream>
#include <sstream>

#include "AgentFixture.h"
#include "platform/toolkit/Controls.h"

namespace zentrel::test {
namespace {

using ::testing::ElementsAre;
using ::testing::ElementsAreArray;

// The sets every profile starts with, up to the supplicant's turn.
std::vector<std::uint32_t> Head() {
    // The comparison is exact and in order, so a set added to or moved within activation fails
    // here. Standard OIDs serve for queries and sets and need QU_OID_SET_BIT to tell them apart;
    // the driver's own SET codes go as they are.
    return {OID_802_11_DISASSOCIATE | QU_OID_SET_BIT,
            OID_802_11_RELOAD_DEFAULTS | QU_OID_SET_BIT,
            OID_802_11_INFRASTRUCTURE_MODE | QU_OID_SET_BIT,
            QU_OID_802_11_SET_PREAMBLE,
            OID_802_11_RTS_THRESHOLD | QU_OID_SET_BIT,
            OID_802_11_FRAGMENTATION_THRESHOLD | QU_OID_SET_BIT,
            OID_802_11_AUTHENTICATION_MODE | QU_OID_SET_BIT,
            OID_802_11_ENCRYPTION_STATUS | QU_OID_SET_BIT,
            QU_OID_802_11_SET_TX_POWER_LEVEL,
            QU_OID_802_11_SET_LEAP_AUTH_INFO};
}
// The first list is taken by value, so a shared one such as kInfraTail stays unchanged and calls
// can be nested.
std::vector<std::uint32_t> Concat(std::vector<std::uint32_t> a, const std::vector<std::uint32_t>& b) {
    a.insert(a.end(), b.begin(), b.end());
    return a;
}

constexpr std::uint32_t kAddKey = OID_802_11_ADD_KEY | QU_OID_SET_BIT;
constexpr std::uint32_t kRemoveKey = OID_802_11_REMOVE_KEY | QU_OID_SET_BIT;
constexpr std::uint32_t kPowerMode = OID_802_11_POWER_MODE | QU_OID_SET_BIT;
constexpr std::uint32_t kDesiredRates = OID_802_11_DESIRED_RATES | QU_OID_SET_BIT;
constexpr std::uint32_t kSsid = OID_802_11_SSID | QU_OID_SET_BIT;
constexpr std::uint32_t kBssid = OID_802_11_BSSID | QU_OID_SET_BIT;
constexpr std::uint32_t kConfiguration = OID_802_11_CONFIGURATION | QU_OID_SET_BIT;
// Infrastructure tail without the adapter-level settings: power, rates from the table, join.
const std::vector<std::uint32_t> kInfraTail = {
    kPowerMode,    QU_OID_802_11_SET_AC_CAM,        QU_OID_802_11_SET_ADVANCED_CONFIG,
    kDesiredRates, QU_OID_802_11_SET_SUPPORT_RATES, kSsid};

class ActionsTest : public AgentTest {};

TEST_F(ActionsTest, EachKindOfProfileGoesToTheDriverInItsOrder) {
    Start();
    struct Case {
        const char* name;
        // A function and not a ready record, because the queue takes over the profile and frees
        // its key blocks after use. Each record is built just before it is queued.
        std::function<ProfileSetting*()> make;
        std::vector<std::uint32_t> sets;
    };
    const std::vector<Case> cases = {
        {"open", [] { return NewProfile("Zentrel-Open", 1, 0, 1); }, Concat(Head(), kInfraTail)},
        {"WEP keys 1 and 3",
         [] {
             // Keys 1 and 3 are indexes 0 and 2. All four slots are written in order, and the
             // empty ones are removed, which gives add, remove, add, remove.
             ProfileSetting* p = NewProfile("Zentrel-WEP", 1, 0, 0);
             AddWepKey(*p, 0, "0123456789", true);
             AddWepKey(*p, 2, "00112233445566778899aabbcc");
             return p;
         },
         Concat(Concat(Head(), {kAddKey, kRemoveKey, kAddKey, kRemoveKey}), kInfraTail)},
        {"WPA-PSK",
         [] {
             ProfileSetting* p = NewProfile("Zentrel-WPA", 1, 4, 4);
             std::memcpy(p->WpaPassphrase, "zentrel-wpa-psk", 15);
             p->WpaPassphraseLen = 15;
             return p;
         },
         Concat(Head(), kInfraTail)},
        {"LEAP",
         [] {
             ProfileSetting* p = NewProfile("Zentrel-LEAP", 1, 0, 0);
             // The other settings equal those of the WEP profile. With LEAP on and no keys in the
             // record, all four slots are cleared.
             p->LeapAuthInfo.bEnableLeap = 1;
             std::memcpy(p->LeapAuthInfo.UserName, "bob", 3);
             p->LeapAuthInfo.UserNameLength = 3;
             return p;
         },
         Concat(Concat(Head(), {kRemoveKey, kRemoveKey, kRemoveKey, kRemoveKey}), kInfraTail)},
        {"802.1X (WPA2)",
         [] {
             ProfileSetting* p = NewProfile("Zentrel-Corp", 1, 6, 6);
             p->AuthenProtocol = 1;  // TLS: no prompt
             return p;
         },
         Concat(Head(), kInfraTail)},
        {"WPA-None (ad hoc)",
         [] {
             ProfileSetting* p = NewProfile("Zentrel-WPA-None", 0, 5, 4);
             // The frequency is in kHz: 2442000 is channel 7, from 2407 + 5 * 7 = 2442 MHz. It
             // reaches the driver through the configuration set, which the infrastructure profiles
             // here don't send.
             p->AdhocChannelFreq = 2442000;
             p->bAdhocRates = 1;
             std::uint8_t key[32] = {1};
             static const std::uint8_t broadcast[6] = {0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF};
             auto block = BuildNdisKey(NDIS_KEY_TRANSMIT, key, 32, broadcast);
             // The block is copied into memory from AllocProfileKeyBlock because the record owns
             // its key blocks and they are released with it; the local block ends with this
             // function.
             p->pWpaNoneKey = AllocProfileKeyBlock(kWpaNoneKeyBlockSize);
             std::memcpy(p->pWpaNoneKey, block.data(), block.size());
             p->WpaNoneKeySize = kWpaNoneKeyBlockSize;
             return p;
         },
         Concat(Head(), {QU_OID_802_11_SET_ADD_KEY, kConfiguration, QU_OID_802_11_SET_ADVANCED_CONFIG,
                         kDesiredRates, QU_OID_802_11_SET_SUPPORT_RATES, kSsid})},
    };
    G_bWpaCapable = 1;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // Sets() reads the whole log, so what the previous case sent has to go first.
        log_.clear();
        Queue(ACTION_PROFILE, c.make());
        EXPECT_THAT(Sets(), ElementsAreArray(c.sets));
        // Empty without any move of the clock: a profile that meets no scan and no prompt runs to
        // its end inside Queue().
        EXPECT_TRUE(G_arrAction.empty());
        // Handed to the supplicant: the pre-shared key and 802.1X profiles only.
        const std::string name = c.name;
        // The flag has to fall as well as rise: LEAP comes right after WPA-PSK and WPA-None right
        // after 802.1X, so a value left over from the profile before would fail here.
        EXPECT_EQ(G_bAegisInUse, name == "WPA-PSK" || name == "802.1X (WPA2)") << name;
    }
}

TEST_F(ActionsTest, WepKeysAreAddedOrRemovedInIndexOrderAndArmTheWepCheck) {
    Start();
    ProfileSetting* p = NewProfile("Zentrel-WEP", 1, 0, 0);
    AddWepKey(*p, 0, "0123456789", true);
    AddWepKey(*p, 2, "00112233445566778899aabbcc");
    Queue(ACTION_PROFILE, p);

    // Adds and removes go into one list to show their order against each other. Both structures
    // start with a 4-byte length followed by the key index, so offset 4 fits both.
    std::vector<std::uint32_t> indexes;
    for (const auto& r : log_)
        if (r.set && (r.oid == kAddKey || r.oid == kRemoveKey)) indexes.push_back(Word(r.payloadHex, 4));
    // Index 0 carries the transmit flag because the first key was added as the transmit key; index
    // 2 is a bare number.
    EXPECT_THAT(indexes, ElementsAre(NDIS_KEY_TRANSMIT | 0, 1, 2, 3));
    // The address follows the length and the index, at byte 8, which is character 16 of the hex
    // text. All ones is the broadcast address.
    for (const auto& r : SetsOf(kRemoveKey)) EXPECT_EQ(r.payloadHex.substr(16, 12), "ffffffffffff");
    // The record's key blocks were freed after use; the last-profile copy keeps its own.
    ASSERT_NE(G_pLastProfile, nullptr);
    const std::uint8_t* pKey1 = G_pLastProfile->WepKey[0].pWepKey;  // packed: read, not bound
    const std::uint8_t* pKey2 = G_pLastProfile->WepKey[1].pWepKey;
    EXPECT_NE(pKey1, nullptr);
    EXPECT_EQ(pKey2, nullptr);

    // Armed: the baseline is the driver's counts now, and timer 3 runs every 10 s.
    EXPECT_TRUE(agent_->m_bWepErrorDetect);
    NDIS_802_11_STATISTICS stats{};
    ASSERT_TRUE(OidQueryInformation(OID_802_11_STATISTICS, &stats, sizeof stats, nullptr));
    // The driver is asked again without any time passing in between, so its counters should still
    // be those that the agent took as its baseline.
    EXPECT_EQ(agent_->m_llTrnOk, static_cast<std::int64_t>(stats.TransmittedFragmentCount));
    std::uint32_t rcv = 0;
    ASSERT_TRUE(OidQueryInformation(OID_GEN_RCV_OK, &rcv, sizeof rcv, nullptr));
    EXPECT_EQ(agent_->m_lRcvOk, rcv);
    // Exactly one period, so exactly one firing. A timer started twice or with a shorter period
    // would give a longer list.
    clock_.advance(10000);
    EXPECT_THAT(agent_->timersFired, ElementsAre(kWepTimer));

    // An open profile disarms it: timer 3 stops.
    Queue(ACTION_PROFILE, NewProfile("Zentrel-Open", 1, 0, 1));
    EXPECT_FALSE(agent_->m_bWepErrorDetect);
    agent_->timersFired.clear();
    clock_.advance(20000);
    EXPECT_TRUE(agent_->timersFired.empty());
}

TEST_F(ActionsTest, WpaNoneGroupKeyIsTriedOnceAndTheChannelGoesThroughTheConfiguration) {
    Start();
    ProfileSetting* p = NewProfile("Zentrel-WPA-None", 0, 5, 4);
    p->AdhocChannelFreq = 2442000;
    std::uint8_t key[32] = {};
    static const std::uint8_t broadcast[6] = {0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF};
    auto block = BuildNdisKey(NDIS_KEY_TRANSMIT, key, 32, broadcast);
    p->pWpaNoneKey = AllocProfileKeyBlock(kWpaNoneKeyBlockSize);
    std::memcpy(p->pWpaNoneKey, block.data(), block.size());
    p->WpaNoneKeySize = kWpaNoneKeyBlockSize;
    // The failure is set for one call, so a second attempt would succeed and appear in the log as
    // a count of 2.
    sim_->failNext(QU_OID_802_11_SET_ADD_KEY, 1);
    Queue(ACTION_PROFILE, p);
    clock_.advance(5000);  // retries of failed sets would have run by now
    EXPECT_EQ(Count(QU_OID_802_11_SET_ADD_KEY), 1u);
    // An ad hoc profile sends no power mode. That the configuration set below arrives shows that
    // the failed key didn't stop the rest of the profile.
    EXPECT_EQ(Count(kPowerMode), 0u);
    ASSERT_EQ(SetsOf(kConfiguration).size(), 1u);
    // The channel is the fourth 4-byte field of the configuration, after the length, the beacon
    // period and the ATIM window, hence offset 12.
    EXPECT_EQ(Word(SetsOf(kConfiguration)[0].payloadHex, 12), 2442000u);
    EXPECT_FALSE(agent_->m_bWepErrorDetect);
}

TEST_F(ActionsTest, StayAwakeOnAcNeedsNdis51) {
    Start();
    // The two values are NDIS 5.0 and 5.1, one on each side of the limit. The profile asks for the
    // setting both times, so the version alone decides.
    for (std::uint16_t version : {std::uint16_t{0x0500}, std::uint16_t{0x0501}}) {
        G_usNdisVersion = version;
        log_.clear();
        ProfileSetting* p = NewProfile("Zentrel-Open", 1, 0, 1);
        p->AcPowerCam = 1;
        Queue(ACTION_PROFILE, p);
        EXPECT_EQ(Count(QU_OID_802_11_SET_AC_CAM), version >= 0x0501 ? 1u : 0u) << std::hex << version;
    }
}

TEST_F(ActionsTest, RatesFollowTheWirelessModeTheAdvancedFlagAndTheAdHocRates) {
    Start();
    // Mode 1 without profile rates: four descending rates, four basic rates, no extended ones.
    G_enumWirelessMode = 1;
    Queue(ACTION_PROFILE, NewProfile("Zentrel-B-Only", 1, 0, 1));
    ASSERT_EQ(SetsOf(kDesiredRates).size(), 1u);
    // Rates count in units of 500 kbit/s: 0x16 is 22, or 11 Mbit/s, followed by 5.5, 2 and 1.
    // Unused places are zero.
    EXPECT_EQ(SetsOf(kDesiredRates)[0].payloadHex, "160b040200000000");
    // Two blocks of 13 bytes, each a count and room for 12 rates. The top bit marks a basic rate,
    // so 0x82 is 1 Mbit/s as a basic rate; here the rates rise, while the desired rates fall.
    EXPECT_EQ(SetsOf(QU_OID_802_11_SET_SUPPORT_RATES)[0].payloadHex,
              "0482848b960000000000000000"
              "00000000000000000000000000");

    // The adapter-level path: PHY mode, the record's block and rates, the table's rate sets, CCX;
    // the region only while the driver leaves it to us, checked against the channel afterwards.
    G_enumWirelessMode = 0;
    G_bBgRegionFromDriver = 1;
    log_.clear();
    ProfileSetting* p = NewProfile("Zentrel-Open", 1, 0, 1);
    p->bSetAdvance = 1;
    p->CountryRegion = 0x0001;
    // The length is given because the text is mostly zero bytes. 0x30 is 48 units, a single
    // desired rate of 24 Mbit/s.
    std::memcpy(p->DesiredRates, "\x30\0\0\0\0\0\0\0", 8);
    p->AdvancedConfig.TxBurst = 1;
    p->Ccx2Control = 0x3;
    Queue(ACTION_PROFILE, p);
    // The head of the sequence is the subject of another test, so just the last seven sets are
    // compared. There is no power mode among them and the PHY mode comes before the blocks that
    // depend on it.
    const auto sets = Sets();
    const std::vector<std::uint32_t> tail(sets.end() - 7, sets.end());
    EXPECT_THAT(tail, ElementsAre(QU_OID_802_11_SET_PHY_MODE, QU_OID_802_11_SET_ADVANCED_CONFIG,
                                  QU_OID_802_11_SET_COUNTRY_REGION, kDesiredRates,
                                  QU_OID_802_11_SET_SUPPORT_RATES, QU_OID_802_11_SET_CCX_CONTROL, kSsid));
    EXPECT_EQ(Word(SetsOf(QU_OID_802_11_SET_COUNTRY_REGION)[0].payloadHex), 1u);
    EXPECT_EQ(Count(QU_OID_802_11_QUERY_COUNTRY_REGION), 1u);  // the region check ran
    EXPECT_EQ(SetsOf(kDesiredRates)[0].payloadHex, "3000000000000000");
    // The record's own rates replace the desired ones alone; these still come from the table.
    // Eight rates go in the first block, with 9, 18, 36 and 54 Mbit/s (0x12 to 0x6c) not marked
    // basic, and four in the extended block, from 0x8c for 6 Mbit/s to 0x60 for 48.
    EXPECT_EQ(SetsOf(QU_OID_802_11_SET_SUPPORT_RATES)[0].payloadHex,
              "0882848b96122448"
              "6c00000000"
              "048c98b060"
              "0000000000000000");
    EXPECT_EQ(Word(SetsOf(QU_OID_802_11_SET_CCX_CONTROL)[0].payloadHex), 3u);

    // Neither flag: the block kept from the last adapter-level preparation. (The region check
    // above took both flags from the driver's word.)
    G_bBgRegionFromDriver = 0;
    G_bARegionFromDriver = 0;
    // A mark in the kept block that a new profile doesn't have, so finding it in the set below
    // proves where the block came from.
    G_SavedAdvancedConfig.ShortSlotTime = 1;
    log_.clear();
    Queue(ACTION_PROFILE, NewProfile("Zentrel-Open", 1, 0, 1));
    EXPECT_EQ(Word(SetsOf(QU_OID_802_11_SET_ADVANCED_CONFIG)[0].payloadHex, 12), 1u);
    // The region belongs to the adapter-level path, and this profile leaves bSetAdvance unset, so
    // it isn't sent even though the driver no longer decides it.
    EXPECT_EQ(Count(QU_OID_802_11_SET_COUNTRY_REGION), 0u);
}

TEST_F(ActionsTest, AJoinByBssidMovesTheChannelFirst) {
    Start();
    ProfileSetting* p = NewProfile("", 1, 0, 1);
    p->bUseBssid = 1;
    const std::uint8_t bssid[6] = {0x02, 0x5A, 0x00, 0x00, 0x01, 0x02};
    std::memcpy(p->Bssid, bssid, 6);
    // 2462000 kHz is channel 11. The profile is not ad hoc: a join by BSSID uses the frequency in
    // infrastructure mode too.
    p->AdhocChannelFreq = 2462000;
    Queue(ACTION_PROFILE, p);
    const auto sets = Sets();
    ASSERT_GE(sets.size(), 2u);
    // The configuration must come directly before the join, so that the adapter is on the access
    // point's channel when it is told to associate.
    EXPECT_EQ(sets[sets.size() - 2], kConfiguration);
    EXPECT_EQ(sets.back(), kBssid);
    EXPECT_EQ(SetsOf(kBssid)[0].payloadHex, "025a00000102");
    EXPECT_EQ(Count(kSsid), 0u);
}

TEST_F(ActionsTest, ProfilesQueuedWhileAScanWaitsCollapseToTheNewestAfterTheResults) {
    Start();
    Queue(ACTION_SCAN, nullptr);
    // Queue() has returned but the scan is still at the front: it holds the queue until timer 2
    // fetches its results.
    EXPECT_EQ(G_bScanIssued, 1);
    EXPECT_EQ(Count(S(OID_802_11_BSSID_LIST_SCAN)), 1u);

    ProfileSetting* older = NewProfile("Zentrel-WEP", 1, 0, 1);
    ProfileSetting* newer = NewProfile("Zentrel-Open", 1, 0, 1);
    // False is no refusal here. The first entry on an empty queue gives true, which tells the
    // caller to start the run; behind other entries the result is false whether the item was
    // added, merged or refused, so the queue itself is checked next.
    EXPECT_FALSE(agent_->QueueAction(ACTION_PROFILE, older));
    EXPECT_FALSE(agent_->QueueAction(ACTION_PROFILE, newer));
    ASSERT_EQ(G_arrAction.size(), 2u);
    EXPECT_EQ(G_arrAction[0].kind, ACTION_SCAN);
    EXPECT_EQ(G_arrAction[1].data, newer);
    // A second scan does not displace the one in flight.
    EXPECT_FALSE(agent_->QueueAction(ACTION_SCAN, nullptr));
    EXPECT_EQ(G_arrAction.size(), 3u);

    // One millisecond short of the pause and then the last one, which pins the delay at exactly
    // 3000 ms.
    clock_.advance(2999);
    EXPECT_EQ(Count(OID_802_11_BSSID_LIST), 0u);
    clock_.advance(1);
    EXPECT_EQ(Count(OID_802_11_BSSID_LIST), 1u);
    ASSERT_EQ(SetsOf(kSsid).size(), 1u);
    // The first 8 characters are the 4-byte length, so the name starts at 8, and its 12 letters
    // take 24 characters.
    EXPECT_EQ(SetsOf(kSsid)[0].payloadHex.substr(8, 24), "5a656e7472656c2d4f70656e");  // "Zentrel-Open"
    // The results reached the shared buffer, and the queued scan is now the one waiting.
    std::uint32_t items = 0;
    // The list begins with its number of items, so a count above zero means the driver's answer
    // was stored.
    std::memcpy(&items, G_pBssidListBuf, 4);
    EXPECT_GT(items, 0u);
    EXPECT_EQ(G_bScanIssued, 1);
    // The one left is the second scan. It was issued as soon as the profile was done and stays in
    // the queue until its own results come.
    EXPECT_EQ(G_arrAction.size(), 1u);
}

TEST_F(ActionsTest, AScanWaitsFiveSecondsInA5GhzMode) {
    Start("qb70-0");  // PHY mode 3
    Queue(ACTION_SCAN, nullptr);
    // The same edge as for the shorter pause: nothing at 4999 ms, the query at 5000.
    clock_.advance(4999);
    EXPECT_EQ(Count(OID_802_11_BSSID_LIST), 0u);
    clock_.advance(1);
    EXPECT_EQ(Count(OID_802_11_BSSID_LIST), 1u);
    EXPECT_EQ(G_bScanIssued, 0);
    EXPECT_TRUE(G_arrAction.empty());
}

TEST_F(ActionsTest, AFailedResultQueryKeepsThePreviousList) {
    Start();
    // A pattern no real list would begin with. The first and the last byte of it are checked
    // afterwards, so a partial overwrite or a clearing of the buffer would show.
    std::memset(G_pBssidListBuf, 0xAB, 16);
    Queue(ACTION_SCAN, nullptr);
    sim_->failNext(OID_802_11_BSSID_LIST, 1);
    clock_.advance(3000);
    EXPECT_EQ(G_pBssidListBuf[0], 0xAB);
    EXPECT_EQ(G_pBssidListBuf[15], 0xAB);
    // The scan leaves the queue even though its query failed; otherwise all later actions would
    // wait behind it.
    EXPECT_TRUE(G_arrAction.empty());
}

TEST_F(ActionsTest, MergingRules) {
    Start();
    NDIS_802_11_SSID ssid{};
    ssid.SsidLength = 4;
    std::memcpy(ssid.Ssid, "Net1", 4);
    EXPECT_TRUE(agent_->QueueAction(ACTION_SSID, &ssid));  // not run: the queue is built up by hand
    EXPECT_FALSE(agent_->QueueAction(ACTION_SCAN, nullptr));
    EXPECT_FALSE(agent_->QueueAction(ACTION_SCAN, nullptr));  // replaces the older scan
    ProfileSetting* a = NewProfile("A", 1, 0, 1);
    ProfileSetting* b = NewProfile("B", 1, 0, 1);
    EXPECT_FALSE(agent_->QueueAction(ACTION_PROFILE, a));
    const std::uint8_t bssid[6] = {1, 2, 3, 4, 5, 6};
    // The parameter isn't const, but the queue copies the six bytes and doesn't write to them, so
    // casting the const away is harmless.
    EXPECT_FALSE(agent_->QueueAction(ACTION_BSSID, const_cast<std::uint8_t*>(bssid)));
    EXPECT_FALSE(agent_->QueueAction(ACTION_PROFILE, b));  // takes a's place
    EXPECT_FALSE(agent_->QueueAction(ACTION_SCAN, nullptr));
    // Traced: SSID, scan, then the second scan for the first, profile a, BSSID. Profile b goes
    // into a's position, ahead of the BSSID. The third scan removes the waiting one and goes to
    // the end. Profiles keep their place, scans move back.
    std::vector<std::uint32_t> kinds;
    for (const auto& item : G_arrAction) kinds.push_back(item.kind);
    EXPECT_THAT(kinds, ElementsAre(ACTION_SSID, ACTION_PROFILE, ACTION_BSSID, ACTION_SCAN));
    EXPECT_EQ(G_arrAction[1].data, b);

    // The last profile is a deep copy of the newest, key blocks included.
    ASSERT_NE(G_pLastProfile, nullptr);
    // A separate record is needed because the queued one is used up by its run, while the last
    // profile must stay available afterwards.
    EXPECT_NE(G_pLastProfile, b);
    EXPECT_EQ(G_pLastProfile->Ssid.Ssid[0], 'B');

    // Unknown kinds and joins without data are refused and change nothing.
    EXPECT_FALSE(agent_->QueueAction(7, nullptr));
    EXPECT_FALSE(agent_->QueueAction(ACTION_SSID, nullptr));
    EXPECT_EQ(G_arrAction.size(), 4u);

    // Queuing a profile is enough to clear this flag; the run isn't started here.
    agent_->m_bCardChanged = TRUE;
    EXPECT_FALSE(agent_->QueueAction(ACTION_PROFILE, NewProfile("C", 1, 0, 1)));
    EXPECT_FALSE(agent_->m_bCardChanged);
}

TEST_F(ActionsTest, JoinsAreCopiedSoTheCallerMayGoAway) {
    Start();
    Queue(ACTION_SCAN, nullptr);  // holds the queue until timer 2
    {
        // Heap objects with a short life make a kept pointer show: the bytes are overwritten first
        // and then freed, so a queue that stored addresses would send 0xCC or read released
        // memory.
        auto ssid = std::make_unique<NDIS_802_11_SSID>();
        ssid->SsidLength = 12;
        std::memcpy(ssid->Ssid, "Zentrel-Open", 12);
        auto bssid = std::make_unique<std::uint8_t[]>(6);
        const std::uint8_t value[6] = {0x02, 0x5A, 0x00, 0x00, 0x01, 0x01};
        std::memcpy(bssid.get(), value, 6);
        EXPECT_FALSE(agent_->QueueAction(ACTION_SSID, ssid.get()));
        EXPECT_FALSE(agent_->QueueAction(ACTION_BSSID, bssid.get()));
        std::memset(ssid.get(), 0xCC, sizeof *ssid);  // the page's data changes, then goes
        std::memset(bssid.get(), 0xCC, 6);
    }
    // Set so that the end of the test can see a join clear it.
    G_bWepError = 1;
    clock_.advance(3000);
    ASSERT_EQ(SetsOf(kSsid).size(), 1u);
    // The length 12 as a little-endian 32-bit number. Both joins are sent, so an SSID and a BSSID
    // don't replace each other in the queue.
    EXPECT_EQ(SetsOf(kSsid)[0].payloadHex.substr(0, 8), "0c000000");
    ASSERT_EQ(SetsOf(kBssid).size(), 1u);
    EXPECT_EQ(SetsOf(kBssid)[0].payloadHex, "025a00000101");
    EXPECT_EQ(G_bWepError, 0);
    EXPECT_TRUE(G_arrAction.empty());
}

TEST_F(ActionsTest, AJoinTakesANewWepBaselineWhileTheCheckIsArmed) {
    Start();
    agent_->m_bWepErrorDetect = TRUE;
    // Values that a fresh reading should not leave behind: a count can't be negative, and 12345 is
    // compared again below. This way the test needn't know the driver's real counters.
    agent_->m_llTrnOk = -1;
    agent_->m_lRcvOk = 12345;
    const std::uint8_t bssid[6] = {0x02, 0x5A, 0x00, 0x00, 0x02, 0x01};
    Queue(ACTION_BSSID, const_cast<std::uint8_t*>(bssid));
    EXPECT_EQ(Count(OID_802_11_STATISTICS), 1u);
    EXPECT_EQ(Count(OID_GEN_RCV_OK), 1u);
    EXPECT_GE(agent_->m_llTrnOk, 0);
    EXPECT_NE(agent_->m_lRcvOk, 12345u);
}

TEST_F(ActionsTest, ANullProfileIsDropped) {
    Start();
    Queue(ACTION_PROFILE, nullptr);
    // Nothing at all was sent, not even the disassociation that starts a profile, so the present
    // connection isn't touched.
    EXPECT_TRUE(Sets().empty());
    EXPECT_TRUE(G_arrAction.empty());
}

// ---- The one-time password prompt ----

class OtpTest : public AgentTest {
protected:
    static void Type(CWnd& dlg, int id, const std::string& text) { dlg.GetDlgItem(id)->SetWindowText(text); }
    // The click goes through the window's message route, so the dialog's own handler checks the
    // texts as it would for a user.
    static void PressOk(CWnd& dlg) { dlg.SendMessage(WM_COMMAND, MAKEWPARAM(IDOK, BN_CLICKED), 0); }
    // A PEAP profile with the generic token card and one-time passwords.
    static ProfileSetting* PeapGtcProfile() {
        ProfileSetting* p = NewProfile("Zentrel-Corp", 1, 6, 6);
        // These three values together call for the prompt. The tests below change one at a time to
        // show that each is needed.
        p->AuthenProtocol = 0;
        p->TunnelProtocol = 6;
        p->PasswordMode = 0;
        std::strcpy(p->TunnelID, "alice");
        std::strcpy(p->TunnelPassword, "stored");
        return p;
    }
};

TEST_F(OtpTest, EmptyTextsAreRefusedAndTheAcceptedOnesReachTheSupplicant) {
    Start();
    G_bWpaCapable = 1;
    std::vector<std::string> seenIdentity;
    // The handler has to be in place before the profile is queued, since the modal dialog opens
    // and closes within that call.
    host_.onNextModal([&](CWnd& dlg) {
        EXPECT_EQ(dlg.GetWindowText(), "Peap Setting - One Time Password");
        seenIdentity.push_back(dlg.GetDlgItemText(IDC_OTP_IDENTITY));
        EXPECT_EQ(dlg.GetDlgItemText(IDC_OTP_PASSWORD), "");
        auto* password = static_cast<CEdit*>(dlg.GetDlgItem(IDC_OTP_PASSWORD));
        // A password character other than zero means that the field masks what is typed.
        EXPECT_NE(password->GetPasswordChar(), 0);
        // Each OK meets one more filled field: the first finds no identity, the second an identity
        // but no password, and the third has both. The identity is therefore checked before the
        // password.
        Type(dlg, IDC_OTP_IDENTITY, "");
        PressOk(dlg);
        Type(dlg, IDC_OTP_IDENTITY, "alice-token");
        PressOk(dlg);
        // Two refusals so far, and the dialog is still open: a refused OK must not close it.
        EXPECT_TRUE(static_cast<CDialog&>(dlg).IsModalRunning());
        Type(dlg, IDC_OTP_PASSWORD, "314159");
        PressOk(dlg);
    });
    Queue(ACTION_PROFILE, PeapGtcProfile());
    EXPECT_THAT(host_.boxTexts(), ElementsAre("Must input Identity", "Must input Password"));
    EXPECT_THAT(seenIdentity, ElementsAre("alice"));
    EXPECT_STREQ(G_AegisCredentials.szTunnelId, "alice-token");
    // What was typed wins over the texts in the record, here "314159" over "stored", and the
    // changed identity over "alice".
    EXPECT_STREQ(G_AegisCredentials.szTunnelPassword, "314159");
    EXPECT_TRUE(agent_->m_otpDlg.m_strPassword.empty());  // not kept once handed on
    EXPECT_EQ(G_bAegisInUse, 1);
    EXPECT_EQ(Sets().back(), kSsid);  // the profile went on after the prompt
}

TEST_F(OtpTest, OtherMethodsAndStaticPasswordsAreNotPrompted) {
    Start();
    G_bWpaCapable = 1;
    // The first record differs from the prompting one in its password mode, the second in its
    // tunnel protocol, and the last not at all. Without modal titles at the end, none of the three
    // opened the dialog.
    ProfileSetting* p = PeapGtcProfile();
    p->PasswordMode = 1;
    Queue(ACTION_PROFILE, p);
    p = PeapGtcProfile();
    p->TunnelProtocol = 2;
    Queue(ACTION_PROFILE, p);
    G_bWpaCapable = 0;  // the supplicant does not drive this adapter: no 802.1X at all
    Queue(ACTION_PROFILE, PeapGtcProfile());
    EXPECT_TRUE(host_.modalTitles.empty());
}

TEST_F(OtpTest, WhileThePromptIsOpenTheQueueWaitsAndKeepsTheRunningProfile) {
    Start();
    G_bWpaCapable = 1;
    ProfileSetting* running = PeapGtcProfile();
    host_.onNextModal([&](CWnd& dlg) {
        // What the monitor may do meanwhile: a scan, and re-association with another profile.
        EXPECT_FALSE(agent_->QueueAction(ACTION_PROFILE, NewProfile("Zentrel-Open", 1, 0, 1)));
        EXPECT_FALSE(agent_->QueueAction(ACTION_SCAN, nullptr));
        agent_->ActionExec();  // a nested start is refused
        // Three entries: the running profile, the one queued now, and the scan. Elsewhere a newer
        // profile takes the older one's place, but the one at the front is in use and replacing it
        // would take the record from the code that is waiting for the prompt.
        EXPECT_EQ(G_arrAction.size(), 3u);
        EXPECT_EQ(G_arrAction.front().data, running);
        Type(dlg, IDC_OTP_IDENTITY, "alice");
        Type(dlg, IDC_OTP_PASSWORD, "271828");
        PressOk(dlg);
    });
    Queue(ACTION_PROFILE, running);
    // The running profile, then the one queued meanwhile, then the scan.
    const auto ssids = SetsOf(kSsid);
    ASSERT_EQ(ssids.size(), 2u);
    EXPECT_EQ(ssids[0].payloadHex.substr(8, 24), "5a656e7472656c2d436f7270");  // "Zentrel-Corp"
    EXPECT_EQ(ssids[1].payloadHex.substr(8, 24), "5a656e7472656c2d4f70656e");  // "Zentrel-Open"
    // The scan was last in line, so it has been issued and now waits for its timer.
    EXPECT_EQ(G_bScanIssued, 1);
}

// ---- Shared helpers ----

TEST(PasswordHashTest, MatchesTheReferenceVectorsAndRefusesLongInput) {
    std::ifstream in(ZENTREL_TESTDATA "/psk-vectors.tsv");
    ASSERT_TRUE(in);
    std::string line;
    int n = 0;
    while (std::getline(in, line)) {
        // Each remaining line holds a passphrase, an SSID and 64 hex digits, separated by tabs.
        if (line.empty() || line[0] == '#') continue;
        std::istringstream fields(line);
        std::string pass, ssid, hex;
        std::getline(fields, pass, '\t');
        std::getline(fields, ssid, '\t');
        std::getline(fields, hex, '\t');
        std::uint8_t expected[32], out[32] = {};
        ASSERT_EQ(HexToBytes(hex, expected, 32), 32u);
        ASSERT_TRUE(PasswordHash(pass, reinterpret_cast<const std::uint8_t*>(ssid.data()),
                                 static_cast<std::uint32_t>(ssid.size()), out));
        EXPECT_EQ(0, std::memcmp(out, expected, 32)) << pass;
        ++n;
    }
    // Guards against a file with nothing but remarks, for which the loop would pass without
    // checking anything.
    EXPECT_GT(n, 0);

    std::uint8_t out[32];
    // A known filling shows that a refused call leaves the output alone, rather than writing a
    // partial or zeroed key.
    std::memset(out, 0x5A, sizeof out);
    const std::string ssid33(33, 'S');
    // One past each limit, with the other input valid: 64 characters of passphrase, then 33 bytes
    // of SSID. The last call takes 63 and 32 together, the longest that are accepted.
    EXPECT_FALSE(PasswordHash(std::string(64, 'a'), reinterpret_cast<const std::uint8_t*>("IEEE"), 4, out));
    EXPECT_FALSE(PasswordHash("password", reinterpret_cast<const std::uint8_t*>(ssid33.data()), 33, out));
    for (std::uint8_t b : out) ASSERT_EQ(b, 0x5A);
    EXPECT_TRUE(
        PasswordHash(std::string(63, 'a'), reinterpret_cast<const std::uint8_t*>(ssid33.data()), 32, out));
}

TEST(HexToBytesTest, EitherCaseAndNeverPastTheText) {
    // 0xEE marks bytes that were not written. The limit of 3 counts output bytes, not digits, so
    // the fourth keeps its mark.
    std::uint8_t out[4] = {0xEE, 0xEE, 0xEE, 0xEE};
    EXPECT_EQ(HexToBytes("0aFf7C", out, 3), 3u);
    EXPECT_THAT(out, ElementsAre(0x0A, 0xFF, 0x7C, 0xEE));
    // A short text ends the conversion; the rest of the output stays as it was.
    std::uint8_t shortOut[4] = {0xEE, 0xEE, 0xEE, 0xEE};
    // Three digits make one whole byte. The single digit left over is dropped rather than taken as
    // half a byte, so the result is 1.
    EXPECT_EQ(HexToBytes("123", shortOut, 4), 1u);
    EXPECT_THAT(shortOut, ElementsAre(0x12, 0xEE, 0xEE, 0xEE));
    // Other characters are not detected; they count as 0.
    std::uint8_t odd[1];
    EXPECT_EQ(HexToBytes("g1", odd, 1), 1u);
    EXPECT_EQ(odd[0], 0x01);
}

TEST(RateTableTest, ModesChooseTheirSets) {
    // -1 is no known mode and gets the same number of extended rates as 0, 3 and 5, so an
    // unexpected value still leads to a usable table.
    for (int mode : {0, 3, 5, -1}) EXPECT_EQ(RateTableForMode(mode).ExtendedCount, 4) << mode;
    EXPECT_EQ(RateTableForMode(1).SupportedCount, 4);
    // These modes have eight rates in one block and none in the extended one. 0x8C is 6 Mbit/s
    // marked basic, the lowest, and it stands first.
    for (int mode : {2, 4}) {
        const SupportRates r = SupportRatesForMode(mode);
        EXPECT_EQ(r.SupportedRatesLength, 8);
        EXPECT_EQ(r.SupportedRates[0], 0x8C);
        EXPECT_EQ(r.ExtendedRatesLength, 0);
        // The same 6 Mbit/s without the basic mark stands last here, because the desired rates run
        // from high to low.
        EXPECT_EQ(RateTableForMode(mode).DesiredRates[7], 0x0C);
    }
}

}  // namespace
}  // namespace zentrel::test
