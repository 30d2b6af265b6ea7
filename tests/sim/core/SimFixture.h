/*
 * Builds a simulator from a JSON world and drives it through the same ioControl call for queries
 * and sets, so that tests can compare complete answers. A test calls build() first, which also
 * selects adapter "a"; later requests go to the adapter last chosen with use(). Scans and joins
 * make progress only when the virtual clock is advanced, either by the test or by scanAndWait()
 * and join(). The free helpers turn words, records, SSIDs and keys into the byte vectors these
 * requests carry.
 */
#pragma once
// A simulator on a virtual clock with one small world, and the requests a test makes of it.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include "adapter/OidCatalog.h"
#include "platform/clock/Clock.h"
#include "sim/core/Simulator.h"

namespace zentrel::sim::test {

// The outcome of one request. On success bytes is the size of the answer; when the buffer is too
// short it is the size needed. The buffer in data keeps the length that was offered.
struct Answer {
    bool ok = false;
    dev::Error error = 0;
    std::uint32_t bytes = 0;
    std::vector<std::uint8_t> data;

    // off + 4 must not exceed the size of data, which is not checked. memcpy allows offsets that
    // are not aligned.
    std::uint32_t u32(std::size_t off = 0) const {
        std::uint32_t v = 0;
        std::memcpy(&v, data.data() + off, 4);
        return v;
    }
    std::int32_t i32(std::size_t off = 0) const { return static_cast<std::int32_t>(u32(off)); }
    std::uint64_t u64(std::size_t off) const {
        std::uint64_t v = 0;
        std::memcpy(&v, data.data() + off, 8);
        return v;
    }
};

inline std::vector<std::uint8_t> word(std::uint32_t v) {
    std::vector<std::uint8_t> b(4);
    std::memcpy(b.data(), &v, 4);
    return b;
}

// Copies the object's memory as it stands, so T must be a plain, trivially copyable structure.
template <class T>
std::vector<std::uint8_t> record(const T& r) {
    std::vector<std::uint8_t> b(sizeof r);
    std::memcpy(b.data(), &r, sizeof r);
    return b;
}

// The name must not exceed the 32 bytes of the Ssid field, as its length is not checked. The rest
// of the field stays zero.
inline std::vector<std::uint8_t> ssidRecord(const std::string& s) {
    NDIS_802_11_SSID r{};
    r.SsidLength = static_cast<std::uint32_t>(s.size());
    std::memcpy(r.Ssid, s.data(), s.size());
    return record(r);
}

// A null bssid stands for the broadcast address, which is how the group and WEP keys are given.
inline std::vector<std::uint8_t> keyRecord(std::uint32_t index, const std::string& key,
                                           const std::uint8_t* bssid = nullptr) {
    static const std::uint8_t broadcast[6] = {0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF};
    return BuildNdisKey(index, reinterpret_cast<const std::uint8_t*>(key.data()),
                        static_cast<std::uint32_t>(key.size()), bssid ? bssid : broadcast);
}

// A world: adapters and BSSs as JSON, with a family-4 adapter "a" unless the test gives its own.
inline nlohmann::json baseWorld() {
    return nlohmann::json::parse(R"({
      "seed": 7,
      "adapters": [ { "name": "a", "family": 4, "mac": "00:5A:17:00:00:0A", "netCfgInstanceId": "{A}",
                      "countryRegion": "0x0700" } ],
      "bss": []
    })");
}

// Returns a plain JSON object, so a test can add rates, security or hidden before it passes the
// entry to build().
inline nlohmann::json bss(const std::string& bssid, const std::string& ssid, int channel, int rssi = -60) {
    return {{"bssid", bssid}, {"ssid", ssid}, {"channel", channel}, {"rssi", rssi}};
}

class SimTest : public ::testing::Test {
protected:
    // Replaces any earlier simulator but leaves the clock where it is, so time runs on from one
    // build to the next. The world needs an adapter named "a". The log starts after creation and
    // holds only requests made from then on.
    void build(const nlohmann::json& world) {
        std::string error;
        sim = Simulator::create(world, clock, error);
        ASSERT_TRUE(sim) << error;
        log.clear();
        sim->onRequest([this](const RequestLogEntry& e) { log.push_back(e); });
        use("a");
    }
    void build(std::initializer_list<nlohmann::json> bssList) {
        auto w = baseWorld();
        for (const auto& b : bssList) w["bss"].push_back(b);
        build(w);
    }
    void use(const std::string& adapter) {
        endpoint = sim->endpoint(adapter);
        name = adapter;
    }

    // The OID goes into the input buffer, and a.data serves as the output buffer. The preset is
    // for queries that read a request from that buffer, and is cut to length if it is longer.
    Answer query(std::uint32_t oid, std::size_t length = 4, const std::vector<std::uint8_t>& preset = {}) {
        Answer a;
        a.data.assign(length, 0);
        std::copy(preset.begin(), preset.begin() + std::min(preset.size(), length), a.data.begin());
        const auto in = word(oid);
        a.ok = endpoint->ioControl(dev::kIoctlNdisQueryGlobalStats, in, a.data, a.bytes, a.error);
        return a;
    }
    // A set uses the same control code as a query; the set bit in the OID makes the difference,
    // and the payload travels in the output buffer.
    Answer set(std::uint32_t oid, std::vector<std::uint8_t> payload = {}) {
        Answer a;
        a.data = std::move(payload);
        const auto in = word(oid | QU_OID_SET_BIT);
        a.ok = endpoint->ioControl(dev::kIoctlNdisQueryGlobalStats, in, a.data, a.bytes, a.error);
        return a;
    }
    bool setWord(std::uint32_t oid, std::uint32_t v) { return set(oid, word(v)).ok; }

    // Waits out the scan that is running (and the first one every driver makes when it comes up).
    void scanAndWait(clock::Millis wait = 3000) {
        set(OID_802_11_BSSID_LIST_SCAN);
        clock.advance(wait);
    }
    // SSIDs of the last scan result, in list order.
    std::vector<std::string> listed() {
        Answer a = query(OID_802_11_BSSID_LIST, kBssidListBufferSize);
        std::vector<std::string> out;
        if (!a.ok) return out;
        // Skips the count word; after that each entry's Length leads to the next one, since
        // entries differ in size. A failed query gives an empty list, the same as a scan that
        // found nothing.
        std::size_t pos = 4;
        for (std::uint32_t i = 0; i < a.u32(0); ++i) {
            NDIS_WLAN_BSSID_EX e;
            std::memcpy(&e, a.data.data() + pos, sizeof e);
            out.emplace_back(reinterpret_cast<const char*>(e.Ssid.Ssid), e.Ssid.SsidLength);
            pos += e.Length;
        }
        return out;
    }
    bool connected() { return query(OID_GEN_MEDIA_CONNECT_STATUS).u32() == NdisMediaStateConnected; }
    std::uint32_t extraInfo() { return query(QU_OID_802_11_QUERY_EXTRA_INFO).u32(); }
    std::string currentBssid() {
        Answer a = query(OID_802_11_BSSID, 6);
        // Six pairs of digits and five colons make 17 characters, plus the terminator.
        char buf[18];
        std::snprintf(buf, sizeof buf, "%02X:%02X:%02X:%02X:%02X:%02X", a.data[0], a.data[1], a.data[2],
                      a.data[3], a.data[4], a.data[5]);
        return buf;
    }
    // The profile sequence of the program, shortened: network type, modes, then the SSID.
    void configure(std::uint32_t infra, std::uint32_t auth, std::uint32_t enc) {
        // A failed ASSERT leaves only configure(), not the test that called it.
        ASSERT_TRUE(setWord(OID_802_11_INFRASTRUCTURE_MODE, infra));
        ASSERT_TRUE(setWord(OID_802_11_AUTHENTICATION_MODE, auth));
        ASSERT_TRUE(setWord(OID_802_11_ENCRYPTION_STATUS, enc));
    }
    // Sets the SSID and lets the authentication and association frames go by, as a program that
    // polls the medium would wait for them.
    Answer join(const std::string& ssid) {
        // The answer tells whether the SSID was accepted, not whether the association succeeded;
        // ask connected() for that.
        Answer a = set(OID_802_11_SSID, ssidRecord(ssid));
        settle();
        return a;
    }
    bool joining() {
        // The status is kept in a named variable because the loop refers to a part of it, and a
        // temporary could be gone before the loop runs.
        const nlohmann::json status = sim->status();
        for (const auto& a : status["adapters"])
            if (a["name"] == name) return !a["joining"].is_null();
        return false;
    }
    // Moves the clock in small steps until no association is under way (at most a second).
    void settle() {
        for (int i = 0; i < 100 && joining(); ++i) clock.advance(10);
    }
    NDIS_802_11_STATISTICS stats() {
        Answer a = query(OID_802_11_STATISTICS, sizeof(NDIS_802_11_STATISTICS));
        NDIS_802_11_STATISTICS s;
        std::memcpy(&s, a.data.data(), sizeof s);
        return s;
    }
    std::uint32_t rcvOk() { return query(OID_GEN_RCV_OK).u32(); }

    // Declared before sim so that it is destroyed after it, as the simulator is created on this
    // clock.
    clock::VirtualClock clock;
    std::unique_ptr<Simulator> sim;
    std::shared_ptr<dev::Endpoint> endpoint;
    std::string name;
    std::vector<RequestLogEntry> log;
};

}  // namespace zentrel::sim::test
