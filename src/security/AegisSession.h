#pragma once
// The program's own layer over the supplicant library: one global context, the context of this
// adapter (found by its MAC address), the credentials or pre-shared key of the active profile,
// start, stop and the monitor's poll. Everything runs on the agent's window thread; the library
// runs its own threads behind its calls.
#include <cstdint>

#include "aegis/AegisE2.h"
#include "platform/toolkit/ToolkitTypes.h"  // BOOL, TRUE, FALSE
struct ProfileSetting;

// ---- Process-wide state (inline, so that readers elsewhere need not link this module) ----
inline AC_HANDLE G_hAegis = nullptr;         // global context; null when closed
inline AC_HANDLE G_hAegisAdapter = nullptr;  // this adapter's context (a copied handle we own)
inline int G_bWpaCapable = 0;                // the last selection found this adapter
inline int G_nAegisLevel = 0;                // ciphers offered to the pages: 6 TKIP and AES, 4 TKIP, 0 none
inline int G_bAegisInUse = 0;                // the active profile was handed to the library

inline constexpr int kAegisLevelTkipAes = 6;
inline constexpr char kAegisClientName[] = "QB50";

enum AegisMethod : int {
    AEGIS_METHOD_NONE = 0,
    AEGIS_METHOD_LEAP,
    AEGIS_METHOD_MD5,
    AEGIS_METHOD_PEAP,
    AEGIS_METHOD_TLS,
    AEGIS_METHOD_TTLS,
};

// Which of the texts go over as user name and password.
enum AegisText : int {
    AEGIS_TEXT_IDENTITY = 0,
    AEGIS_TEXT_PASSWORD,
    AEGIS_TEXT_TUNNEL_ID,
    AEGIS_TEXT_TUNNEL_PASSWORD,
};

inline constexpr std::uint32_t kAegisTextSize = 128;  // at most 127 characters
inline constexpr std::uint32_t kAegisMaxHash = 150;   // the library takes at most 150 hash bytes

struct AegisCredentials {
    AegisMethod nMethod;
    char szIdentity[kAegisTextSize];
    char szServerName[kAegisTextSize];
    char szPassword[kAegisTextSize];
    char szTunnelId[kAegisTextSize];
    char szTunnelPassword[kAegisTextSize];
    AegisText nUser;
    AegisText nUserPassword;
    int nInnerMethod;       // the profile's TunnelProtocol
    AcCertHash CaHash;      // Length 0: none
    AcCertHash ClientHash;  // Length 0: none
};
// What UtilConfigCredentials hands over; the one-time password prompt replaces the tunnel texts.
extern AegisCredentials G_AegisCredentials;

// ---- Contexts ----
// Opens the global context; TRUE when it is one. An open global context is kept as it is.
BOOL OpenAegis();
// Finds this adapter among the library's adapters and keeps its context; TRUE on success.
BOOL SelectAegisAdapter();
// G_bWpaCapable = SelectAegisAdapter(), G_nAegisLevel 6 or 0 accordingly (card initialisation,
// monitor tick).
void UpdateAegisCapability();
// Release the adapter or the global context; both clear G_bWpaCapable and G_nAegisLevel.
void ReleaseAegisAdapter();
void ReleaseAegis();
// Releases a status context (null is ignored).
void TestContextRelease(AC_HANDLE ctx);

// ---- Configuration of the adapter context ----
void TestContextConfigValues();              // AcAdapterSet8021xValues(adapter, 5, 10, 5, 7)
void TestAdapterConfigResumption(int nRow);  // session resumption row 0-4 -> mode 1-5, other -> 1
void TestContextConfigWpa(int bOn);
void TestAuthenticate();
void TestAuthenticateStop();

// ---- Sessions ----
// Undoes the last hand-over: resumption off, authentication stopped, WPA off.
void StopAegisAuthentication();
// Starts authentication on the adapter.
void StartAegisAuthentication();
// Hands G_AegisCredentials to the library on `ctx` (the adapter or a credentials request).
// FALSE with no method.
BOOL UtilConfigCredentials(AC_HANDLE ctx);
// Hands over a pre-shared key, then starts: bBinary with a 32-byte key, else a passphrase text
// with the SSID text.
void ConfigAegisWpaPsk(const void* pKey, const char* pszSsid, BOOL bBinary);
// One poll of the library (monitor tick, while G_bAegisInUse is set): the oldest event that
// AegisCollectEvents kept, else the one the library gives now, is handled.
void TestQueryAdapter();
// Takes every event the library has queued, writes each to the connection journal as it comes
// and keeps it for TestQueryAdapter, so that the journal tells the time of each status change
// while the monitor still handles one per poll.
void AegisCollectEvents();
inline constexpr int kMaxCollectedEvents = 64;
// The last supplicant status written to the connection journal, in its words ("" before any
// since the last stop). "authenticated" means the port is open (with WPA: the keys are in).
const char* AegisJournalStatus();
void ResetAegisJournalStatus();

// ---- Activation of a profile ----
// TRUE when the profile is handed to the library as 802.1X: G_bWpaCapable, and WPA or WPA2, or
// Open or Shared with Use8021X.
BOOL ProfileUsesAegis8021x(const ProfileSetting& profile);
// TRUE for PEAP with the generic token card and a one-time password (PasswordMode 0).
BOOL ProfileNeedsOneTimePassword(const ProfileSetting& profile);
// Sets G_bAegisInUse and fills G_AegisCredentials from the profile (nothing is sent yet).
void PrepareAegis8021x(const ProfileSetting& profile);
// Resumption (PEAP, TLS, TTLS), the WPA switch, the credentials and the start.
void StartAegis8021x(const ProfileSetting& profile);
// Both, with the one-time password prompt between them when the profile needs it.
void ConfigAegis8021x(const ProfileSetting& profile, void (*pfnAskOneTimePassword)() = nullptr);
// WPA-PSK and WPA2-PSK: sets G_bAegisInUse; a key of exactly 64 hexadecimal digits goes over as
// 32 bytes, any other key as the passphrase with the profile's SSID. A 64-character key that is
// not hexadecimal is not handed over.
void ConfigAegisProfilePsk(const ProfileSetting& profile);

// ---- Diagnostics ----
// "AcStatusSuccess" ... or "?AcStatusEnum?".
const char* AegisStatusName(int nStatus);
// "CredentialsTypeUnknown", "Identity", ... or "?AcEapMethodEnum?".
const char* AegisCredentialsName(int nKind);
