// zentrel-aegis-connect: the program's supplicant steps for a WPA/WPA2 pre-shared key, on the
// machine of ZENTREL_MACHINE. It selects the adapter with the given MAC address, hands the
// passphrase and SSID to the library and starts it, prints "started", then polls as the monitor
// tick does and prints every status ("status 69"). The association is left to the caller.
// Exit: 0 once the keys are in (69), 1 on a failure status, 2 on bad use or no adapter, 3 when
// the time runs out.
#include <chrono>
#include <cstdio>
#include <cstring>
#include <string>

#include "aegis/AegisE2.h"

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

}  // namespace

int main(int argc, char** argv) {
    if (argc < 4) {
        std::fprintf(stderr, "usage: zentrel-aegis-connect MAC PASSPHRASE-FILE SSID [SECONDS]\n");
        return 2;
    }
    unsigned char mac[6];
    if (!parseMac(argv[1], mac)) {
        std::fprintf(stderr, "zentrel-aegis-connect: '%s' is not a MAC address\n", argv[1]);
        return 2;
    }
    const int seconds = argc > 4 ? std::atoi(argv[4]) : 30;
    // The pass-phrase comes from a file, never from the command line, where anyone could read it.
    std::string passphrase;
    if (std::FILE* f = std::fopen(argv[2], "rb")) {
        char buf[128];
        const std::size_t n = std::fread(buf, 1, sizeof buf, f);
        std::fclose(f);
        passphrase.assign(buf, n);
        while (!passphrase.empty() && (passphrase.back() == '\n' || passphrase.back() == '\r')) passphrase.pop_back();
    } else {
        std::fprintf(stderr, "zentrel-aegis-connect: cannot read the pass-phrase file\n");
        return 2;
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
    const int configured = number(AcContextConfigWpaEx(adapter, 1, passphrase.c_str(), argv[3], nullptr, 0));
    if (configured != AcStatusSuccess) {
        std::fprintf(stderr, "zentrel-aegis-connect: the key was refused (%d)\n", configured);
        result = 2;
    } else {
        number(AcAdapterCfgSpecial(adapter, 2, 1));
        number(AcAdapterSet8021xValues(adapter, 5, 10, 5, 7));
        number(AcAdapterAuthenticate(adapter, 0));
        std::printf("started\n");
        std::fflush(stdout);
        const auto until = std::chrono::steady_clock::now() + std::chrono::seconds(seconds);
        while (result == 3 && std::chrono::steady_clock::now() < until) {
            const int n = number(AcAdapterQuery(adapter, 0));
            if (n == AcStatusNoStatusChange) {
                AcEventWait(event, 200);
                continue;
            }
            std::printf("status %d\n", n);
            std::fflush(stdout);
            if (n == AcStatus8021xSuccessKeyReceived) result = 0;
            if (n >= AcStatus8021xClientGenericRejected && n <= AcStatus8021xSuccessButInvalidKey) result = 1;
        }
    }
    AcContextRelease(adapter);
    AcContextRelease(global);
    AcEventDestroy(event);
    return result;
}
