#pragma once
// The words of `zentrel-sim ctl CMD ...` turned into the request object of the control socket.
//
//   status                          {"cmd":"status"}
//   plug ADAPTER | unplug ADAPTER   {"cmd":"plug","adapter":A}
//   bss add JSON                    {"cmd":"bss.add","bss":{...}}
//   bss set BSSID KEY=VALUE...      {"cmd":"bss.set","bssid":B,"set":[[K,V],...]}
//   bss remove BSSID                {"cmd":"bss.remove","bssid":B}
//   fail OID COUNT                  {"cmd":"fail","oid":N,"count":N}  (OID by name or number)
//   notready on|off                 {"cmd":"notready","on":true}
//   service NAME start|stop         {"cmd":"service","name":"WZCSVC","action":"start"}
//   stop                            {"cmd":"stop"}
#include <cstdint>
#include <nlohmann/json.hpp>
#include <optional>
#include <string>
#include <vector>

namespace zentrel::sim {

// nullopt with `error` (a usage text) when the words do not form a command.
std::optional<nlohmann::json> parseCtlCommand(const std::vector<std::string>& words, std::string& error);

// A number as engineers write OIDs: 0x-prefixed hexadecimal or decimal, the whole text.
std::optional<std::uint32_t> parseU32(const std::string& text);

extern const char* const kCtlUsage;

}  // namespace zentrel::sim
