// ui: the agent's windows as JSON and the user's input on them (tree, click, text, select, check,
// tab, dblclick, key, answer, menu). WINDOW is a window's title or its resource id.
#include <algorithm>
#include <cstdio>
#include <memory>

#include "CliAgent.h"
#include "platform/crypto/OnDemand.h"

namespace zentrel::cli {

namespace {

// Turns the ui subcommands into requests to the agent. All of them share one UiArgs, which works
// because require_subcommand(1) lets a single one run per call; a field therefore means what the
// chosen subcommand makes of it, as text does for a caption, a key name or a button. CLI11 fills
// the fields while parsing, then the callback builds the request and sets rc. Only tree prints its
// reply; the others go through Run and tell success by the exit code.
struct UiArgs {
    std::string window, text;
    int id = 0, row = 0, check = 0;
};

// Keeps nothing of the reply but whether there was one: no result from Ask means exit code 1.
void Run(int& rc, nlohmann::json request) {
    rc = Ask(request) ? 0 : 1;
}

}  // namespace

void AddUiCommands(CLI::App& app, int& rc) {
    auto* ui = app.add_subcommand("ui", "the agent's windows: read them (tree) and act on them as a user would");
    ui->require_subcommand(1);
    auto args = std::make_shared<UiArgs>();
    // The helpers run while the commands are being registered; what has to outlive them is *args,
    // which the callbacks hold through their own copies of the pointer.
    auto window = [args](CLI::App* sub) {
        sub->add_option("WINDOW", args->window, "the window's title or resource id")->required();
    };
    // CLI11 fills positionals in the order they were added, so WINDOW comes first, then ID, then
    // whatever the subcommand adds after calling this.
    auto control = [args, window](CLI::App* sub) {
        window(sub);
        sub->add_option("ID", args->id, "the control's id")->required();
    };

    auto* tree = ui->add_subcommand("tree", "every shown window of the agent, front-most first, as one JSON document");
    tree->add_option("--window", args->window, "only the windows with this title or resource id");
    tree->callback([&rc, args] {
        nlohmann::json request = {{"cmd", "ui.tree"}};
        // The member is left out rather than sent empty when no window was named, so the request
        // carries a filter only if the user gave one.
        if (!args->window.empty()) request["window"] = args->window;
        const auto result = Ask(request);
        if (result) std::printf("%s\n", result->dump(2).c_str());
        rc = result ? 0 : 1;
    });

    auto* click = ui->add_subcommand("click", "click a control (button, check box, radio button, ...)");
    control(click);
    click->callback([&rc, args] {
        // The braces become a JSON object because each inner pair starts with a string;
        // nlohmann::json would make an array of them otherwise.
        Run(rc, {{"cmd", "ui.click"}, {"window", args->window}, {"id", args->id}});
    });

    auto* text = ui->add_subcommand(
        "text", "type a text into an edit, replacing what it holds; TEXT - reads it from standard input (masked edits)");
    control(text);
    text->add_option("TEXT", args->text, "the text, or - to read it from standard input")->required();
    text->callback([&rc, args] {
        const bool fromStdin = args->text == "-";
        nlohmann::json request = {{"cmd", "ui.text"}, {"window", args->window}, {"id", args->id}, {"stdin", fromStdin}};
        // The prompt appears here, after parsing has succeeded, so a mistyped command line fails
        // before anything is read from standard input.
        std::string secret = fromStdin ? ReadSecret("Text") : args->text;
        request["text"] = secret;
        Run(rc, request);
        // Run reports failure through rc and returns normally, so the wipe is reached after a
        // refused request as well.
        zentrel::crypto::ondemand::wipe(secret);
    });

    auto* select = ui->add_subcommand("select", "select a row of a combo box or list view (rows count from 0)");
    control(select);
    select->add_option("ROW", args->row, "the row")->required();
    select->callback([&rc, args] {
        Run(rc, {{"cmd", "ui.select"}, {"window", args->window}, {"id", args->id}, {"row", args->row}});
    });

    auto* check = ui->add_subcommand("check", "check (1) or clear (0) a check box; check a radio button");
    control(check);
    // The outer check is the subcommand, the inner one CLI11's validator: a value such as 2 is
    // refused while parsing and does not reach the agent.
    check->add_option("STATE", args->check, "1 checked, 0 cleared")->required()->check(CLI::IsMember({0, 1}));
    check->callback([&rc, args] {
        Run(rc, {{"cmd", "ui.check"}, {"window", args->window}, {"id", args->id}, {"check", args->check}});
    });

    auto* tab = ui->add_subcommand("tab", "show the page of a property sheet with this tab caption");
    window(tab);
    tab->add_option("CAPTION", args->text, "the tab's caption")->required();
    tab->callback([&rc, args] { Run(rc, {{"cmd", "ui.tab"}, {"window", args->window}, {"caption", args->text}}); });

    auto* dbl = ui->add_subcommand("dblclick", "double-click a row of a list view");
    control(dbl);
    dbl->add_option("ROW", args->row, "the row")->required();
    dbl->callback([&rc, args] {
        Run(rc, {{"cmd", "ui.dblclick"}, {"window", args->window}, {"id", args->id}, {"row", args->row}});
    });

    auto* key = ui->add_subcommand("key", "press a key in a control (Return, Escape, Tab, Space, Up, Down, ...); ID 0: "
                                          "the control that has the focus");
    // ID is required here too, so the control with the focus has to be asked for with an explicit
    // 0.
    control(key);
    key->add_option("KEY", args->text, "the key's name")->required();
    key->callback([&rc, args] {
        Run(rc, {{"cmd", "ui.key"}, {"window", args->window}, {"id", args->id}, {"key", args->text}});
    });

    auto* answer = ui->add_subcommand("answer", "answer the front-most message box");
    answer->add_option("BUTTON", args->text, "OK, Cancel, Yes or No")->required();
    answer->callback([&rc, args] { Run(rc, {{"cmd", "ui.answer"}, {"button", args->text}}); });

    auto* menu = ui->add_subcommand("menu", "open the tray icon's menu and choose an item");
    menu->add_option("ITEM", args->text, "the item's text, e.g. Exit")->required();
    menu->callback([&rc, args] { Run(rc, {{"cmd", "ui.menu"}, {"item", args->text}}); });
}

}  // namespace zentrel::cli
