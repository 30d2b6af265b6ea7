// The words of `zentrel-sim ctl` become requests, or a usage error before any daemon is asked.
#include <gtest/gtest.h>

#include "CtlCommand.h"

namespace zentrel::sim {
namespace {

// Runs word lists through parseCtlCommand and checks the result without a daemon or socket. Good
// words must give exactly the expected JSON text; bad ones must give no request and a message that
// is not empty.
TEST(CtlCommand, WordsBecomeRequests) {
    struct Case {
        std::vector<std::string> words;
        const char* request;
    };
    // dump() writes object members in alphabetical order, so "adapter" comes before "cmd" here.
    // "ssid=a=b" splits at the first '=' only, leaving the value "a=b", and values stay strings.
    // An OID may be given in hex or by name: 0x0D01011A and OID_802_11_BSSID_LIST_SCAN both become
    // 218169626.
    const Case cases[] = {
        {{"status"}, R"({"cmd":"status"})"},
        {{"stop"}, R"({"cmd":"stop"})"},
        {{"unplug", "qb50-0"}, R"({"adapter":"qb50-0","cmd":"unplug"})"},
        {{"bss", "add", R"({"ssid":"x"})"}, R"({"bss":{"ssid":"x"},"cmd":"bss.add"})"},
        {{"bss", "set", "00:11:22:33:44:55", "rssi=-70", "ssid=a=b"},
         R"({"bssid":"00:11:22:33:44:55","cmd":"bss.set","set":[["rssi","-70"],["ssid","a=b"]]})"},
        {{"bss", "remove", "00:11:22:33:44:55"}, R"({"bssid":"00:11:22:33:44:55","cmd":"bss.remove"})"},
        {{"fail", "0x0D01011A", "3"}, R"({"cmd":"fail","count":3,"oid":218169626})"},
        {{"fail", "OID_802_11_BSSID_LIST_SCAN", "1"}, R"({"cmd":"fail","count":1,"oid":218169626})"},
        {{"notready", "off"}, R"({"cmd":"notready","on":false})"},
        {{"service", "WZCSVC", "stop"}, R"({"action":"stop","cmd":"service","name":"WZCSVC"})"},
    };
    for (const Case& c : cases) {
        std::string error;
        auto r = parseCtlCommand(c.words, error);
        ASSERT_TRUE(r) << c.words[0] << ": " << error;
        EXPECT_EQ(r->dump(), c.request);
    }
}

TEST(CtlCommand, MalformedWordsAreUsageErrors) {
    // "[1,2]" is valid JSON but not an object, "=5" has no member name, and 0x1FFFFFFFF needs 33
    // bits where an OID has 32.
    const std::vector<std::vector<std::string>> cases = {
        {},
        {"status", "extra"},
        {"plug"},
        {"bss", "add", "[1,2]"},
        {"bss", "add", "{not json"},
        {"bss", "set", "00:11:22:33:44:55"},
        {"bss", "set", "00:11:22:33:44:55", "=5"},
        {"bss", "set", "00:11:22:33:44:55", "rssi"},
        {"fail", "SSID", "1"},
        {"fail", "0x0D01011A", "-1"},
        {"fail", "0x1FFFFFFFF", "1"},
        {"notready", "maybe"},
        {"service", "WZCSVC", "restart"},
        {"reboot"},
    };
    for (const auto& words : cases) {
        std::string error;
        // The empty word list is a case too, so words[0] may be read only after the check.
        EXPECT_FALSE(parseCtlCommand(words, error)) << (words.empty() ? "" : words[0]);
        EXPECT_FALSE(error.empty());
    }
}

}  // namespace
}  // namespace zentrel::sim
