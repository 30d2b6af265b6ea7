// zentrel-oid: one OID request through the utility's own device layer, for engineers and tests.
//   zentrel-oid [--device NAME] [--raw] query OID [LENGTH] [--in HEX]
//   zentrel-oid [--device NAME] [--raw] set OID [HEX|-]
// OID: a catalogue name (OID_802_11_SSID) or a number. A set adds the set bit to a standard OID,
// as the utility does; a query of an OID that carries it is refused (it would be a set). "-"
// reads the payload's hex from standard input, so key material need not appear on a command
// line. Exit: 0 the driver accepted, 1 it refused (or no machine directory), 2 usage, 3 the
// device cannot be opened.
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
#include "platform/system/MachineInfo.h"
#include "platform/system/ToolCli.h"

namespace {

using namespace zentrel;

constexpr const char* kTool = "zentrel-oid";

constexpr const char* kDescription =
    "One OID request through the utility's own device layer, to the first present adapter of the\n"
    "machine directory named by ZENTREL_MACHINE (or --device NAME), printed as hex with a decoded\n"
    "view of the structure.";

constexpr const char* kFooter = R"(
OID is a catalogue name (OID_802_11_SSID, any case) or a number (0x0d010102 or decimal). A set
adds the set bit to a standard OID; a query of an OID that carries the set bit is refused.

Exit status: 0 the driver accepted the request; 1 it refused it, or there is no machine
directory; 2 usage error; 3 the device cannot be opened.)";

std::string hexOidText(std::uint32_t oid) {
    char text[16];
    std::snprintf(text, sizeof text, "0x%08X", oid);
    return text;
}

int usage(const std::string& why) {
    return sys::toolUsageError(kTool, why);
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

int run(int argc, char** argv) {
    CLI::App app(kDescription, kTool);
    sys::setupToolCli(app, kFooter);
    app.require_subcommand(1);
    std::string device, inHex, oidText, third;
    bool raw = false;
    app.add_option("--device", device, "The adapter's device name (its interface GUID)");
    app.add_flag("--raw", raw, "Print only the returned bytes, one line of hex");
    auto* query = app.add_subcommand("query", "Query an OID");
    query->add_option("OID", oidText)->required();
    query->add_option("LENGTH", third, "The buffer's length (default: the catalogue's size of the record)");
    query->add_option("--in", inHex, "Hexadecimal bytes the buffer starts with");
    auto* set = app.add_subcommand("set", "Set an OID");
    set->add_option("OID", oidText)->required();
    set->add_option("HEX", third, "The payload as hexadecimal bytes; - reads them from standard input");
    for (auto* sub : {query, set}) sub->fallthrough();  // --device and --raw after the command too
    if (auto code = sys::parseToolCli(app, argc, argv)) return *code;

    const bool isSet = set->parsed();
    auto oid = oidtool::parseOid(oidText);
    if (!oid) return usage("'" + oidText + "' is not an OID");
    if (!isSet && (*oid & QU_OID_SET_BIT)) {
        // The device takes the bit as the request's direction: a "query" would set zeros.
        const std::string name = oidtool::oidName(*oid);
        const std::string hexOid = hexOidText(*oid);
        return usage(hexOid + (name.empty() ? "" : " (" + name + ")") +
                     " carries the set bit, so a query of it would be a set; nothing was sent (query its "
                     "query OID, or use 'zentrel-oid set')");
    }

    std::string payload;
    if (isSet) {
        *oid |= QU_OID_SET_BIT;
        if (set->count("HEX")) {
            std::string hex = third;
            if (hex == "-")
                hex.assign(std::istreambuf_iterator<char>(std::cin), std::istreambuf_iterator<char>());
            while (!hex.empty() && (hex.back() == '\n' || hex.back() == '\r')) hex.pop_back();
            if (!oidtool::parseHex(hex, payload)) return usage("the payload is not hexadecimal bytes");
        }
    } else {
        std::uint32_t length = oidtool::defaultQueryLength(*oid);
        if (query->count("LENGTH")) {
            const std::string& n = third;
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

    const sys::MachineDirCheck machine = sys::checkMachineDir();
    if (!machine.usable) {
        std::cerr << "zentrel-oid: " << machine.problem << "\nzentrel-oid: " << machine.advice << "\n";
        return 1;
    }
    if (device.empty()) device = firstPresentDevice();
    if (device.empty()) {
        std::cerr << "zentrel-oid: no adapter is present on " << sys::machineDir().string() << "\n";
        return 3;
    }
    dev::Device handle;
    dev::Error error = dev::kOk;
    if (!dev::Device::open("\\\\.\\" + device, dev::kAccessNone, dev::kShareRead, dev::kOpenExisting, handle,
                           error)) {
        std::cerr << "zentrel-oid: cannot open \\\\.\\" << device << " (error " << error << ")";
        // The device sockets exist only while the simulator serves.
        if (error == dev::kFileNotFound)
            std::cerr << ": nothing serves it; is `zentrel-sim serve` running on " << sys::machineDir().string()
                      << "?";
        std::cerr << "\n";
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
    // Too small a buffer: the driver's count is the size it needs, and it wrote nothing.
    const bool tooSmall = !accepted && error == dev::kInsufficientBuffer;
    const std::uint32_t needed = tooSmall ? handle.lastBytesReported() : 0;
    if (!accepted) returned = 0;
    // A driver may hand a set's payload back; key material is not echoed to the terminal.
    const std::uint32_t base = *oid & ~QU_OID_SET_BIT;
    const bool secret =
        isSet && (base == (OID_802_11_ADD_KEY & ~QU_OID_SET_BIT) || *oid == QU_OID_802_11_SET_LEAP_AUTH_INFO);
    if (secret) std::fill(out.begin(), out.end(), 0x2A);
    const std::span<const std::uint8_t> answer(out.data(), returned);
    const std::string need =
        "the driver needs " + std::to_string(needed) + " bytes, the buffer has " + std::to_string(out.size());
    const std::string why = tooSmall ? "the buffer is too small: " + need : "error " + std::to_string(error);
    if (raw) {
        if (accepted) std::cout << oidtool::toHex(answer) << "\n";
    } else {
        const std::string name = oidtool::oidName(*oid);
        const std::string hexOid = hexOidText(*oid);
        std::cout << (isSet ? "set " : "query ") << (name.empty() ? "" : name + " ") << hexOid << " on "
                  << device << ": ";
        if (accepted)
            std::cout << "accepted, " << returned << " bytes returned\n" << oidtool::hexDump(answer);
        else if (tooSmall)
            std::cout << "refused (error " << error << "): " << need << "\n";
        else
            std::cout << "refused (" << why << ")\n";
        // A set shows what was sent, decoded (key material is never decoded); a query what came back.
        const std::string view =
            oidtool::decodePayload(*oid, isSet ? std::span<const std::uint8_t>(sent) : answer);
        if (!view.empty() && (isSet || accepted)) std::cout << view;
    }
    if (!accepted && raw) std::cerr << "zentrel-oid: the driver refused the request (" << why << ")\n";
    return accepted ? 0 : 1;
}

}  // namespace

int main(int argc, char** argv) {
    try {
        return run(argc, argv);
    } catch (const std::exception& e) {
        std::cerr << "zentrel-oid: unexpected failure: " << e.what() << "\n";
    }
    return 3;
}
