#pragma once
// A story on a machine that `zentrel-sim serve` serves. Every child the story starts is ended in
// TearDown, so a failed story leaves no daemon behind.
#include <signal.h>
#include <sys/wait.h>

#include <chrono>
#include <cstdio>
#include <string>
#include <utility>
#include <vector>

#include "StoryFixture.h"

namespace zentrel::e2e {

inline std::string hexOf(const std::string& bytes) {
    static const char d[] = "0123456789abcdef";
    std::string s;
    for (unsigned char c : bytes) {
        s += d[c >> 4];
        s += d[c & 15];
    }
    return s;
}
// What OID_802_11_SSID carries for `ssid`: its length as a little-endian word, then the SSID
// padded to 32 bytes, in hex as zentrel-oid takes it.
inline std::string ssidPayload(const std::string& ssid) {
    char len[9];
    std::snprintf(len, sizeof len, "%02x000000", static_cast<unsigned>(ssid.size()));
    return len + hexOf(ssid) + std::string((32 - ssid.size()) * 2, '0');
}

class ServedStoryFixture : public StoryFixture {
protected:
    using StoryFixture::StoryFixture;

    // A story with more children ends them first, then calls this.
    void TearDown() override {
        end(serve_);
        StoryFixture::TearDown();
    }

    // Ends a child outright and reaps it; `pid` is -1 afterwards.
    static void end(pid_t& pid, int sig = SIGKILL) {
        if (pid <= 0) return;
        ::kill(pid, sig);
        ::waitpid(pid, nullptr, 0);
        pid = -1;
    }
    // The exit status of a child once it has ended by itself (then `pid` is -1); -1 when it was
    // killed or did not end in time.
    static int exitOf(pid_t& pid, std::chrono::milliseconds limit = std::chrono::seconds(20)) {
        int status = 0;
        if (!waitFor([&] { return ::waitpid(pid, &status, WNOHANG) == pid; }, limit)) return -1;
        pid = -1;
        return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
    }

    Result sim(const std::vector<std::string>& args) { return run(ZENTREL_SIM_BIN, args); }
    // `zentrel-sim init` with `args`, which must succeed.
    void init(const std::vector<std::string>& args = {}) {
        std::vector<std::string> all{"init"};
        all.insert(all.end(), args.begin(), args.end());
        ASSERT_EQ(sim(all).exit, 0);
    }
    // The daemon serving the machine, once it answers.
    void startServing() {
        serve_ = spawnLogged(ZENTREL_SIM_BIN, {"serve"}, base_ / "serve.log");
        ASSERT_TRUE(waitFor([&] { return sim({"ctl", "status"}).exit == 0; })) << slurp(base_ / "serve.log");
    }

    // The RADIUS server's certificate (with its chain) and key, as FreeRADIUS reads them once served.
    void serveCertificate(const std::string& chain, const std::string& key) {
        for (const auto& [file, text] : {std::pair{"server.pem", chain}, std::pair{"server.key", key}}) {
            const fs::path path = machine_ / "certs/radius" / file;
            const int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0600);
            ASSERT_GE(fd, 0) << path;
            EXPECT_EQ(::write(fd, text.data(), text.size()), static_cast<ssize_t>(text.size()));
            ::close(fd);
        }
    }

    pid_t serve_ = -1;
};

}  // namespace zentrel::e2e
