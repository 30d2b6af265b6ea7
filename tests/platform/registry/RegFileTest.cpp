/*
 * Checks the text form of a hive in both directions: exportRegText turns keys into text,
 * parseRegText turns text into a RegDocument, and applyRegDocument carries that document out on a
 * hive. The round-trip test runs all three in a row and compares the two hives through dump(),
 * which flattens a key and what lies below it into one string. The parser tests need no hive,
 * since they look only at the parsed document or at the error text. Tests that touch stored keys
 * use the HiveTest fixture, whose root_ is the key they export from or import into.
 */
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "RegTestSupport.h"
#include "platform/registry/RegFile.h"

namespace zentrel::test {
namespace {

using namespace std::string_literals;
using RegFileTest = HiveTest;

// Every key below `k` with its values (name, type, data) in enumeration order.
std::string dump(const reg::Key& k) {
    // Paths are relative to the root, so the dumps of two hives start with the same "[]" line and
    // can be compared as plain strings. Because the order of entries is part of the string, a
    // changed enumeration order counts as a difference too.
    std::string out = "[" + k.path() + "]\n";
    std::string name;
    // The loop has no upper bound of its own: it ends at the first status other than success,
    // which is what an index past the last value gives.
    for (std::uint32_t i = 0;; ++i) {
        // The first call passes no buffer, so it yields just the name, type and byte count. The
        // second call then gets a string of exactly that size.
        std::uint32_t type = 0, size = 0;
        if (reg::enumValue(k, i, name, &type, nullptr, &size) != reg::kSuccess) break;
        // Sized by the reported count rather than by a terminator, so data with NUL bytes inside
        // is compared whole.
        std::string data(size, '\0');
        EXPECT_EQ(reg::enumValue(k, i, name, &type, data.data(), &size), reg::kSuccess);
        out += name + "|" + std::to_string(type) + "|" + data + "\n";
    }
    // Subkeys follow the values of their parent, depth first. Each recursion has its own name
    // variable, so the walk at this level is not disturbed.
    for (std::uint32_t i = 0; reg::enumKey(k, i, name) == reg::kSuccess; ++i) {
        reg::Key sub;
        EXPECT_EQ(reg::openKey(k, name, reg::kRead, sub), reg::kSuccess);
        out += dump(sub);
    }
    return out;
}

// The values are picked so that each one strains a different rule of the text format, such as
// quoting, NUL bytes, bytes that are not UTF-8, odd types and wrong lengths. If one of them is
// lost or altered on the way, the dumps differ.
TEST_F(RegFileTest, ExportThenImportReproducesTheHive) {
    reg::Key k = create("System\\CurrentControlSet\\Control\\Class\\{4D36E972}\\0001");
    // The data is a std::string because the length matters: "abc\0"s holds 4 bytes, whereas the
    // plain literal would stop at 3.
    struct Value {
        const char* name;
        std::uint32_t type;
        std::string data;
    } values[] = {
        {"SSID", reg::kSz, "home net"},
        {"", reg::kSz, "the default"},
        {"quote\"and\\slash", reg::kSz, "C:\\path \"q\""},
        {"empty", reg::kSz, ""},
        {"terminated", reg::kSz, "abc\0"s},
        {"embedded", reg::kSz, "a\0b"s},
        {"newline", reg::kSz, "line1\nline2\r"},
        {"latin1", reg::kSz, "caf\xe9"},
        {"utf8", reg::kSz, "caf\xc3\xa9"},
        {"tab", reg::kSz, "a\tb"},
        {"expand", reg::kExpandSz, "%SystemRoot%"},
        {"CCX2Control", reg::kDword, "\x01\x00\x00\xff"s},
        {"shortDword", reg::kDword, "\x01"},
        {"binary", reg::kBinary, std::string("\x00\xff\x80\x7f", 4) + std::string(150, '\x5a')},
        {"emptyBinary", reg::kBinary, ""},
        {"multi", reg::kMultiSz, "one\0two\0\0"s},
        {"none", reg::kNone, "\x01\x02"},
        {"maxType", 0xffffffff, "x"},
        {"  spaced name ", reg::kSz, "  spaced text  "},
    };
    for (const auto& v : values) ASSERT_EQ(put(k, v.name, v.type, v.data), reg::kSuccess) << v.name;
    create("Empty Key");
    // This path makes two keys, "Odd [name]" and a subkey named "]", so brackets appear inside
    // section headers.
    create("Odd [name]\\]");
    // Created in the order b, A, while subkeys enumerate as A, b. The copy has to match by
    // enumeration order, not by creation order.
    create("Software\\b");
    create("Software\\A");
    ASSERT_EQ(put(root_, "onRoot", reg::kSz, "r"), reg::kSuccess);

    std::string text, error;
    ASSERT_EQ(reg::exportRegText(root_, text, error), reg::kSuccess) << error;

    // The copy goes into a hive of its own directory, so whatever dump() finds there can only have
    // come from the text.
    TempDir otherDir;
    reg::Status st;
    auto other = reg::openHive(otherDir.path() / "registry.db", st);
    ASSERT_TRUE(other);
    reg::RegDocument doc;
    ASSERT_TRUE(reg::parseRegText(text, "export.reg", doc, error)) << error << "\n" << text;
    ASSERT_EQ(reg::applyRegDocument(reg::rootOf(other), doc, "export.reg", error), reg::kSuccess) << error;

    EXPECT_EQ(dump(reg::rootOf(other)), dump(root_));
    std::string again;
    ASSERT_EQ(reg::exportRegText(reg::rootOf(other), again, error), reg::kSuccess);
    // Exporting the copy must give the same text byte for byte, so the output depends on the
    // content and not on how the hive was filled.
    EXPECT_EQ(again, text);

    // The forms a reader expects to see.
    EXPECT_NE(text.find("\n\"SSID\"=\"home net\"\n"), std::string::npos) << text;
    EXPECT_NE(text.find("\n@=\"the default\"\n"), std::string::npos);
    EXPECT_NE(text.find("\n\"quote\\\"and\\\\slash\"=\"C:\\\\path \\\"q\\\"\"\n"), std::string::npos);
    EXPECT_NE(text.find("\n\"empty\"=\"\"\n"), std::string::npos);
    // Quotes could not show the trailing NUL, so the text is written as its 4 bytes, with the type
    // number 1 in brackets.
    EXPECT_NE(text.find("\n\"terminated\"=hex(1):61,62,63,00\n"), std::string::npos);
    // A lone e9 is not valid UTF-8, so this string goes out as bytes. The next one holds c3 a9, a
    // valid sequence, and stays quoted.
    EXPECT_NE(text.find("\n\"latin1\"=hex(1):63,61,66,e9\n"), std::string::npos);
    EXPECT_NE(text.find("\n\"utf8\"=\"caf\xc3\xa9\"\n"), std::string::npos);
    // The bytes 01 00 00 ff are read as a little-endian number, which gives ff000001.
    EXPECT_NE(text.find("\n\"CCX2Control\"=dword:ff000001\n"), std::string::npos);
    // One byte does not make a dword. Writing dword:00000001 would bring back 4 bytes, so the hex
    // form keeps the real length.
    EXPECT_NE(text.find("\n\"shortDword\"=hex(4):01\n"), std::string::npos);
    EXPECT_NE(text.find("\n\"emptyBinary\"=hex:\n"), std::string::npos);
    EXPECT_NE(text.find("\n\"maxType\"=hex(ffffffff):78\n"), std::string::npos);
    // A ']' in a key name is not escaped. The header still reads back because the last bracket on
    // the line closes it.
    EXPECT_NE(text.find("[HKEY_LOCAL_MACHINE\\Odd [name]]\n"), std::string::npos);
    EXPECT_NE(text.find(",\\\n  5a,"), std::string::npos);  // long lists continue on the next line
    // Measures each line without its newline. The binary value has 154 bytes at three characters
    // each, so without wrapping it would be far over the limit of 80.
    for (std::size_t start = 0, end; (end = text.find('\n', start)) != std::string::npos; start = end + 1) {
        EXPECT_LE(end - start, 80u) << text.substr(start, end - start);
    }
}

TEST_F(RegFileTest, ExportOfOneKeyAndNamesThatCannotBeWritten) {
    reg::Key k = create("A\\B");
    ASSERT_EQ(put(k, "v", reg::kDword, "\x2a\0\0\0"s), reg::kSuccess);
    create("Other");
    std::string text, error;
    ASSERT_EQ(reg::exportRegText(k, text, error), reg::kSuccess);
    // The whole text is compared: neither the parent A nor the sibling Other gets a section, and
    // the bytes 2a 00 00 00 become 0000002a.
    EXPECT_EQ(text,
              "Windows Registry Editor Version 5.00\n\n[HKEY_LOCAL_MACHINE\\A\\B]\n\"v\"=dword:0000002a\n\n");

    ASSERT_EQ(put(k, "bad\nname", reg::kSz, "x"), reg::kSuccess);
    // A line break in a name has no written form here. The bad value lies two levels below root_,
    // yet the whole export is refused and the error quotes the name.
    EXPECT_EQ(reg::exportRegText(root_, text, error), reg::kInvalidParameter);
    EXPECT_NE(error.find("bad\nname"), std::string::npos);
}

TEST(RegFileParse, ReadsTheWholeFormat) {
    // The input starts with a UTF-8 byte order mark, ends its lines with CRLF, and mixes in blank
    // lines, a comment, spaces around '=' and a hex list that runs over two lines.
    std::string text =
        "\xEF\xBB\xBFWindows Registry Editor Version 5.00\r\n"
        "\r\n"
        "; a comment\r\n"
        "[HKEY_LOCAL_MACHINE\\Software\\Zentrel]\r\n"
        "@=\"default\"\r\n"
        "\"Name\" = \"a \\\"b\\\" \\\\c\"\r\n"
        "\"Word\"=dword:2A\r\n"
        "\"Bin\"=hex:01,02,\\\r\n"
        "  03,ff\r\n"
        "\"Multi\"=hex(7):61,00,00\r\n"
        "\"Gone\"=-\r\n"
        "\r\n"
        "[-hkey_local_machine\\Software\\Old]\r\n"
        "[HKEY_LOCAL_MACHINE]\r\n"
        "\"top\"=hex(1):\r\n";
    reg::RegDocument doc;
    std::string error;
    ASSERT_TRUE(reg::parseRegText(text, "t.reg", doc, error)) << error;
    ASSERT_EQ(doc.sections.size(), 3u);
    const auto& s = doc.sections[0];
    EXPECT_EQ(s.path, "Software\\Zentrel");
    EXPECT_EQ(s.line, 4);
    ASSERT_EQ(s.entries.size(), 6u);
    // The sign @ stands for the unnamed value, which the registry calls keep under the empty name.
    EXPECT_EQ(s.entries[0].name, "");
    EXPECT_EQ(s.entries[0].data, "default");
    EXPECT_EQ(s.entries[1].name, "Name");
    EXPECT_EQ(s.entries[1].data, "a \"b\" \\c");
    EXPECT_EQ(s.entries[1].type, reg::kSz);
    // Two digits are enough, and upper case is accepted: 2A becomes the four little-endian bytes
    // 2a 00 00 00.
    EXPECT_EQ(s.entries[2].data, "\x2a\0\0\0"s);
    EXPECT_EQ(s.entries[2].type, reg::kDword);
    EXPECT_EQ(s.entries[3].data, "\x01\x02\x03\xff");
    EXPECT_EQ(s.entries[3].type, reg::kBinary);
    EXPECT_EQ(s.entries[4].type, reg::kMultiSz);
    EXPECT_EQ(s.entries[4].data, "a\0\0"s);
    EXPECT_TRUE(s.entries[5].remove);
    EXPECT_EQ(s.entries[5].line, 11);
    EXPECT_TRUE(doc.sections[1].remove);
    // The root name is matched without case, and the leading '-' ends up in the remove flag rather
    // than in the path.
    EXPECT_EQ(doc.sections[1].path, "Software\\Old");
    EXPECT_EQ(doc.sections[2].path, "");
    EXPECT_EQ(doc.sections[2].entries[0].type, reg::kSz);
    EXPECT_EQ(doc.sections[2].entries[0].data, "");
}

TEST(RegFileParse, ErrorsNameTheFileAndLine) {
    const std::string h = "Windows Registry Editor Version 5.00\n";
    const std::string k = h + "[HKEY_LOCAL_MACHINE\\K]\n";
    struct Case {
        std::string text;
        int line;
        const char* what;
    } cases[] = {
        {"REGEDIT4\n", 1, "expected the header"},
        {"", 1, "expected the header"},
        {h + "\"a\"=\"b\"\n", 2, "value outside a key section"},
        {h + "[HKEY_CURRENT_USER\\X]\n", 2, "only keys of HKEY_LOCAL_MACHINE"},
        {h + "[HKEY_LOCAL_MACHINEX]\n", 2, "only keys of HKEY_LOCAL_MACHINE"},
        {h + "[HKEY_LOCAL_MACHINE\\X\n", 2, "missing ']'"},
        {h + "[HKEY_LOCAL_MACHINE\\X] y\n", 2, "text after the closing ']'"},
        {h + "[HKEY_LOCAL_MACHINE\\a\\\\b]\n", 2, "empty key name"},
        {h + "[HKEY_LOCAL_MACHINE\\a\\]\n", 2, "empty key name"},
        {h + "[-HKEY_LOCAL_MACHINE]\n", 2, "cannot delete HKEY_LOCAL_MACHINE itself"},
        {h + "[-HKEY_LOCAL_MACHINE\\a]\n\"v\"=\"1\"\n", 3, "key deletion section"},
        {k + "\"a\"=\"b\n", 3, "missing closing quote"},
        {k + "\"a\"=\"b\\n\"\n", 3, "unknown escape \\n"},
        {k + "\"a\"=\"b\" x\n", 3, "text after the closing quote"},
        {k + "\"a\" \"b\"\n", 3, "expected '='"},
        {k + "\"a\"=text\n", 3, "unknown value data"},
        {k + "\"a\"=dword:123456789\n", 3, "1 to 8 hexadecimal digits"},
        {k + "\"a\"=dword:\n", 3, "1 to 8 hexadecimal digits"},
        {k + "\"a\"=dword:12g\n", 3, "found 'g'"},
        {k + "\"a\"=hex:01,0g\n", 3, "unexpected 'g' in a hex list"},
        {k + "\"a\"=hex:012\n", 3, "expected ',' between"},
        {k + "\"a\"=hex:,01\n", 3, "before ','"},
        {k + "\"a\"=hex:01;02\n", 3, "unexpected ';' in a hex list"},
        {k + "\"a\"=hex(x):01\n", 3, "type number"},
        {k + "\"a\"=hex(123456789):01\n", 3, "type number"},
        {k + "\"a\"=hex:01,\\\n02,\\\n0z\n", 5, "unexpected 'z'"},
        {k + "\"a\"=hex:01,\\\n", 3, "continues past the end of the file"},
        {k + "\"a\"=hex:01,\\ x\n", 3, "text after the line continuation"},
        {k + "garbage\n", 3, "unexpected text 'g'"},
    };
    for (const auto& c : cases) {
        reg::RegDocument doc;
        std::string error;
        EXPECT_FALSE(reg::parseRegText(c.text, "in.reg", doc, error)) << c.text;
        std::string prefix = "in.reg:" + std::to_string(c.line) + ": ";
        EXPECT_EQ(error.substr(0, prefix.size()), prefix) << error;
        EXPECT_NE(error.find(c.what), std::string::npos) << error;
    }
}

TEST_F(RegFileTest, ImportDeletesAndIsAllOrNothing) {
    reg::Key k = create("Existing");
    ASSERT_EQ(put(k, "keep", reg::kSz, "old"), reg::kSuccess);
    ASSERT_EQ(put(k, "drop", reg::kSz, "x"), reg::kSuccess);
    create("Tree\\Deep\\Deeper");

    // Deleting a key or value that does not exist is not an error, so NeverThere and "absent" must
    // not stop the import.
    std::string good =
        "Windows Registry Editor Version 5.00\n"
        "[-HKEY_LOCAL_MACHINE\\Tree]\n"
        "[-HKEY_LOCAL_MACHINE\\NeverThere]\n"
        "[HKEY_LOCAL_MACHINE\\Existing]\n"
        "\"drop\"=-\n"
        "\"absent\"=-\n"
        "\"new\"=\"1\"\n";
    reg::RegDocument doc;
    std::string error;
    ASSERT_TRUE(reg::parseRegText(good, "good.reg", doc, error)) << error;
    ASSERT_EQ(reg::applyRegDocument(root_, doc, "good.reg", error), reg::kSuccess) << error;
    reg::Key gone;
    EXPECT_EQ(reg::openKey(root_, "Tree", reg::kRead, gone), reg::kNotFound);
    // get() puts a failed status in angle brackets, and 2 is the status of a value that is not
    // found.
    EXPECT_EQ(get(k, "drop"), "<2>");
    EXPECT_EQ(get(k, "new"), "1");

    // A root that may not create keys: the first section applies, the second fails, and the
    // first one's writes are undone with it.
    std::string bad =
        "Windows Registry Editor Version 5.00\n"
        "[HKEY_LOCAL_MACHINE\\Existing]\n"
        "\"keep\"=\"new\"\n"
        "[-HKEY_LOCAL_MACHINE\\Existing]\n"
        "[HKEY_LOCAL_MACHINE\\Brand\\New]\n"
        "\"x\"=\"1\"\n";
    ASSERT_TRUE(reg::parseRegText(bad, "bad.reg", doc, error)) << error;
    reg::Key readOnlyRoot;
    // The empty path opens the root itself again, this time with the read right alone.
    ASSERT_EQ(reg::openKey(root_, "", reg::kRead, readOnlyRoot), reg::kSuccess);
    EXPECT_EQ(reg::applyRegDocument(readOnlyRoot, doc, "bad.reg", error), reg::kAccessDenied);
    EXPECT_EQ(error, "bad.reg:5: cannot create key 'HKEY_LOCAL_MACHINE\\Brand\\New': access denied");
    // Both reads use k, opened before the import. They would fail if the deletion of Existing had
    // stayed in force, so they cover that step as well as the write to "keep".
    EXPECT_EQ(get(k, "keep"), "old");
    EXPECT_EQ(get(k, "new"), "1");
}

TEST(RegFileNames, RootPrefixesAreStripped) {
    EXPECT_EQ(reg::stripRootName("HKEY_LOCAL_MACHINE\\System\\X"), "System\\X");
    EXPECT_EQ(reg::stripRootName("hklm\\System"), "System");
    EXPECT_EQ(reg::stripRootName("HKLM"), "");
    EXPECT_EQ(reg::stripRootName("HKEY_LOCAL_MACHINE"), "");
    // The prefix counts only when a backslash or the end of the text follows it. Otherwise the
    // path comes back unchanged.
    EXPECT_EQ(reg::stripRootName("HKLMX\\a"), "HKLMX\\a");
    EXPECT_EQ(reg::stripRootName("System"), "System");
}

}  // namespace
}  // namespace zentrel::test
