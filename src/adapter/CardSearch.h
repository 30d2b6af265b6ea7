#pragma once
// The one adapter this process serves: its family, device path, driver key and GUID.
#include <string>

inline constexpr int kMaxPath = 260;

extern int AdapterFamily;            // family table row of the chosen adapter; -1 none
extern int G_bUsbDevice;             // 1 when the hardware ID starts with "USB"
extern char G_szDevicePath[kMaxPath];  // "\\.\" + NetCfgInstanceId (NT) or family device name (9x)
extern std::string G_strAdapterGuid;  // NetCfgInstanceId (NT classes only)
extern std::string G_strAdapterKey;   // driver key path below HKEY_LOCAL_MACHINE

// TRUE when G_szDevicePath can be opened (no access, shared read, existing only).
int IsSelDeviceExist();

#include <cstdint>
#include <vector>

namespace zentrel::devs {
class DevInfoSet;
}

// Hardware-ID table row: the first 21 characters of a supported device's first hardware ID.
struct CardIdEntry {
    const char* szHardwareId;
    int nFamily;
};
inline constexpr int kHardwareIdCompareLength = 21;

extern const CardIdEntry G_PciCardTable[];
extern const int G_nPciCardTableCount;  // 4 rows
extern const CardIdEntry G_UsbCardTable[];
extern const int G_nUsbCardTableCount;  // 29; rows 13 and 21 are the same prefix

// Family table row (AdapterFamily is the index): 9x device name and the driver files.
struct AdapterFamilyEntry {
    const char* szDeviceName;
    const char* szDriver9x;
    const char* szDriver2000;
    const char* szDriverXp;
};
extern const AdapterFamilyEntry G_AdapterFamilyTable[];
extern const int G_nAdapterFamilyTableCount;  // 6 families

// Chooses among several supported adapters (CSelectCardDlg). Returns the device index of the
// chosen candidate. A dialog closed without OK returns the first candidate: the selection
// starts there and is only changed by the user.
class ICardChooser {
public:
    virtual ~ICardChooser() = default;
    virtual std::uint32_t ChooseCard(const zentrel::devs::DevInfoSet& devInfo,
                                     const std::vector<std::uint32_t>& candidates) = 0;
};

// The agent's state that the search reads and writes.
struct CardSearchContext {
    int& m_bCardChanged;
    int& m_bDialogRunning;
    ICardChooser* m_pChooser;  // null: the first candidate is taken
};

// The agent's adapter search: TRUE when an adapter was chosen and the globals above were set;
// a failed search leaves them as they were.
int SearchCard(CardSearchContext& ctx);
