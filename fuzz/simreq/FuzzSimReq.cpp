// Drives the simulated driver's request handler with arbitrary requests: each input is a run of
// records {u8 flags, u32 OID, u16 length, payload, u16 advance ms}; the driver must answer each
// without reading or writing outside the buffers, and the world stays consistent.
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <memory>
#include <vector>

#include "adapter/OidCatalog.h"
#include "aegis/AegisChannel.h"
#include "platform/clock/Clock.h"
#include "sim/core/Simulator.h"

namespace {

using namespace zentrel;

// The JSON from which the simulator is built: one adapter and six networks, covering open, WEP,
// WPA2-PSK, ad-hoc, LEAP and WPA-EAP. The adapter's name "a" is repeated in the endpoint, plug and
// unplug calls below, so it must change in all of them together.
const char* kWorld = R"({
  "adapters": [ { "name": "a", "family": 5, "mac": "00:5A:17:00:00:0A", "aBand": true, "secondRx": true,
                  "phyMode": 3, "netCfgInstanceId": "{A}" } ],
  "bss": [
    { "bssid": "02:00:00:00:00:01", "ssid": "Open", "channel": 1 },
    { "bssid": "02:00:00:00:00:02", "ssid": "Wep", "channel": 6,
      "security": { "kind": "wep", "keys": ["0123456789"], "auth": "both" } },
    { "bssid": "02:00:00:00:00:03", "ssid": "Wpa2", "channel": 36,
      "security": { "kind": "wpa2-psk", "psk": "00112233445566778899aabbccddeeff00112233445566778899aabbccddeeff" } },
    { "bssid": "02:00:00:00:00:04", "ssid": "Cell", "channel": 11, "network": "adhoc" },
    { "bssid": "02:00:00:00:00:05", "ssid": "Leap", "channel": 3,
      "security": { "kind": "leap", "users": [ { "name": "bob", "password": "pw" } ] } },
    { "bssid": "02:00:00:00:00:06", "ssid": "Corp", "channel": 149, "security": { "kind": "wpa-eap" } }
  ]
})";

// OIDs the records pick from when their flags say so, so that most requests reach a handler.
const std::uint32_t kOids[] = {OID_GEN_DRIVER_VERSION,
                               OID_GEN_MEDIA_CONNECT_STATUS,
                               OID_GEN_RCV_OK,
                               OID_GEN_RCV_NO_BUFFER,
                               OID_802_3_CURRENT_ADDRESS,
                               OID_802_11_BSSID,
                               OID_802_11_SSID,
                               OID_802_11_INFRASTRUCTURE_MODE,
                               OID_802_11_DISASSOCIATE,
                               OID_802_11_AUTHENTICATION_MODE,
                               OID_802_11_BSSID_LIST_SCAN,
                               OID_802_11_ENCRYPTION_STATUS,
                               OID_802_11_RELOAD_DEFAULTS,
                               OID_802_11_ADD_KEY,
                               OID_802_11_REMOVE_KEY,
                               OID_802_11_NETWORK_TYPES_SUPPORTED,
                               OID_802_11_RSSI,
                               OID_802_11_FRAGMENTATION_THRESHOLD,
                               OID_802_11_RTS_THRESHOLD,
                               OID_802_11_DESIRED_RATES,
                               OID_802_11_CONFIGURATION,
                               OID_802_11_POWER_MODE,
                               OID_802_11_BSSID_LIST,
                               OID_802_11_STATISTICS,
                               QU_OID_802_11_QUERY_LINK_STATUS,
                               QU_OID_802_11_QUERY_HW_REGISTER,
                               QU_OID_802_11_QUERY_COUNTRY_REGION,
                               QU_OID_802_11_QUERY_RADIO,
                               QU_OID_802_11_QUERY_R17_TUNING,
                               QU_OID_802_11_QUERY_PHY_MODE,
                               QU_OID_802_11_QUERY_ADVANCED_CONFIG,
                               QU_OID_802_11_QUERY_TX_POWER_LEVEL,
                               QU_OID_802_11_QUERY_EEPROM_VERSION,
                               QU_OID_802_11_QUERY_NOISE_LEVEL,
                               QU_OID_802_11_QUERY_LAST_RX_RATE,
                               QU_OID_802_11_QUERY_EXTRA_INFO,
                               QU_OID_802_11_QUERY_AP_IP_ADDRESS,
                               QU_OID_802_11_QUERY_RSSI_2,
                               QU_OID_802_11_QUERY_OP_MODE,
                               QU_OID_802_11_QUERY_FIRMWARE_VERSION,
                               QU_OID_802_11_SET_PREAMBLE,
                               QU_OID_802_11_RESET_COUNTERS,
                               QU_OID_802_11_SET_AC_CAM,
                               QU_OID_802_11_SET_LEAP_AUTH_INFO,
                               QU_OID_802_11_SET_CCX_CONTROL,
                               QU_OID_802_11_SET_RF_REGISTERS,
                               QU_OID_802_11_SET_BBP_TUNING,
                               QU_OID_802_11_SET_SUPPORT_RATES,
                               OID_802_11_PMKID};

}  // namespace

// The clock is declared before the simulator, so it exists when the simulator is created with it
// and is destroyed only after the simulator is gone.
struct Machine {
    clock::VirtualClock clock;
    std::unique_ptr<sim::Simulator> sim;
    std::shared_ptr<dev::Endpoint> ep;
    // A world the simulator refuses traps at once, because no input could test anything without
    // it. The log callback then checks each logged request: a byte takes two hex digits, so a
    // payload text of odd length traps.
    Machine() {
        std::string error;
        sim = sim::Simulator::create(nlohmann::json::parse(kWorld), clock, error);
        if (!sim) __builtin_trap();
        ep = sim->endpoint("a");
        sim->onRequest([](const sim::RequestLogEntry& e) {
            if (e.payloadHex.size() % 2) __builtin_trap();
        });
    }
};

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    // Built on the first input and kept for the life of the process, which saves parsing the world
    // each time. The clock is not set back between inputs, so its time runs on from one to the
    // next.
    static Machine m;
    // Unplugging and plugging in reloads the driver: every input starts from its defaults.
    m.sim->unplug("a");
    // An earlier input may have ended with the adapter unplugged, so the plug is needed here as
    // well as the unplug.
    m.sim->plug("a");
    m.sim->setNotReady(false);
    auto& clock = m.clock;
    auto& sim = m.sim;
    auto& ep = m.ep;
    std::size_t pos = 0;
    // A record needs its whole 7-byte header, so a shorter tail is ignored, and 48 records bound
    // the time one input can take.
    for (int n = 0; n < 48 && pos + 7 <= size; ++n) {
        const std::uint8_t flags = data[pos];
        std::uint32_t oid;
        // Copied rather than read through a cast pointer, since records start at any offset and
        // the field may be unaligned.
        std::memcpy(&oid, data + pos + 1, 4);
        // The modulo keeps the index inside the table whatever the input holds: with its 49
        // entries, a raw value of 50 picks entry 1, OID_GEN_MEDIA_CONNECT_STATUS.
        if (flags & 1) oid = kOids[oid % (sizeof kOids / sizeof kOids[0])];
        // Applied after the table pick, so one table entry serves with and without the set bit.
        if (flags & 2) oid |= QU_OID_SET_BIT;
        // Flag 4 is tested before flag 16: with it the length is at most 599, with 16 alone the
        // full 65535 is possible, and with neither at most 2047.
        std::uint16_t length;
        std::memcpy(&length, data + pos + 5, 2);
        pos += 7;
        // Real payloads are short; long buffers matter only for the scan list.
        length = (flags & 4) ? length % 600 : (flags & 16) ? length : length % 2048;
        // Exactly sized buffers, so that the sanitizer sees any access beyond them.
        const std::size_t take = std::min<std::size_t>(length, size - pos);
        std::vector<std::uint8_t> out(data + pos, data + pos + take);
        // A payload cut off by the end of the input is padded with zeros to its claimed length. A
        // length of 100 with 30 bytes left gives those 30 bytes and 70 zeros.
        out.resize(length, 0);
        // Advances by what was taken, not by the claimed length, so pos never passes size and the
        // subtraction size - pos cannot wrap.
        pos += take;
        std::uint32_t bytes = 0;
        dev::Error err = 0;
        // The one buffer carries the payload in and the answer out. A refusal is a valid outcome,
        // so err is not looked at.
        const bool ok = ep->ioControl(dev::kIoctlNdisQueryGlobalStats,
                                      {reinterpret_cast<std::uint8_t*>(&oid), 4}, out, bytes, err);
        if (ok && bytes > out.size()) __builtin_trap();  // a success never claims more than it wrote
        // The delay is optional: a record that ends the input has none. The modulo keeps each step
        // below four seconds of virtual time.
        if (pos + 2 <= size) {
            std::uint16_t ms;
            std::memcpy(&ms, data + pos, 2);
            clock.advance(ms % 4000);
            pos += 2;
        }
        // The high four flag bits, all set, unplug the adapter after the request, so later records
        // meet a missing device until one with 0xE there plugs it in again. Bit 16 belongs to the
        // 0xF pattern, so an unplugging record without flag 4 also uses its full length.
        if ((flags & 0xF0) == 0xF0) sim->unplug("a");
        if ((flags & 0xF0) == 0xE0) sim->plug("a");
    }
    // The status object is for people: it must dump whatever the SSIDs hold.
    if (size % 8 == 1) (void)sim->status().dump();
    return 0;
}
