// profile list | activate NAME [--wait [--timeout S]] | delete NAME | export NAME [--with-secrets] | import
// FILE.reg
// [--name NAME] [--replace]: the stored station profiles, changed by the agent.
#include <cstdio>
#include <filesystem>
#include <memory>

#include "CliAgent.h"
#include "CliJournal.h"
#include "platform/system/Machine.h"

namespace zentrel::cli {

namespace {

// One instance serves all the subcommands, several of which bind the same name field. They do not
// clash, because exactly one subcommand is accepted per run.
struct ProfileOptions {
    std::string name;
    std::string file;
    std::string newName;
    bool bSecrets = false;
    bool bReplace = false;
    bool bWait = false;
    int nTimeout = kDefaultWaitSeconds;
};

}  // namespace

void AddProfileCommands(CLI::App& app, int& rc) {
    auto* profile = app.add_subcommand("profile", "the stored station profiles");
    profile->require_subcommand(1);
    // The callbacks run during parsing, after this function has returned, so each keeps its own
    // shared pointer to the options.
    auto o = std::make_shared<ProfileOptions>();

    profile->add_subcommand("list", "every profile as JSON: name, ssid, channel, authentication, encryption, "
                                    "networkType, active (never a secret)")
        ->callback([&rc] {
            const auto result = Ask({{"cmd", "profile-list"}});
            if (result) std::printf("%s\n", result->dump(2).c_str());
            rc = result ? 0 : 1;
        });

    auto* activate = profile->add_subcommand("activate", "make a profile the active one and apply it");
    activate->add_option("NAME", o->name, "the profile's name (letter case does not matter)")->required();
    AddWaitOptions(*activate, o->bWait, o->nTimeout);
    activate->callback([&rc, o] {
        // Made before the agent is asked, so that the tail already exists when the activation
        // writes its first journal entries.
        JournalTail tail(zentrel::sys::machineDir() / "log" / "events.jsonl");
        const auto result = Ask({{"cmd", "profile-activate"}, {"name", o->name}});
        rc = result ? 0 : 1;
        // Without --wait the agent's answer decides the exit code; with it, the result of the wait
        // replaces that code.
        if (!result || !o->bWait) return;
        LinkGoal goal;
        goal.bAnySettings = true;
        rc = WaitForUsableLink(tail, goal, o->nTimeout, "the profile " + o->name);
    });

    auto* remove = profile->add_subcommand(
        "delete", "delete a profile; deleting the active one returns the adapter to any open network");
    remove->add_option("NAME", o->name, "the profile's name")->required();
    remove->callback([&rc, o] { rc = Ask({{"cmd", "profile-delete"}, {"name", o->name}}) ? 0 : 1; });

    auto* exportCmd = profile->add_subcommand("export", "the profile key as .reg text on standard output, "
                                                        "without its secret values");
    exportCmd->add_option("NAME", o->name, "the profile's name")->required();
    exportCmd->add_flag("--with-secrets", o->bSecrets, "put the secret values in, as plain text");
    exportCmd->callback([&rc, o] {
        // Failure is set first, so that each early return below reports it; 0 is set only after
        // the text has been written.
        rc = 1;
        const auto result = Ask({{"cmd", "profile-export"}, {"name", o->name}, {"secrets", o->bSecrets}});
        // The type is checked first because get would throw on a value that is not a string.
        if (!result || !result->is_object() || !result->contains("text") || !(*result)["text"].is_string()) return;
        // The warning goes to standard error, so that redirected output holds nothing but the .reg
        // text.
        if (o->bSecrets)
            std::fprintf(stderr, "zentrel-cli: the export holds the profile's secrets as plain text; keep it private\n");
        const std::string text = (*result)["text"].get<std::string>();
        // Written by length and without an added newline, so the output is exactly the text the
        // agent sent.
        std::fwrite(text.data(), 1, text.size(), stdout);
        rc = 0;
    });

    auto* importCmd = profile->add_subcommand(
        "import", "store the one profile of a .reg file as the profile editor would (secrets protected)");
    importCmd->add_option("FILE", o->file, "the .reg file")->required()->check(CLI::ExistingFile);
    importCmd->add_option("--name", o->newName, "store it under this name instead of the file's");
    importCmd->add_flag("--replace", o->bReplace, "overwrite a profile of the same name (any letter case)");
    importCmd->callback([&rc, o, importCmd] {
        std::error_code ec;
        // The agent is another process with its own working directory, so a relative path could
        // name a different file there. Run in /tmp, "home.reg" is sent as "/tmp/home.reg"; if that
        // fails, the path goes as typed.
        const auto file = std::filesystem::absolute(o->file, ec);
        nlohmann::json request = {{"cmd", "profile-import"}, {"file", ec ? o->file : file.string()},
                                  {"replace", o->bReplace}};
        // Tests whether the option was given, not whether it is empty; without it the request has
        // no name member.
        if (importCmd->count("--name")) request["name"] = o->newName;
        const auto result = Ask(request);
        if (result && result->is_object() && result->contains("name"))
            std::printf("%s\n", (*result)["name"].get<std::string>().c_str());
        rc = result ? 0 : 1;
    });
}

}  // namespace zentrel::cli
