#pragma once
// A story of the tray agent: zentrel-sim serving the machine, zentrel-wcu offscreen in the tray,
// read and driven with zentrel-cli and zentrel-reg.
#include <nlohmann/json.hpp>
#include <string>
#include <vector>

#include "ServedStoryFixture.h"

namespace zentrel::e2e {

inline constexpr const char* kAdapterKey =
    "HKEY_LOCAL_MACHINE\\System\\CurrentControlSet\\Control\\Class\\{4D36E972-E325-11CE-BFC1-08002BE10318}"
    "\\0007";

class AgentStoryFixture : public ServedStoryFixture {
protected:
    explicit AgentStoryFixture(std::string tag) : ServedStoryFixture(std::move(tag), "m") {
        overrides_ = {"QT_QPA_PLATFORM=offscreen"};
    }

    void TearDown() override {
        end(agent_);
        ServedStoryFixture::TearDown();
    }

    Result cli(const std::vector<std::string>& args) { return run(ZENTREL_CLI_BIN, args); }
    // zentrel-cli with `input` on its standard input.
    Result cliWithInput(const std::vector<std::string>& args, const std::string& input) {
        return run(ZENTREL_CLI_BIN, args, input);
    }
    Result reg(const std::vector<std::string>& args) { return run(ZENTREL_REG_BIN, args); }
    // A string value of the adapter's key.
    void seed(const std::string& name, const std::string& data) {
        ASSERT_EQ(reg({"set", kAdapterKey, name, "REG_SZ", data}).exit, 0) << name;
    }

    // The agent in the tray, once it answers.
    void startAgent() {
        agent_ = spawnLogged(ZENTREL_WCU_BIN, {"-S"}, base_ / "agent.log");
        ASSERT_TRUE(waitFor([&] { return cli({"status"}).exit == 0; })) << slurp(base_ / "agent.log");
    }
    // The default machine served and the agent on it.
    void start() {
        ASSERT_NO_FATAL_FAILURE(init());
        ASSERT_NO_FATAL_FAILURE(startServing());
        startAgent();
    }
    // The agent's exit status once it has ended by itself; -1 when it did not end in time.
    int agentExit() { return exitOf(agent_); }

    // The agent's status; null when it does not answer.
    nlohmann::json status() {
        const Result r = cli({"status"});
        return r.exit == 0 ? nlohmann::json::parse(r.out, nullptr, false) : nlohmann::json();
    }
    // The agent's windows, front-most first.
    nlohmann::json tree() {
        const Result r = cli({"ui", "tree"});
        return r.exit == 0 ? nlohmann::json::parse(r.out, nullptr, false) : nlohmann::json::object();
    }
    // The front-most window, or null.
    nlohmann::json front() {
        const nlohmann::json t = tree();
        return t.is_object() && t.contains("windows") && !t["windows"].empty() ? t["windows"][0] : nlohmann::json();
    }
    // The control `id` of `window`, or null.
    static nlohmann::json control(const nlohmann::json& window, int id) {
        if (!window.is_object()) return nullptr;
        for (const auto& c : window["controls"])
            if (c["id"] == id) return c;
        return nullptr;
    }

    pid_t agent_ = -1;
};

}  // namespace zentrel::e2e
