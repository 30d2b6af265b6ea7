// zentrel-aegis-connect: the program's supplicant steps for a WPA/WPA2 pre-shared key or for
// 802.1X, on the machine of ZENTREL_MACHINE. It selects the adapter with the given MAC address,
// hands the credentials to the library and starts it, prints "started", then polls as the
// monitor tick does and prints every status ("status 69"); a credentials request is answered as
// the program answers it (a PEAP token card's one-time password from the credentials file), and a
// refused server's certificate with why ("refusal 4 radius.evil.example"). The
// association is left to the caller. The credentials file holds the pass-phrase, or a JSON
// object for 802.1X (method, identity, password, innerMethod, tunnelUser, tunnelPassword,
// serverName, caHash, clientHash (hexadecimal), otp, pkcs12Password; resumption: the mode 1-5,
// rounds: authentications one after the other, between: "again" (the next starts while the
// port is open, as a re-authentication does), "restart" (stopped and started as an activation
// does) or "wait" (no new start: once the file nextFile exists the caller moves the station to
// another access point, whose authentication is the next round)).
// With several rounds each prints "round N" first; "tls VERSION CIPHER full|resumed" follows the
// authentication of a TLS method. Client certificates come from the machine directory's certs/MY, trusted
// roots from certs/ROOT. Standard error gets the "round N" lines too and "timing STATUS
// MICROSECONDS" lines, the time since the round's start.
// With "persist": true a failure status is printed and the polling goes on, as the program's
// monitor does, until the keys are in or the time runs out. "refusal CAUSE NAMES" lines tell why
// the server check refused a server.
// Exit: 0 once the keys are in (69, or 16 without WPA), 1 on a failure status, 2 on bad use or
// no adapter, 3 when the time runs out.
#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <nlohmann/json.hpp>
#include <optional>
#include <string>

#include "aegis/AegisE2.h"
#include "aegis/AegisHost.h"
#include "aegis/ServerTrust.h"

namespace {

int number(AC_HANDLE h) {
    const int n = AcStatusNumber(h);
    AcContextRelease(h);
    return n;
}

bool parseMac(const char* text, unsigned char mac[6]) {
    unsigned v[6];
    if (std::sscanf(text, "%2x-%2x-%2x-%2x-%2x-%2x", &v[0], &v[1], &v[2], &v[3], &v[4], &v[5]) != 6 &&
        std::sscanf(text, "%2x:%2x:%2x:%2x:%2x:%2x", &v[0], &v[1], &v[2], &v[3], &v[4], &v[5]) != 6)
        return false;
    for (int i = 0; i < 6; ++i) mac[i] = static_cast<unsigned char>(v[i]);
    return true;
}

AC_HANDLE selectAdapter(AC_HANDLE global, const unsigned char want[6]) {
    AC_HANDLE it = AcIterateAdapters(global);
    AC_HANDLE found = nullptr;
    for (AC_HANDLE a; (a = AcIterateAdaptersNext(it));) {
        if (AcContextType(a) != AcContextTypeAdapter) {
            AcContextRelease(a);
            break;
        }
        unsigned char mac[6] = {};
        if (!found && number(AcAdapterGetMacAddress(a, mac)) == AcStatusSuccess &&
            std::memcmp(mac, want, 6) == 0)
            found = AcContextCopyHandle(a);
        AcContextRelease(a);
    }
    AcContextRelease(it);
    return found;
}

struct Dot1x {
    std::string method, identity, password, tunnelUser, tunnelPassword, serverName, otp;
    int inner = 3;
    int wpa = 1;
    bool persist = false;
    int resumption = 0;  // 0: not configured
    int rounds = 1;
    std::string between = "again", nextFile;
    std::vector<unsigned char> ca, client;
};

std::vector<unsigned char> fromHex(const std::string& h) {
    std::vector<unsigned char> out;
    for (std::size_t i = 0; i + 1 < h.size(); i += 2) out.push_back(static_cast<unsigned char>(std::stoi(h.substr(i, 2), nullptr, 16)));
    return out;
}

// A hash argument as the program passes it: a 32-bit length, then the bytes; null for none.
struct HashArg {
    explicit HashArg(const std::vector<unsigned char>& bytes) {
        if (bytes.empty() || bytes.size() > sizeof h.Data) return;
        h.Length = static_cast<unsigned>(bytes.size());
        std::memcpy(h.Data, bytes.data(), bytes.size());
        set = true;
    }
    const AcCertHash* get() const { return set ? &h : nullptr; }
    AcCertHash h{};
    bool set = false;
};

int configure(AC_HANDLE ctx, const Dot1x& d, const std::string& tunnelPassword) {
    const HashArg ca(d.ca), client(d.client);
    const char* server = d.serverName.c_str();
    if (d.method == "peap")
        return number(AcContextConfigPeapCredentialsA(ctx, d.identity.c_str(), ca.get(), client.get(), d.inner,
                                                      d.tunnelUser.c_str(), tunnelPassword.c_str(), server, 1, 1));
    if (d.method == "ttls")
        return number(AcContextConfigTTLSCredentialsA(ctx, d.identity.c_str(), ca.get(), client.get(), d.inner,
                                                      d.tunnelUser.c_str(), tunnelPassword.c_str(), server, 1, 1));
    if (d.method == "tls")
        return number(AcContextConfigTLSCredentialsA(ctx, d.identity.c_str(), ca.get(), client.get(), server, 0, 1));
    if (d.method == "md5") return number(AcContextConfigMd5CredentialsA(ctx, d.identity.c_str(), d.password.c_str()));
    if (d.method == "leap") return number(AcContextConfigLeapCredentialsA(ctx, d.identity.c_str(), d.password.c_str()));
    return AcErrorInvalidParameter;
}

// One authentication as the program runs it, polled until the keys are in or it fails.
int authenticate(AC_HANDLE adapter, AcEvent* event, const std::optional<Dot1x>& dot1x, int seconds, bool start) {
    int result = 3;
    if (start) {
        number(AcAdapterCfgSpecial(adapter, 2, 1));
        number(AcAdapterSet8021xValues(adapter, 5, 10, 5, 7));
        number(AcAdapterAuthenticate(adapter, 0));
    }
    std::printf("started\n");
    std::fflush(stdout);
    const auto begun = std::chrono::steady_clock::now();
    const auto until = begun + std::chrono::seconds(seconds);
    while (result == 3 && std::chrono::steady_clock::now() < until) {
        AC_HANDLE q = AcAdapterQuery(adapter, 0);
        if (AcContextType(q) == AcContextTypeCredentialsRequest) {
            const int kind = AcCredentialsNumber(q);
            std::printf("request %d\n", kind);
            std::fflush(stdout);
            // The program's answer: a token card's one-time password, or the same credentials.
            const int answered = dot1x ? configure(q, *dot1x, kind == CredentialsTypePeapGtcPassword ? dot1x->otp
                                                                                              : dot1x->tunnelPassword)
                                       : AcErrorInvalidParameter;
            AcContextRelease(q);
            if (answered != AcStatusSuccess) std::fprintf(stderr, "zentrel-aegis-connect: answer refused (%d)\n", answered);
            continue;
        }
        char names[256] = {};
        const int refusal = AcStatusServerRefusalA(q, names, sizeof names);
        const int n = number(q);
        if (refusal) std::printf("refusal %d %s\n", refusal, names);
        if (n == AcStatusNoStatusChange) {
            AcEventWait(event, 200);
            continue;
        }
        std::printf("status %d\n", n);
        std::fprintf(stderr, "timing %d %lld\n", n,
                     static_cast<long long>(std::chrono::duration_cast<std::chrono::microseconds>(
                                                std::chrono::steady_clock::now() - begun)
                                                .count()));
        AcTlsSession tls{};
        if (n == AcStatus8021xAuthenticated && number(AcAdapterGetTlsSessionA(adapter, &tls)) == AcStatusSuccess)
            std::printf("tls %s %s %s\n", tls.Version, tls.CipherSuite, tls.Resumed ? "resumed" : "full");
        std::fflush(stdout);
        if (n == AcStatus8021xSuccessKeyReceived) result = 0;
        if (n == AcStatus8021xAuthenticated && dot1x && !dot1x->wpa) result = 0;
        const bool failed =
            (n >= AcStatus8021xClientGenericRejected && n <= AcStatus8021xSuccessButInvalidKey) ||
            n == AcStatus8021xTlsCertificateRejected || n == AcStatus8021xUnexpectedEarlySuccess ||
            n == AcStatus8021xUnknown || n >= AcStatus8021xLeapChallengeToApFailed;
        if (failed && !(dot1x && dot1x->persist)) result = 1;
    }
    return result;
}

}  // namespace

int main(int argc, char** argv) {
    if (argc < 4) {
        std::fprintf(stderr, "usage: zentrel-aegis-connect MAC CREDENTIALS-FILE SSID [SECONDS]\n");
        return 2;
    }
    unsigned char mac[6];
    if (!parseMac(argv[1], mac)) {
        std::fprintf(stderr, "zentrel-aegis-connect: '%s' is not a MAC address\n", argv[1]);
        return 2;
    }
    const int seconds = argc > 4 ? std::atoi(argv[4]) : 30;
    // Secrets come from a file, never from the command line, where anyone could read them.
    std::string passphrase;
    if (std::FILE* f = std::fopen(argv[2], "rb")) {
        char buf[4096];
        const std::size_t n = std::fread(buf, 1, sizeof buf, f);
        std::fclose(f);
        passphrase.assign(buf, n);
        while (!passphrase.empty() && (passphrase.back() == '\n' || passphrase.back() == '\r')) passphrase.pop_back();
    } else {
        std::fprintf(stderr, "zentrel-aegis-connect: cannot read the credentials file\n");
        return 2;
    }
    std::optional<Dot1x> dot1x;
    if (!passphrase.empty() && passphrase[0] == '{') {
        const auto j = nlohmann::json::parse(passphrase, nullptr, false);
        if (!j.is_object()) {
            std::fprintf(stderr, "zentrel-aegis-connect: the credentials file is not a JSON object\n");
            return 2;
        }
        Dot1x d;
        d.method = j.value("method", "");
        d.identity = j.value("identity", "");
        d.password = j.value("password", "");
        d.tunnelUser = j.value("tunnelUser", "");
        d.tunnelPassword = j.value("tunnelPassword", "");
        d.serverName = j.value("serverName", "");
        d.otp = j.value("otp", "");
        d.inner = j.value("innerMethod", 3);
        d.wpa = j.value("wpa", 1);
        d.persist = j.value("persist", false);
        d.ca = fromHex(j.value("caHash", ""));
        d.client = fromHex(j.value("clientHash", ""));
        d.resumption = j.value("resumption", 0);
        d.rounds = std::max(1, j.value("rounds", 1));
        d.between = j.value("between", "again");
        d.nextFile = j.value("nextFile", "");
        dot1x = d;
        const char* machine = std::getenv("ZENTREL_MACHINE");
        const std::filesystem::path dir = machine ? machine : ".";
        std::vector<std::string> passwords;
        if (j.contains("pkcs12Password")) passwords.push_back(j.value("pkcs12Password", ""));
        // The stores as the library reads them, and files copied into MY by hand.
        auto files = zentrel::aegis::directoryIdentityProvider(dir / "certs" / "MY", passwords);
        zentrel::aegis::setClientIdentityProvider([files](zentrel::aegis::ByteView sha1) {
            auto id = zentrel::aegis::certStoreIdentity(sha1);
            return id ? id : files(sha1);
        });
    }
    AC_HANDLE global = AcGlobalOpenContextA("QB50");
    if (AcContextType(global) != AcContextTypeGlobal) {
        std::fprintf(stderr, "zentrel-aegis-connect: no global context (%d)\n", number(global));
        return 2;
    }
    AC_HANDLE adapter = selectAdapter(global, mac);
    if (!adapter) {
        std::fprintf(stderr, "zentrel-aegis-connect: no adapter with that MAC address\n");
        AcContextRelease(global);
        return 2;
    }
    AcEvent* event = AcEventCreate();
    number(AcContextAttachEvent(adapter, event));
    int result = 3;
    int configured;
    if (dot1x) {
        number(AcContextConfigWpa(adapter, dot1x->wpa));
        configured = configure(adapter, *dot1x, dot1x->tunnelPassword);
    } else {
        configured = number(AcContextConfigWpaEx(adapter, 1, passphrase.c_str(), argv[3], nullptr, 0));
    }
    if (configured != AcStatusSuccess) {
        std::fprintf(stderr, "zentrel-aegis-connect: the key was refused (%d)\n", configured);
        result = 2;
    } else {
        const int rounds = dot1x ? dot1x->rounds : 1;
        for (int round = 1; round <= rounds && (round == 1 || result == 0); ++round) {
            if (round > 1) {
                if (dot1x->between == "restart") {
                    number(AcContextConfigResumption(adapter, 1));
                    number(AcAdapterAuthenticateStop(adapter));
                    number(AcContextConfigWpa(adapter, dot1x->wpa));
                    configure(adapter, *dot1x, dot1x->tunnelPassword);
                }
                if (dot1x->between == "wait") {
                    std::printf("waiting\n");
                    std::fflush(stdout);
                    while (!std::filesystem::exists(dot1x->nextFile)) AcEventWait(event, 50);
                }
            }
            if (dot1x && dot1x->resumption) number(AcContextConfigResumption(adapter, dot1x->resumption));
            if (rounds > 1) {
                std::printf("round %d\n", round);
                std::fprintf(stderr, "round %d\n", round);
                std::fflush(stdout);
            }
            result = authenticate(adapter, event, dot1x, seconds, round == 1 || dot1x->between != "wait");
        }
    }
    AcContextRelease(adapter);
    AcContextRelease(global);
    AcEventDestroy(event);
    return result;
}
