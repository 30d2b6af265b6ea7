#pragma once
// machine.json: the facts of the simulated computer that the OS would report.
//
//   {
//     "os": {                        // the version record GetVersionEx reports
//       "platformId": 2,             // 1 = 9x family, 2 = NT family
//       "major": 5, "minor": 1, "build": 2600,
//       "servicePack": "Service Pack 2",          // the CSD text, at most 127 bytes
//       "servicePackMajor": 2, "servicePackMinor": 0,
//       "suiteMask": 256,
//       "productType": 1,            // 1 workstation, 2 domain controller, 3 server
//       "failExtended": false,       // the extended-size (156) call fails
//       "failBasic": false           // the basic-size (148) call fails
//     },
//     "wow64": false,                // a 32-bit process on a 64-bit system
//     "user": {
//       "name": "user",
//       "groups": ["S-1-1-0", {"sid": "S-1-5-32-544", "attributes": 16}],
//       "failTokenQuery": false      // the token-groups query fails with access denied
//     },
//     "module": "ZentrelWcu.exe",    // the program's own file name in the program directory
//     "product": { "webAddress": "http://www.zentrel.example/" }   // free settings
//   }
//
// Every member is optional and takes the default below. Group attributes default to 7
// (mandatory, enabled by default, enabled). Product settings that are not text are kept as
// their JSON text.
//
// A missing file gives the defaults. A file that does not parse, or a member of the wrong type
// or out of range, also gives the defaults as a whole (never a mix) and machineInfoError()
// tells what is wrong; the programs refuse to start on such a machine (checkMachineDir). The
// defaults are Windows XP SP2 on a 32-bit system and a standard user (Everyone, Users, no
// Administrators): an unreadable file never grants rights.
#include <cstdint>
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace zentrel::sys {

struct OsVersionFacts {
    std::uint32_t platformId = 2;
    std::uint32_t major = 5;
    std::uint32_t minor = 1;
    std::uint32_t build = 2600;
    std::string servicePack = "Service Pack 2";
    std::uint16_t servicePackMajor = 2;
    std::uint16_t servicePackMinor = 0;
    std::uint16_t suiteMask = 0x100;
    std::uint8_t productType = 1;
    bool failExtended = false;
    bool failBasic = false;
};

struct TokenGroupFact {
    std::string sid;  // "S-1-5-32-544"
    std::uint32_t attributes = 7;
};

struct UserFacts {
    std::string name = "user";
    std::vector<TokenGroupFact> groups = {{"S-1-1-0", 7}, {"S-1-5-32-545", 7}};
    bool failTokenQuery = false;
};

struct MachineInfo {
    OsVersionFacts os;
    bool wow64 = false;
    UserFacts user;
    std::string module = "ZentrelWcu.exe";
    std::map<std::string, std::string> product;
};

// The built-in Administrators alias.
inline constexpr std::string_view kAdministratorsSid = "S-1-5-32-544";

// The parsed machine.json of the current machine directory, read on first use and kept until
// the machine changes or invalidateMachineInfo() is called.
MachineInfo machineInfo();
// Empty when machine.json was read fine or is missing; else what is wrong with it.
std::string machineInfoError();
// Drops the cached facts (the simulator changed machine.json).
void invalidateMachineInfo();

// Parses the text of a machine.json; nullopt with `error` on any fault.
std::optional<MachineInfo> parseMachineInfo(std::string_view text, std::string* error = nullptr);
std::string toJson(const MachineInfo& info);
// Writes machine.json of the current machine directory atomically and drops the cache.
bool writeMachineInfo(const MachineInfo& info, std::string* error = nullptr);

// Whether the machine directory is one that `zentrel-sim init` made and can be worked on: it
// exists, is a directory, and holds a sound machine.json. Programs other than `zentrel-sim
// init` check it at start and never create a machine directory themselves.
struct MachineDirCheck {
    bool usable = false;
    bool damaged = false;  // it is there, but its machine.json is not sound
    std::string problem;  // names the path and what is wrong
    std::string advice;   // what to run about it
};
MachineDirCheck checkMachineDir();

// A product setting ("webAddress", ...), nullopt when not set.
std::optional<std::string> productSetting(std::string_view name);
// True when the user's token groups hold the Administrators alias (the stand-ins' rights rule).
bool userIsAdministrator();

}  // namespace zentrel::sys
