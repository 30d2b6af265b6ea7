/*
 * Drives an 802.1X supplicant library for one network adapter: opens its context, finds the
 * adapter whose MAC address matches the driver's, hands it credentials or a pre-shared key, and
 * handles the events it reports. A profile is first copied into G_AegisCredentials, then given to
 * the adapter context, and only then does authentication start. Events pass through a queue shared
 * by the collector and the monitor poll, and are journaled on the way in. Selecting or releasing
 * the adapter discards the queue and the credentials, so the adapter has to be selected before a
 * profile is prepared. Most calls do nothing without an adapter context.
 */
#include "security/AegisSession.h"

#include <algorithm>
#include <cstring>
#include <deque>
#include <string>

#include "adapter/OidCatalog.h"
#include "adapter/OidRequest.h"
#include "platform/crypto/Crypto.h"
#include "platform/system/EventJournal.h"
#include "platform/system/Trace.h"
#include "settings/ProfileSetting.h"

AegisCredentials G_AegisCredentials = {};

namespace {

// The library's events as they were collected, each journaled when it was collected and
// handled, one per monitor poll, in the order the library queued them.
std::deque<AC_HANDLE> s_pendingEvents;
// When the queue holds this many events, AegisCollectEvents removes one before it adds another.
constexpr std::size_t kMaxPendingEvents = 256;
// The key handshakes follow the authentication: the port opens with the keys, not before.
bool s_bWpaOn = false;

// The queue owns its handles, so each one is released before the list is cleared; clearing alone
// would leak them.
void DropPendingEvents() {
    for (AC_HANDLE h : s_pendingEvents) TestContextRelease(h);
    s_pendingEvents.clear();
}

void WipeCredentials() {
    // The bytes are overwritten first, so that no password or hash stays in memory, and the
    // assignment then restores the struct's own initial values.
    zentrel::crypto::wipe({reinterpret_cast<std::uint8_t*>(&G_AegisCredentials), sizeof G_AegisCredentials});
    G_AegisCredentials = AegisCredentials{};
}

// Runs a call that returns a status context: reads its number, releases it.
int Status(AC_HANDLE status, const char* pszCall) {
    // The number has to be read before the release, since the handle may not be used afterwards.
    // Failures are only traced here; callers in this file that ignore the result carry on with
    // their next step.
    const int nStatus = AcStatusNumber(status);
    if (nStatus != AcStatusSuccess) zentrel::sys::tracef("%s: %s\n", pszCall, AegisStatusName(nStatus));
    TestContextRelease(status);
    return nStatus;
}

// Turns the stored choice of text into a pointer into G_AegisCredentials. The pointer follows
// later changes to that struct, so it is meant for immediate use and not for keeping. A value
// outside the four cases yields an empty string, never null.
const char* CredentialText(AegisText nText) {
    switch (nText) {
        case AEGIS_TEXT_IDENTITY:
            return G_AegisCredentials.szIdentity;
        case AEGIS_TEXT_PASSWORD:
            return G_AegisCredentials.szPassword;
        case AEGIS_TEXT_TUNNEL_ID:
            return G_AegisCredentials.szTunnelId;
        case AEGIS_TEXT_TUNNEL_PASSWORD:
            return G_AegisCredentials.szTunnelPassword;
    }
    return "";
}

// Gives 0 to 15 for a digit of either case, for example 11 for 'b' or 'B', and -1 for any other
// character, the terminator included.
int HexDigit(char c) {
    if (c >= '0' && c <= '9') return c - '0';
    if (c >= 'a' && c <= 'f') return c - 'a' + 10;
    if (c >= 'A' && c <= 'F') return c - 'A' + 10;
    return -1;
}

// A length of zero means no hash is set, which the library's credential calls receive as a null
// pointer. Otherwise the result points at the argument itself, which must outlive the call it is
// passed to.
const AcCertHash* HashOrNull(const AcCertHash& hash) {
    return hash.Length ? &hash : nullptr;
}

// Copies a profile text of `size` bytes, terminated or not, into a credentials text.
void CopyText(char* pDest, const char* pSource, std::size_t size) {
    // The destination must have kAegisTextSize bytes. Clearing it all first supplies the
    // terminator, because at most kAegisTextSize - 1 characters are copied; it also removes the
    // tail of a longer earlier text. A source that is too long is cut.
    std::memset(pDest, 0, kAegisTextSize);
    std::size_t n = 0;
    while (n < size && n < kAegisTextSize - 1 && pSource[n]) ++n;
    std::memcpy(pDest, pSource, n);
}

// A hash the library can take: at most 150 bytes; a longer length is no hash.
void CopyHash(AcCertHash& dest, std::uint32_t length, const std::uint8_t* pData) {
    // Emptying the destination before the length check means a refused hash leaves Length at 0,
    // which HashOrNull later turns into null.
    dest = AcCertHash{};
    if (length > kAegisMaxHash) {
        zentrel::sys::tracef("certificate hash of %u bytes refused\n", length);
        return;
    }
    dest.Length = length;
    std::memcpy(dest.Data, pData, length);
}

// The search of SelectAegisAdapter.
BOOL SearchAegisAdapter() {
    // This also drops the queued events, wipes the credentials and clears the capability globals,
    // even when the same adapter is found again.
    if (G_hAegisAdapter) ReleaseAegisAdapter();

    AC_HANDLE hIterator = AcIterateAdapters(G_hAegis);
    // A failure comes back as a context of another type, which still carries a status number and
    // still has to be released.
    if (AcContextType(hIterator) != AcContextTypeAdapterIterator) {
        zentrel::sys::tracef("AcIterateAdapters: %s\n", AegisStatusName(AcStatusNumber(hIterator)));
        TestContextRelease(hIterator);
        return 0;
    }

    // An adapter that does not tell its address matches none of the library's.
    std::uint8_t mac[6] = {};
    std::uint32_t returned = 0;
    const bool bMac = OidQueryInformation(OID_802_3_CURRENT_ADDRESS, mac, sizeof mac, &returned) != 0;
    static constexpr std::uint8_t kZero[6] = {};
    // An address of six zero bytes counts as unknown, so it cannot match an adapter whose own
    // address reads as zeros. With an unknown address the loop still walks the list to its end and
    // the search returns 0.
    const bool bKnownMac = bMac && std::memcmp(mac, kZero, sizeof mac) != 0;

    // The library's adapter whose address is the driver's.
    for (;;) {
        AC_HANDLE hAdapter = AcIterateAdaptersNext(hIterator);
        if (!hAdapter) break;
        if (AcContextType(hAdapter) != AcContextTypeAdapter) {
            TestContextRelease(hAdapter);
            break;
        }
        // Starts from zeros for each adapter, so that an address from the previous round cannot be
        // mistaken for this one's.
        unsigned char adapterMac[6] = {};
        AC_HANDLE hStatus = AcAdapterGetMacAddress(hAdapter, adapterMac);
        const int nStatus = AcStatusNumber(hStatus);
        TestContextRelease(hStatus);
        if (nStatus == AcStatusSuccess && bKnownMac && std::memcmp(adapterMac, mac, sizeof mac) == 0) {
            // The global keeps a copied handle because the iterated one is released right here,
            // together with the iterator. Each way out of the loop releases both.
            G_hAegisAdapter = AcContextCopyHandle(hAdapter);
            TestContextRelease(hAdapter);
            TestContextRelease(hIterator);
            return G_hAegisAdapter != nullptr;
        }
        TestContextRelease(hAdapter);
    }

    TestContextRelease(hIterator);
    return 0;
}

}  // namespace

// ---- Contexts ----

BOOL OpenAegis() {
    // Calling this again on an open context changes nothing. After a failure G_hAegis keeps the
    // handle that describes the error, so a non-null G_hAegis does not prove that the library is
    // open; only the context type does.
    if (AcContextType(G_hAegis) == AcContextTypeGlobal) return 1;
    // A handle from a failed open would otherwise be lost.
    if (G_hAegis) TestContextRelease(G_hAegis);
    G_hAegis = AcGlobalOpenContextA(kAegisClientName);
    const BOOL bOpen = AcContextType(G_hAegis) == AcContextTypeGlobal;
    if (!bOpen) zentrel::sys::tracef("AcGlobalOpenContextA: %s\n", AegisStatusName(AcStatusNumber(G_hAegis)));
    return bOpen;
}

// Tries twice: if the first search fails, the global context is closed and reopened and the search
// repeated. By then the first search has already released any adapter context, so none is held
// while the global one is replaced. It does not open the library by itself: with a null G_hAegis
// it returns 0.
BOOL SelectAegisAdapter() {
    if (!G_hAegis) return 0;
    if (SearchAegisAdapter()) return 1;
    ReleaseAegis();
    OpenAegis();
    return SearchAegisAdapter();
}

void UpdateAegisCapability() {
    // The selection must run before these assignments, since the releases inside it set both
    // globals to 0.
    G_bWpaCapable = SelectAegisAdapter() ? 1 : 0;
    G_nAegisLevel = G_bWpaCapable ? kAegisLevelTkipAes : 0;
}

// Events are released before the adapter context they came from.
void ReleaseAegisAdapter() {
    DropPendingEvents();
    if (G_hAegisAdapter) AcContextRelease(G_hAegisAdapter);
    G_hAegisAdapter = nullptr;
    // Nothing is handed over without an adapter context; the credentials go with it.
    WipeCredentials();
    G_bWpaCapable = 0;
    G_nAegisLevel = 0;
}

void ReleaseAegis() {
    // Closes only the global context and leaves G_hAegisAdapter as it is; SelectAegisAdapter
    // relies on its search having released that one before.
    if (G_hAegis) AcContextRelease(G_hAegis);
    G_hAegis = nullptr;
    G_bWpaCapable = 0;
    G_nAegisLevel = 0;
}

void TestContextRelease(AC_HANDLE ctx) {
    if (ctx) AcContextRelease(ctx);
}

// ---- Configuration of the adapter context ----
// Without an adapter context there is nothing to configure.

void TestContextConfigValues() {
    if (!G_hAegisAdapter) return;
    Status(AcAdapterSet8021xValues(G_hAegisAdapter, 5, 10, 5, 7), "AcAdapterSet8021xValues");
}

void TestAdapterConfigResumption(int nRow) {
    if (!G_hAegisAdapter) return;
    // Rows 0 to 4 become modes 1 to 5, so row 2 gives mode 3. A row outside that range, such as -1
    // or 7, falls back to mode 1, the mode StopAegisAuthentication also sets.
    const int nMode = nRow >= 0 && nRow <= 4 ? nRow + 1 : 1;
    Status(AcContextConfigResumption(G_hAegisAdapter, nMode), "AcContextConfigResumption");
}

void TestContextConfigWpa(int bOn) {
    // Recorded before the adapter check, because AegisStatusWords reads the flag to decide which
    // status counts as authenticated.
    s_bWpaOn = bOn != 0;
    if (!G_hAegisAdapter) return;
    Status(AcContextConfigWpa(G_hAegisAdapter, bOn ? 1 : 0), "AcContextConfigWpa");
}

void TestAuthenticate() {
    if (!G_hAegisAdapter) return;
    Status(AcAdapterAuthenticate(G_hAegisAdapter, 0), "AcAdapterAuthenticate");
}

void TestAuthenticateStop() {
    if (!G_hAegisAdapter) return;
    Status(AcAdapterAuthenticateStop(G_hAegisAdapter), "AcAdapterAuthenticateStop");
}

// ---- Sessions ----

void StopAegisAuthentication() {
    // The library forgets the events of a run it stops; so does the journal's last status.
    DropPendingEvents();
    // Without this, the first status of the next run would go unwritten if it had the same words
    // as the last one of this run. The stored credentials are left alone.
    ResetAegisJournalStatus();
    if (!G_hAegisAdapter) return;
    Status(AcContextConfigResumption(G_hAegisAdapter, 1), "AcContextConfigResumption");
    TestAuthenticateStop();
    TestContextConfigWpa(0);
}

// The last step of both the 802.1X and the pre-shared key path. Credentials and the WPA setting
// must already be on the adapter context, as only the timing values and one special setting are
// added here before authentication begins.
void StartAegisAuthentication() {
    if (!G_hAegisAdapter) return;
    DropPendingEvents();  // a new run begins with an empty queue in the library too
    Status(AcAdapterCfgSpecial(G_hAegisAdapter, 2, 1), "AcAdapterCfgSpecial");
    TestContextConfigValues();
    TestAuthenticate();
}

// Puts the stored credentials on a context, which is either the adapter's or that of a credentials
// request event. LEAP and MD5 take only user and password, TLS takes identity and hashes without a
// password, PEAP and TTLS take both sets. The result 1 says that a method was configured, not that
// the library accepted it; a refusal is only traced. With no method it returns 0 and leaves the
// context untouched.
BOOL UtilConfigCredentials(AC_HANDLE ctx) {
    const AegisCredentials& c = G_AegisCredentials;
    const char* pszUser = CredentialText(c.nUser);
    const char* pszPassword = CredentialText(c.nUserPassword);
    AC_HANDLE hStatus = nullptr;
    switch (c.nMethod) {
        case AEGIS_METHOD_LEAP:
            hStatus = AcContextConfigLeapCredentialsA(ctx, pszUser, pszPassword);
            break;
        case AEGIS_METHOD_MD5:
            hStatus = AcContextConfigMd5CredentialsA(ctx, pszUser, pszPassword);
            break;
        case AEGIS_METHOD_PEAP:
            hStatus = AcContextConfigPeapCredentialsA(ctx, c.szIdentity, HashOrNull(c.CaHash),
                                                      HashOrNull(c.ClientHash), c.nInnerMethod, pszUser,
                                                      pszPassword, c.szServerName, 1, 1);
            break;
        case AEGIS_METHOD_TLS:
            hStatus = AcContextConfigTLSCredentialsA(ctx, c.szIdentity, HashOrNull(c.CaHash),
                                                     HashOrNull(c.ClientHash), c.szServerName, 0, 1);
            break;
        case AEGIS_METHOD_TTLS:
            hStatus = AcContextConfigTTLSCredentialsA(ctx, c.szIdentity, HashOrNull(c.CaHash),
                                                      HashOrNull(c.ClientHash), c.nInnerMethod, pszUser,
                                                      pszPassword, c.szServerName, 1, 1);
            break;
        case AEGIS_METHOD_NONE:
        default:
            return 0;
    }
    Status(hStatus, "credentials");
    return 1;
}

// A binary key is exactly 32 bytes at pKey and goes without an SSID. A passphrase goes with the
// SSID, because WPA derives the key from both. pKey is read only during this call as far as this
// function goes, and authentication starts in either case.
void ConfigAegisWpaPsk(const void* pKey, const char* pszSsid, BOOL bBinary) {
    s_bWpaOn = true;
    if (!G_hAegisAdapter) return;
    if (bBinary) {
        Status(AcContextConfigWpaEx(G_hAegisAdapter, 1, nullptr, nullptr,
                                    static_cast<const unsigned char*>(pKey), 32),
               "AcContextConfigWpaEx");
    } else {
        Status(AcContextConfigWpaEx(G_hAegisAdapter, 1, static_cast<const char*>(pKey), pszSsid, nullptr, 0),
               "AcContextConfigWpaEx");
    }
    StartAegisAuthentication();
}

namespace {

// The supplicant's statuses in the journal's words; null for those a user need not hear of.
const char* AegisStatusWords(int nStatus) {
    // Several statuses share one word, which the journal then writes once: connecting followed by
    // authenticating gives a single "authenticating" entry.
    switch (nStatus) {
        case AcStatus8021xConnecting:
        case AcStatus8021xAuthenticating:
            return "authenticating";
        // Authenticated means the port is open: with the key handshakes, once their keys are in.
        case AcStatus8021xAuthenticated:
            return s_bWpaOn ? nullptr : "authenticated";
        case AcStatus8021xSuccessKeyReceived:
            return "authenticated";
        case AcStatus8021xSuccessButInvalidKey:
            return "wrong-key";
        case AcStatus8021xInvalidServerCertificate:
        case AcStatus8021xInvalidServerGeneric:
        case AcStatus8021xInvalidServerIdentity:
            return "server-not-trusted";
        case AcStatus8021xClientGenericRejected:
        case AcStatus8021xClientIdentityRejected:
        case AcStatus8021xClientPasswordRejected:
        case AcStatus8021xEapMethodRejected:
        case AcStatus8021xTlsCertificateRejected:
            return "credentials-rejected";
        case AcStatus8021xNoAAAServer:
            return "no-server";
        case AcStatus8021xRogueAuthenticationTimeout:
        case AcStatus8021xSpecial1AuthenticationTimeout:
            return "timeout";
        case AcStatus8021xLeapChallengeToApFailed:
            return "access-point-not-trusted";
        default:
            return nullptr;
    }
}

// Why the library refused the server, in the journal's words; null when it did not say.
const char* ServerRefusalWords(int nRefusal) {
    switch (nRefusal) {
        case AcServerRefusalUntrustedAuthority:
            return "untrusted-authority";
        case AcServerRefusalExpired:
            return "expired";
        case AcServerRefusalNotYetValid:
            return "not-yet-valid";
        case AcServerRefusalName:
            return "name";
        case AcServerRefusalNotForServer:
            return "not-for-server";
        default:
            return nullptr;
    }
}

// The words last journaled, empty after a reset. Events that have no words leave it unchanged.
std::string s_strLastJournalStatus;

// A status repeated while nothing else happened is written once.
void JournalAegisEvent(bool bCredentialsRequest, int nStatus, AC_HANDLE hEvent) {
    const char* words = bCredentialsRequest ? "credentials-requested" : AegisStatusWords(nStatus);
    // Compares the words and not the numbers. For a status without words it returns early, so two
    // equal statuses with only such events between them still count as a repeat.
    if (!words || s_strLastJournalStatus == words) return;
    s_strLastJournalStatus = words;
    nlohmann::json fields{{"status", words}, {"code", nStatus}};
    char szNames[256] = {};
    // The cause and both names are added only when the library gives a refusal reason known here,
    // so that the expected server name stands beside those in the certificate.
    if (const char* cause = ServerRefusalWords(AcStatusServerRefusalA(hEvent, szNames, sizeof szNames))) {
        fields["cause"] = cause;
        fields["certificateNames"] = szNames;
        fields["serverName"] = G_AegisCredentials.szServerName;
    }
    // What an administrator checks first: the TLS version and suite the server agreed to.
    AcTlsSession tls{};
    // This starting value is not success, so the TLS fields are left out unless the query below is
    // made and succeeds.
    int nTls = AcStatusNoStatusChange;
    if (std::strcmp(words, "authenticated") == 0 && G_hAegisAdapter) {
        AC_HANDLE hTls = AcAdapterGetTlsSessionA(G_hAegisAdapter, &tls);
        nTls = AcStatusNumber(hTls);
        TestContextRelease(hTls);
    }
    if (nTls == AcStatusSuccess) {
        fields["tlsVersion"] = tls.Version;
        fields["tlsCipherSuite"] = tls.CipherSuite;
        fields["tlsResumed"] = tls.Resumed == 1;
    }
    zentrel::sys::journalEvent("supplicant", std::move(fields));
}

}  // namespace

// The pointer belongs to the stored string and holds only until the next journaled status or
// reset; a caller that needs it longer must copy it.
const char* AegisJournalStatus() {
    return s_strLastJournalStatus.c_str();
}

void ResetAegisJournalStatus() {
    s_strLastJournalStatus.clear();
}

// Moves waiting events from the library to the queue until it reports no change or the bound is
// reached. It answers nothing: credentials requests and rejections wait for TestQueryAdapter,
// which takes one event per call.
void AegisCollectEvents() {
    if (!G_hAegisAdapter) return;
    // Bounded: a library that never runs dry cannot hold the agent's thread.
    for (int i = 0; i < kMaxCollectedEvents; ++i) {
        AC_HANDLE hEvent = AcAdapterQuery(G_hAegisAdapter, 0);
        const int nType = AcContextType(hEvent);
        const int nStatus = AcStatusNumber(hEvent);
        // A credentials request is kept whatever its status number, since that number could
        // otherwise be read as the end of the events.
        if (nType != AcContextTypeCredentialsRequest && nStatus == AcStatusNoStatusChange) {
            TestContextRelease(hEvent);
            return;
        }
        JournalAegisEvent(nType == AcContextTypeCredentialsRequest, nStatus, hEvent);
        if (s_pendingEvents.size() >= kMaxPendingEvents) {
            // A poll that cannot keep up loses the oldest status that asks for nothing.
            auto it = std::find_if(s_pendingEvents.begin(), s_pendingEvents.end(), [](AC_HANDLE h) {
                const int n = AcStatusNumber(h);
                return AcContextType(h) != AcContextTypeCredentialsRequest &&
                       n != AcStatus8021xClientIdentityRejected && n != AcStatus8021xClientPasswordRejected;
            });
            // If every queued event calls for credentials, the oldest goes after all. Either way
            // one leaves before one enters, so a queue of 256 stays at 256.
            if (it == s_pendingEvents.end()) it = s_pendingEvents.begin();
            TestContextRelease(*it);
            s_pendingEvents.erase(it);
        }
        // From here the queue owns the handle, which is released by TestQueryAdapter, by the
        // removal above or by DropPendingEvents.
        s_pendingEvents.push_back(hEvent);
    }
}

void TestQueryAdapter() {
    if (!G_hAegisAdapter) return;
    // What the link watch collected comes first, in the library's order; else one query, as ever.
    AC_HANDLE hEvent = nullptr;
    if (!s_pendingEvents.empty()) {
        // A queued event was journaled when it was collected, so only the direct query below
        // journals; its handle now belongs to this function.
        hEvent = s_pendingEvents.front();
        s_pendingEvents.pop_front();
    } else {
        hEvent = AcAdapterQuery(G_hAegisAdapter, 0);
        JournalAegisEvent(AcContextType(hEvent) == AcContextTypeCredentialsRequest, AcStatusNumber(hEvent), hEvent);
    }
    const int nType = AcContextType(hEvent);
    const int nStatus = AcStatusNumber(hEvent);
    if (nType == AcContextTypeCredentialsRequest) {
        const int nKind = AcCredentialsNumber(hEvent);
        zentrel::sys::tracef("credentials request: %s\n", AegisCredentialsName(nKind));
        // An identity request switches the stored method to LEAP, and it stays so until the
        // credentials are prepared or wiped again. The choice of user and password texts is not
        // changed.
        if (nKind == CredentialsTypeIdentity) G_AegisCredentials.nMethod = AEGIS_METHOD_LEAP;
        // The answer is written to the request's own context, so it has to come before the release
        // at the end.
        UtilConfigCredentials(hEvent);
    } else if (nStatus == AcStatus8021xClientIdentityRejected ||
               nStatus == AcStatus8021xClientPasswordRejected) {
        // After a rejection the same stored credentials are set once more, this time on the
        // adapter context, as the event is not a request that could take them.
        zentrel::sys::tracef("%s: credentials again\n", AegisStatusName(nStatus));
        UtilConfigCredentials(G_hAegisAdapter);
    }
    TestContextRelease(hEvent);
}

// ---- Activation of a profile ----

BOOL ProfileUsesAegis8021x(const ProfileSetting& profile) {
    // UpdateAegisCapability must have found an adapter first. WPA and WPA2 then qualify by
    // themselves, open and shared only with Use8021X set, and any other mode gives 0.
    if (G_bWpaCapable != 1) return 0;
    const std::uint32_t mode = profile.AuthMode;
    if (mode == Ndis802_11AuthModeWPA || mode == Ndis802_11AuthModeWPA2) return 1;
    return (mode == Ndis802_11AuthModeOpen || mode == Ndis802_11AuthModeShared) && profile.Use8021X;
}

BOOL ProfileNeedsOneTimePassword(const ProfileSetting& profile) {
    // Protocol 0 is the one PrepareAegis8021x maps to PEAP, and the tunnel number is the one it
    // passes on as the inner method.
    return profile.AuthenProtocol == 0 && profile.TunnelProtocol == 6 && profile.PasswordMode == 0;
}

// Fills G_AegisCredentials only; nothing reaches the library until StartAegis8021x. The wipe comes
// first so that hashes or texts from an earlier profile cannot remain where this one sets none. A
// protocol number above 3 gives no method, for which UtilConfigCredentials sets nothing.
void PrepareAegis8021x(const ProfileSetting& profile) {
    G_bAegisInUse = 1;
    WipeCredentials();
    AegisCredentials& c = G_AegisCredentials;
    switch (profile.AuthenProtocol) {
        case 0:
            c.nMethod = AEGIS_METHOD_PEAP;
            break;
        case 1:
            c.nMethod = AEGIS_METHOD_TLS;
            break;
        case 2:
            c.nMethod = AEGIS_METHOD_TTLS;
            break;
        case 3:
            c.nMethod = AEGIS_METHOD_MD5;
            break;
        default:
            c.nMethod = AEGIS_METHOD_NONE;
            break;
    }
    CopyText(c.szIdentity, profile.ID, sizeof profile.ID);
    CopyText(c.szPassword, profile.Password, sizeof profile.Password);
    CopyText(c.szTunnelId, profile.TunnelID, sizeof profile.TunnelID);
    CopyText(c.szTunnelPassword, profile.TunnelPassword, sizeof profile.TunnelPassword);
    CopyText(c.szServerName, profile.ServerName, sizeof profile.ServerName);
    c.nInnerMethod = static_cast<int>(profile.TunnelProtocol);
    // MD5 has no tunnel, so its user and password are the outer pair; the other methods use the
    // tunnel pair.
    if (c.nMethod == AEGIS_METHOD_MD5) {
        c.nUser = AEGIS_TEXT_IDENTITY;
        c.nUserPassword = AEGIS_TEXT_PASSWORD;
    } else {
        c.nUser = AEGIS_TEXT_TUNNEL_ID;
        c.nUserPassword = AEGIS_TEXT_TUNNEL_PASSWORD;
    }
    if (profile.UseClientCert) CopyHash(c.ClientHash, profile.ClientCertLen, profile.ClientCertData);
    if (profile.UseServerCert) CopyHash(c.CaHash, profile.ServerCertLen, profile.ServerCertData);
}

// Needs PrepareAegis8021x to have run with the same profile, with no adapter release in between,
// because a release wipes the credentials. Resumption, WPA mode and credentials are set in that
// order before authentication starts.
void StartAegis8021x(const ProfileSetting& profile) {
    const AegisMethod nMethod = G_AegisCredentials.nMethod;
    // Session resumption belongs to TLS, so only the methods built on it set a mode here.
    if (nMethod == AEGIS_METHOD_PEAP || nMethod == AEGIS_METHOD_TLS || nMethod == AEGIS_METHOD_TTLS) {
        TestAdapterConfigResumption(static_cast<int>(profile.SessionResumption));
    }
    const std::uint32_t mode = profile.AuthMode;
    TestContextConfigWpa(mode == Ndis802_11AuthModeWPA || mode == Ndis802_11AuthModeWPA2);
    // The check is needed because UtilConfigCredentials passes its context on without testing it.
    if (G_hAegisAdapter) UtilConfigCredentials(G_hAegisAdapter);
    StartAegisAuthentication();
}

void ConfigAegis8021x(const ProfileSetting& profile, void (*pfnAskOneTimePassword)()) {
    PrepareAegis8021x(profile);
    // The question comes between the two steps: earlier, the wipe in the first would erase
    // anything it stores in G_AegisCredentials; later, the credentials would already have been
    // handed over. A null callback skips it.
    if (pfnAskOneTimePassword && ProfileNeedsOneTimePassword(profile)) pfnAskOneTimePassword();
    StartAegis8021x(profile);
}

void ConfigAegisProfilePsk(const ProfileSetting& profile) {
    G_bAegisInUse = 1;
    WipeCredentials();  // method none, no hashes, inner method 0

    // One byte more than the longest SSID, so the text stays terminated even at full length. An
    // SSID holding a zero byte would end there for a reader of C strings.
    char szSsid[NDIS_802_11_LENGTH_SSID + 1] = {};
    // The stored length is capped before the copy. The unary plus gives std::min a temporary value
    // in place of a reference to the profile's member.
    const std::uint32_t ssidLength =
        std::min<std::uint32_t>(+profile.Ssid.SsidLength, NDIS_802_11_LENGTH_SSID);
    std::memcpy(szSsid, profile.Ssid.Ssid, ssidLength);

    const std::uint32_t keyLength = std::min<std::uint32_t>(+profile.WpaPassphraseLen, kWpaPassphraseSize);
    // A WPA passphrase has 8 to 63 characters, so 64 means the key itself in hexadecimal. Each
    // pair of digits makes one byte: "a1" gives 10 << 4 | 1, which is 161.
    if (keyLength == 64) {
        std::uint8_t key[32] = {};
        bool bHex = true;
        for (std::uint32_t i = 0; i < 32 && bHex; ++i) {
            const int hi = HexDigit(profile.WpaPassphrase[2 * i]);
            const int lo = HexDigit(profile.WpaPassphrase[2 * i + 1]);
            // One character that is not a digit ends the loop, and then no key is configured and
            // no authentication started.
            bHex = hi >= 0 && lo >= 0;
            if (bHex) key[i] = static_cast<std::uint8_t>(hi << 4 | lo);
        }
        if (bHex) {
            ConfigAegisWpaPsk(key, nullptr, 1);
        } else {
            zentrel::sys::trace("pre-shared key of 64 characters is not hexadecimal, not handed over\n");
        }
        // Runs for a rejected key too, since the bytes decoded before the bad digit are still part
        // of it.
        zentrel::crypto::wipe(key);
        return;
    }
    // The extra zero byte terminates a passphrase that fills the whole field, as the library gets
    // no length for it.
    char szPassphrase[kWpaPassphraseSize + 1] = {};
    std::memcpy(szPassphrase, profile.WpaPassphrase, keyLength);
    ConfigAegisWpaPsk(szPassphrase, szSsid, 0);
    zentrel::crypto::wipe({reinterpret_cast<std::uint8_t*>(szPassphrase), sizeof szPassphrase});
}

// ---- Diagnostics ----

const char* AegisStatusName(int nStatus) {
    // Never returns null, so callers can pass the result straight to a %s format.
    switch (nStatus) {
// The macro makes the text from the enumerator itself, so case and name cannot drift apart. It is
// undefined again after the list.
#define NAME(x) \
    case x:     \
        return #x;
        NAME(AcStatusNewAdapter)
        NAME(AcStatusRemoveAdapter)
        NAME(AcStatusNotAssociated)
        NAME(AcStatusNotConnected)
        NAME(AcStatus8021xStopped)
        NAME(AcStatus8021xGenericInvalid)
        NAME(AcStatus8021xGenericSuccess)
        NAME(AcStatus8021xConnecting)
        NAME(AcStatus8021xDisconnected)
        NAME(AcStatus8021xHeld)
        NAME(AcStatus8021xAuthenticated)
        NAME(AcStatus8021xAcquired)
        NAME(AcStatus8021xAuthenticating)
        NAME(AcStatus8021xLogoff)
        NAME(AcStatusSuccess)
        NAME(AcStatusEventAttached)
        NAME(AcStatusEventDetached)
        NAME(AcStatusNoStatusChange)
        NAME(AcErrorBufferTooSmall)
        NAME(AcErrorFailure)
        NAME(AcErrorInitializationFailure)
        NAME(AcErrorKernelOutOfEventHandles)
        NAME(AcErrorNoMoreAdapters)
        NAME(AcErrorNotAdapterContext)
        NAME(AcErrorNotCorrectContext)
        NAME(AcErrorNotCorrectContextForEvent)
        NAME(AcErrorNotGlobalContext)
        NAME(AcErrorNotIteratorContext)
        NAME(AcErrorNullFunctionParamater)
        NAME(AcErrorNullContext)
        NAME(AcErrorOnlyOneCredentialsContext)
        NAME(AcErrorOnlyOneGlobalContext)
        NAME(AcErrorOnlyOneIteratorContext)
        NAME(AcErrorOnlyOneRemoveContext)
        NAME(AcErrorOnlyOneStatusContext)
        NAME(AcErrorInvalidParameter)
        NAME(AcStatus8021xClientGenericRejected)
        NAME(AcStatus8021xClientIdentityRejected)
        NAME(AcStatus8021xClientPasswordRejected)
        NAME(AcStatus8021xEapMethodRejected)
        NAME(AcStatus8021xInvalidServerCertificate)
        NAME(AcStatus8021xInvalidServerGeneric)
        NAME(AcStatus8021xInvalidServerIdentity)
        NAME(AcStatus8021xNoAAAServer)
        NAME(AcStatus8021xSuccessButInvalidKey)
        NAME(AcStatus8021xSuccessKeyReceived)
        NAME(AcStatus8021xTlsCertificateRejected)
        NAME(AcStatus8021xUnexpectedEarlySuccess)
        NAME(AcStatus8021xUnknown)
        NAME(AcStatus8021xWaitingForKey)
        NAME(AcStatus8021xLeapChallengeToApFailed)
        NAME(AcStatus8021xRogueAuthenticationTimeout)
        NAME(AcStatus8021xSpecial1AuthenticationTimeout)
        NAME(AcStatusDhcpStarting)
        NAME(AcStatusDhcpReleasing)
        NAME(AcStatusDhcpRenewing)
        NAME(AcStatusDhcpSuccess)
        NAME(AcStatusDhcpFailure)
#undef NAME
        default:
            return "?AcStatusEnum?";
    }
}

const char* AegisCredentialsName(int nKind) {
    static const char* const kNames[] = {
        "CredentialsTypeUnknown", "Identity", "Ttls", "Tls", "MD5", "Leap", "Peap", "PeapGtcPassword"};
    // The number is used as an index, so the order of the names must follow the library's
    // numbering, and the limit of 8 has to change with the table. Negative or larger numbers get
    // the placeholder text.
    return nKind >= 0 && nKind < 8 ? kNames[nKind] : "?AcEapMethodEnum?";
}
