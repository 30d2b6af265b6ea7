// The registry side of the schema: the 128-byte read rule, the secret-value rule, the
// activation copy and "CCX2Control".
#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "TestMachine.h"
#include "platform/registry/RegRules.h"
#include "platform/registry/Registry.h"
#include "platform/system/Trace.h"
#include "settings/Ccx2Control.h"
#include "settings/CopyRegValues.h"
#include "settings/ProfileSecrets.h"
#include "settings/RegSchema.h"

namespace reg = zentrel::reg;

namespace {

// Checks how profile values are written, read back and copied, on registry hives made for the
// test. The fixture opens one hive holding an adapter key with a profile key below it; tests put
// raw values in through set, run the settings functions on the keys, and look at the stored result
// through get and values. Going round the settings functions this way lets a test see type and
// bytes, which the text readers hide. Value bundles name, type and data so that whole values and
// whole key contents can be compared at once.
struct Value {
    std::string name;
    std::uint32_t type;
    std::string data;
    // Equality covers the type too, so a value copied with the wrong type fails even when its
    // bytes match.
    bool operator==(const Value&) const = default;
};

class ProfileValues : public zentrel::test::MachineTest {
protected:
    void SetUp() override {
        MachineTest::SetUp();
        hive_ = open("registry.db");
        root_ = reg::rootOf(hive_);
        // Creates the keys in between as well, which is why "Adapter" can be opened just below.
        ASSERT_EQ(reg::createKey(root_, "Adapter\\Profile\\Station\\HOME", reg::kAllAccess, profile_),
                  reg::kSuccess);
        ASSERT_EQ(reg::openKey(root_, "Adapter", reg::kAllAccess, adapter_), reg::kSuccess);
    }

    std::shared_ptr<reg::Hive> open(const char* file) {
        reg::Status status = reg::kSuccess;
        auto hive = reg::openHive(machine() / file, status);
        EXPECT_EQ(status, reg::kSuccess);
        return hive;
    }

    static void set(const reg::Key& key, const std::string& name, std::uint32_t type,
                    const std::string& data) {
        // The size is that of the string and no terminator is added, so a test decides itself
        // whether the data ends in a zero byte, and zero bytes inside the data are passed on.
        ASSERT_EQ(reg::setValue(key, name, type, data.data(), static_cast<std::uint32_t>(data.size())),
                  reg::kSuccess);
    }

    static Value get(const reg::Key& key, const std::string& name) {
        // The first query, with no buffer, yields just type and size; the second fills a string of
        // that size. A missing value comes back as type 0 with "<missing>" and so differs from an
        // empty one, whose data is "".
        std::uint32_t type = 0, size = 0;
        if (reg::queryValue(key, name, &type, nullptr, &size) != reg::kSuccess) return {name, 0, "<missing>"};
        std::string data(size, '\0');
        reg::queryValue(key, name, &type, data.data(), &size);
        return {name, type, data};
    }

    static std::vector<Value> values(const reg::Key& key) {
        std::vector<Value> out;
        for (std::uint32_t i = 0;; ++i) {
            std::string name;
            std::uint32_t type = 0, size = 0;
            // Asks for the name alone; get then fetches type and data by that name.
            if (reg::enumValue(key, i, name, &type, nullptr, &size) != reg::kSuccess) break;
            out.push_back(get(key, name));
        }
        return out;
    }

    std::shared_ptr<reg::Hive> hive_;
    reg::Key root_, profile_, adapter_;
};

TEST_F(ProfileValues, TextOf127CharactersIsReadAnd128IsMissing) {
    const struct {
        std::string data;
        bool readable;
        std::string text;
    } cases[] = {
        {std::string(127, 's'), true, std::string(127, 's')},
        {std::string(127, 's') + '\0', true, std::string(127, 's')},  // with its terminator
        {std::string(128, 's'), false, ""},
        {std::string(200, 's'), false, ""},
        {"ab\0cd", true, "ab"},
        {"", true, ""},
    };
    // The limit is 128 bytes including a terminator: 127 characters pass with or without a zero
    // byte after them, while 128 characters are refused.
    for (const auto& c : cases) {
        SCOPED_TRACE(c.data.size());
        set(profile_, REGSTR_PROFILE_SSID, reg::kSz, c.data);
        // A value that cannot be read must leave the caller's text alone, so that a default set
        // beforehand survives.
        std::string text = "default";
        EXPECT_EQ(ReadProfileText(profile_, REGSTR_PROFILE_SSID, text), c.readable ? 1 : 0);
        EXPECT_EQ(text, c.readable ? c.text : "default");
    }
    std::string text = "default";
    EXPECT_FALSE(ReadProfileText(profile_, "NoSuchValue", text));
    EXPECT_EQ(text, "default");
}

TEST_F(ProfileValues, SecretsAreProtectedInProfileKeys) {
    const char* const secrets[] = {REGSTR_PROFILE_WPAPSK,   REGSTR_PROFILE_WEPKEY1,
                                   REGSTR_PROFILE_WEPKEY2,  REGSTR_PROFILE_WEPKEY3,
                                   REGSTR_PROFILE_WEPKEY4,  REGSTR_LEAP_PASSWORD,
                                   REGSTR_PROFILE_PASSWORD, REGSTR_PROFILE_TUNNEL_PASSWORD};
    for (const char* name : secrets) {
        SCOPED_TRACE(name);
        const std::string secret = std::string("s3cret of ") + name;
        ASSERT_EQ(WriteProfileText(profile_, name, secret), reg::kSuccess);
        const Value stored = get(profile_, name);
        // The binary type is what marks a secret as protected; the same value stored as kSz is
        // read as plain text.
        EXPECT_EQ(stored.type, reg::kBinary);
        EXPECT_EQ(stored.data.find("s3cret"), std::string::npos) << "stored in the clear";
        std::string text;
        ASSERT_TRUE(ReadProfileText(profile_, name, text));
        EXPECT_EQ(text, secret);
    }
    // Other values stay plain text without a terminator.
    ASSERT_EQ(WriteProfileText(profile_, REGSTR_LEAP_USER_NAME, "alice"), reg::kSuccess);
    EXPECT_EQ(get(profile_, REGSTR_LEAP_USER_NAME), (Value{REGSTR_LEAP_USER_NAME, reg::kSz, "alice"}));
}

TEST_F(ProfileValues, ProtectedSecretIsReadWholeWhateverItsSize) {
    // Longer than the 128-byte buffer both as text and as a blob.
    const std::string passphrase(200, 'p');
    ASSERT_EQ(WriteProfileText(profile_, REGSTR_PROFILE_WPAPSK, passphrase), reg::kSuccess);
    EXPECT_GT(get(profile_, REGSTR_PROFILE_WPAPSK).data.size(), 200u);
    std::string text;
    ASSERT_TRUE(ReadProfileText(profile_, REGSTR_PROFILE_WPAPSK, text));
    EXPECT_EQ(text, passphrase);
    // The empty secret is protected too and reads back empty.
    ASSERT_EQ(WriteProfileText(profile_, REGSTR_PROFILE_WEPKEY2, ""), reg::kSuccess);
    // Set again so that an empty result can be told from an untouched string.
    text = "default";
    ASSERT_TRUE(ReadProfileText(profile_, REGSTR_PROFILE_WEPKEY2, text));
    EXPECT_EQ(text, "");
}

TEST_F(ProfileValues, PlainTextSecretIsReadAsSuch) {
    set(profile_, REGSTR_PROFILE_WPAPSK, reg::kSz, "plainpassphrase");
    std::string text;
    ASSERT_TRUE(ReadProfileText(profile_, REGSTR_PROFILE_WPAPSK, text));
    EXPECT_EQ(text, "plainpassphrase");
    // Plain text keeps the 128-byte rule.
    set(profile_, REGSTR_PROFILE_WPAPSK, reg::kSz, std::string(128, 'x'));
    text = "default";
    EXPECT_FALSE(ReadProfileText(profile_, REGSTR_PROFILE_WPAPSK, text));
    EXPECT_EQ(text, "default");
}

TEST_F(ProfileValues, BadProtectedSecretReadsAsMissing) {
    ASSERT_EQ(WriteProfileText(profile_, REGSTR_PROFILE_WEPKEY1, "0102030405"), reg::kSuccess);
    const std::string good = get(profile_, REGSTR_PROFILE_WEPKEY1).data;
    std::string flipped = good;
    flipped[flipped.size() / 2] ^= 0x20;
    // Damage of different kinds: one flipped bit, one byte cut off, just 10 bytes left, nothing at
    // all, and the bare key text under the binary type. The last must not be taken for plain text,
    // since its type says that it is protected.
    const std::string cases[] = {flipped, good.substr(0, good.size() - 1), good.substr(0, 10), "",
                                 "0102030405"};
    for (const std::string& data : cases) {
        set(profile_, REGSTR_PROFILE_WEPKEY1, reg::kBinary, data);
        std::string text = "keep me";
        EXPECT_FALSE(ReadProfileText(profile_, REGSTR_PROFILE_WEPKEY1, text)) << data.size();
        EXPECT_EQ(text, "keep me");
    }
}

TEST_F(ProfileValues, SecretThatCannotBeProtectedIsNotWritten) {
    // A machine key that fails its checks must not lead to the secret being stored plainly.
    std::filesystem::create_directories(machine());
    {
        std::FILE* f = std::fopen((machine() / "protect.key").c_str(), "wb");
        ASSERT_NE(f, nullptr);
        std::fputs("short", f);
        std::fclose(f);
    }
    // Access for the owner alone rules out the file's mode as the cause of the refusal and leaves
    // its five bytes of content.
    std::filesystem::permissions(machine() / "protect.key",
                                 std::filesystem::perms::owner_read | std::filesystem::perms::owner_write);
    EXPECT_NE(WriteProfileText(profile_, REGSTR_PROFILE_PASSWORD, "hunter2"), reg::kSuccess);
    // The failed write must not leave even an empty value behind.
    EXPECT_EQ(get(profile_, REGSTR_PROFILE_PASSWORD).data, "<missing>");
}

TEST_F(ProfileValues, CopyRegValuesKeepsOrderTypesAndWholeData) {
    // The name and the data below are both longer than the 128 bytes that plain text reads allow,
    // so a copy through a buffer of that size would cut or refuse them.
    const std::string longName(300, 'N');
    const std::string bigData(1000, '\x5a');
    const std::vector<Value> source = {
        {"SSID", reg::kSz, "home"},
        {"Blob", reg::kBinary, std::string("\x00\x01\xff", 3)},
        {"CCX2Control", reg::kDword, std::string("\x01\x00\x00\x00", 4)},
        {"Multi", reg::kMultiSz, std::string("a\0b\0\0", 5)},
        {longName, reg::kSz, "long name"},
        {"Big", reg::kBinary, bigData},
        {"", reg::kSz, "default value"},
        {"Empty", reg::kSz, ""},
    };
    for (const Value& v : source) set(profile_, v.name, v.type, v.data);
    reg::Key dst;
    ASSERT_EQ(reg::createKey(adapter_, "Default", reg::kAllAccess, dst), reg::kSuccess);
    set(dst, "Big", reg::kSz, "old");  // overwritten in place
    int copied = -1;
    EXPECT_TRUE(CopyRegValues(profile_, dst, &copied));
    EXPECT_EQ(copied, static_cast<int>(source.size()));
    std::vector<Value> expect = source;
    // "Big" existed first, so it keeps its earlier place.
    expect.erase(expect.begin() + 5);
    // The expected order is Big, SSID, Blob, CCX2Control, Multi, the long name, the unnamed value,
    // Empty. Overwriting turns Big from kSz "old" into binary data but does not move it.
    expect.insert(expect.begin(), Value{"Big", reg::kBinary, bigData});
    EXPECT_EQ(values(dst), expect);
}

TEST_F(ProfileValues, CopyRegValuesStopsAtTheFirstFailedWrite) {
    set(profile_, "A", reg::kSz, "1");
    set(profile_, "B", reg::kSz, "2");
    // A second hive, so that writes can be refused for the destination while the source hive stays
    // as it is.
    auto other = open("other.db");
    reg::Key dst;
    ASSERT_EQ(reg::createKey(reg::rootOf(other), "Dst", reg::kAllAccess, dst), reg::kSuccess);
    reg::setWriteAllowed(*other, false);
    int copied = -1;
    EXPECT_FALSE(CopyRegValues(profile_, dst, &copied));
    // The count covers completed writes: it is 0, not the initial -1, because the first write
    // already failed.
    EXPECT_EQ(copied, 0);
    EXPECT_TRUE(values(dst).empty());

    // A key opened for reading only refuses the writes in the same way.
    reg::setWriteAllowed(*other, true);
    reg::Key readOnly;
    ASSERT_EQ(reg::openKey(reg::rootOf(other), "Dst", reg::kRead, readOnly), reg::kSuccess);
    EXPECT_FALSE(CopyRegValues(profile_, readOnly, &copied));
    EXPECT_EQ(copied, 0);

    // An empty source copies nothing and succeeds.
    reg::Key empty;
    ASSERT_EQ(reg::createKey(root_, "Empty", reg::kAllAccess, empty), reg::kSuccess);
    EXPECT_TRUE(CopyRegValues(empty, dst, &copied));
    EXPECT_EQ(copied, 0);
}

TEST_F(ProfileValues, ActivationCopyUnprotectsSecrets) {
    ASSERT_EQ(WriteProfileText(profile_, REGSTR_PROFILE_SSID, "home"), reg::kSuccess);
    ASSERT_EQ(WriteProfileText(profile_, REGSTR_PROFILE_WPAPSK, "correct horse"), reg::kSuccess);
    ASSERT_EQ(WriteProfileText(profile_, REGSTR_PROFILE_WEPKEY1, "0102030405"), reg::kSuccess);
    set(profile_, REGSTR_PROFILE_PASSWORD, reg::kSz, "plain");  // an old plain-text secret
    // WEPKey1 of the previous profile must not survive a key that fails to open.
    set(adapter_, REGSTR_PROFILE_WEPKEY2, reg::kSz, "previous");
    ASSERT_EQ(WriteProfileText(profile_, REGSTR_PROFILE_WEPKEY2, "1112131415"), reg::kSuccess);
    std::string bad = get(profile_, REGSTR_PROFILE_WEPKEY2).data;
    // Changes one bit of the last byte, which makes the blob unreadable while its length stays
    // right.
    bad.back() ^= 1;
    set(profile_, REGSTR_PROFILE_WEPKEY2, reg::kBinary, bad);
    ASSERT_EQ(WriteProfileText(profile_, REGSTR_PROFILE_TX_POWER, "3"), reg::kSuccess);

    int copied = -1;
    EXPECT_TRUE(CopyProfileToAdapter(profile_, adapter_, &copied));
    // Counts the six values of the profile: SSID, WPAPSK, WEPKey1, Password, WEPKey2 and TXPower.
    // WEPKey2 is among them although it cannot be opened, and the copy as a whole still succeeds.
    EXPECT_EQ(copied, 6);
    EXPECT_EQ(get(adapter_, REGSTR_PROFILE_SSID), (Value{"SSID", reg::kSz, "home"}));
    EXPECT_EQ(get(adapter_, REGSTR_PROFILE_WPAPSK), (Value{"WPAPSK", reg::kSz, "correct horse"}));
    EXPECT_EQ(get(adapter_, REGSTR_PROFILE_WEPKEY1), (Value{"WEPKey1", reg::kSz, "0102030405"}));
    EXPECT_EQ(get(adapter_, REGSTR_PROFILE_PASSWORD), (Value{"Password", reg::kSz, "plain"}));
    // "previous" is deleted and not left standing, or the adapter would pair the new profile with
    // the old one's key.
    EXPECT_EQ(get(adapter_, REGSTR_PROFILE_WEPKEY2).data, "<missing>");
    EXPECT_EQ(get(adapter_, REGSTR_PROFILE_TX_POWER), (Value{"TXPower", reg::kSz, "3"}));
    // The adapter key's readers read plain text.
    std::string text;
    // Reads without the unprotecting step of ReadProfileText, so this passes only if the copy
    // wrote the passphrase out as text.
    ASSERT_TRUE(reg::readText(adapter_, REGSTR_PROFILE_WPAPSK, text));
    EXPECT_EQ(text, "correct horse");
}

TEST_F(ProfileValues, TraceTextsNamingASecretCarryNoValue) {
    // Masking goes by registered names, so this has to come before the first mask call.
    RegisterSecretValueNames();
    for (const char* text :
         {"RegSetValueEx REGSTR_PROFILE_WPAPSK 'correct horse' failed\n",
          "RegSetValueEx REGSTR_PROFILE_TUNNEL_PASSWORD 'correct horse' failed\n", "WEPKey3=correct horse"}) {
        const std::string masked = zentrel::trace::mask(text);
        EXPECT_EQ(masked.find("correct"), std::string::npos) << masked;
    }
    // Texts about other values are left alone.
    EXPECT_NE(zentrel::trace::mask("RegSetValueEx REGSTR_PROFILE_SSID 'home' failed\n").find("home"),
              std::string::npos);
}

TEST_F(ProfileValues, Ccx2Control) {
    std::uint32_t value = 0xDEADBEEF;
    EXPECT_FALSE(ReadCcx2Control(adapter_, &value));
    // A failed read leaves the marker in place, while GetCcx2Control turns the same absence into
    // 0.
    EXPECT_EQ(value, 0xDEADBEEFu);
    EXPECT_EQ(GetCcx2Control(adapter_), 0u);  // missing: CCX 2.0 off

    const struct {
        std::string data;
        std::uint32_t value;
    } cases[] = {
        {std::string("\x03\x46\xFA\x00", 4), 0x00FA4603u},
        {std::string("\x01\x00\x00\x00\x7F\x7F", 6), 1u},  // first four bytes only
        {std::string("\x02", 1), 2u},                      // short data: the rest counts as 0
        {std::string(), 0u},
    };
    // Bytes are taken lowest first: 03 46 FA 00 gives 0x00FA4603. A single byte 02 gives 2, and
    // empty data counts as a successful read of 0, unlike a missing value.
    for (const auto& c : cases) {
        set(adapter_, REGSTR_CCX2_CONTROL, reg::kDword, c.data);
        ASSERT_TRUE(ReadCcx2Control(adapter_, &value)) << c.data.size();
        EXPECT_EQ(value, c.value);
        EXPECT_EQ(GetCcx2Control(adapter_), c.value);
    }
}

}  // namespace
