#pragma once
// world.json: the adapters of one machine and the radio world around them. The schema is
// described in sim/worlds/README.md; parsing checks every member and names the place of the
// first problem ("world.json: bss[3].channel: 15 is not a channel").
#include <array>
#include <cstdint>
#include <nlohmann/json.hpp>
#include <optional>
#include <string>
#include <vector>

namespace zentrel::sim {

using Mac = std::array<std::uint8_t, 6>;

enum class SecurityKind {
    kOpen,
    kWep,
    kWpaPsk,
    kWpa2Psk,
    kWpaMixedPsk,
    kWpaNone,
    kWpaEap,
    kWpa2Eap,
    kLeap,
    kWpaMixedEap
};
enum class WepAuth { kOpen, kShared, kBoth };
// Cipher suite selectors as the WPA and RSN elements number them.
enum class Cipher : std::uint8_t { kNone = 0, kWep40 = 1, kTkip = 2, kCcmp = 4, kWep104 = 5 };

struct User {
    std::string name, password;
};

struct Security {
    SecurityKind kind = SecurityKind::kOpen;
    // WEP (and the AP side of a shared-key challenge): keys 1-4, empty = none.
    std::array<std::string, 4> wepKeys;
    int wepTxKey = 0;
    WepAuth wepAuth = WepAuth::kOpen;
    // Pre-shared kinds and WPA-None: the passphrase (or empty) and the 32-byte key it gives.
    std::string passphrase;
    std::string psk;
    // Ciphers the BSS offers: the WPA element's pairwise list, the RSN element's, the group.
    std::vector<Cipher> wpaPairwise, rsnPairwise;
    Cipher group = Cipher::kNone;
    // LEAP and 802.1X: who may authenticate.
    std::vector<User> users;
    bool leapTkip = false;
    // 802.1X with RSN: how long the access point keeps the PMKSA of an authentication (seconds).
    int pmksaLifetime = 43200;

    bool privacy() const { return kind != SecurityKind::kOpen; }
    bool hasWpaElement() const { return !wpaPairwise.empty(); }
    bool hasRsnElement() const { return !rsnPairwise.empty(); }
    bool preShared() const;
    bool eap() const {
        return kind == SecurityKind::kWpaEap || kind == SecurityKind::kWpa2Eap ||
               kind == SecurityKind::kWpaMixedEap;
    }
    // WEP with 802.1X on top: the port opens once the station authenticates as one of the users.
    bool wepDot1x() const { return kind == SecurityKind::kWep && !users.empty(); }
};

struct IpPlan {
    std::string address, mask, gateway;  // dotted quads
};

struct BssSpec {
    Mac bssid{};
    std::string ssid;  // raw bytes, up to 32
    bool hidden = false;
    bool hiddenZeros = false;  // hidden with zero bytes of the name's length rather than an empty name
    int channel = 1;
    int rssi = -60;   // dBm at this machine
    int noise = -95;  // dBm on its channel
    int jitter = 2;   // +- dB
    int beaconInterval = 100;
    std::vector<std::uint8_t> rates;  // 500 kbit/s units, bit 7 = basic
    bool adhoc = false;
    bool privacy = false;
    Security security;
    std::optional<IpPlan> ip;
    std::array<std::uint8_t, 4> apIp{};  // network order, zero = none
    nlohmann::json source;               // as given, so that `bss set` can edit it
};

struct Traffic {
    std::uint32_t txFramesPerSecond = 25, rxFramesPerSecond = 40;
    std::uint32_t txFrameBytes = 400, rxFrameBytes = 900;
    std::uint32_t initialTxBytes = 0, initialRxBytes = 0;
};

struct AdapterSpec {
    std::string name;
    int family = 4;
    bool usb = false;
    std::string hardwareId;
    Mac mac{};
    std::string netCfgInstanceId;  // empty: the device is opened by the family's name (9x)
    std::string deviceName;        // explicit override, else from the above
    std::uint16_t ndisVersion = 0x0501;
    bool supports5GHz = false;
    bool bOnly = false;  // 802.11b hardware: CCK rates and PHY mode 1 only
    bool secondRx = false;
    int secondRxOffset = 0;  // dB added to the first path's level
    std::uint32_t eepromVersion = 0x0301;
    std::optional<std::uint32_t> firmwareVersion;
    std::uint32_t countryRegion = 0x0700;
    std::uint32_t phyMode = 0;
    bool present = true;
    bool radioOn = true;
    bool hardwareRadioOff = false;
    int adhocChannel = 1;
    std::array<std::uint32_t, 2> advancedReserved{};
    Traffic traffic;
    nlohmann::json extra;  // display data (friendlyName, driverDesc, ...) kept for others
};

struct World {
    std::uint64_t seed = 1;
    int ambientNoise = -97;
    std::vector<AdapterSpec> adapters;
    std::vector<BssSpec> bss;
};

// Families 0 and 1 (QB100, QB1U9) are 802.11b hardware.
bool familyIsBOnly(int family);

// The family's device name ("QB50"): the device path on 9x.
std::string familyDeviceName(int family);

// Whole world; nullopt with `error` = "<source>: <place>: <problem>".
std::optional<World> parseWorld(const nlohmann::json& j, const std::string& source, std::string& error);
// One BSS as `bss add` takes it; `place` prefixes the error ("bss[2]").
std::optional<BssSpec> parseBss(const nlohmann::json& j, const std::string& place, std::string& error);

std::string macText(const Mac& mac, char sep = ':');
std::optional<Mac> parseMac(const std::string& text);

}  // namespace zentrel::sim
