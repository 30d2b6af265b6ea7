#pragma once
// The machine's adapters as the library sees them: present network devices whose driver key
// names a NetCfgInstanceId and whose driver answers OID_802_3_CURRENT_ADDRESS at "\\.\" + that id.
#include <string>
#include <vector>

#include "aegis/Eapol.h"

namespace zentrel::aegis {

struct FoundAdapter {
    std::string devicePath;
    Mac mac{};
};

// In device order; `error` names the first thing that failed (for the log error text).
std::vector<FoundAdapter> enumerateAdapters(std::string& error);

}  // namespace zentrel::aegis
