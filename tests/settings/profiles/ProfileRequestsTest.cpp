// The profile requests of the control channel: list, activate, delete, export and import, with
// the page following when its window is open.
#include <fcntl.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <unistd.h>

#include <algorithm>
#include <fstream>

#include "ProfilesFixture.h"
#include "platform/toolkit/WinApp.h"
#include "res/Resource.h"
#include "settings/ProfileSetting.h"

namespace zentrel::test {
namespace {

using V = std::vector<std::string>;

// The temporary stream is flushed and closed at the end of its statement, so the file is complete
// when the path is returned. An existing file is overwritten, which lets the case loops reuse one
// name, and binary mode keeps the line ends as given.
std::string WriteFile(const std::filesystem::path& path, const std::string& text) {
    std::ofstream(path, std::ios::binary) << text;
    return path.string();
}

// A client of the agent's socket, as zentrel-cli is.
class SocketClient {
public:
    // Does not throw or assert when the agent cannot be reached: fd_ is then -1, and the test has
    // to ask Connected before it sends.
    explicit SocketClient(const std::filesystem::path& path) {
        sockaddr_un addr{};
        addr.sun_family = AF_UNIX;
        // addr starts zeroed and one byte is held back, so the path stays terminated whatever its
        // length; a path too long for sun_path is cut.
        std::strncpy(addr.sun_path, path.c_str(), sizeof addr.sun_path - 1);
        fd_ = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
        // The agent's loop runs on this same thread, yet the blocking connect does not hang: for a
        // Unix stream socket the kernel queues the connection on the listening socket, and the
        // agent can accept it when its loop is next turned.
        if (::connect(fd_, reinterpret_cast<sockaddr*>(&addr), sizeof addr) != 0) {
            ::close(fd_);
            fd_ = -1;
        }
    }
    ~SocketClient() {
        if (fd_ >= 0) ::close(fd_);
    }
    bool Connected() const { return fd_ >= 0; }
    void Send(const nlohmann::json& request) {
        // dump() without an indent gives one line and escapes line breaks inside strings, so the
        // newline added here is the only one and marks the end of the request.
        const std::string line = request.dump() + "\n";
        // Only puts the bytes into the socket. The agent gets to them when its loop is turned, as
        // Answers does.
        ASSERT_EQ(::send(fd_, line.data(), line.size(), 0), static_cast<ssize_t>(line.size()));
    }
    // The answers that have come, one per line; the agent's loop is turned a few times first.
    std::vector<nlohmann::json> Answers() {
        // The agent can answer only while its loop runs on this thread, which is also why the read
        // below must not block: a waiting recv would keep the agent from ever writing.
        for (int i = 0; i < 10; ++i) ui::testing::processEvents();
        char buf[512];
        // Reads in pieces of up to 512 bytes until recv gives 0 at the end of the stream or -1
        // with nothing waiting, so an answer may be put together from several pieces.
        for (ssize_t n; (n = ::recv(fd_, buf, sizeof buf, MSG_DONTWAIT)) > 0;) text_.append(buf, n);
        std::vector<nlohmann::json> answers;
        // Starts at the beginning of text_ each time, so the result holds every complete answer
        // since the connection was made, not just the new ones. An unfinished last line is left
        // out until its newline comes: {"ok":true}, a newline and then {"ok" give one answer. Text
        // that is not JSON becomes a discarded value instead of an exception.
        for (std::size_t at = 0, nl; (nl = text_.find('\n', at)) != std::string::npos; at = nl + 1)
            answers.push_back(nlohmann::json::parse(text_.substr(at, nl - at), nullptr, false));
        return answers;
    }

private:
    // Owned by this object and closed in the destructor; -1 means not connected.
    int fd_ = -1;
    // Everything received so far. It is never trimmed, which is what lets a nested call of Answers
    // and the call around it see the same lines.
    std::string text_;
};

// Goes through the real socket, unlike the tests below that call CAgentControl directly, because
// the point is what the channel does while a modal prompt holds up the code that opened it.
TEST_F(ProfilesTest, AnActivationThatAsksForAOneTimePasswordKeepsTheChannelAnsweringWhileThePromptIsOpen) {
    MakeMachine();
    // The profile names a tunnel user but stores no password for it, and the activation is
    // expected to ask for one.
    StoreProfile("TOKEN", {{"SSID", "Zentrel-Corp-WPA"}, {"NetworkType", "1"}, {"AuthenType", "3"},
                           {"Encryption", "4"}, {"AuthenProtocol", "0"}, {"TunnelProtocol", "6"},
                           {"PasswordMode", "0"}, {"ID", "anonymous"}, {"TunnelID", "alice"}});
    RunAgent([&](CHideDlg&) {
        Ticks(2);
        ASSERT_EQ(G_bWpaCapable, 1);
        SocketClient cli(sys::machineDir() / "run" / "agent.sock");
        ASSERT_TRUE(cli.Connected());
        std::vector<nlohmann::json> whilePrompting;
        // Registered before the request is sent: the prompt opens while Answers turns the loop
        // further down, and this handler runs inside that call.
        host_.onNextModal([&](CWnd& prompt) {
            EXPECT_EQ(prompt.GetWindowText(), "Peap Setting - One Time Password");
            // The activation is answered now that its prompt shows, and the prompt itself can be
            // read and answered through the channel: nothing waits behind the activation.
            cli.Send({{"cmd", "ui.tree"}, {"window", "236"}});
            // A nested call: the outer Answers is still turning the loop. It turns the loop again
            // from within the prompt, so the second request can be served before the prompt
            // closes, and it collects both answers.
            whilePrompting = cli.Answers();
            prompt.GetDlgItem(IDC_OTP_PASSWORD)->SetWindowText("482913");
            // Presses OK as a user would. The handler has to end the prompt itself, or the
            // activation could not go on.
            prompt.SendMessage(WM_COMMAND, MAKEWPARAM(IDOK, BN_CLICKED), 0);
        });
        cli.Send({{"cmd", "profile-activate"}, {"name", "token"}});
        // The result is dropped on purpose; the call is here to turn the loop. The answers that
        // matter were taken inside the prompt.
        cli.Answers();
        // Proves that the handler ran, and for this prompt. Without it whilePrompting would be
        // empty and the lines below would index nothing.
        ASSERT_EQ(std::count(host_.modalTitles.begin(), host_.modalTitles.end(), "Peap Setting - One Time Password"), 1);
        ASSERT_EQ(whilePrompting.size(), 2u);
        // The answers come in the order of the requests, so the first belongs to the activation.
        // It was asked for as "token" and reports the stored spelling, "TOKEN".
        EXPECT_EQ(whilePrompting[0], nlohmann::json::parse(R"({"ok":true,"result":{"name":"TOKEN"}})"));
        EXPECT_EQ(whilePrompting[1]["ok"], true) << whilePrompting[1].dump();
        EXPECT_EQ(whilePrompting[1]["result"]["windows"][0]["title"], "Peap Setting - One Time Password");
        // The prompt's answer went to the supplicant; the profile is the active one.
        EXPECT_STREQ(G_AegisCredentials.szTunnelPassword, "482913");
        EXPECT_EQ(AdapterValue("CurProfile"), "TOKEN");
    });
}

// No profile page is opened here, so the requests have to work on the registry and the adapter by
// themselves.
TEST_F(ProfilesTest, ListActivateAndDeleteWithoutTheWindow) {
    MakeMachine();
    StoreProfile("HOME", Wpa2Profile());
    StoreProfile("Cafe", {{"SSID", "Zentrel-AdHoc"}, {"NetworkType", "0"}, {"Channel", "11"}, {"AuthenType", "0"},
                          {"Encryption", "1"}});
    RunAgent([&](CHideDlg& agent) {
        CAgentControl control(agent);
        auto a = Ask(control, {{"cmd", "profile-list"}});
        ASSERT_TRUE(a["ok"].get<bool>()) << a.dump();
        // Compared as parsed JSON: the order of the members in an object does not matter, but the
        // order of the profiles does. HOME is listed with "Auto" for its channel, Cafe with its
        // stored "11".
        EXPECT_EQ(a["result"], nlohmann::json::parse(R"([
            {"name":"Cafe","ssid":"Zentrel-AdHoc","channel":"11","authentication":"Open","encryption":"None",
             "networkType":"Ad hoc","active":false},
            {"name":"HOME","ssid":"Zentrel-WPA2","channel":"Auto","authentication":"WPA2-PSK","encryption":"AES",
             "networkType":"Infrastructure","active":false}])"));
        // Searches the whole answer, so the key may not turn up under any member, not just the
        // expected ones.
        EXPECT_EQ(a.dump().find("zentrel-wpa2-psk"), std::string::npos);

        a = Ask(control, {{"cmd", "profile-activate"}, {"name", "nope"}});
        EXPECT_EQ(a["ok"], false);
        EXPECT_EQ(a["error"], "no profile named \"nope\"");
        a = Ask(control, {{"cmd", "profile-activate"}, {"name", "home"}});
        ASSERT_EQ(a["ok"], true) << a.dump();
        EXPECT_EQ(AdapterValue("CurProfile"), "HOME");
        // The activation is answered before the link is up; the ticks give the adapter time to
        // associate.
        Ticks(4);
        EXPECT_EQ(Tip(), "Zentrel Wireless Adapter\nStatus : Good (Zentrel-WPA2)");
        // Index 1 is HOME, since Cafe sorts before it.
        EXPECT_EQ(Ask(control, {{"cmd", "profile-list"}})["result"][1]["active"], true);

        // Deleting the active profile resets the adapter, as the page does.
        ASSERT_EQ(Ask(control, {{"cmd", "profile-delete"}, {"name", "HOME"}})["ok"], true);
        EXPECT_FALSE(ProfileExists("HOME"));
        EXPECT_EQ(AdapterValue("SSID"), "");
        EXPECT_EQ(AdapterValue("CurProfile"), "");
        EXPECT_EQ(G_bProfileConnect, 0);
        // A second delete fails instead of passing silently: the name must exist.
        EXPECT_EQ(Ask(control, {{"cmd", "profile-delete"}, {"name", "HOME"}})["ok"], false);
    });
}

// Here the same requests meet an open page, whose own members and rows must change with the
// registry. A request that wrote only to the registry would leave the page showing the old state.
TEST_F(ProfilesTest, TheOpenPageMakesTheChangesAndShowsThem) {
    MakeMachine();
    StoreProfile("HOME", Wpa2Profile());
    StoreProfile("WORK", OpenProfile("Zentrel-Open"));
    RunAgent([&](CHideDlg& agent) {
        CAgentControl control(agent);
        CProfilePage& page = OpenProfilePage(agent);
        ASSERT_EQ(Ask(control, {{"cmd", "profile-activate"}, {"name", "work"}})["ok"], true);
        EXPECT_EQ(page.m_strCurProfile, "WORK");
        EXPECT_EQ(page.m_strCurSsid, "Zentrel-Open");
        ASSERT_EQ(Ask(control, {{"cmd", "profile-delete"}, {"name", "HOME"}})["ok"], true);
        EXPECT_EQ(Names(page), (V{"WORK"}));
        EXPECT_TRUE(host_.boxes.empty());  // no question on the command line
        // While the editor is open nothing changes underneath it.
        OnNextEditor(
            [&](CProfileSheet&) {
                // Sent from inside the editor's modal loop, the one moment at which the editor is
                // open.
                const auto a = Ask(control, {{"cmd", "profile-delete"}, {"name", "WORK"}});
                EXPECT_EQ(a["error"], "busy: the profile editor is open");
            },
            false);
        Select(page, 0);
        // Returns only once the editor has closed, so the check after it also shows that the
        // refused delete was not kept back and carried out later.
        Click(page, IDC_PROFILE_EDIT);
        EXPECT_TRUE(ProfileExists("WORK"));
    });
}

// A round trip: export with secrets, delete, import, export again. The two exported texts must be
// equal, so a value lost or changed on the way shows up without being named here.
TEST_F(ProfilesTest, ExportDeleteImportGivesTheSameProfile) {
    MakeMachine();
    {
        // As the editor stores it.
        ProfileData d;
        d.strSsid = "Zentrel-WPA2";
        d.strChannel = "1";
        d.nPowerSaveMode = 1;
        d.bUseRts = 1;
        d.nRtsThreshold = 1000;
        d.nAdhocMode = 1;
        d.nAuthMode = 7;
        d.nEncryptIndex = 1;
        d.strWpaPsk = "zentrel-wpa2-psk";
        d.strId = "alice";
        // Bytes that are easy to get wrong as text: 0x01 needs its leading zero and 0xff has the
        // top bit set.
        d.serverCertHash = {0x01, 0xab, 0xff};
        reg::Key k;
        // Written before the agent starts, and k is closed with the block, so the agent finds a
        // finished profile.
        ASSERT_EQ(reg::createKey(reg::hklm(), StationKey() + "\\HOME", reg::kAllAccess, k), reg::kSuccess);
        ASSERT_EQ(WriteProfileData(k, d), 0);
    }
    RunAgent([&](CHideDlg& agent) {
        CAgentControl control(agent);
        // Without secrets the key is left out; with them it is plain text.
        auto a = Ask(control, {{"cmd", "profile-export"}, {"name", "home"}});
        ASSERT_EQ(a["ok"], true) << a.dump();
        const std::string bare = a["result"]["text"];
        EXPECT_EQ(bare.find("WPAPSK"), std::string::npos) << bare;
        // rfind with position 0 tests whether the text starts this way. The line ends must be CR
        // LF, as in a file written by regedit.
        EXPECT_EQ(bare.rfind("Windows Registry Editor Version 5.00\r\n\r\n[HKEY_LOCAL_MACHINE\\", 0), 0u) << bare;
        EXPECT_NE(bare.find("\"RtsThresh\"=\"1000\""), std::string::npos);
        a = Ask(control, {{"cmd", "profile-export"}, {"name", "HOME"}, {"secrets", true}});
        const std::string full = a["result"]["text"];
        // The registry holds this value as binary, but the file has it as a plain string, so a
        // file exported with secrets can be read by anyone who can open it.
        EXPECT_NE(full.find("\"WPAPSK\"=\"zentrel-wpa2-psk\""), std::string::npos) << full;
        // The text is kept byte for byte and serves all the imports below.
        const std::string file = WriteFile(machine() / "home.reg", full);

        // A name that exists, in any letter case, needs --replace.
        a = Ask(control, {{"cmd", "profile-import"}, {"file", file}, {"name", "hOmE"}});
        // The message gives the stored spelling, "HOME", and not the "hOmE" that was asked for.
        EXPECT_EQ(a["error"], "a profile named \"HOME\" exists (--replace overwrites it)");
        ASSERT_EQ(Ask(control, {{"cmd", "profile-delete"}, {"name", "HOME"}})["ok"], true);
        // Without a name in the request the profile takes the last part of the key in the file,
        // here HOME.
        a = Ask(control, {{"cmd", "profile-import"}, {"file", file}});
        ASSERT_EQ(a["ok"], true) << a.dump();
        EXPECT_EQ(a["result"]["name"], "HOME");
        // The plain text of the file is sealed again on the way in.
        EXPECT_EQ(ProfileValueType("HOME", "WPAPSK"), reg::kBinary);
        EXPECT_EQ(Ask(control, {{"cmd", "profile-export"}, {"name", "HOME"}, {"secrets", true}})["result"]["text"], full);

        // Under another name, and over an existing one.
        ASSERT_EQ(Ask(control, {{"cmd", "profile-import"}, {"file", file}, {"name", " Copy "}})["ok"], true);
        EXPECT_EQ(ProfileValue("Copy", "WPAPSK"), "zentrel-wpa2-psk");
        ASSERT_EQ(Ask(control, {{"cmd", "profile-import"}, {"file", file}, {"name", "COPY"}, {"replace", true}})["ok"],
                  true);
        EXPECT_EQ(ProfileNames(), (V{"Copy", "HOME"}));  // the stored name stays
    });
}

// Each case breaks one rule of the file format. The whole file has to be checked before the first
// write, or a case with a good value ahead of the bad one would leave half a profile behind.
TEST_F(ProfilesTest, ImportRefusesAnythingButOneProfileKeyAndWritesNothingThen) {
    MakeMachine();
    RunAgent([&](CHideDlg& agent) {
        CAgentControl control(agent);
        const std::string head = "Windows Registry Editor Version 5.00\n\n";
        // The path above Profile\Station is made up: the import looks at the end of the key and
        // stores the profile in this machine's own place.
        const std::string key = "[HKEY_LOCAL_MACHINE\\Any\\Where\\Profile\\Station\\NEW]\n";
        const struct {
            const char* what;
            std::string text;
            // Needs only the start of the message, which is why "bad text" can stop after its line
            // number. "no key" starts with a blank because there is no line to name.
            std::string error;  // after "FILE:"
        } cases[] = {
            {"no key", head, " holds no key; a profile file holds one profile key"},
            {"two keys", head + key + "\"SSID\"=\"a\"\n" + key, "5: a second key; a profile file holds exactly one profile key"},
            {"not a profile key", head + "[HKEY_LOCAL_MACHINE\\Software\\Other]\n", "3: not a profile key (...\\Profile\\Station\\NAME)"},
            {"a nested key", head + "[HKEY_LOCAL_MACHINE\\A\\Profile\\Station\\X\\Y]\n", "3: not a profile key (...\\Profile\\Station\\NAME)"},
            {"a deleted key", head + "[-HKEY_LOCAL_MACHINE\\A\\Profile\\Station\\X]\n", "3: deletes a key; a profile file holds one profile key"},
            {"another value", head + key + "\"SSID\"=\"a\"\n\"CurProfile\"=\"x\"\n", "5: \"CurProfile\" is not a value of a profile"},
            {"a word", head + key + "\"Channel\"=dword:00000001\n", "4: \"Channel\" must be text"},
            {"a foreign secret", head + key + "\"WPAPSK\"=hex:01,02,03\n", "4: \"WPAPSK\" is sealed for another machine"},
            {"bad text", head + key + "\"SSID\"=oops\n", "4: "},
        };
        for (const auto& c : cases) {
            SCOPED_TRACE(c.what);
            const std::string file = WriteFile(machine() / "bad.reg", c.text);
            const auto a = Ask(control, {{"cmd", "profile-import"}, {"file", file}});
            ASSERT_EQ(a["ok"], false);
            // A prefix test: the error must begin with the file, a colon and the expected text,
            // and may go on after it.
            EXPECT_EQ(a["error"].get<std::string>().rfind(file + ":" + c.error, 0), 0u) << a["error"];
            // Checked after each case, so the case that stored something is the one named by the
            // trace.
            EXPECT_TRUE(ProfileNames().empty());
        }
        // The file itself is valid; only the name in the request is wrong. In the registry a
        // backslash separates keys, so a\b would be a key within a key.
        const std::string file = WriteFile(machine() / "name.reg", head + key);
        EXPECT_EQ(Ask(control, {{"cmd", "profile-import"}, {"file", file}, {"name", "a\\b"}})["error"],
                  "\"a\\b\" is not a profile name: 1 to 32 characters, no backslash");
        // The import goes through the editor's rules: ad hoc WPA-PSK is WPA-None.
        const std::string adhoc = WriteFile(machine() / "adhoc.reg", head + key +
                                                                         "\"SSID\"=\"Zentrel-WPA-None\"\n\"NetworkType\"=\"0\"\n"
                                                                         "\"AuthenType\"=\"4\"\n\"WPAPSK\"=\"zentrel-adhoc-key\"\n");
        ASSERT_EQ(Ask(control, {{"cmd", "profile-import"}, {"file", adhoc}})["ok"], true);
        // The file says 4 and the registry gets 5, because NetworkType 0 makes the profile ad hoc.
        // A plain copy of the values would have stored 4.
        EXPECT_EQ(ProfileValue("NEW", "AuthenType"), "5");
        EXPECT_EQ(ProfileValueType("NEW", "WPAPSK"), reg::kBinary);
    });
}

// These files are well formed, so it is their values that are refused. The message has to be the
// editor's own, led by the line of the value at fault.
TEST_F(ProfilesTest, ImportRefusesWhatTheEditorRefusesWithItsMessageAndLineAndWritesNothing) {
    MakeMachine();
    RunAgent([&](CHideDlg& agent) {
        CAgentControl control(agent);
        const std::string head =
            "Windows Registry Editor Version 5.00\n\n"
            "[HKEY_LOCAL_MACHINE\\Any\\Profile\\Station\\NEW]\n";  // lines 1-3
        // One character over the SSID limit, and two keys of 64 characters that differ only in
        // being hexadecimal or not.
        const std::string ssid33(33, 'S'), hex64(64, 'a'), notHex64(64, 'g');
        const struct {
            const char* what;
            std::string values;  // from line 4 on
            // Where the value at fault is absent, the line is that of a related one: NetworkType
            // for the missing SSID, LeapEnabled for the missing user name, and LeapUserName when
            // just the password is missing.
            std::string error;   // after "FILE:"
        } cases[] = {
            {"an SSID of 33 characters", "\"SSID\"=\"" + ssid33 + "\"\n",
             "4: the SSID has 33 characters; an SSID has at most 32"},
            {"ad hoc without SSID", "\"NetworkType\"=\"0\"\n\"Channel\"=\"1\"\n", "4: Please enter SSID"},
            {"a pre-shared key of 7",
             "\"SSID\"=\"x\"\n\"AuthenType\"=\"7\"\n\"Encryption\"=\"6\"\n\"WPAPSK\"=\"1234567\"\n",
             "7: " + LoadString(IDS_INVALID_WPA_PSK)},
            {"64 characters not hexadecimal",
             "\"SSID\"=\"x\"\n\"AuthenType\"=\"4\"\n\"WPAPSK\"=\"" + notHex64 + "\"\n",
             "6: " + LoadString(IDS_INVALID_WPA_PSK)},
            {"a WEP key of 4 digits",
             "\"SSID\"=\"x\"\n\"AuthenType\"=\"0\"\n\"Encryption\"=\"0\"\n\"WEPKeyUse\"=\"1\"\n"
             "\"WEPKey1\"=\"1234\"\n",
             "8: " + LoadString(IDS_WEP_KEY_HEX_LENGTH)},
            {"a WEP key that is not hexadecimal", "\"SSID\"=\"x\"\n\"WEPKey2\"=\"01234567zz\"\n",
             "5: \"WEPKey2\": " + LoadString(IDS_WEP_KEY_HEX_LENGTH)},
            {"LEAP without user name and password",
             "\"SSID\"=\"x\"\n\"AuthenType\"=\"0\"\n\"LeapEnabled\"=\"1\"\n",
             "6: ID and Password required for LEAP!"},
            {"LEAP without password", "\"SSID\"=\"x\"\n\"LeapEnabled\"=\"1\"\n\"LeapUserName\"=\"bob\"\n",
             "6: ID and Password required for LEAP!"},
        };
        for (const auto& c : cases) {
            SCOPED_TRACE(c.what);
            const std::string file = WriteFile(machine() / "refused.reg", head + c.values);
            const auto a = Ask(control, {{"cmd", "profile-import"}, {"file", file}});
            ASSERT_EQ(a["ok"], false) << a.dump();
            // The whole message is compared here, not just its start as in the test before.
            EXPECT_EQ(a["error"], file + ":" + c.error);
            EXPECT_TRUE(ProfileNames().empty());
        }
        // What the editor takes is stored: 64 hexadecimal digits, LEAP with both, a 32-byte SSID.
        const std::string file =
            WriteFile(machine() / "fine.reg", head + "\"SSID\"=\"" + std::string(32, 'S') +
                                                  "\"\n\"AuthenType\"=\"4\"\n\"WPAPSK\"=\"" + hex64 + "\"\n");
        // Exactly at the limit: 32 characters pass where 33 were refused, and 64 characters pass
        // because they are hexadecimal.
        EXPECT_EQ(Ask(control, {{"cmd", "profile-import"}, {"file", file}})["ok"], true);
        const std::string leap = WriteFile(
            machine() / "leap.reg", head +
                                        "\"SSID\"=\"x\"\n\"LeapEnabled\"=\"1\"\n\"LeapUserName\"=\"bob\"\n"
                                        "\"LeapPassword\"=\"bob-leap\"\n");
        // Both files carry the key NEW, so the second needs a name of its own or it would meet the
        // profile just stored.
        EXPECT_EQ(Ask(control, {{"cmd", "profile-import"}, {"file", leap}, {"name", "LEAP"}})["ok"], true);
        EXPECT_EQ(ProfileNames(), (V{"LEAP", "NEW"}));
        EXPECT_TRUE(host_.boxes.empty());  // nothing was shown meanwhile
    });
}

// If the import did wait, this test would hang instead of failing, so a run that stops here points
// to how the file is opened or read.
TEST_F(ProfilesTest, ImportReadsOnlyARegularFileAndNeverWaitsForOne) {
    MakeMachine();
    const std::string good = WriteFile(machine() / "good.reg",
                                       "Windows Registry Editor Version 5.00\n\n"
                                       "[HKEY_LOCAL_MACHINE\\A\\Profile\\Station\\OK]\n"
                                       "\"SSID\"=\"x\"\n");
    const auto fifo = machine() / "profile.fifo";
    // Nobody has this one open for writing. Opening such a FIFO for reading blocks until a writer
    // comes, unless the open is non-blocking.
    ASSERT_EQ(::mkfifo(fifo.c_str(), 0600), 0);
    const auto feeding = machine() / "feeding.fifo";
    ASSERT_EQ(::mkfifo(feeding.c_str(), 0600), 0);
    // A writer that never writes nor closes: a reader that waited for the end would wait for ever.
    const int writer = ::open(feeding.c_str(), O_RDWR | O_NONBLOCK);
    // On Linux O_RDWR opens a FIFO with no one at the other end, while a non-blocking open for
    // writing alone would fail with ENXIO. The descriptor stays open until the agent has finished.
    ASSERT_GE(writer, 0);
    // The link itself is no FIFO but its target is, so the type has to be taken from what the path
    // leads to.
    std::filesystem::create_symlink(fifo, machine() / "link.reg");
    std::filesystem::create_symlink(good, machine() / "good-link.reg");
    RunAgent([&](CHideDlg& agent) {
        CAgentControl control(agent);
        const struct {
            // /dev/zero is in the list because it can always be read and has no end: reading it to
            // the end would never finish.
            std::string file;
            std::string error;
        } cases[] = {
            {fifo.string(), "a FIFO"},
            {feeding.string(), "a FIFO"},
            {(machine() / "link.reg").string(), "a FIFO"},
            {"/dev/zero", "a character device"},
            {machine().string(), "a directory"},
        };
        for (const auto& c : cases) {
            SCOPED_TRACE(c.file);
            const auto a = Ask(control, {{"cmd", "profile-import"}, {"file", c.file}});
            ASSERT_EQ(a["ok"], false);
            // The message names the path that was asked for, so the link is reported under its own
            // name but with the type of its target.
            EXPECT_EQ(a["error"], c.file + ": not a regular file (" + c.error +
                                      "); a profile is imported from a .reg file");
        }
        // A missing file gets the system's reason and not the text about its type.
        EXPECT_EQ(
            Ask(control, {{"cmd", "profile-import"}, {"file", (machine() / "none.reg").string()}})["error"],
            (machine() / "none.reg").string() + ": cannot be read (No such file or directory)");
        EXPECT_TRUE(ProfileNames().empty());
        // A link to a regular file is that file.
        EXPECT_EQ(
            Ask(control, {{"cmd", "profile-import"}, {"file", (machine() / "good-link.reg").string()}})["ok"],
            true);
        EXPECT_EQ(ProfileNames(), V{"OK"});
    });
    ::close(writer);
}

// The active profile is at once a stored profile and what the adapter runs on, so replacing it has
// to change both and leave CurProfile pointing to the same name.
TEST_F(ProfilesTest, ReplacingTheActiveProfileKeepsItsNameAndAppliesTheChange) {
    MakeMachine();
    StoreProfile("Office",
                 {{"SSID", "Zentrel-Open"}, {"NetworkType", "1"}, {"AuthenType", "0"}, {"Encryption", "1"}});
    RunAgent([&](CHideDlg& agent) {
        CAgentControl control(agent);
        ASSERT_EQ(Ask(control, {{"cmd", "profile-activate"}, {"name", "Office"}})["ok"], true);
        // Waits for the first association, so that the state before the import is known to be
        // Zentrel-Open.
        Ticks(4);
        EXPECT_EQ(Tip(), "Zentrel Wireless Adapter\nStatus : Good (Zentrel-Open)");
        const std::string file = WriteFile(machine() / "office.reg",
                                           "Windows Registry Editor Version 5.00\n\n"
                                           "[HKEY_LOCAL_MACHINE\\A\\Profile\\Station\\OFFICE]\n"
                                           "\"SSID\"=\"Zentrel-WPA2\"\n\"AuthenType\"=\"7\"\n"
                                           "\"Encryption\"=\"6\"\n\"WPAPSK\"=\"zentrel-wpa2-psk\"\n");
        // The activation above has left entries in the log. Counting from its present length
        // leaves only what the import causes.
        const std::size_t from = DriverLog().size();
        const auto a = Ask(control, {{"cmd", "profile-import"}, {"file", file}, {"replace", true}});
        ASSERT_EQ(a["ok"], true) << a.dump();
        // The file says OFFICE; the answer and the registry keep the stored "Office", so
        // CurProfile still matches.
        EXPECT_EQ(a["result"]["name"], "Office");
        EXPECT_EQ(ProfileNames(), V{"Office"});
        EXPECT_EQ(AdapterValue("CurProfile"), "Office");
        // The adapter follows the list, as after the editor's OK.
        EXPECT_EQ(AdapterValue("SSID"), "Zentrel-WPA2");
        EXPECT_EQ(AdapterValue("AuthenType"), "7");
        // New values in the adapter's key are not enough: the driver must also be given the SSID.
        // At least one such set is asked for, not an exact count.
        EXPECT_GE(SetsOf(OID_802_11_SSID | QU_OID_SET_BIT, from), 1);
        const auto list = Ask(control, {{"cmd", "profile-list"}})["result"];
        EXPECT_EQ(list[0]["ssid"], "Zentrel-WPA2");
        EXPECT_EQ(list[0]["active"], true);
    });
}

TEST_F(ProfilesTest, OnlyAnAdministratorIsGivenAProfilesSecrets) {
    MakeMachine();
    StoreProfile("HOME", Wpa2Profile());
    RunAgent([&](CHideDlg& agent) {
        CAgentControl control(agent);
        // Changed while the agent runs, and the same control object refuses now and grants later,
        // so the right is looked up for each request and not once at the start.
        G_bAdministrator = 0;
        auto a = Ask(control, {{"cmd", "profile-export"}, {"name", "HOME"}, {"secrets", true}});
        EXPECT_EQ(a["ok"], false);
        EXPECT_EQ(a["error"], "the secrets of a profile are given to administrators only");
        // The refusal itself must not carry the key either.
        EXPECT_EQ(a.dump().find("zentrel-wpa2-psk"), std::string::npos);
        // Without its secrets the profile is no one's secret.
        a = Ask(control, {{"cmd", "profile-export"}, {"name", "HOME"}});
        ASSERT_EQ(a["ok"], true);
        // Leaving out the flag succeeds without the right, but the answer then has to be free of
        // the key.
        EXPECT_EQ(a.dump().find("zentrel-wpa2-psk"), std::string::npos);
        // Puts the right back, both for the last request and so that the global does not stay at 0
        // after this test.
        G_bAdministrator = 1;
        a = Ask(control, {{"cmd", "profile-export"}, {"name", "HOME"}, {"secrets", true}});
        EXPECT_NE(a["result"]["text"].get<std::string>().find("zentrel-wpa2-psk"), std::string::npos);
    });
}

}  // namespace
}  // namespace zentrel::test
