#pragma once
// The 802.1X/WPA supplicant library's interface, as the program imports it. Every call works on
// opaque context handles; most return a new status context that the caller reads with
// AcStatusNumber and releases with AcContextRelease. A handle belongs to whoever received it:
// AcContextCopyHandle makes another handle to the same context, and each handle is released once.
// Calls are safe from any thread; the library runs one engine thread per adapter it authenticates
// on and protects its own state.
#include <cstdint>

struct AcContext;
typedef AcContext* AC_HANDLE;

enum AcContextTypeEnum {
    AcContextTypeUnknown = 0,
    AcContextTypeAdapter = 1,
    AcContextTypeAdapterIterator = 2,
    AcContextTypeCredentialsRequest = 3,
    AcContextTypeGlobal = 4,
    AcContextTypeStatus = 5,
    AcContextTypeError = 6,
    AcContextTypeLogError = 7,
};

enum AcStatusEnum {
    AcStatusNewAdapter = 1,
    AcStatusRemoveAdapter = 2,
    AcStatusNotAssociated = 3,
    AcStatusNotConnected = 4,
    AcStatus8021xStopped = 10,
    AcStatus8021xGenericInvalid = 11,
    AcStatus8021xGenericSuccess = 12,
    AcStatus8021xConnecting = 13,
    AcStatus8021xDisconnected = 14,
    AcStatus8021xHeld = 15,
    AcStatus8021xAuthenticated = 16,
    AcStatus8021xAcquired = 18,
    AcStatus8021xAuthenticating = 19,
    AcStatus8021xLogoff = 20,
    AcStatusSuccess = 30,
    AcStatusEventAttached = 31,
    AcStatusEventDetached = 32,
    AcStatusNoStatusChange = 33,
    AcErrorBufferTooSmall = 40,
    AcErrorFailure = 41,
    AcErrorInitializationFailure = 42,
    AcErrorKernelOutOfEventHandles = 43,
    AcErrorNoMoreAdapters = 45,
    AcErrorNotAdapterContext = 46,
    AcErrorNotCorrectContext = 47,
    AcErrorNotCorrectContextForEvent = 48,
    AcErrorNotGlobalContext = 49,
    AcErrorNotIteratorContext = 50,
    AcErrorNullFunctionParamater = 51,
    AcErrorNullContext = 52,
    AcErrorOnlyOneCredentialsContext = 53,
    AcErrorOnlyOneGlobalContext = 54,
    AcErrorOnlyOneIteratorContext = 55,
    AcErrorOnlyOneRemoveContext = 56,
    AcErrorOnlyOneStatusContext = 57,
    AcErrorInvalidParameter = 59,
    AcStatus8021xClientGenericRejected = 60,
    AcStatus8021xClientIdentityRejected = 61,
    AcStatus8021xClientPasswordRejected = 62,
    AcStatus8021xEapMethodRejected = 63,
    AcStatus8021xInvalidServerCertificate = 64,
    AcStatus8021xInvalidServerGeneric = 65,
    AcStatus8021xInvalidServerIdentity = 66,
    AcStatus8021xNoAAAServer = 67,
    AcStatus8021xSuccessButInvalidKey = 68,
    AcStatus8021xSuccessKeyReceived = 69,
    AcStatus8021xTlsCertificateRejected = 70,
    AcStatus8021xUnexpectedEarlySuccess = 71,
    AcStatus8021xUnknown = 72,
    AcStatus8021xWaitingForKey = 73,
    AcStatus8021xLeapChallengeToApFailed = 74,
    AcStatus8021xRogueAuthenticationTimeout = 75,
    AcStatus8021xSpecial1AuthenticationTimeout = 76,
    AcStatusDhcpStarting = 80,
    AcStatusDhcpReleasing = 81,
    AcStatusDhcpRenewing = 82,
    AcStatusDhcpSuccess = 83,
    AcStatusDhcpFailure = 84,
};

enum AcEapMethodEnum {
    CredentialsTypeUnknown = 0,
    CredentialsTypeIdentity = 1,
    CredentialsTypeTtls = 2,
    CredentialsTypeTls = 3,
    CredentialsTypeMD5 = 4,
    CredentialsTypeLeap = 5,
    CredentialsTypePeap = 6,
    CredentialsTypePeapGtcPassword = 7,
};

// Why the server's certificate was refused (AcStatusServerRefusalA).
enum AcServerRefusalEnum {
    AcServerRefusalNone = 0,
    AcServerRefusalUntrustedAuthority = 1,  // not from the required CA or a trusted root
    AcServerRefusalExpired = 2,
    AcServerRefusalNotYetValid = 3,
    AcServerRefusalName = 4,          // does not carry the server name
    AcServerRefusalNotForServer = 5,  // its extended key usage lacks serverAuth
};

// A certificate hash as the calls take it: a 32-bit length, then that many bytes (at most 150).
struct AcCertHash {
    std::uint32_t Length;
    std::uint8_t Data[152];
};

// ---- Contexts ------------------------------------------------------------------------------
// The context's AcContextTypeEnum; 0 for null or a handle the library does not know.
int AcContextType(AC_HANDLE ctx);
// The AcStatusEnum number of a status or error context; AcErrorNullContext for null,
// AcErrorNotCorrectContext for other contexts.
int AcStatusNumber(AC_HANDLE ctx);
// The AcEapMethodEnum kind of a credentials request; 0 for any other context.
int AcCredentialsNumber(AC_HANDLE ctx);
// A new handle to the same context, owned by the caller; null for null or an unknown handle.
AC_HANDLE AcContextCopyHandle(AC_HANDLE ctx);
// Releases one handle; nonzero on success, 0 for null or a handle already released.
int AcContextRelease(AC_HANDLE ctx);

// ---- Global context and adapters -------------------------------------------------------------
// The process's one global context (type 4); while one is open, an error context (54). A null or
// empty client name gives an error context (51).
AC_HANDLE AcGlobalOpenContextA(const char* clientName);
// An iterator over the machine's adapters as they are now (type 2); one at a time (55).
AC_HANDLE AcIterateAdapters(AC_HANDLE global);
// The next adapter (type 1); after the last an error context with AcErrorNoMoreAdapters (45).
AC_HANDLE AcIterateAdaptersNext(AC_HANDLE iterator);
// Status 30 with the adapter's MAC address in mac[0..5].
AC_HANDLE AcAdapterGetMacAddress(AC_HANDLE adapter, unsigned char* mac);

// ---- Configuration of an adapter, each returning a status ---------------------------------------
// Vendor tuning values: kept, reported by AcAdapterGetStatistics, and otherwise without effect.
AC_HANDLE AcAdapterCfgSpecial(AC_HANDLE adapter, int option, int value);
// 802.1X timers in seconds: held period, authentication period, start period, maximum starts.
AC_HANDLE AcAdapterSet8021xValues(AC_HANDLE adapter, int heldPeriod, int authPeriod, int startPeriod,
                                  int maxStart);
// Session resumption mode 1-5: 1 none, 2 with the same access point again, 3 also with another
// access point of the network until the next start, 4 any authentication to the same SSID, 5 any
// network; each for the same credentials and server check only. Other values give
// AcErrorInvalidParameter.
AC_HANDLE AcContextConfigResumption(AC_HANDLE adapter, int mode);
// 1: run the WPA key handshakes after 802.1X; 0: 802.1X alone (and forget a pre-shared key).
AC_HANDLE AcContextConfigWpa(AC_HANDLE adapter, int on);
// Pre-shared key: a passphrase of 8-63 characters with the SSID text (key null, length 0), or a
// 32-byte key (passphrase and SSID null, length 32).
AC_HANDLE AcContextConfigWpaEx(AC_HANDLE adapter, int version, const char* passphrase, const char* ssid,
                               const unsigned char* key, unsigned int keyLength);

// ---- Credentials, on an adapter or on a credentials request -------------------------------------
AC_HANDLE AcContextConfigLeapCredentialsA(AC_HANDLE ctx, const char* user, const char* password);
AC_HANDLE AcContextConfigMd5CredentialsA(AC_HANDLE ctx, const char* user, const char* password);
// innerMethod: the tunnelled method code (0 CHAP, 1 EAP-MD5, 2 MS-CHAP, 3 MS-CHAP-V2, 4 PAP,
// 5 EAP-TLS, 6 generic token card). caHash: the SHA-1 hash of the CA that must issue the server's
// certificate, or null for any trusted CA; clientHash: the client certificate's hash or null.
// serverName: the name the server's certificate must carry (the name itself or a domain it ends
// in); empty with no CA hash means the server is not checked. tunneled: 1 when tunnel user and
// password apply; validate: 1 to check the server.
AC_HANDLE AcContextConfigPeapCredentialsA(AC_HANDLE ctx, const char* identity, const AcCertHash* caHash,
                                          const AcCertHash* clientHash, int innerMethod,
                                          const char* tunnelUser, const char* tunnelPassword,
                                          const char* serverName, int tunneled, int validate);
AC_HANDLE AcContextConfigTTLSCredentialsA(AC_HANDLE ctx, const char* identity, const AcCertHash* caHash,
                                          const AcCertHash* clientHash, int innerMethod,
                                          const char* tunnelUser, const char* tunnelPassword,
                                          const char* serverName, int tunneled, int validate);
AC_HANDLE AcContextConfigTLSCredentialsA(AC_HANDLE ctx, const char* identity, const AcCertHash* caHash,
                                         const AcCertHash* clientHash, const char* serverName, int tunneled,
                                         int validate);

// ---- Authentication ---------------------------------------------------------------------------
AC_HANDLE AcAdapterAuthenticate(AC_HANDLE adapter, int flags);
AC_HANDLE AcAdapterAuthenticateStop(AC_HANDLE adapter);
// The next queued event without waiting: a credentials request (type 3), a status, or
// AcStatusNoStatusChange (33) when nothing is queued.
AC_HANDLE AcAdapterQuery(AC_HANDLE adapter, int flags);

// ---- Diagnostics and the rest of the interface -------------------------------------------------
// The adapter's device name ("\\.\{...}"); status 30, or 40 when the buffer is too small.
AC_HANDLE AcAdapterGetNameA(AC_HANDLE adapter, char* buffer, unsigned int size);
// The AcStatusEnum name of a status or error context, NUL-terminated and cut to the buffer;
// returns the characters written.
int AcStatusFormatA(AC_HANDLE status, char* buffer, unsigned int size);
// Why the server's certificate was refused, on the status context of a 64 or 66 from
// AcAdapterQuery: an AcServerRefusalEnum, 0 for any other context. The names the certificate
// carries (its DNS names, else its common name; comma separated, printable ASCII) are written to
// names, NUL-terminated and cut to the buffer, when names is not null.
int AcStatusServerRefusalA(AC_HANDLE status, char* names, unsigned int size);
// The adapter an event is about (a new handle), or null.
AC_HANDLE AcStatusRelatedContext(AC_HANDLE status);
// The library's last internal error text (never a secret); returns the characters written.
int AcGetLogErrorA(AC_HANDLE ctx, char* buffer, unsigned int size);
// A log error context (7) when an internal error is unread, else status 33.
AC_HANDLE AcGlobalContextQuery(AC_HANDLE global, int flags);

struct AcAdapterStatistics {
    std::uint32_t EapolFramesSent;
    std::uint32_t EapolFramesReceived;
    std::uint32_t Authentications;  // EAP successes and completed key handshakes
    std::uint32_t Failures;
    std::uint32_t KeysInstalled;
    std::uint32_t HeldPeriod, AuthPeriod, StartPeriod, MaxStart;  // AcAdapterSet8021xValues
};
AC_HANDLE AcAdapterGetStatistics(AC_HANDLE adapter, AcAdapterStatistics* out);

// What the TLS of the last authentication negotiated (PEAP, TTLS, EAP-TLS), once it succeeded:
// status 30, or 33 with empty texts when there is none yet (a method without TLS, a failure).
struct AcTlsSession {
    char Version[16];      // "TLSv1.3", "TLSv1.2"
    char CipherSuite[64];  // the registered name, "TLS_AES_256_GCM_SHA384"
    std::int32_t Resumed;  // 1: an earlier session resumed, no full handshake
};
AC_HANDLE AcAdapterGetTlsSessionA(AC_HANDLE adapter, AcTlsSession* out);

// A waitable event (the kernel event of the original interface): created by the caller, signalled
// by the library whenever the context queues an event, reset by a successful wait.
struct AcEvent;
AcEvent* AcEventCreate();
void AcEventDestroy(AcEvent* event);
// Waits up to `milliseconds` of real time; nonzero when it was signalled.
int AcEventWait(AcEvent* event, unsigned int milliseconds);
// Status 31 (attached); a null event detaches (32). Only adapters take events (48 otherwise).
AC_HANDLE AcContextAttachEvent(AC_HANDLE ctx, AcEvent* event);
AcEvent* AcContextGetAttachedEvent(AC_HANDLE ctx);

// The two halves of AcContextConfigWpaEx.
AC_HANDLE AcContextConfigWpaPskAscii(AC_HANDLE adapter, const char* passphrase, const char* ssid);
AC_HANDLE AcContextConfigWpaPskBinary(AC_HANDLE adapter, const unsigned char* key, unsigned int keyLength);
