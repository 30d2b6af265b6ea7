/*
 * Reads and writes the list of network adapters kept as JSON in run/ipinfo.json. getAdaptersInfo
 * parses the file afresh on each call and adapterByMac searches that result, so nothing is cached
 * between calls. writeAdaptersInfo produces the same layout, with macText writing the form that
 * parseMac accepts.
 */
#include "platform/system/IpAdapters.h"

#include <cstdio>
#include <cstring>
#include <nlohmann/json.hpp>

#include "platform/system/AtomicFile.h"
#include "platform/system/Machine.h"

namespace zentrel::sys {
namespace {

using nlohmann::json;

std::filesystem::path ipInfoFile() {
    return machineDir() / "run" / "ipinfo.json";
}

// Each pass takes two hexadecimal digits and then an optional separator; "1A" gives 1 * 16 + 10 =
// 26. Empty text succeeds with no bytes. On failure `out` may hold the bytes read so far.
bool parseMac(const std::string& s, std::vector<std::uint8_t>& out) {
    out.clear();
    std::size_t i = 0;
    while (i < s.size()) {
        // Refuses a lone last digit and a ninth byte.
        if (i + 2 > s.size() || out.size() == 8) return false;
        unsigned v = 0;
        for (int k = 0; k < 2; ++k) {
            char c = s[i + k];
            int d = (c >= '0' && c <= '9')   ? c - '0'
                    : (c >= 'a' && c <= 'f') ? c - 'a' + 10
                    : (c >= 'A' && c <= 'F') ? c - 'A' + 10
                                             : -1;
            if (d < 0) return false;
            v = v * 16 + static_cast<unsigned>(d);
        }
        out.push_back(static_cast<std::uint8_t>(v));
        i += 2;
        if (i < s.size()) {
            if (s[i] != '-' && s[i] != ':') return false;
            // A separator must be followed by another byte, so "00-1A-" is refused.
            if (++i == s.size()) return false;
        }
    }
    return true;
}

std::string macText(const std::vector<std::uint8_t>& mac) {
    std::string s;
    for (std::size_t i = 0; i < mac.size(); ++i) {
        // Four characters hold the longest piece: a dash, two digits and the terminating NUL.
        char buf[4];
        std::snprintf(buf, sizeof buf, i ? "-%02X" : "%02X", mac[i]);
        s += buf;
    }
    return s;
}

// A missing key and a value that is not a string both give empty text, so an adapter without "mac"
// is still listed, with an empty address.
std::string textOf(const json& obj, const char* key) {
    auto it = obj.find(key);
    return (it != obj.end() && it->is_string()) ? it->get<std::string>() : std::string();
}

}  // namespace

Error getAdaptersInfo(std::vector<IpAdapterInfo>& out) {
    out.clear();
    bool missing = false;
    auto text = readWholeFile(ipInfoFile(), &missing);
    // `missing` separates a file that does not exist, which means no adapters, from one that could
    // not be read.
    if (!text) return missing ? kOk : kInvalidData;
    json doc = json::parse(*text, nullptr, false);
    if (doc.is_discarded() || !doc.is_object()) return kInvalidData;
    auto list = doc.find("adapters");
    if (list == doc.end()) return kOk;
    if (!list->is_array()) return kInvalidData;
    // Collected locally so that an error in a later adapter leaves `out` empty instead of half
    // filled.
    std::vector<IpAdapterInfo> result;
    for (const auto& a : *list) {
        if (!a.is_object()) return kInvalidData;
        IpAdapterInfo info;
        info.name = textOf(a, "name");
        info.description = textOf(a, "description");
        if (!parseMac(textOf(a, "mac"), info.address)) return kInvalidData;
        // "ip" and "gateways" may be absent, but a wrong type in either rejects the whole file,
        // not just this adapter.
        if (auto ip = a.find("ip"); ip != a.end()) {
            if (!ip->is_array()) return kInvalidData;
            for (const auto& e : *ip) {
                if (!e.is_object()) return kInvalidData;
                info.ipAddresses.push_back({textOf(e, "address"), textOf(e, "mask")});
            }
        }
        if (auto gw = a.find("gateways"); gw != a.end()) {
            if (!gw->is_array()) return kInvalidData;
            for (const auto& g : *gw) {
                if (!g.is_string()) return kInvalidData;
                info.gateways.push_back(g.get<std::string>());
            }
        }
        result.push_back(std::move(info));
    }
    out = std::move(result);
    return kOk;
}

std::optional<IpAdapterInfo> adapterByMac(const std::uint8_t (&mac)[6]) {
    std::vector<IpAdapterInfo> list;
    if (getAdaptersInfo(list) != kOk) return std::nullopt;
    std::optional<IpAdapterInfo> found;
    // There is no early exit, so a later match replaces an earlier one. The size test comes first
    // because memcmp reads six bytes and an address may be shorter.
    for (auto& a : list)
        if (a.address.size() == 6 && std::memcmp(a.address.data(), mac, 6) == 0) found = a;
    return found;
}

bool writeAdaptersInfo(const std::vector<IpAdapterInfo>& adapters) {
    json list = json::array();
    for (const auto& a : adapters) {
        json ips = json::array();
        // A braced list of pairs that start with a string becomes a JSON object, here one per
        // address.
        for (const auto& ip : a.ipAddresses) ips.push_back({{"address", ip.address}, {"mask", ip.mask}});
        list.push_back({{"name", a.name},
                        {"description", a.description},
                        {"mac", macText(a.address)},
                        {"ip", ips},
                        {"gateways", a.gateways}});
    }
    json doc = {{"adapters", list}};
    // Invalid UTF-8 in a name or description is replaced; the default handling would throw.
    return writeFileAtomic(ipInfoFile(), doc.dump(2, ' ', false, json::error_handler_t::replace) + "\n");
}

}  // namespace zentrel::sys
