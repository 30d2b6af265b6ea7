// The library's calls: contexts behind opaque handles, the one global context, the adapter
// iterator, configuration and authentication on adapter contexts and credentials requests.
#include <cstring>
#include <map>
#include <memory>
#include <mutex>
#include <set>
#include <string>

#include "aegis/AdapterDirectory.h"
#include "aegis/AdapterEngine.h"
#include "aegis/AegisE2.h"
#include "aegis/AegisHost.h"
#include "aegis/KeyHandshake.h"
#include "platform/clock/Clock.h"
#include "platform/crypto/Crypto.h"

namespace zentrel::aegis {
namespace {

// Base of what a handle can refer to. The calls test the type tag before a static_cast to the
// derived struct, so each derived struct has to pass the tag that belongs to it.
struct Object {
    explicit Object(int t) : type(t) {}
    virtual ~Object() = default;
    const int type;
};

struct GlobalObject : Object {
    GlobalObject() : Object(AcContextTypeGlobal) {}
};

// Holds a strong reference: an adapter handle keeps its engine, and so its thread, alive until it
// is released.
struct AdapterObject : Object {
    explicit AdapterObject(std::shared_ptr<AdapterEngine> e)
        : Object(AcContextTypeAdapter), engine(std::move(e)) {}
    std::shared_ptr<AdapterEngine> engine;
};

// Owns an engine for each adapter found, so they live at least as long as the iterator, handed out
// or not. next is guarded by G_mutex.
struct IteratorObject : Object {
    IteratorObject() : Object(AcContextTypeAdapterIterator) {}
    std::vector<std::shared_ptr<AdapterEngine>> adapters;
    std::size_t next = 0;
};

// Derives its context type from the number: AcErrorBufferTooSmall (40) to AcErrorInvalidParameter
// (59) make an error context, other values a status context. So 41 is an error, while 30 and 62, a
// rejected password, are statuses. The link to the adapter is weak, so a kept status doesn't hold
// the engine.
struct StatusObject : Object {
    StatusObject(int n, std::shared_ptr<AdapterEngine> e)
        : Object((n >= AcErrorBufferTooSmall && n <= AcErrorInvalidParameter) ? AcContextTypeError
                                                                              : AcContextTypeStatus),
          number(n),
          related(std::move(e)) {}
    int number;
    std::weak_ptr<AdapterEngine> related;
    int refusal = 0;
    std::string refusalNames;
};

// Remembers the round that asked, so a late answer can be told from a current one. answered is
// guarded by G_mutex and shared by copied handles.
struct RequestObject : Object {
    RequestObject(int k, std::shared_ptr<AdapterEngine> e, std::uint64_t r)
        : Object(AcContextTypeCredentialsRequest), kind(k), engine(std::move(e)), round(r) {}
    int kind;
    std::weak_ptr<AdapterEngine> engine;
    std::uint64_t round;
    bool answered = false;
};

struct LogErrorObject : Object {
    explicit LogErrorObject(std::string t) : Object(AcContextTypeLogError), text(std::move(t)) {}
    std::string text;
};

}  // namespace
}  // namespace zentrel::aegis

struct AcContext {
    std::shared_ptr<zentrel::aegis::Object> object;
};

namespace zentrel::aegis {
namespace {

// Guards the handle table and the process-wide objects; never held across device I/O.
std::mutex G_mutex;
// Handles given out and not yet released. A pointer from the caller is dereferenced only after it
// is found here.
std::set<AcContext*> G_handles;
// Weak, so the single-instance slot opens again by itself when the last handle to the object is
// released.
std::weak_ptr<GlobalObject> G_global;
std::weak_ptr<IteratorObject> G_iterator;
// Engines by device path. Weak entries let separate iterations share a live engine without keeping
// it alive.
std::map<std::string, std::weak_ptr<AdapterEngine>> G_engines;
std::function<std::vector<Bytes>()> G_rootsProvider;
ClientIdentityProvider G_identityProvider;

// Each call makes a separate handle that the program has to release, status results included. It
// locks G_mutex, so it must not be called with that mutex held: std::mutex is not recursive.
AC_HANDLE newHandle(std::shared_ptr<Object> o) {
    auto* h = new AcContext{std::move(o)};
    std::lock_guard lock(G_mutex);
    G_handles.insert(h);
    return h;
}

// The strong reference is taken under the lock, so the object outlives a release on another thread
// while the call uses it. Null stands for both a null and an unknown handle; callers test the
// handle itself to tell them apart.
std::shared_ptr<Object> lookup(AC_HANDLE h) {
    if (!h) return nullptr;
    std::lock_guard lock(G_mutex);
    return G_handles.count(h) ? h->object : nullptr;
}

AC_HANDLE status(int n, std::shared_ptr<AdapterEngine> related = nullptr) {
    return newHandle(std::make_shared<StatusObject>(n, std::move(related)));
}

// The adapter behind a handle, or the error status for it.
std::shared_ptr<AdapterEngine> adapterOf(AC_HANDLE h, AC_HANDLE& error) {
    // error is written only when null is returned, and is then a new handle for the caller to pass
    // on.
    auto o = lookup(h);
    if (!o) {
        error = status(h ? AcErrorNotAdapterContext : AcErrorNullContext);
        return nullptr;
    }
    if (o->type != AcContextTypeAdapter) {
        error = status(AcErrorNotAdapterContext);
        return nullptr;
    }
    return static_cast<AdapterObject&>(*o).engine;
}

// Reuses the live engine of the path, so handles from separate iterations act on one supplicant. A
// changed MAC address gets a new engine because the address is fixed at construction; handles to
// the old engine keep it alive.
std::shared_ptr<AdapterEngine> engineFor(const FoundAdapter& a) {
    std::lock_guard lock(G_mutex);
    auto& slot = G_engines[a.devicePath];
    auto e = slot.lock();
    if (!e || e->mac() != a.mac) {
        e = std::make_shared<AdapterEngine>(a.devicePath, a.mac);
        slot = e;
    }
    return e;
}

clock::Millis now() {
    return clock::current().now();
}

// Having no hash is valid: null or Length 0 leaves out empty and returns true. A length of 150 is
// accepted, 151 is refused.
bool readHash(const AcCertHash* h, Bytes& out) {
    out.clear();
    if (!h || h->Length == 0) return true;
    if (h->Length > 150) return false;
    out.assign(h->Data, h->Data + h->Length);
    return true;
}

// Credentials go to the adapter, or answer a request (and stay with its adapter).
AC_HANDLE configure(AC_HANDLE ctx, PeerCredentials& c) {
    // c is wiped on each way out, so callers need not do it after this call; the engine works on
    // its own copy.
    auto o = lookup(ctx);
    if (!o) {
        c.wipe();
        return status(ctx ? AcErrorNotCorrectContext : AcErrorNullContext);
    }
    AC_HANDLE result;
    if (o->type == AcContextTypeAdapter) {
        static_cast<AdapterObject&>(*o).engine->setCredentials(c);
        result = status(AcStatusSuccess);
    } else if (o->type == AcContextTypeCredentialsRequest) {
        auto& r = static_cast<RequestObject&>(*o);
        auto engine = r.engine.lock();
        bool first;
        {
            // Test and mark happen in one step, so of two threads answering the same request only
            // one gets through. The mark is set even when the adapter is gone.
            std::lock_guard lock(G_mutex);
            first = !r.answered;
            r.answered = true;
        }
        if (!engine)
            result = status(AcErrorNotAdapterContext);
        else if (!first)
            result = status(AcErrorOnlyOneCredentialsContext);
        else {
            // The return value is not needed: an answer to a run that is over is kept as the
            // adapter's credentials, which counts as success too.
            engine->answerCredentials(c, r.round, now());
            result = status(AcStatusSuccess);
        }
    } else {
        result = status(AcErrorNotCorrectContext);
    }
    c.wipe();
    return result;
}

std::string text(const char* s) {
    return s ? std::string(s) : std::string();
}

// Common path of PEAP, TTLS and TLS. The identity is required, the other strings may be null and
// become empty, and inner must be 0 to 6. Those checks come before any password is copied; a bad
// hash is found afterwards, so that exit wipes c first.
AC_HANDLE tunnelCredentials(int method, AC_HANDLE ctx, const char* identity, const AcCertHash* caHash,
                            const AcCertHash* clientHash, int inner, const char* tunnelUser,
                            const char* tunnelPassword, const char* serverName, int tunneled, int validate) {
    if (!identity) return status(AcErrorNullFunctionParamater);
    if (inner < 0 || inner > 6) return status(AcErrorInvalidParameter);
    PeerCredentials c;
    c.method = method;
    c.identity = identity;
    c.innerMethod = inner;
    c.tunnelUser = text(tunnelUser);
    c.tunnelPassword = text(tunnelPassword);
    c.serverName = text(serverName);
    c.tunneled = tunneled;
    c.validate = validate;
    if (!readHash(caHash, c.caHash) || !readHash(clientHash, c.clientHash)) {
        c.wipe();
        return status(AcErrorInvalidParameter);
    }
    return configure(ctx, c);
}

AC_HANDLE passwordCredentials(int method, AC_HANDLE ctx, const char* user, const char* password) {
    if (!user || !password) return status(AcErrorNullFunctionParamater);
    PeerCredentials c;
    c.method = method;
    c.identity = user;
    c.password = password;
    return configure(ctx, c);
}

// The result is a literal that needs no freeing. A number without an entry, such as 17, gives the
// fallback text and not null, so copyText() can build a string from it.
const char* statusName(int n) {
    static const std::map<int, const char*> names = {{1, "AcStatusNewAdapter"},
                                                     {2, "AcStatusRemoveAdapter"},
                                                     {3, "AcStatusNotAssociated"},
                                                     {4, "AcStatusNotConnected"},
                                                     {10, "AcStatus8021xStopped"},
                                                     {11, "AcStatus8021xGenericInvalid"},
                                                     {12, "AcStatus8021xGenericSuccess"},
                                                     {13, "AcStatus8021xConnecting"},
                                                     {14, "AcStatus8021xDisconnected"},
                                                     {15, "AcStatus8021xHeld"},
                                                     {16, "AcStatus8021xAuthenticated"},
                                                     {18, "AcStatus8021xAcquired"},
                                                     {19, "AcStatus8021xAuthenticating"},
                                                     {20, "AcStatus8021xLogoff"},
                                                     {30, "AcStatusSuccess"},
                                                     {31, "AcStatusEventAttached"},
                                                     {32, "AcStatusEventDetached"},
                                                     {33, "AcStatusNoStatusChange"},
                                                     {40, "AcErrorBufferTooSmall"},
                                                     {41, "AcErrorFailure"},
                                                     {42, "AcErrorInitializationFailure"},
                                                     {43, "AcErrorKernelOutOfEventHandles"},
                                                     {45, "AcErrorNoMoreAdapters"},
                                                     {46, "AcErrorNotAdapterContext"},
                                                     {47, "AcErrorNotCorrectContext"},
                                                     {48, "AcErrorNotCorrectContextForEvent"},
                                                     {49, "AcErrorNotGlobalContext"},
                                                     {50, "AcErrorNotIteratorContext"},
                                                     {51, "AcErrorNullFunctionParamater"},
                                                     {52, "AcErrorNullContext"},
                                                     {53, "AcErrorOnlyOneCredentialsContext"},
                                                     {54, "AcErrorOnlyOneGlobalContext"},
                                                     {55, "AcErrorOnlyOneIteratorContext"},
                                                     {56, "AcErrorOnlyOneRemoveContext"},
                                                     {57, "AcErrorOnlyOneStatusContext"},
                                                     {59, "AcErrorInvalidParameter"},
                                                     {60, "AcStatus8021xClientGenericRejected"},
                                                     {61, "AcStatus8021xClientIdentityRejected"},
                                                     {62, "AcStatus8021xClientPasswordRejected"},
                                                     {63, "AcStatus8021xEapMethodRejected"},
                                                     {64, "AcStatus8021xInvalidServerCertificate"},
                                                     {65, "AcStatus8021xInvalidServerGeneric"},
                                                     {66, "AcStatus8021xInvalidServerIdentity"},
                                                     {67, "AcStatus8021xNoAAAServer"},
                                                     {68, "AcStatus8021xSuccessButInvalidKey"},
                                                     {69, "AcStatus8021xSuccessKeyReceived"},
                                                     {70, "AcStatus8021xTlsCertificateRejected"},
                                                     {71, "AcStatus8021xUnexpectedEarlySuccess"},
                                                     {72, "AcStatus8021xUnknown"},
                                                     {73, "AcStatus8021xWaitingForKey"},
                                                     {74, "AcStatus8021xLeapChallengeToApFailed"},
                                                     {75, "AcStatus8021xRogueAuthenticationTimeout"},
                                                     {76, "AcStatus8021xSpecial1AuthenticationTimeout"},
                                                     {80, "AcStatusDhcpStarting"},
                                                     {81, "AcStatusDhcpReleasing"},
                                                     {82, "AcStatusDhcpRenewing"},
                                                     {83, "AcStatusDhcpSuccess"},
                                                     {84, "AcStatusDhcpFailure"}};
    auto it = names.find(n);
    return it == names.end() ? "?AcStatusEnum?" : it->second;
}

// Cuts the text to fit, terminates it and returns the characters copied without the terminator.
// "AcStatusSuccess" has 15 characters; with size 8, n is min(15, 7) = 7 and the buffer holds
// "AcStatu". Size 0 is turned away first because size - 1 would wrap.
int copyText(const std::string& s, char* buffer, unsigned int size) {
    if (!buffer || size == 0) return 0;
    const std::size_t n = std::min<std::size_t>(s.size(), size - 1);
    std::memcpy(buffer, s.data(), n);
    buffer[n] = 0;
    return static_cast<int>(n);
}

}  // namespace

void setTrustedRootsProvider(std::function<std::vector<Bytes>()> provider) {
    std::lock_guard lock(G_mutex);
    G_rootsProvider = std::move(provider);
}

// Copies the provider under the lock and calls it afterwards, so it may take its time or call back
// into the library without a deadlock on G_mutex. Engines call this from their own threads.
// Without a provider the certificate store is used.
std::vector<Bytes> trustedRoots() {
    std::function<std::vector<Bytes>()> p;
    {
        std::lock_guard lock(G_mutex);
        p = G_rootsProvider;
    }
    return p ? p() : certStoreRoots();
}

void setClientIdentityProvider(ClientIdentityProvider provider) {
    std::lock_guard lock(G_mutex);
    G_identityProvider = std::move(provider);
}

std::optional<ClientIdentity> clientIdentity(ByteView sha1) {
    ClientIdentityProvider p;
    {
        std::lock_guard lock(G_mutex);
        p = G_identityProvider;
    }
    // No hash means no client certificate, and neither the provider nor the store is asked.
    if (sha1.empty()) return std::nullopt;
    return p ? p(sha1) : certStoreIdentity(sha1);
}

}  // namespace zentrel::aegis

using namespace zentrel::aegis;

int AcContextType(AC_HANDLE ctx) {
    auto o = lookup(ctx);
    return o ? o->type : AcContextTypeUnknown;
}

// The result is a plain number and not a handle, so a null or unknown handle shows up as
// AcErrorNullContext and a context of another kind as AcErrorNotCorrectContext.
int AcStatusNumber(AC_HANDLE ctx) {
    auto o = lookup(ctx);
    if (!o) return AcErrorNullContext;
    if (o->type != AcContextTypeStatus && o->type != AcContextTypeError) return AcErrorNotCorrectContext;
    return static_cast<StatusObject&>(*o).number;
}

int AcCredentialsNumber(AC_HANDLE ctx) {
    auto o = lookup(ctx);
    if (!o || o->type != AcContextTypeCredentialsRequest) return CredentialsTypeUnknown;
    return static_cast<RequestObject&>(*o).kind;
}

// The copy refers to the same object: copies of an iterator share its position, copies of a
// request its single answer. Each copy needs its own release.
AC_HANDLE AcContextCopyHandle(AC_HANDLE ctx) {
    auto o = lookup(ctx);
    return o ? newHandle(std::move(o)) : nullptr;
}

// Null, an unknown handle and a second release give 0. Erasing the handle and moving the object
// out under one lock keeps a concurrent lookup() from reading the context while it is deleted.
int AcContextRelease(AC_HANDLE ctx) {
    if (!ctx) return 0;
    std::shared_ptr<Object> last;  // destroyed outside the lock: an adapter's engine thread joins
    {
        std::lock_guard lock(G_mutex);
        if (!G_handles.erase(ctx)) return 0;
        last = std::move(ctx->object);
    }
    delete ctx;
    return 1;
}

AC_HANDLE AcGlobalOpenContextA(const char* clientName) {
    if (!clientName || !*clientName) return status(AcErrorNullFunctionParamater);
    std::shared_ptr<GlobalObject> g;
    {
        std::lock_guard lock(G_mutex);
        // A null g carries the refusal out of the locked block, because newHandle() and status()
        // lock G_mutex themselves. Testing and filling the slot under one lock lets a single
        // opener win.
        if (!G_global.expired()) {
            g = nullptr;
        } else {
            g = std::make_shared<GlobalObject>();
            G_global = g;
        }
    }
    return g ? newHandle(g) : status(AcErrorOnlyOneGlobalContext);
}

AC_HANDLE AcIterateAdapters(AC_HANDLE global) {
    auto o = lookup(global);
    if (!o) return status(global ? AcErrorNotGlobalContext : AcErrorNullContext);
    if (o->type != AcContextTypeGlobal) return status(AcErrorNotGlobalContext);
    auto it = std::make_shared<IteratorObject>();
    bool another;
    {
        // The slot is claimed before the enumeration, which runs unlocked because it does device
        // I/O. The local reference keeps the weak slot claimed until newHandle() takes over.
        std::lock_guard lock(G_mutex);
        another = !G_iterator.expired();
        if (!another) G_iterator = it;
    }
    if (another) return status(AcErrorOnlyOneIteratorContext);
    std::string error;
    // An adapter that doesn't answer doesn't fail the call: its text is noted for the log and the
    // others are listed. With no adapters at all the iterator is still returned, and its first
    // Next reports AcErrorNoMoreAdapters.
    for (const FoundAdapter& a : enumerateAdapters(error)) it->adapters.push_back(engineFor(a));
    if (!error.empty()) noteLogError(error);
    return newHandle(it);
}

AC_HANDLE AcIterateAdaptersNext(AC_HANDLE iterator) {
    auto o = lookup(iterator);
    if (!o) return status(iterator ? AcErrorNotIteratorContext : AcErrorNullContext);
    if (o->type != AcContextTypeAdapterIterator) return status(AcErrorNotIteratorContext);
    auto& it = static_cast<IteratorObject&>(*o);
    std::shared_ptr<AdapterEngine> next;
    {
        // Advancing under the lock keeps two threads from getting the same adapter. At the end
        // next stays put, so further calls report AcErrorNoMoreAdapters again.
        std::lock_guard lock(G_mutex);
        if (it.next < it.adapters.size()) next = it.adapters[it.next++];
    }
    return next ? newHandle(std::make_shared<AdapterObject>(next)) : status(AcErrorNoMoreAdapters);
}

AC_HANDLE AcAdapterGetMacAddress(AC_HANDLE adapter, unsigned char* mac) {
    AC_HANDLE error = nullptr;
    auto e = adapterOf(adapter, error);
    if (!e) return error;
    if (!mac) return status(AcErrorNullFunctionParamater);
    // Writes 6 raw bytes, so the caller's buffer needs room for that many.
    std::memcpy(mac, e->mac().data(), 6);
    return status(AcStatusSuccess);
}

// The two numbers have no effect; the result only tells whether the handle is an adapter's.
AC_HANDLE AcAdapterCfgSpecial(AC_HANDLE adapter, int, int) {
    AC_HANDLE error = nullptr;
    return adapterOf(adapter, error) ? status(AcStatusSuccess) : error;
}

AC_HANDLE AcAdapterSet8021xValues(AC_HANDLE adapter, int held, int auth, int start, int maxStart) {
    AC_HANDLE error = nullptr;
    auto e = adapterOf(adapter, error);
    if (!e) return error;
    // held may be 0, the other three have to be positive. The periods are in seconds.
    if (held < 0 || auth <= 0 || start <= 0 || maxStart <= 0) return status(AcErrorInvalidParameter);
    e->setTuning(held, auth, start, maxStart);
    return status(AcStatusSuccess);
}

AC_HANDLE AcContextConfigResumption(AC_HANDLE adapter, int mode) {
    AC_HANDLE error = nullptr;
    auto e = adapterOf(adapter, error);
    if (!e) return error;
    if (mode < 1 || mode > 5) return status(AcErrorInvalidParameter);
    e->setResumption(static_cast<Resumption>(mode));
    return status(AcStatusSuccess);
}

AC_HANDLE AcContextConfigWpa(AC_HANDLE adapter, int on) {
    AC_HANDLE error = nullptr;
    auto e = adapterOf(adapter, error);
    if (!e) return error;
    if (on != 0 && on != 1) return status(AcErrorInvalidParameter);
    e->setWpa(on == 1);
    // Switching WPA off also drops the PMK, so switching it on later starts without one. Switching
    // on leaves a PMK set earlier in place.
    if (!on) e->setPmk({});
    return status(AcStatusSuccess);
}

AC_HANDLE AcContextConfigWpaEx(AC_HANDLE adapter, int version, const char* passphrase, const char* ssid,
                               const unsigned char* key, unsigned int keyLength) {
    AC_HANDLE error = nullptr;
    auto e = adapterOf(adapter, error);
    if (!e) return error;
    if (version != 1) return status(AcErrorInvalidParameter);
    // Exactly one form is accepted: the key alone, or passphrase and ssid with no key and
    // keyLength 0. Mixtures fall through to AcErrorInvalidParameter. The function called here
    // checks the handle again and validates the values.
    if (key && !passphrase && !ssid) return AcContextConfigWpaPskBinary(adapter, key, keyLength);
    if (!key && keyLength == 0 && passphrase && ssid)
        return AcContextConfigWpaPskAscii(adapter, passphrase, ssid);
    return status(AcErrorInvalidParameter);
}

AC_HANDLE AcContextConfigWpaPskAscii(AC_HANDLE adapter, const char* passphrase, const char* ssid) {
    AC_HANDLE error = nullptr;
    auto e = adapterOf(adapter, error);
    if (!e) return error;
    if (!passphrase || !ssid) return status(AcErrorNullFunctionParamater);
    // The key is derived on the caller's thread from passphrase and ssid together, so another
    // network needs a new call even with the same passphrase.
    auto pmk = pskFromPassphrase(passphrase, ssid);
    if (!pmk) return status(AcErrorInvalidParameter);
    e->setPmk(std::move(*pmk));
    return status(AcStatusSuccess);
}

AC_HANDLE AcContextConfigWpaPskBinary(AC_HANDLE adapter, const unsigned char* key, unsigned int keyLength) {
    AC_HANDLE error = nullptr;
    auto e = adapterOf(adapter, error);
    if (!e) return error;
    if (!key) return status(AcErrorNullFunctionParamater);
    // The bytes become the PMK as they are, without derivation, so the length must match exactly.
    if (keyLength != kPmkLength) return status(AcErrorInvalidParameter);
    e->setPmk(Bytes(key, key + keyLength));
    return status(AcStatusSuccess);
}

AC_HANDLE AcContextConfigLeapCredentialsA(AC_HANDLE ctx, const char* user, const char* password) {
    return passwordCredentials(CredentialsTypeLeap, ctx, user, password);
}

AC_HANDLE AcContextConfigMd5CredentialsA(AC_HANDLE ctx, const char* user, const char* password) {
    return passwordCredentials(CredentialsTypeMD5, ctx, user, password);
}

AC_HANDLE AcContextConfigPeapCredentialsA(AC_HANDLE ctx, const char* identity, const AcCertHash* caHash,
                                          const AcCertHash* clientHash, int innerMethod,
                                          const char* tunnelUser, const char* tunnelPassword,
                                          const char* serverName, int tunneled, int validate) {
    return tunnelCredentials(CredentialsTypePeap, ctx, identity, caHash, clientHash, innerMethod, tunnelUser,
                             tunnelPassword, serverName, tunneled, validate);
}

AC_HANDLE AcContextConfigTTLSCredentialsA(AC_HANDLE ctx, const char* identity, const AcCertHash* caHash,
                                          const AcCertHash* clientHash, int innerMethod,
                                          const char* tunnelUser, const char* tunnelPassword,
                                          const char* serverName, int tunneled, int validate) {
    return tunnelCredentials(CredentialsTypeTtls, ctx, identity, caHash, clientHash, innerMethod, tunnelUser,
                             tunnelPassword, serverName, tunneled, validate);
}

AC_HANDLE AcContextConfigTLSCredentialsA(AC_HANDLE ctx, const char* identity, const AcCertHash* caHash,
                                         const AcCertHash* clientHash, const char* serverName, int tunneled,
                                         int validate) {
    // TLS identifies the client by certificate, so there is no inner method, tunnel user or
    // password: 0 passes the range check and the nulls become empty strings.
    return tunnelCredentials(CredentialsTypeTls, ctx, identity, caHash, clientHash, 0, nullptr, nullptr,
                             serverName, tunneled, validate);
}

AC_HANDLE AcAdapterAuthenticate(AC_HANDLE adapter, int) {
    AC_HANDLE error = nullptr;
    auto e = adapterOf(adapter, error);
    if (!e) return error;
    // Success means that the run was queued, not that it authenticated. Its outcome and its
    // credentials requests arrive through AcAdapterQuery().
    e->authenticate(now());
    return status(AcStatusSuccess);
}

AC_HANDLE AcAdapterAuthenticateStop(AC_HANDLE adapter) {
    AC_HANDLE error = nullptr;
    auto e = adapterOf(adapter, error);
    if (!e) return error;
    e->stop();
    return status(AcStatusSuccess);
}

// Both reads and drives the engine: nextEvent() passes the current time on, so the program has to
// call this regularly during a run for timers to expire. Each call returns at most one event;
// AcStatusNoStatusChange means the queue was empty.
AC_HANDLE AcAdapterQuery(AC_HANDLE adapter, int) {
    AC_HANDLE error = nullptr;
    auto e = adapterOf(adapter, error);
    if (!e) return error;
    auto event = e->nextEvent(now());
    if (!event) return status(AcStatusNoStatusChange, e);
    // A nonzero kind marks a credentials request, which keeps its round for the answer; other
    // events become a status.
    if (event->credentialsKind)
        return newHandle(std::make_shared<RequestObject>(event->credentialsKind, e, event->round));
    auto s = std::make_shared<StatusObject>(event->status, e);
    s->refusal = event->refusal;
    s->refusalNames = std::move(event->refusalNames);
    return newHandle(std::move(s));
}

AC_HANDLE AcAdapterGetNameA(AC_HANDLE adapter, char* buffer, unsigned int size) {
    AC_HANDLE error = nullptr;
    auto e = adapterOf(adapter, error);
    if (!e) return error;
    if (!buffer) return status(AcErrorNullFunctionParamater);
    // This call refuses to cut the name, where copyText() alone would. size must exceed the length
    // to leave room for the terminator: a path of 42 characters needs at least 43.
    if (size <= e->devicePath().size()) return status(AcErrorBufferTooSmall);
    copyText(e->devicePath(), buffer, size);
    return status(AcStatusSuccess);
}

int AcStatusFormatA(AC_HANDLE ctx, char* buffer, unsigned int size) {
    auto o = lookup(ctx);
    if (!o || (o->type != AcContextTypeStatus && o->type != AcContextTypeError)) return 0;
    return copyText(statusName(static_cast<StatusObject&>(*o).number), buffer, size);
}

int AcStatusServerRefusalA(AC_HANDLE ctx, char* names, unsigned int size) {
    auto o = lookup(ctx);
    if (!o || o->type != AcContextTypeStatus) return 0;
    const auto& s = static_cast<StatusObject&>(*o);
    // The names are optional. A status without a refusal writes an empty string and returns 0.
    if (names && size) copyText(s.refusalNames, names, size);
    return s.refusal;
}

// Gives a new adapter handle, which has to be released and keeps the engine alive until then. The
// result is null when the status was made without an adapter or the engine is gone.
AC_HANDLE AcStatusRelatedContext(AC_HANDLE ctx) {
    auto o = lookup(ctx);
    if (!o) return nullptr;
    std::shared_ptr<AdapterEngine> e;
    if (o->type == AcContextTypeStatus || o->type == AcContextTypeError)
        e = static_cast<StatusObject&>(*o).related.lock();
    else if (o->type == AcContextTypeCredentialsRequest)
        e = static_cast<RequestObject&>(*o).engine.lock();
    return e ? newHandle(std::make_shared<AdapterObject>(e)) : nullptr;
}

int AcGetLogErrorA(AC_HANDLE ctx, char* buffer, unsigned int size) {
    auto o = lookup(ctx);
    if (!o) return 0;
    // A log error context holds the text it was made with. Any other live handle gives the latest
    // text, without marking it as read for AcGlobalContextQuery().
    if (o->type == AcContextTypeLogError)
        return copyText(static_cast<LogErrorObject&>(*o).text, buffer, size);
    return copyText(lastLogError(), buffer, size);
}

AC_HANDLE AcGlobalContextQuery(AC_HANDLE global, int) {
    auto o = lookup(global);
    if (!o) return status(global ? AcErrorNotGlobalContext : AcErrorNullContext);
    if (o->type != AcContextTypeGlobal) return status(AcErrorNotGlobalContext);
    // Taking the text clears its unread mark, so it is reported here once.
    if (auto text = takeLogError()) return newHandle(std::make_shared<LogErrorObject>(*text));
    return status(AcStatusNoStatusChange);
}

AC_HANDLE AcAdapterGetStatistics(AC_HANDLE adapter, AcAdapterStatistics* out) {
    AC_HANDLE error = nullptr;
    auto e = adapterOf(adapter, error);
    if (!e) return error;
    if (!out) return status(AcErrorNullFunctionParamater);
    *out = e->statistics();
    return status(AcStatusSuccess);
}

AC_HANDLE AcAdapterGetTlsSessionA(AC_HANDLE adapter, AcTlsSession* out) {
    AC_HANDLE error = nullptr;
    auto e = adapterOf(adapter, error);
    if (!e) return error;
    if (!out) return status(AcErrorNullFunctionParamater);
    *out = AcTlsSession{};
    // out has been cleared by now, so the exit without a session leaves empty strings and Resumed
    // 0.
    const auto info = e->tlsSession();
    if (!info) return status(AcStatusNoStatusChange);
    copyText(info->version, out->Version, sizeof out->Version);
    copyText(info->cipher, out->CipherSuite, sizeof out->CipherSuite);
    out->Resumed = info->resumed ? 1 : 0;
    return status(AcStatusSuccess);
}

AcEvent* AcEventCreate() {
    return new AcEvent;
}
void AcEventDestroy(AcEvent* event) {
    delete event;
}
// A return of 1 consumes the signal; 0 means a timeout or a null event.
int AcEventWait(AcEvent* event, unsigned int milliseconds) {
    return event && event->wait(milliseconds) ? 1 : 0;
}

// An adapter has one event slot, shared by the handles to it: attaching replaces the former event
// and null detaches. The engine borrows the pointer and doesn't free the event.
AC_HANDLE AcContextAttachEvent(AC_HANDLE ctx, AcEvent* event) {
    auto o = lookup(ctx);
    if (!o) return status(ctx ? AcErrorNotCorrectContextForEvent : AcErrorNullContext);
    if (o->type != AcContextTypeAdapter) return status(AcErrorNotCorrectContextForEvent);
    static_cast<AdapterObject&>(*o).engine->attachEvent(event);
    return status(event ? AcStatusEventAttached : AcStatusEventDetached);
}

AcEvent* AcContextGetAttachedEvent(AC_HANDLE ctx) {
    auto o = lookup(ctx);
    if (!o || o->type != AcContextTypeAdapter) return nullptr;
    return static_cast<AdapterObject&>(*o).engine->attachedEvent();
}
