// The site survey and the advanced page as a user drives them through zentrel-cli ui: a rescan,
// the WPA2-PSK network joined with its key typed into the security dialog, the hidden network
// joined by typing its SSID, the radio turned off and on with the tray following; and the same
// joins from the command line (survey, join with the key on standard input). Real binaries on
// the real clock, polled with a deadline.
#include <chrono>
#include <nlohmann/json.hpp>
#include <string>
#include <vector>

#include "../AgentStoryFixture.h"

namespace {

using namespace zentrel::e2e;
using nlohmann::json;

constexpr const char* kSheet = "Zentrel Wireless Client Utility";
constexpr int kList = 1002, kRescan = 1003, kConnect = 1004, kStatusLine = 1086;
constexpr int kPskEdit = 1109, kHiddenSsidEdit = 1062, kRadioButton = 1006;
constexpr int kTrayDisconnected = 163;

class SurveyStory : public AgentStoryFixture {
protected:
    SurveyStory() : AgentStoryFixture("survey-") {}

    // The row of the survey list whose SSID cell is `ssid`; -1 when none.
    int rowOf(const std::string& ssid) {
        const json list = control(front(), kList);
        if (!list.is_object()) return -1;
        for (std::size_t i = 0; i < list["rows"].size(); ++i)
            if (list["rows"][i]["cells"][0] == ssid) return static_cast<int>(i);
        return -1;
    }
    bool associatedWith(const std::string& ssid) {
        const json s = status();
        return s.is_object() && s.value("ssid", "") == ssid && !s.value("bssid", "").empty();
    }
    // Opens the window on Site Survey and waits for a list that holds `ssid`.
    void openSurvey(const std::string& ssid) {
        ASSERT_EQ(cli({"open"}).exit, 0);
        ASSERT_EQ(front()["tab"], "Site Survey");
        ASSERT_TRUE(waitFor([&] {
            const json list = control(front(), kList);
            return rowOf(ssid) >= 0 && control(front(), kRescan)["enabled"] == true && list.is_object();
        })) << front().dump();
    }
};

TEST_F(SurveyStory, AUserRescansAndJoinsTheWpa2NetworkWithItsKeyTypedIntoTheSecurityDialog) {
    start();
    openSurvey("Zentrel-WPA2");
    ASSERT_EQ(cli({"ui", "click", kSheet, std::to_string(kRescan)}).exit, 0);
    EXPECT_EQ(control(front(), kStatusLine)["text"], "Rescanning");
    ASSERT_TRUE(waitFor([&] { return rowOf("Zentrel-WPA2") >= 0 && control(front(), kRescan)["enabled"] == true; }));
    const json mixed = control(front(), kList)["rows"][rowOf("Zentrel-Mixed")]["cells"];
    EXPECT_EQ(mixed[4], "TKIP;AES");
    EXPECT_EQ(mixed[5], "WPA-PSK;WPA2-PSK");

    ASSERT_EQ(cli({"ui", "select", kSheet, std::to_string(kList), std::to_string(rowOf("Zentrel-WPA2"))}).exit, 0);
    ASSERT_EQ(cli({"ui", "click", kSheet, std::to_string(kConnect)}).exit, 0);
    json dlg;
    ASSERT_TRUE(waitFor([&] {
        dlg = front();
        return dlg.is_object() && dlg["title"] == "Authentication and Security";
    })) << front().dump();
    EXPECT_EQ(control(dlg, 1012)["rows"][control(dlg, 1012)["selected"].get<int>()], "WPA2-PSK");
    // The key is typed from standard input into the masked edit; the tree never shows it.
    ASSERT_EQ(cliWithInput({"ui", "text", "Authentication and Security", std::to_string(kPskEdit), "-"},
                           "zentrel-wpa2-psk\n")
                  .exit,
              0);
    EXPECT_EQ(tree().dump().find("zentrel-wpa2-psk"), std::string::npos);
    ASSERT_EQ(cli({"ui", "click", "Authentication and Security", "1"}).exit, 0);
    ASSERT_TRUE(waitFor([&] { return associatedWith("Zentrel-WPA2"); })) << status().dump();
    EXPECT_EQ(status()["bssid"], "02-5A-00-00-03-02");
    // The page marks the associated row.
    ASSERT_TRUE(waitFor([&] {
        const int row = rowOf("Zentrel-WPA2");
        return row >= 0 && control(front(), kList)["rows"][row]["image"] == 0;
    }));
    EXPECT_EQ(slurp(machine_ / "log" / "driver.log").find("zentrel-wpa2-psk"), std::string::npos);
}

TEST_F(SurveyStory, AUserJoinsTheHiddenNetworkByTypingItsSsid) {
    start();
    openSurvey("");
    ASSERT_EQ(cli({"ui", "select", kSheet, std::to_string(kList), std::to_string(rowOf(""))}).exit, 0);
    ASSERT_EQ(cli({"ui", "click", kSheet, std::to_string(kConnect)}).exit, 0);
    ASSERT_TRUE(waitFor([&] { return control(front(), kHiddenSsidEdit).is_object(); })) << front().dump();
    EXPECT_EQ(front()["title"], " ");
    // OK with nothing typed: the prompt says so and stays.
    ASSERT_EQ(cli({"ui", "click", " ", "1"}).exit, 0);
    ASSERT_TRUE(waitFor([&] { return front()["class"] == "message box"; })) << front().dump();
    EXPECT_NE(front().dump().find("Please enter SSID"), std::string::npos);
    ASSERT_EQ(cli({"ui", "answer", "OK"}).exit, 0);
    ASSERT_EQ(cli({"ui", "text", " ", std::to_string(kHiddenSsidEdit), "Zentrel-Hidden"}).exit, 0);
    ASSERT_EQ(cli({"ui", "click", " ", "1"}).exit, 0);
    ASSERT_TRUE(waitFor([&] { return associatedWith("Zentrel-Hidden"); })) << status().dump();
    EXPECT_EQ(status()["bssid"], "02-5A-00-00-06-01");
}

TEST_F(SurveyStory, AUserTurnsTheRadioOffAndOnFromTheAdvancedPageAndTheTrayFollows) {
    start();
    ASSERT_TRUE(waitFor([&] { return associatedWith("Zentrel-Open"); })) << status().dump();
    ASSERT_EQ(cli({"open"}).exit, 0);
    ASSERT_EQ(cli({"ui", "tab", kSheet, "Advanced"}).exit, 0);
    EXPECT_EQ(control(front(), kRadioButton)["text"], "Turn off RF");
    ASSERT_EQ(cli({"ui", "click", kSheet, std::to_string(kRadioButton)}).exit, 0);
    EXPECT_EQ(control(front(), kRadioButton)["text"], "Turn on RF");
    ASSERT_TRUE(waitFor([&] {
        const json s = status();
        return s.is_object() && s["radioOn"] == false && s["icon"] == kTrayDisconnected;
    })) << status().dump();
    ASSERT_EQ(cli({"ui", "click", kSheet, std::to_string(kRadioButton)}).exit, 0);
    EXPECT_EQ(control(front(), kRadioButton)["text"], "Turn off RF");
    ASSERT_TRUE(waitFor([&] {
        const json s = status();
        return s.is_object() && s["radioOn"] == true && s["icon"] != kTrayDisconnected && !s.value("bssid", "").empty();
    })) << status().dump();
}

TEST_F(SurveyStory, SurveyAndJoinFromTheCommandLineWithTheKeyOnStandardInput) {
    start();
    const Result survey = cli({"survey", "--rescan"});
    ASSERT_EQ(survey.exit, 0) << survey.err;
    const json rows = json::parse(survey.out);
    ASSERT_TRUE(rows.is_array());
    json wpa2, hidden;
    for (const auto& r : rows) {
        if (r["ssid"] == "Zentrel-WPA2") wpa2 = r;
        if (r["ssid"] == "") hidden = r;
    }
    ASSERT_TRUE(wpa2.is_object()) << survey.out;
    EXPECT_EQ(wpa2["authentication"], "WPA2-PSK");
    EXPECT_EQ(wpa2["encryption"], "AES");
    EXPECT_EQ(wpa2["channel"], "6");
    EXPECT_EQ(wpa2["frequency"], 2437000);
    EXPECT_TRUE(hidden.is_object());

    // A key on the command line is refused; a protected network without a key too.
    EXPECT_EQ(cli({"join", "Zentrel-WPA2", "--psk", "zentrel-wpa2-psk"}).exit, 2);
    const Result noKey = cli({"join", "Zentrel-WPA2"});
    EXPECT_EQ(noKey.exit, 1);
    EXPECT_NE(noKey.err.find("--psk -"), std::string::npos) << noKey.err;
    const Result joined = cliWithInput({"join", "02-5A-00-00-03-02", "--psk", "-", "--wait"}, "zentrel-wpa2-psk\n");
    ASSERT_EQ(joined.exit, 0) << joined.err;
    EXPECT_EQ(json::parse(joined.out)["by"], "bssid");
    // The link is usable now; the tray (and status) follow at the monitor's next tick.
    EXPECT_TRUE(waitFor([&] { return associatedWith("Zentrel-WPA2"); }, std::chrono::seconds(3)));
    EXPECT_EQ(joined.out.find("zentrel-wpa2-psk"), std::string::npos);
    const Result list = cli({"survey"});
    bool bMarked = false;
    for (const auto& r : json::parse(list.out))
        if (r["ssid"] == "Zentrel-WPA2") bMarked = r["associated"] == true;
    EXPECT_TRUE(bMarked) << list.out;
    ASSERT_EQ(cli({"join", "Zentrel-Hidden", "--hidden", "--wait"}).exit, 0);
    EXPECT_TRUE(waitFor([&] { return associatedWith("Zentrel-Hidden"); }, std::chrono::seconds(3)));
}

// One typo must not cost the connection: a name that the last scan did not show is refused
// before anything reaches the driver, unless --hidden asks to try it on the hidden access points.
TEST_F(SurveyStory, AJoinOfANameTheScanDidNotShowIsRefusedAndTheLinkStays) {
    start();
    ASSERT_EQ(cli({"survey", "--rescan"}).exit, 0);
    ASSERT_TRUE(waitFor([&] { return associatedWith("Zentrel-Open"); })) << status().dump();
    const std::string journalBefore = slurp(machine_ / "log" / "events.jsonl");
    const Result typo = cli({"join", "Zentrel-Opne", "--wait"});
    EXPECT_EQ(typo.exit, 1);
    EXPECT_NE(typo.err.find("no network named Zentrel-Opne in the last scan"), std::string::npos) << typo.err;
    EXPECT_NE(typo.err.find("--hidden"), std::string::npos) << typo.err;
    EXPECT_EQ(slurp(machine_ / "log" / "events.jsonl"), journalBefore);  // nothing was applied
    EXPECT_TRUE(associatedWith("Zentrel-Open"));
}

// --wait is done when the link can carry traffic: with a wrong pass-phrase it never can, and the
// journal's reason is what the user reads, within --timeout.
TEST_F(SurveyStory, JoinWaitFailsWithTheJournalsReasonForAWrongKeyAndSucceedsOnceThePortIsOpen) {
    start();
    ASSERT_EQ(cli({"survey", "--rescan"}).exit, 0);
    const auto began = std::chrono::steady_clock::now();
    const Result wrong = cliWithInput({"join", "Zentrel-WPA2", "--psk", "-", "--wait", "--timeout", "25"},
                                      "not-the-pass-phrase\n");
    const auto took = std::chrono::steady_clock::now() - began;
    EXPECT_EQ(wrong.exit, 1);
    EXPECT_NE(wrong.err.find("The pass-phrase for Zentrel-WPA2 was refused"), std::string::npos) << wrong.err;
    EXPECT_LT(took, std::chrono::seconds(27));
    EXPECT_EQ(wrong.err.find("not-the-pass-phrase"), std::string::npos);

    const Result right = cliWithInput({"join", "Zentrel-WPA2", "--psk", "-", "--wait"}, "zentrel-wpa2-psk\n");
    ASSERT_EQ(right.exit, 0) << right.err;
    // Usable means authenticated: the journal says so before the command returns.
    const std::string events = cli({"events"}).out;
    EXPECT_NE(events.rfind("Authenticated with Zentrel-WPA2."), std::string::npos) << events;
    EXPECT_GT(events.rfind("Authenticated with Zentrel-WPA2."),
              events.rfind("The settings for Zentrel-WPA2"));

    // A deadline too short for any handshake is said as such.
    ASSERT_EQ(cli({"join", "Zentrel-Open", "--wait"}).exit, 0);
    const Result hurried = cliWithInput({"join", "Zentrel-WPA2", "--psk", "-", "--wait", "--timeout", "1"},
                                        "not-the-pass-phrase\n");
    EXPECT_EQ(hurried.exit, 1);
    EXPECT_NE(hurried.err.find("is not usable within 1 s"), std::string::npos) << hurried.err;
}

}  // namespace
