// The control channel: the line server on its Unix socket (owner only, stale sockets, bad
// clients), and the agent's answers to zentrel-cli.
#include <poll.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <unistd.h>
#include <map>

#include "AgentFixture.h"
#include "app/AgentControl.h"
#include "platform/system/ControlSocket.h"

namespace zentrel::test {
namespace {

// Gives a blocking stream connection to the server at `path`, or -1 when nothing listens there;
// the caller closes it. The kernel completes the connect from the listen queue, so it succeeds
// before the server has polled, which lets a test drive both ends from one thread.
int Connect(const std::filesystem::path& path) {
    sockaddr_un addr{};
    addr.sun_family = AF_UNIX;
    std::strncpy(addr.sun_path, path.c_str(), sizeof addr.sun_path - 1);
    int fd = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
    if (::connect(fd, reinterpret_cast<sockaddr*>(&addr), sizeof addr) != 0) {
        ::close(fd);
        return -1;
    }
    return fd;
}

// Drains what has already arrived and never blocks. It stops both when nothing is waiting and when
// the peer has closed, so an empty result doesn't tell a silent server from a closed connection;
// tests that care about closing call recv themselves.
std::string ReadAll(int fd) {
    std::string out;
    char buf[256];
    for (ssize_t n; (n = ::recv(fd, buf, sizeof buf, MSG_DONTWAIT)) > 0;) out.append(buf, n);
    return out;
}

TEST(LineServerTest, AnswersEachLineOnlyToItsOwnerAndCleansUp) {
    TempDir dir;
    const auto path = dir.path() / "run" / "agent.sock";
    sys::LineServer server;
    ASSERT_TRUE(server.start(path));
    struct stat st {};
    ASSERT_EQ(::stat(path.c_str(), &st), 0);
    // The mask drops the file type bits, leaving the permissions: read and write for the owner,
    // nothing for group or others.
    EXPECT_EQ(st.st_mode & 0777, 0600u);

    // A second server on a live socket is refused; the first keeps it.
    sys::LineServer other;
    std::string error;
    EXPECT_FALSE(other.start(path, &error));
    EXPECT_NE(error.find("another process"), std::string::npos) << error;

    const auto echo = [](const std::string& line) { return "<" + line + ">"; };
    int fd = Connect(path);
    ASSERT_GE(fd, 0);
    // Two whole lines and the start of a third in one send. The poll reports 2 handled lines, the
    // \r before the first newline is not passed on, and "part" stays buffered for that connection.
    const std::string two = "status\r\nrescan\npart";
    ASSERT_EQ(::send(fd, two.data(), two.size(), 0), static_cast<ssize_t>(two.size()));
    EXPECT_EQ(server.poll(echo), 2);
    EXPECT_EQ(ReadAll(fd), "<status>\n<rescan>\n");
    // Completes the buffered "part", so the handler sees one line, "partial", although it came in
    // two sends and two polls.
    ASSERT_EQ(::send(fd, "ial\n", 4, 0), 4);
    EXPECT_EQ(server.poll(echo), 1);
    EXPECT_EQ(ReadAll(fd), "<partial>\n");
    ::close(fd);

    // A line longer than any request ends that connection and nothing else.
    fd = Connect(path);
    // Ten bytes over the limit, with the newline sent separately. The poll must report 0 lines:
    // the oversized text never reaches the handler, not even cut short.
    const std::string huge(sys::kMaxControlLine + 10, 'x');
    ASSERT_EQ(::send(fd, huge.data(), huge.size(), 0), static_cast<ssize_t>(huge.size()));
    ASSERT_EQ(::send(fd, "\n", 1, 0), 1);
    EXPECT_EQ(server.poll(echo), 0);
    char c;
    EXPECT_EQ(::recv(fd, &c, 1, 0), 0);  // closed
    ::close(fd);

    // Stopping also removes the socket file, so the next start at this path finds nothing to
    // replace.
    server.stop();
    EXPECT_FALSE(std::filesystem::exists(path));
}

TEST(LineServerTest, AStaleSocketIsReplacedAndAnyOtherFileLeftAlone) {
    TempDir dir;
    const auto path = dir.path() / "agent.sock";
    {
        // A socket nobody listens on any more.
        int fd = ::socket(AF_UNIX, SOCK_STREAM, 0);
        sockaddr_un addr{};
        addr.sun_family = AF_UNIX;
        std::strncpy(addr.sun_path, path.c_str(), sizeof addr.sun_path - 1);
        // bind creates the file and closing the descriptor does not remove it. What remains is a
        // socket file that refuses connections, as a killed process would leave.
        ASSERT_EQ(::bind(fd, reinterpret_cast<sockaddr*>(&addr), sizeof addr), 0);
        ::close(fd);
    }
    sys::LineServer server;
    EXPECT_TRUE(server.start(path));
    server.stop();
    // The stop above has freed the path, so this creates an ordinary file. The temporary stream
    // closes at the end of the statement, so the text is on disk before the server looks at it.
    std::ofstream(path) << "not a socket";
    std::string error;
    EXPECT_FALSE(server.start(path, &error));
    EXPECT_NE(error.find("not a socket"), std::string::npos) << error;
    // The refusal must come before any removal: a start that unlinked first and checked later
    // would have destroyed the file.
    EXPECT_TRUE(std::filesystem::exists(path));
    // The client says why when nobody answers.
    EXPECT_FALSE(
        sys::requestLine(dir.path() / "none.sock", "status", std::chrono::milliseconds(100), &error));
    EXPECT_FALSE(error.empty());
}

TEST(LineServerTest, AServerThatStopsLeavesANewerServersSocketAtItsPathAlone) {
    TempDir dir;
    const auto path = dir.path() / "run" / "agent.sock";
    sys::LineServer old;
    ASSERT_TRUE(old.start(path));
    // start creates the missing "run" directory itself, open to its owner alone (0700), so the
    // socket is shielded by its directory as well as by its own mode.
    EXPECT_EQ(std::filesystem::status(path.parent_path()).permissions() & std::filesystem::perms::all,
              std::filesystem::perms::owner_all);
    // The machine directory is made anew and another agent listens at the same path.
    std::filesystem::remove(path);
    // Removing the file took only the name away; `old` still holds its listening socket. The newer
    // server therefore binds a different file under the same name.
    sys::LineServer newer;
    ASSERT_TRUE(newer.start(path));
    // Stopping must check that the file at the path is still the one this server made. Unlinking
    // by name alone would cut the newer agent off from its clients.
    old.stop();
    EXPECT_TRUE(std::filesystem::exists(path));
    newer.stop();
    EXPECT_FALSE(std::filesystem::exists(path));
}

// Asks with a zero timeout, so it reports the state at this moment. It tells whether an owner
// sleeping on the descriptor would be woken.
bool Readable(int fd) {
    pollfd p{fd, POLLIN, 0};
    return ::poll(&p, 1, 0) == 1;
}

TEST(LineServerTest, ItsDescriptorTellsWhenThereIsWorkAndADeferredAnswerKeepsTheOrder) {
    TempDir dir;
    const auto path = dir.path() / "agent.sock";
    sys::LineServer server;
    ASSERT_TRUE(server.start(path));
    EXPECT_FALSE(Readable(server.fd()));  // nothing to do: nobody needs to wake the owner
    int fd = Connect(path);
    ASSERT_GE(fd, 0);
    // A connection waiting to be accepted counts as work, even before the client has sent a byte.
    EXPECT_TRUE(Readable(server.fd()));
    std::vector<sys::LineServer::Ticket> tickets;
    // Lines starting with "later" take a ticket from defer() during the call. For those the
    // returned text is dropped: the client later gets "done 1", never "<later 1>".
    const auto handler = [&](const std::string& line) {
        if (line.rfind("later", 0) == 0) tickets.push_back(server.defer());
        return "<" + line + ">";
    };
    const std::string lines = "later 1\nnow 2\n";
    ASSERT_EQ(::send(fd, lines.data(), lines.size(), 0), static_cast<ssize_t>(lines.size()));
    server.poll(handler);
    ASSERT_EQ(tickets.size(), 1u);
    EXPECT_EQ(ReadAll(fd), "");  // the second line waits behind the deferred first
    // "now 2" has arrived but can't be handled yet, so the descriptor must stay quiet. Otherwise
    // an owner sleeping on it would wake over and over with nothing to do.
    EXPECT_FALSE(Readable(server.fd()));
    EXPECT_TRUE(server.answer(tickets[0], "done 1"));
    // The first answer uses the ticket up; a repeat returns false and sends nothing, as the next
    // read shows.
    EXPECT_FALSE(server.answer(tickets[0], "twice"));
    EXPECT_EQ(ReadAll(fd), "done 1\n");
    EXPECT_TRUE(Readable(server.fd()));  // the waiting line is work now
    server.poll(handler);
    EXPECT_EQ(ReadAll(fd), "<now 2>\n");
    // A client that goes away before its answer takes nothing with it.
    const std::string again = "later 3\n";
    ASSERT_EQ(::send(fd, again.data(), again.size(), 0), static_cast<ssize_t>(again.size()));
    // This poll takes the line and issues the ticket. The one after the close notices that the
    // client has gone and drops the connection, so the ticket no longer leads anywhere and
    // answer() returns false.
    server.poll(handler);
    ::close(fd);
    server.poll(handler);
    EXPECT_FALSE(server.answer(tickets.back(), "nobody"));
    EXPECT_EQ(server.connectionCount(), 0u);
}

TEST(LineServerTest, EveryConnectionIsServedAndOneTooManyIsToldTheServerIsBusy) {
    TempDir dir;
    const auto path = dir.path() / "agent.sock";
    sys::LineServer server;
    ASSERT_TRUE(server.start(path));
    server.setBusyAnswer("{\"busy\":true}");
    std::vector<int> fds;
    for (std::size_t i = 0; i < sys::kMaxControlConnections; ++i) {
        fds.push_back(Connect(path));
        ASSERT_GE(fds.back(), 0);
        // Accepts each client before the next one connects. Left unaccepted, they would fill the
        // listen queue, and a blocking connect would then hang this single thread.
        server.poll([](const std::string& l) { return l; });
    }
    EXPECT_EQ(server.connectionCount(), sys::kMaxControlConnections);
    const int extra = Connect(path);
    server.poll([](const std::string& l) { return l; });
    char buf[64] = {};
    // The clamp turns a recv error of -1 into an empty string; passed on as a length it would
    // become a huge unsigned number. The server adds the newline to the busy answer itself.
    EXPECT_EQ(std::string(buf, std::max<ssize_t>(0, ::recv(extra, buf, sizeof buf, 0))), "{\"busy\":true}\n");
    ::close(extra);
    // The ones it took are all answered.
    for (int fd : fds) ASSERT_EQ(::send(fd, "ping\n", 5, 0), 5);
    // One poll must serve all the connections that have a line waiting, not just the first.
    server.poll([](const std::string& l) { return l + "!"; });
    int answered = 0;
    for (int fd : fds) answered += ReadAll(fd) == "ping!\n";
    EXPECT_EQ(answered, static_cast<int>(fds.size()));
    for (int fd : fds) ::close(fd);
}

TEST(LineServerTest, ConnectionsThatStallInTheMiddleOfARequestAreClosedAtTheDeadline) {
    TempDir dir;
    const auto path = dir.path() / "agent.sock";
    sys::LineServer server;
    ASSERT_TRUE(server.start(path));
    server.setBusyAnswer("busy");
    auto now = std::chrono::steady_clock::now();
    // The clock reads `now` by reference, so the test moves time by assigning to it and no real
    // waiting is involved.
    server.setRequestDeadline(std::chrono::milliseconds(3000), [&now] { return now; });
    std::vector<sys::LineServer::Ticket> tickets;
    const auto handler = [&](const std::string& line) {
        if (line == "later") tickets.push_back(server.defer());
        return "<" + line + ">";
    };
    // More stalled clients than places: each has begun a request line and stopped.
    std::vector<int> stalled;
    // The first kMaxControlConnections clients take all the places; the 84 after them are turned
    // away with the busy answer. Time stands still in this loop, so the accepted ones all reach
    // their deadline together.
    for (std::size_t i = 0; i < sys::kMaxControlConnections + 84; ++i) {
        stalled.push_back(Connect(path));
        ASSERT_GE(stalled.back(), 0);
        ASSERT_EQ(::send(stalled.back(), "{\"cmd\":\"sta", 12, 0), 12);
        server.poll(handler);
    }
    EXPECT_EQ(server.connectionCount(), sys::kMaxControlConnections);
    int fresh = Connect(path);
    ASSERT_EQ(::send(fresh, "status\n", 7, 0), 7);
    server.poll(handler);
    EXPECT_EQ(ReadAll(fresh), "busy\n");
    ::close(fresh);

    // One millisecond short of the 3000 nobody may be closed; the added millisecond below reaches
    // the limit exactly, and that already counts as expired.
    now += std::chrono::milliseconds(2999);
    server.poll(handler);
    EXPECT_EQ(server.connectionCount(), sys::kMaxControlConnections);
    now += std::chrono::milliseconds(1);
    // At the deadline every stalled one is closed, and they hear so; whoever connects now is
    // served.
    const int waiting = Connect(path), idle = Connect(path);
    server.poll(handler);
    int closed = 0;
    for (int fd : stalled) {
        char c;
        // Only an end of stream with nothing before it counts. The 84 clients turned away still
        // have "busy" unread, so recv gives them a byte instead of 0 and the total is exactly the
        // number of places.
        closed += ::recv(fd, &c, 1, MSG_DONTWAIT) == 0;
        ::close(fd);
    }
    EXPECT_EQ(closed, static_cast<int>(sys::kMaxControlConnections));
    // The count is checked after a second poll, so the test does not demand that the poll which
    // frees the places also fills them.
    server.poll(handler);
    EXPECT_EQ(server.connectionCount(), 2u);
    ASSERT_EQ(::send(waiting, "later\n", 6, 0), 6);
    ASSERT_EQ(::send(idle, "now\n", 4, 0), 4);
    server.poll(handler);
    EXPECT_EQ(ReadAll(idle), "<now>\n");
    ASSERT_EQ(tickets.size(), 1u);
    now += std::chrono::milliseconds(3000);
    server.poll(handler);
    // The idle one's deadline ran from its answer; the one the server owes an answer stays.
    char c;
    EXPECT_EQ(::recv(idle, &c, 1, MSG_DONTWAIT), 0);
    EXPECT_EQ(server.connectionCount(), 1u);
    EXPECT_TRUE(server.answer(tickets[0], "done"));
    EXPECT_EQ(ReadAll(waiting), "done\n");
    ::close(waiting);
    ::close(idle);
    fresh = Connect(path);
    ASSERT_EQ(::send(fresh, "status\n", 7, 0), 7);
    server.poll(handler);
    EXPECT_EQ(ReadAll(fresh), "<status>\n");
    ::close(fresh);
}

TEST(LineServerTest, TheDeadlineWakesTheOwnerOnTheRealClock) {
    TempDir dir;
    const auto path = dir.path() / "agent.sock";
    sys::LineServer server;
    ASSERT_TRUE(server.start(path));
    server.setRequestDeadline(std::chrono::milliseconds(20));
    const int fd = Connect(path);
    ASSERT_EQ(::send(fd, "sta", 3, 0), 3);
    server.poll([](const std::string& l) { return l; });
    EXPECT_EQ(server.connectionCount(), 1u);
    // The owner sleeps on the descriptor; it becomes readable when the deadline is due.
    pollfd p{server.fd(), POLLIN, 0};
    // "sta" has already been read and the client sends nothing more, so only the deadline can wake
    // this. The 5000 ms is a ceiling for slow machines; poll returns as soon as the descriptor is
    // readable.
    ASSERT_EQ(::poll(&p, 1, 5000), 1);
    server.poll([](const std::string& l) { return l; });
    EXPECT_EQ(server.connectionCount(), 0u);
    ::close(fd);
}

// The survey's rows name a network as the page shows it, with the exact bytes beside it.
TEST_F(AgentTest, TheSurveyShowsOddSsidsAsThePageDoesAndGivesTheirBytes) {
    auto world = TestWorld();
    world["bss"].push_back({{"bssid", "02:5A:00:00:0E:01"}, {"ssidHex", "00000000000000000000000000"},
                            {"channel", 3}, {"rssi", -60}, {"jitter", 0}});
    // The bytes are A, b, 0x01, C, a newline, D and 0x80: two control characters and one byte that
    // is not valid UTF-8 on its own.
    world["bss"].push_back({{"bssid", "02:5A:00:00:0E:02"}, {"ssidHex", "416201430a4480"}, {"channel", 4},
                            {"rssi", -60}, {"jitter", 0}});
    MakeMachine("xp-admin", world);
    RunAgent([&](CHideDlg& agent) {
        CAgentControl control(agent);
        Ticks(3);
        const auto survey = nlohmann::json::parse(control.Handle(R"({"cmd":"survey"})"));
        ASSERT_TRUE(survey["ok"].get<bool>()) << survey.dump();
        std::map<std::string, nlohmann::json> byBssid;
        // Keyed by BSSID so the checks don't depend on the order of the rows. The world file
        // writes addresses with colons, the survey with dashes.
        for (const auto& r : survey["result"]["rows"]) byBssid[r["bssid"].get<std::string>()] = r;
        ASSERT_TRUE(byBssid.count("02-5A-00-00-0E-01") && byBssid.count("02-5A-00-00-0E-02")) << survey.dump();
        EXPECT_EQ(byBssid["02-5A-00-00-0E-01"]["ssid"], "");
        EXPECT_EQ(byBssid["02-5A-00-00-0E-01"]["ssidHex"], "00000000000000000000000000");
        // Each control character shows as U+FFFD (EF BF BD), and 0x80 as the euro sign (E2 82 AC),
        // its Windows-1252 meaning. The literal is split because C and D are hex digits and would
        // otherwise be read as part of the \xBD escape.
        EXPECT_EQ(byBssid["02-5A-00-00-0E-02"]["ssid"], "Ab\xEF\xBF\xBD" "C\xEF\xBF\xBD" "D\xE2\x82\xAC");
        EXPECT_EQ(byBssid["02-5A-00-00-0E-02"]["ssidHex"], "416201430A4480");
        // An ordinary SSID has no ssidHex key at all, so a client can take its presence as the
        // sign that the shown name is not exact.
        EXPECT_EQ(byBssid["02-5A-00-00-01-01"].count("ssidHex"), 0u);
    });
}

TEST_F(AgentTest, TheControlChannelAnswersStatusRescanAndExitAndCarriesNoSecret) {
    MakeMachine();
    SetAdapterValue("SSID", "Zentrel-WEP");
    SetAdapterValue("AuthenType", "0");
    SetAdapterValue("Encryption", "0");
    SetAdapterValue("WEPKeyUse", "1");
    SetAdapterValue("WEPKey1", "0123456789");
    RunAgent([&](CHideDlg& agent) {
        EXPECT_TRUE(std::filesystem::exists(sys::machineDir() / "run" / "agent.sock"));
        CAgentControl control(agent);
        Ticks(3);
        const auto status = nlohmann::json::parse(control.Handle(R"({"cmd":"status"})"));
        ASSERT_TRUE(status["ok"].get<bool>()) << status.dump();
        const auto& r = status["result"];
        EXPECT_EQ(r["icon"], IDI_TRAY_GOOD);
        EXPECT_EQ(r["tooltip"], "Zentrel Wireless Adapter\nStatus : Good (Zentrel-WEP)");
        EXPECT_EQ(r["device"], true);
        EXPECT_EQ(r["ssid"], "Zentrel-WEP");
        EXPECT_EQ(r["bssid"], "02-5A-00-00-02-01");
        EXPECT_EQ(r["configTool"], 0);
        EXPECT_EQ(r["wpaCapable"], true);
        EXPECT_EQ(r["radioOn"], true);
        // Searches the whole answer rather than single fields, so the WEP key set above would be
        // found wherever it turned up.
        EXPECT_EQ(status.dump().find("0123456789"), std::string::npos);

        // Remembers the length of the log, so scans from start-up don't count towards the single
        // one this rescan must send.
        const std::size_t from = DriverLog().size();
        EXPECT_EQ(control.Handle(R"({"cmd":"rescan"})"), "{\"ok\":true}");
        EXPECT_EQ(SetsOf(OID_802_11_BSSID_LIST_SCAN | QU_OID_SET_BIT, from), 1);

        // In turn: empty, not JSON, wrong case, unknown command, a command that is no string, an
        // array, and a cut-off object. Each must still get a parseable answer with ok false, as
        // the parse here would throw on anything else.
        for (const char* bad : {"", "status", R"({"cmd":"STATUS"})", R"({"cmd":"reboot"})", R"({"cmd":1})",
                                R"(["status"])", R"({"cmd":"status")"})
            EXPECT_FALSE(nlohmann::json::parse(control.Handle(bad))["ok"].get<bool>()) << bad;

        // Exit is refused while a dialog is running. The flag is set by hand, so no real dialog is
        // needed, and cleared again so that the next exit goes through.
        agent.m_bDialogRunning = TRUE;
        EXPECT_FALSE(nlohmann::json::parse(control.Handle(R"({"cmd":"exit"})"))["ok"].get<bool>());
        agent.m_bDialogRunning = FALSE;
        EXPECT_EQ(control.Handle(R"({"cmd":"exit"})"), "{\"ok\":true}");
        EXPECT_FALSE(agent.IsModalRunning());
        EXPECT_TRUE(ui::trayIcons().empty());
    });
    // Checked after RunAgent has returned, since the socket belongs to the running agent and goes
    // away with it.
    EXPECT_FALSE(std::filesystem::exists(sys::machineDir() / "run" / "agent.sock"));
}

TEST_F(AgentTest, ScreenshotsOfTheConfigurationWindowArePngsOfTheAskedPageAsItsOwnTimerFilledIt) {
    MakeMachine();
    RunAgent([&](CHideDlg& agent) {
        CAgentControl control(agent);
        std::vector<nlohmann::json> answers;
        // This form of Handle delivers its answer through a callback, perhaps long after the call
        // has returned. The size of `answers` therefore shows when an answer came, not only what
        // it said.
        auto ask = [&](const std::string& line) {
            control.Handle(line, [&](const std::string& a) { answers.push_back(nlohmann::json::parse(a)); });
        };
        // The window opens on the asked page; the picture waits for the page's first refresh,
        // which comes in its own period (its timer is not run out of turn).
        ask(R"({"cmd":"screenshot","page":"Link Status"})");
        EXPECT_TRUE(answers.empty());
        ASSERT_TRUE(agent.IsConfigWindowOpen());
        CWnd* page = agent.m_pPropSheet->GetActivePage();
        EXPECT_EQ(agent.m_pPropSheet->GetActivePage()->GetCaption(), "Link Status");
        // An empty status field proves that opening the window did not itself refresh the page.
        EXPECT_TRUE(page->GetDlgItemText(IDC_LINK_STATUS).empty());
        // The page refreshes every 2000 ms of virtual time: at 1999 there must be no picture, and
        // the next millisecond brings both the refresh and the answer.
        clock_.advance(1999);
        EXPECT_TRUE(answers.empty());
        clock_.advance(1);
        ASSERT_EQ(answers.size(), 1u);
        ASSERT_TRUE(answers[0]["ok"].get<bool>()) << answers[0].dump();
        const std::string png = answers[0]["result"]["png"];
        EXPECT_EQ(png.rfind("iVBORw0KGgo", 0), 0u);  // the PNG signature in base64
        EXPECT_FALSE(page->GetDlgItemText(IDC_LINK_STATUS).empty());
        // A page on show already is pictured at once.
        ask(R"({"cmd":"screenshot"})");
        ASSERT_EQ(answers.size(), 2u);
        EXPECT_TRUE(answers[1]["ok"].get<bool>());
        // An unknown page name is refused at once, with no wait for a refresh.
        ask(R"({"cmd":"screenshot","page":"No Such Page"})");
        ASSERT_EQ(answers.size(), 3u);
        EXPECT_FALSE(answers[2]["ok"].get<bool>());
        EXPECT_EQ(nlohmann::json::parse(control.Handle(R"({"cmd":"open"})"))["ok"], true);
    });
}

TEST_F(AgentTest, StatusNamesTheLinkAndNoNetworkWithoutAnAdapter) {
    MakeMachine();
    SetAdapterValue("SSID", "Zentrel-Open");
    RunAgent([&](CHideDlg& agent) {
        CAgentControl control(agent);
        Ticks(3);
        auto status = nlohmann::json::parse(control.Handle(R"({"cmd":"status"})"))["result"];
        EXPECT_EQ(status["link"], "good");
        EXPECT_EQ(status["ssid"], "Zentrel-Open");
        // Takes the adapter away under a running agent that has a good link, so the checks below
        // also show that the old SSID and BSSID are cleared and not left over.
        Ctl({{"cmd", "unplug"}, {"adapter", kAdapter}});
        Ticks(2);
        status = nlohmann::json::parse(control.Handle(R"({"cmd":"status"})"))["result"];
        EXPECT_EQ(status["device"], false);
        EXPECT_EQ(status["link"], "not-exist");
        EXPECT_EQ(status["icon"], IDI_TRAY_NO_ADAPTER);
        EXPECT_EQ(status["ssid"], "");
        EXPECT_EQ(status["bssid"], "");
    });
}

// Before the monitor's first look the tray shows only the icon it starts with: status claims no
// link state it has not read.
TEST_F(AgentTest, StatusSaysTheLinkIsUnknownUntilTheMonitorHasReadIt) {
    MakeMachine();
    SetAdapterValue("SSID", "Zentrel-Open");
    RunAgent([&](CHideDlg& agent) {
        CAgentControl control(agent);
        auto status = nlohmann::json::parse(control.Handle(R"({"cmd":"status"})"))["result"];
        EXPECT_EQ(status["link"], "unknown");
        EXPECT_EQ(status["ssid"], "");
        EXPECT_EQ(status["bssid"], "");
        Ticks(1);
        status = nlohmann::json::parse(control.Handle(R"({"cmd":"status"})"))["result"];
        // Which state the first look finds is left open; what matters is that one tick is enough
        // to replace "unknown".
        EXPECT_NE(status["link"], "unknown");
    });
}

TEST(JsonBytesTest, BytesOfAnySsidMakeValidJson) {
    // The second input gives its length because a plain literal would end at the embedded zero
    // byte. The last two give the same JSON: C3 A9 is valid UTF-8 and passes unchanged, while a
    // lone E9 is converted to it, so the original bytes can't be recovered from this text.
    struct Case {
        std::string in, out;
    } cases[] = {{"Home\"Net\\", "\"Home\\\"Net\\\\\""},
                 {std::string("a\0b\n", 4), "\"a\\u0000b\\n\""},
                 {"caf\xC3\xA9", "\"caf\xC3\xA9\""},
                 {"caf\xE9", "\"caf\xC3\xA9\""}};  // not UTF-8: each byte is its Latin-1 character
    for (const auto& c : cases) {
        const std::string text = JsonBytes(c.in).dump();
        EXPECT_EQ(text, c.out);
        // With exceptions off, parse marks bad input as discarded, so a failure is reported for
        // its case and the loop goes on.
        EXPECT_FALSE(nlohmann::json::parse(text, nullptr, false).is_discarded());
    }
}

}  // namespace
}  // namespace zentrel::test
