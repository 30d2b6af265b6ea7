// The window automation over the control socket: the tree of the agent's shown windows and the
// user's input on them (see platform/toolkit/Automation.h). Served while any dialog, sheet or
// message box runs its own loop, and before the first window of start-up. A text given for a
// masked edit is never part of an answer or of the trace.
//
//   ui.tree      [window]                  {"windows":[...]}
//   ui.click     window id
//   ui.text      window id text [stdin]    stdin: the text did not come from a command line
//   ui.select    window id row
//   ui.check     window id check (0|1)
//   ui.tab       window caption
//   ui.dblclick  window id row
//   ui.key       window id key             Return, Escape, Tab, ...
//   ui.answer    button                    the front-most message box: OK, Cancel, Yes, No
//   ui.menu      item                      the tray icon's menu, opened and chosen
// window: a title or a resource id. An action is answered once the agent has handled it (or a
// dialog it opened is showing).
#include "app/AgentControl.h"
#include "platform/toolkit/Automation.h"

namespace {

namespace ua = zentrel::ui::automation;

bool IntMember(const nlohmann::json& request, const char* name, int& value) {
    const auto it = request.find(name);
    if (it == request.end() || !it->is_number_integer()) return false;
    value = it->get<int>();
    return true;
}

AgentReply Tree(CHideDlg&, const nlohmann::json& request) {
    nlohmann::json tree;
    std::string error;
    if (!ua::tree(RequestText(request, "window"), tree, error)) return AgentReply::Refuse(error);
    return AgentReply::Ok(tree);
}

// The members each action needs, checked before anything is done.
std::string ReadAction(const std::string& cmd, const nlohmann::json& request, ua::Action& a) {
    static const std::map<std::string, ua::Action::Kind> kKinds = {
        {"ui.click", ua::Action::kClick}, {"ui.text", ua::Action::kText},     {"ui.select", ua::Action::kSelect},
        {"ui.check", ua::Action::kCheck}, {"ui.tab", ua::Action::kTab},       {"ui.dblclick", ua::Action::kDblClick},
        {"ui.key", ua::Action::kKey},     {"ui.answer", ua::Action::kAnswer}, {"ui.menu", ua::Action::kMenu}};
    a.kind = kKinds.at(cmd);
    const bool bWindow = a.kind != ua::Action::kAnswer && a.kind != ua::Action::kMenu;
    if (bWindow) {
        a.window = RequestText(request, "window");
        if (a.window.empty()) return "a \"window\" (title or resource id) is needed";
    }
    const bool bId = a.kind != ua::Action::kTab && bWindow;
    if (bId && !IntMember(request, "id", a.id)) return "a control \"id\" (a number) is needed";
    switch (a.kind) {
        case ua::Action::kText:
            if (!request.contains("text") || !request["text"].is_string()) return "a \"text\" is needed";
            a.text = request["text"].get<std::string>();
            a.fromStdin = request.value("stdin", false);
            break;
        case ua::Action::kSelect:
        case ua::Action::kDblClick:
            if (!IntMember(request, "row", a.row)) return "a \"row\" (a number from 0) is needed";
            break;
        case ua::Action::kCheck: {
            int check = -1;
            if (!IntMember(request, "check", check) || (check != 0 && check != 1)) return "\"check\" is 0 or 1";
            a.check = check == 1;
            break;
        }
        case ua::Action::kTab:
            a.text = RequestText(request, "caption");
            if (a.text.empty()) return "a tab \"caption\" is needed";
            break;
        case ua::Action::kKey:
            a.text = RequestText(request, "key");
            if (a.text.empty()) return "a \"key\" is needed (" + ua::keyNames() + ")";
            break;
        case ua::Action::kAnswer:
            a.text = RequestText(request, "button");
            if (a.text.empty()) return "a \"button\" is needed (OK, Cancel, Yes, No)";
            break;
        case ua::Action::kMenu:
            a.text = RequestText(request, "item");
            if (a.text.empty()) return "a menu \"item\" text is needed";
            break;
        default:
            break;
    }
    return {};
}

}  // namespace

void AddUiRequests(CAgentControl& control) {
    // Windows are driven whatever runs: these requests exist to answer the agent's dialogs.
    control.AddRequest("ui.tree", Tree, false);
    for (const char* cmd : {"ui.click", "ui.text", "ui.select", "ui.check", "ui.tab", "ui.dblclick", "ui.key",
                            "ui.answer", "ui.menu"}) {
        control.AddDeferredRequest(
            cmd,
            [name = std::string(cmd)](CHideDlg&, const nlohmann::json& request, CAgentControl::Responder respond) {
                ua::Action action;
                if (std::string why = ReadAction(name, request, action); !why.empty())
                    return respond(AgentReply::Refuse(why));
                const std::string refused = ua::perform(action, [respond](const std::string& error) {
                    respond(error.empty() ? AgentReply::Ok() : AgentReply::Refuse(error));
                });
                if (!refused.empty()) respond(AgentReply::Refuse(refused));
            },
            false);
    }
}
