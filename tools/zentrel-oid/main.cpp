// zentrel-oid: one OID request through the utility's own device layer, for engineers and tests.
//   zentrel-oid [--device NAME] [--raw] query OID [LENGTH] [--in HEX]
//   zentrel-oid [--device NAME] [--raw] set OID [HEX|-]
// OID: a catalogue name (OID_802_11_SSID) or a number. A set adds the set bit to a standard OID,
// as the utility does. "-" reads the payload's hex from standard input, so key material need
// not appear on a command line. Exit: 0 the driver accepted, 1 it refused, 2 usage, 3 the device
// cannot be opened.
#include <algorithm>
#include <cstdio>
#include <iostream>
#include <iterator>
#include <string>
#include <vector>

#include "OidDecode.h"
#include "OidNames.h"
#include "adapter/OidCatalog.h"
#include "platform/device/Device.h"
#include "platform/devices/DeviceSet.h"
#include "platform/registry/RegRules.h"
#include "platform/system/Machine.h"

namespace {

using namespace zentrel;

constexpr const char* kUsage =
    "usage: zentrel-oid [--device NAME] [--raw] query OID [LENGTH] [--in HEX]\n"
    "       zentrel-oid [--device NAME] [--raw] set OID [HEX|-]\n";

int usage(const std::string& why) {
    std::cerr << "zentrel-oid: " << why << "\n" << kUsage;
    return 2;
}

// The device name of the first present network device with an interface GUID; else the first
// socket under run/dev (a 9x machine names its devices after the family).
std::string firstPresentDevice() {
    devs::DevInfoSet set;
    if (devs::getClassDevs(devs::kNetClassGuid, devs::kDigcfPresent, set) == devs::kOk) {
        devs::DevInfoData d;
        for (std::uint32_t i = 0; devs::enumDeviceInfo(set, i, d) == devs::kOk; ++i) {
            reg::Key key;
            if (devs::openDevRegKey(set, d, devs::kDicsFlagGlobal, 0, devs::kDiregDrv, reg::kRead, key) !=
                devs::kOk)
                continue;
            std::string guid;
            if (reg::readText(key, "NetCfgInstanceId", guid) && !guid.empty()) return guid;
        }
    }
    std::vector<std::string> names;
    std::error_code ec;
    for (const auto& e : std::filesystem::directory_iterator(sys::machineDir() / "run" / "dev", ec))
        names.push_back(e.path().filename().string());
    std::sort(names.begin(), names.end());
    return names.empty() ? std::string() : names.front();
}

}  // namespace

int main(int argc, char** argv) {
    std::vector<std::string> args(argv + 1, argv + argc);
    std::string device, inHex;
    bool raw = false;
    std::vector<std::string> words;
    for (std::size_t i = 0; i < args.size(); ++i) {
        if (args[i] == "--device" && i + 1 < args.size()) {
            device = args[++i];
        } else if (args[i] == "--in" && i + 1 < args.size()) {
            inHex = args[++i];
        } else if (args[i] == "--raw") {
            raw = true;
        } else if (args[i] == "--help" || args[i] == "-h") {
            std::cout << kUsage;
            return 0;
        } else {
            words.push_back(args[i]);
        }
    }
    if (words.size() < 2 || (words[0] != "query" && words[0] != "set") || words.size() > 3)
        return usage("expected query OID [LENGTH] or set OID [HEX]");
    const bool isSet = words[0] == "set";
    auto oid = oidtool::parseOid(words[1]);
    if (!oid) return usage("'" + words[1] + "' is not an OID");
    if (isSet && !inHex.empty()) return usage("--in is for queries; a set takes its payload as HEX");

    std::string payload;
    if (isSet) {
        *oid |= QU_OID_SET_BIT;
        if (words.size() == 3) {
            std::string hex = words[2];
            if (hex == "-")
                hex.assign(std::istreambuf_iterator<char>(std::cin), std::istreambuf_iterator<char>());
            while (!hex.empty() && (hex.back() == '\n' || hex.back() == '\r')) hex.pop_back();
            if (!oidtool::parseHex(hex, payload)) return usage("the payload is not hexadecimal bytes");
        }
    } else {
        std::uint32_t length = oidtool::defaultQueryLength(*oid);
        if (words.size() == 3) {
            const std::string& n = words[2];
            if (n.empty() || !std::all_of(n.begin(), n.end(), ::isdigit) || n.size() > 8 ||
                std::stoul(n) > dev::kMaxPayload)
                return usage("'" + n + "' is not a length (0-" + std::to_string(dev::kMaxPayload) + ")");
            length = static_cast<std::uint32_t>(std::stoul(n));
        }
        std::string prefill;
        if (!oidtool::parseHex(inHex, prefill)) return usage("--in: not hexadecimal bytes");
        payload.assign(std::max<std::size_t>(length, prefill.size()), '\0');
        std::copy(prefill.begin(), prefill.end(), payload.begin());
    }
    if (payload.size() > dev::kMaxPayload) return usage("the payload is too long");

    if (device.empty()) device = firstPresentDevice();
    if (device.empty()) {
        std::cerr << "zentrel-oid: no adapter is present on " << sys::machineDir().string() << "\n";
        return 3;
    }
    dev::Device handle;
    dev::Error error = dev::kOk;
    if (!dev::Device::open("\\\\.\\" + device, dev::kAccessNone, dev::kShareRead, dev::kOpenExisting, handle,
                           error)) {
        std::cerr << "zentrel-oid: cannot open \\\\.\\" << device << " (error " << error << ")\n";
        return 3;
    }
    const std::uint8_t in[4] = {std::uint8_t(*oid), std::uint8_t(*oid >> 8), std::uint8_t(*oid >> 16),
                                std::uint8_t(*oid >> 24)};
    std::vector<std::uint8_t> out(payload.begin(), payload.end());
    const std::vector<std::uint8_t> sent = out;
    std::uint32_t returned = 0;
    const bool accepted = handle.ioControl(dev::kIoctlNdisQueryGlobalStats, in, sizeof in, out.data(),
                                           static_cast<std::uint32_t>(out.size()), &returned, error);
    returned = std::min<std::uint32_t>(returned, static_cast<std::uint32_t>(out.size()));
    // A driver may hand a set's payload back; key material is not echoed to the terminal.
    const std::uint32_t base = *oid & ~QU_OID_SET_BIT;
    const bool secret =
        isSet && (base == (OID_802_11_ADD_KEY & ~QU_OID_SET_BIT) || *oid == QU_OID_802_11_SET_LEAP_AUTH_INFO);
    if (secret) std::fill(out.begin(), out.end(), 0x2A);
    const std::span<const std::uint8_t> answer(out.data(), returned);
    if (raw) {
        std::cout << oidtool::toHex(answer) << "\n";
    } else {
        const std::string name = oidtool::oidName(*oid);
        char hexOid[16];
        std::snprintf(hexOid, sizeof hexOid, "0x%08X", *oid);
        std::cout << (isSet ? "set " : "query ") << (name.empty() ? "" : name + " ") << hexOid << " on "
                  << device << ": "
                  << (accepted ? "accepted" : "refused (error " + std::to_string(error) + ")") << ", "
                  << returned << " bytes returned\n";
        if (accepted || returned) std::cout << oidtool::hexDump(answer);
        // A set shows what was sent, decoded (key material is never decoded); a query what came back.
        const std::string view =
            oidtool::decodePayload(*oid, isSet ? std::span<const std::uint8_t>(sent) : answer);
        if (!view.empty() && (isSet || accepted)) std::cout << view;
    }
    if (!accepted && raw)
        std::cerr << "zentrel-oid: the driver refused the request (error " << error << ")\n";
    return accepted ? 0 : 1;
}
