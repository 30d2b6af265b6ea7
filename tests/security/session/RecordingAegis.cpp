/*
 * Answers the supplicant library's calls from settings that a test places in one shared object,
 * and writes most calls with their arguments as text into that object's log. The contexts it hands
 * out are owned by a map, and a handle is valid for as long as it is a key there. Results come
 * back as new handles that the caller has to release, so the size of the map shows a leak. A test
 * fills in adapters, events and failure switches, runs the session code, and then reads the log.
 * The state is global, so reset() has to come before each test.
 */
#include "RecordingAegis.h"

#include <cstdio>
#include <cstring>
#include <map>
#include <memory>
#include <string>

#include "aegis/AegisE2.h"

// One structure serves for adapters, iterators, requests, global contexts and statuses; the type
// decides which of the other fields mean something.
struct AcContext {
    // 1 adapter, 2 iterator, 3 credentials request, 4 global context, 5 or 6 status.
    int type = 0;
    int number = 0;  // status number or request kind
    // In an adapter this is its position in the list of adapters, in an iterator the position to
    // hand out next. It stays -1 in contexts that have neither.
    int adapterIndex = -1;
    std::string name;
};

namespace recording {
namespace {

Library g_library;
// Owns the contexts. Validity is tested by looking up the pointer, without reading through it, so
// a released handle can be passed in and is recognised.
std::map<AcContext*, std::unique_ptr<AcContext>> g_live;
std::map<AcContext*, Event> g_refusals;  // statuses that say why a server was refused
int g_next = 0;

// Each call creates a new context with its own name. The numbers run across all kinds: after a
// reset, a global context followed by an iterator gives "global#1" and "iterator#2".
AcContext* make(int type, int number, const char* kind, int adapterIndex = -1) {
    auto c = std::make_unique<AcContext>();
    c->type = type;
    c->number = number;
    c->adapterIndex = adapterIndex;
    c->name = std::string(kind) + "#" + std::to_string(++g_next);
    // Taken before the move, which leaves the unique_ptr empty.
    AcContext* p = c.get();
    g_live[p] = std::move(c);
    return p;
}
// Numbers 40 to 59 become type 6 and others type 5: 45 gives type 6, while 30 and 62 give type 5.
// The result is a new handle that must be released, also when it reports success.
AcContext* statusOf(int n) {
    return make(n >= 40 && n <= 59 ? 6 : 5, n, "status");
}
bool live(AC_HANDLE h) {
    return h && g_live.count(h);
}
// The quotes keep a null pointer apart from an empty text and from the text null.
std::string str(const char* s) {
    return s ? std::string("\"") + s + "\"" : "null";
}
// Records the length alone, so a test sees whether a hash was passed and how long it was, but not
// its bytes.
std::string hash(const AcCertHash* h) {
    if (!h) return "null";
    char buf[16];
    std::snprintf(buf, sizeof buf, "hash%u", h->Length);
    return buf;
}
void log(std::string text) {
    g_library.calls.push_back(std::move(text));
}
// Logs first, so a call on a dead handle or a wrong kind of context is recorded too. Such a call
// gets status 46, a live adapter gets 30.
AC_HANDLE adapterCall(AC_HANDLE a, const std::string& text) {
    log(text);
    return statusOf(live(a) && a->type == 1 ? 30 : 46);
}

}  // namespace

Library& library() {
    return g_library;
}
// Frees the contexts, so handles still held from before become dead. Numbering starts again at 1,
// which makes names repeatable from test to test.
void reset() {
    g_library = Library{};
    g_live.clear();
    g_refusals.clear();
    g_next = 0;
}
int liveHandles() {
    return static_cast<int>(g_live.size());
}
std::vector<std::string> configCalls() {
    std::vector<std::string> out;
    for (const std::string& c : g_library.calls) {
        // rfind with start position 0 can match at the very beginning only, which makes it a
        // prefix test.
        if (c.rfind("AcContextRelease", 0) == 0) continue;
        out.push_back(c);
    }
    return out;
}
void clearCalls() {
    g_library.calls.clear();
}
std::string nameOf(void* handle) {
    auto* h = static_cast<AcContext*>(handle);
    return live(h) ? h->name : "dead";
}

}  // namespace recording

using namespace recording;

int AcContextType(AC_HANDLE ctx) {
    return live(ctx) ? ctx->type : 0;
}
// Statuses give their number. A dead handle reads as 52, a live context of another kind as 47.
int AcStatusNumber(AC_HANDLE ctx) {
    if (!live(ctx)) return 52;
    return ctx->type == 5 || ctx->type == 6 ? ctx->number : 47;
}
int AcCredentialsNumber(AC_HANDLE ctx) {
    return live(ctx) && ctx->type == 3 ? ctx->number : 0;
}
AC_HANDLE AcContextCopyHandle(AC_HANDLE ctx) {
    if (!live(ctx)) return nullptr;
    // The copy is a context of its own with its own release. It takes over the adapter position,
    // so it still answers for the same adapter after the original is gone.
    AcContext* copy = make(ctx->type, ctx->number, "adapter", ctx->adapterIndex);
    log("AcContextCopyHandle(" + ctx->name + ")=" + copy->name);
    return copy;
}
int AcContextRelease(AC_HANDLE ctx) {
    if (!live(ctx)) return 0;
    // Must come before the erase, which frees the context together with its name.
    log("AcContextRelease(" + ctx->name + ")");
    g_live.erase(ctx);
    // Has to go with the context: a later status may be allocated at the same address and would
    // otherwise inherit this refusal.
    g_refusals.erase(ctx);
    return 1;
}
AC_HANDLE AcGlobalOpenContextA(const char* clientName) {
    log("AcGlobalOpenContextA(" + str(clientName) + ")");
    // A failed open still yields a handle, a status of type 6. The caller has to look at the type,
    // since the pointer is not null.
    return g_library.openFails ? statusOf(54) : make(4, 0, "global");
}
AC_HANDLE AcIterateAdapters(AC_HANDLE global) {
    log("AcIterateAdapters(" + (live(global) ? global->name : std::string("?")) + ")");
    // Counts down, so a value of 1 fails the next call and lets the one after it succeed. Failed
    // calls are already in the log.
    if (g_library.iteratorFailures > 0) {
        --g_library.iteratorFailures;
        return statusOf(49);
    }
    if (!live(global) || global->type != 4) return statusOf(49);
    AcContext* it = make(2, 0, "iterator");
    it->adapterIndex = 0;  // the next adapter
    return it;
}
AC_HANDLE AcIterateAdaptersNext(AC_HANDLE iterator) {
    log("AcIterateAdaptersNext");
    if (!live(iterator) || iterator->type != 2) return statusOf(50);
    if (g_library.iteratorYieldsStatus) return statusOf(41);
    const int i = iterator->adapterIndex;
    // With two adapters the calls hand out positions 0 and 1, and the third gives status 45.
    if (i >= static_cast<int>(g_library.adapters.size())) return statusOf(45);
    iterator->adapterIndex = i + 1;
    return make(1, 0, "adapter", i);
}
AC_HANDLE AcAdapterGetMacAddress(AC_HANDLE adapter, unsigned char* mac) {
    if (!live(adapter) || adapter->type != 1) return statusOf(46);
    const Adapter& a = g_library.adapters.at(static_cast<std::size_t>(adapter->adapterIndex));
    // The address is copied even if the scripted status is an error, so a caller that ignores the
    // status would take it as valid.
    std::memcpy(mac, a.mac.data(), 6);
    return statusOf(a.macStatus);
}
AC_HANDLE AcAdapterCfgSpecial(AC_HANDLE adapter, int option, int value) {
    return adapterCall(adapter,
                       "AcAdapterCfgSpecial(" + std::to_string(option) + "," + std::to_string(value) + ")");
}
AC_HANDLE AcAdapterSet8021xValues(AC_HANDLE adapter, int held, int auth, int start, int maxStart) {
    return adapterCall(adapter, "AcAdapterSet8021xValues(" + std::to_string(held) + "," +
                                    std::to_string(auth) + "," + std::to_string(start) + "," +
                                    std::to_string(maxStart) + ")");
}
AC_HANDLE AcContextConfigResumption(AC_HANDLE adapter, int mode) {
    return adapterCall(adapter, "AcContextConfigResumption(" + std::to_string(mode) + ")");
}
AC_HANDLE AcContextConfigWpa(AC_HANDLE adapter, int on) {
    return adapterCall(adapter, "AcContextConfigWpa(" + std::to_string(on) + ")");
}
AC_HANDLE AcContextConfigWpaEx(AC_HANDLE adapter, int version, const char* passphrase, const char* ssid,
                               const unsigned char* key, unsigned int keyLength) {
    // The key is written as two lower-case digits a byte, 64 digits for 32 bytes. Without a key
    // the length is recorded but not used for reading.
    std::string k = "null";
    if (key) {
        char buf[8];
        k.clear();
        for (unsigned i = 0; i < keyLength; ++i) {
            std::snprintf(buf, sizeof buf, "%02x", key[i]);
            k += buf;
        }
    }
    return adapterCall(adapter, "AcContextConfigWpaEx(" + std::to_string(version) + "," + str(passphrase) +
                                    "," + str(ssid) + "," + k + "," + std::to_string(keyLength) + ")");
}
static AC_HANDLE credentials(AC_HANDLE ctx, const std::string& text) {
    // The name is cut at the #, so "adapter#7" is logged as "adapter". The number depends on how
    // many statuses were made before, and expected texts could not rely on it.
    log(text + " on " + (live(ctx) ? ctx->name.substr(0, ctx->name.find('#')) : std::string("?")));
    return statusOf(live(ctx) ? 30 : 52);
}
AC_HANDLE AcContextConfigLeapCredentialsA(AC_HANDLE ctx, const char* user, const char* password) {
    return credentials(ctx, "Leap(" + str(user) + "," + str(password) + ")");
}
AC_HANDLE AcContextConfigMd5CredentialsA(AC_HANDLE ctx, const char* user, const char* password) {
    return credentials(ctx, "Md5(" + str(user) + "," + str(password) + ")");
}
AC_HANDLE AcContextConfigPeapCredentialsA(AC_HANDLE ctx, const char* identity, const AcCertHash* caHash,
                                          const AcCertHash* clientHash, int innerMethod,
                                          const char* tunnelUser, const char* tunnelPassword,
                                          const char* serverName, int tunneled, int validate) {
    return credentials(ctx, "Peap(" + str(identity) + "," + hash(caHash) + "," + hash(clientHash) + "," +
                                std::to_string(innerMethod) + "," + str(tunnelUser) + "," +
                                str(tunnelPassword) + "," + str(serverName) + "," + std::to_string(tunneled) +
                                "," + std::to_string(validate) + ")");
}
AC_HANDLE AcContextConfigTTLSCredentialsA(AC_HANDLE ctx, const char* identity, const AcCertHash* caHash,
                                          const AcCertHash* clientHash, int innerMethod,
                                          const char* tunnelUser, const char* tunnelPassword,
                                          const char* serverName, int tunneled, int validate) {
    return credentials(ctx, "Ttls(" + str(identity) + "," + hash(caHash) + "," + hash(clientHash) + "," +
                                std::to_string(innerMethod) + "," + str(tunnelUser) + "," +
                                str(tunnelPassword) + "," + str(serverName) + "," + std::to_string(tunneled) +
                                "," + std::to_string(validate) + ")");
}
AC_HANDLE AcContextConfigTLSCredentialsA(AC_HANDLE ctx, const char* identity, const AcCertHash* caHash,
                                         const AcCertHash* clientHash, const char* serverName, int tunneled,
                                         int validate) {
    return credentials(ctx, "Tls(" + str(identity) + "," + hash(caHash) + "," + hash(clientHash) + "," +
                                str(serverName) + "," + std::to_string(tunneled) + "," +
                                std::to_string(validate) + ")");
}
AC_HANDLE AcAdapterAuthenticate(AC_HANDLE adapter, int flags) {
    return adapterCall(adapter, "AcAdapterAuthenticate(" + std::to_string(flags) + ")");
}
AC_HANDLE AcAdapterAuthenticateStop(AC_HANDLE adapter) {
    return adapterCall(adapter, "AcAdapterAuthenticateStop");
}
AC_HANDLE AcAdapterQuery(AC_HANDLE adapter, int flags) {
    log("AcAdapterQuery(" + std::to_string(flags) + ")");
    if (g_library.events.empty()) return statusOf(33);
    // A copy, because pop_front() destroys the element that a reference would name.
    Event e = g_library.events.front();
    g_library.events.pop_front();
    if (e.type == 3) return make(3, e.number, "request");
    AcContext* s = statusOf(e.number);
    if (e.refusal) g_refusals[s] = e;
    return s;
}
int AcStatusServerRefusalA(AC_HANDLE status, char* names, unsigned int size) {
    const auto it = g_refusals.find(status);
    if (!live(status) || it == g_refusals.end()) return 0;
    // Cuts the names to the buffer and terminates them. The refusal is returned whether or not a
    // buffer was given.
    if (names && size) std::snprintf(names, size, "%s", it->second.names.c_str());
    return it->second.refusal;
}

// A question, not a step of the session: answered without being recorded.
AC_HANDLE AcAdapterGetTlsSessionA(AC_HANDLE, AcTlsSession* out) {
    if (out) *out = AcTlsSession{};
    return statusOf(33);
}
