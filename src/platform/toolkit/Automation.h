#pragma once
// UI automation: the program's windows as a driver outside the program sees them, and the
// user's input on them. It knows every window built from the resource script's templates, every
// property sheet and every message box, generically: no window needs code of its own.
//
// The tree is one JSON document {"windows":[...]}: every shown top-level window, front-most
// first, each
//   {"title","id" (template id or null),"class" ("dialog", "property sheet", "message box"),
//    "modal","active","blocked" (another modal window is in front of it),
//    "tab" and "tabs" (a sheet: the current tab's caption and all captions),
//    "controls":[...] (tab order; for a sheet: the tabs, the current page's controls, buttons)}
// and each control
//   {"class" ("button", "check box", "radio", "edit", "static", "picture", "frame", "combo",
//             "list view", "slider", "progress", "group", "tab", "other"),
//    "id","text","name" (what a screen reader announces),"visible","enabled","focused",
//    "checked" (check box, radio), "readOnly" (edit), "masked" and "length" (a masked edit, whose
//    text is never given), "rows" and "selected" (combo), "columns", "rows" [{"cells","image",
//    "selected"}] and "selected" (list view), "min","max","position" (slider), "min","max",
//    "value" (progress), "tabs","selected" (tab)}.
//
// Actions are input as a user gives it: mouse clicks and keys sent to the controls, so every
// filter, limit and notification of the program applies. Each is checked against the windows
// first; one on a window, control or row that does not exist, is hidden, disabled or blocked by
// a modal window is refused with a clear message and changes nothing.
#include <functional>
#include <nlohmann/json.hpp>
#include <string>

namespace zentrel::ui::automation {

// A one-line text (a list cell, a combo row) as the screen shows it, in UTF-8.
std::string shownLine(const std::string& bytes);

// The tree; `window` (a title or a resource id, "" for all) keeps the windows that match it.
// False with `error` set when no shown window matches.
bool tree(const std::string& window, nlohmann::json& out, std::string& error);

struct Action {
    enum Kind { kClick, kText, kSelect, kCheck, kTab, kDblClick, kKey, kAnswer, kMenu };
    Kind kind = kClick;
    std::string window;  // title or resource id (not for kAnswer, kMenu)
    int id = 0;          // control id; for kKey 0 is the control that has the focus
    std::string text;    // kText the text (bytes), kTab the caption, kKey the key name, kAnswer the
                         // button (OK, Cancel, Yes, No), kMenu the item's text
    int row = -1;        // kSelect, kDblClick
    bool check = false;  // kCheck
    bool fromStdin = false;  // kText: the text did not come from a command line
};

using Done = std::function<void(const std::string& error)>;

// Checks the action; an error text when it cannot be done (nothing was done). Otherwise the
// input is queued on the event loop and "" is returned; `done` is called once the event loop
// has handled it: when the program's handlers have returned, or when they opened a modal loop
// of their own (a dialog or message box that is now open), with what went wrong or "".
std::string perform(const Action& action, Done done);

// Runs `work` from the event loop, as input is handled, and calls `done` once it has returned
// (with the error it returned, "" for none) or once it opened a modal loop of its own (a dialog
// that is now open, with ""). For a request whose work may ask the user something: a modal loop
// run inside the request's own handler would keep every other request out until it ends.
void runAsInput(std::function<std::string()> work, Done done);

// Answers every action that still waits for the event loop: the program is about to end (an
// Exit chosen by an action), and its loop will not turn again.
void finishPending();

// The names of keys kKey knows (Return, Escape, Tab, ...).
std::string keyNames();

}  // namespace zentrel::ui::automation
