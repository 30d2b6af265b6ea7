#pragma once
// The .reg text format: reading it into a document, applying a document to a hive as one
// transaction, and writing a key tree back out.
//
//   Windows Registry Editor Version 5.00        first line (a UTF-8 byte order mark is skipped)
//   [HKEY_LOCAL_MACHINE\Path\To\Key]            creates the key (and those on the way)
//   [-HKEY_LOCAL_MACHINE\Path\To\Key]           deletes the key with everything below it
//   "Name"="text"                               REG_SZ, the bytes between the quotes without a
//                                               terminator; \\ and \" are the only escapes
//   @="text"                                    the default (empty-named) value
//   "Name"=dword:0000002a                       REG_DWORD, 1-8 hexadecimal digits
//   "Name"=hex:01,02,ff                         REG_BINARY
//   "Name"=hex(N):..                            any type number N (hexadecimal), e.g. hex(7) for
//                                               REG_MULTI_SZ, hex(1) for text that is not plain
//   "Name"=-                                    deletes the value
// Lines starting with ';' are comments. A hex list continues on the next line after a trailing
// backslash. Lines end in LF or CR LF. Names and texts are byte strings. A file that starts with
// the UTF-16LE byte order mark (the registry editor's own files) is read as UTF-16LE; its
// hex(1), hex(2) and hex(7) data are UTF-16LE text as well and are stored as UTF-8. Names that
// export cannot write (holding NUL or CR) are refused.
//
// Export writes text as "..." only when it is plain: valid UTF-8 without control characters
// other than tab, no NUL and no stored terminator; every other REG_SZ is written as hex(1).
// A REG_DWORD of exactly four bytes is written as dword:, everything else as hex lists, so that
// importing an export reproduces every type number and byte.
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "platform/registry/Registry.h"

namespace zentrel::reg {

inline constexpr std::string_view kRegHeader = "Windows Registry Editor Version 5.00";
inline constexpr std::string_view kRootName = "HKEY_LOCAL_MACHINE";

struct RegEntry {
    int line = 0;
    std::string name;     // empty for @
    bool remove = false;  // "name"=-
    std::uint32_t type = kNone;
    std::string data;
};

struct RegSection {
    int line = 0;
    std::string path;     // below HKEY_LOCAL_MACHINE; empty for the root itself
    bool remove = false;  // [-...]
    std::vector<RegEntry> entries;
};

struct RegDocument {
    std::vector<RegSection> sections;
};

// Parses .reg text. On failure returns false with `error` as "FILE:LINE: what is wrong".
bool parseRegText(std::string_view text, std::string_view fileName, RegDocument& out, std::string& error);

// Applies a document below `root` in one transaction: either every section and value is applied
// or nothing is. Deleting a key or value that does not exist is not an error. On failure
// `error` names FILE:LINE of the section or value that failed.
Status applyRegDocument(const Key& root, const RegDocument& doc, std::string_view fileName,
                        std::string& error);

// Writes the header, then `key` and every key below it (subkeys in enumeration order, values in
// creation order). Fails with kInvalidParameter and a message when a name cannot be written
// (a key name or value name with CR, LF or NUL).
Status exportRegText(const Key& key, std::string& out, std::string& error);

// One value line (without the line end), as export writes it.
bool formatRegValue(std::string_view name, std::uint32_t type, std::string_view data, std::string& line);

// "HKEY_LOCAL_MACHINE\a\b", "HKLM\a\b" (any case) and "a\b" all give "a\b"; the root alone gives "".
std::string stripRootName(std::string_view key);

// True when a REG_SZ's bytes can be written between quotes and read back the same.
bool isPlainText(std::string_view data);

}  // namespace zentrel::reg
