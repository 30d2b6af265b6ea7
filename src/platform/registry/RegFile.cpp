/*
 * Converts between registry keys and the text of .reg files. For an import, parseRegText turns the
 * text into a RegDocument without touching a hive, and applyRegDocument then writes that document
 * inside one transaction. For an export, exportRegText walks a key and its subkeys depth first and
 * has formatRegValue write each value. The two sides must stay in step: what quoted, appendHexList
 * and formatRegValue produce has to be accepted by parseQuoted, parseHexList and parseValue. Parse
 * and import errors name the file, mostly with a line number counted from 1.
 */
#include "platform/registry/RegFile.h"

#include <cstdio>

namespace zentrel::reg {
namespace {

bool isSpace(char c) {
    return c == ' ' || c == '\t';
}

// Folds ASCII letters alone; bytes above 0x7F must match exactly. It does not depend on the
// locale.
bool iequals(std::string_view a, std::string_view b) {
    if (a.size() != b.size()) return false;
    for (std::size_t i = 0; i < a.size(); ++i) {
        char x = a[i], y = b[i];
        if (x >= 'a' && x <= 'z') x = static_cast<char>(x - 32);
        if (y >= 'a' && y <= 'z') y = static_cast<char>(y - 32);
        if (x != y) return false;
    }
    return true;
}

bool istartsWith(std::string_view s, std::string_view prefix) {
    return s.size() >= prefix.size() && iequals(s.substr(0, prefix.size()), prefix);
}

// Returns -1 for a character that is no hex digit, which callers also use to find the end of a
// number.
int hexDigit(char c) {
    if (c >= '0' && c <= '9') return c - '0';
    if (c >= 'a' && c <= 'f') return c - 'a' + 10;
    if (c >= 'A' && c <= 'F') return c - 'A' + 10;
    return -1;
}

std::string_view trimRight(std::string_view s) {
    while (!s.empty() && isSpace(s.back())) s.remove_suffix(1);
    return s;
}

bool onlySpace(std::string_view s) {
    return trimRight(s).empty();
}

// Shows one byte of input in a message.
std::string shown(char c) {
    // Without the cast, bytes above 0x7F could be negative and would print as a long sign-extended
    // number that does not fit the buffer.
    auto u = static_cast<unsigned char>(c);
    if (u >= 0x20 && u < 0x7F) return std::string("'") + c + "'";
    char buf[8];
    std::snprintf(buf, sizeof buf, "0x%02x", u);
    return buf;
}

bool writableName(std::string_view name) {
    // The explicit length 3 is needed because the list contains a NUL, at which a plain literal
    // would be cut off. These three characters have no escape in quoted text, so such a name
    // cannot be written.
    return name.find_first_of(std::string_view("\r\n\0", 3)) == name.npos;
}

// Expects a code point up to 0x10FFFF that is no surrogate, which utf16ToUtf8 ensures. Example:
// 0x20AC takes the three-byte branch and gives E2 82 AC.
void appendUtf8(std::string& out, std::uint32_t cp) {
    if (cp < 0x80) {
        out += static_cast<char>(cp);
    } else if (cp < 0x800) {
        out += static_cast<char>(0xC0 | (cp >> 6));
        out += static_cast<char>(0x80 | (cp & 0x3F));
    } else if (cp < 0x10000) {
        out += static_cast<char>(0xE0 | (cp >> 12));
        out += static_cast<char>(0x80 | ((cp >> 6) & 0x3F));
        out += static_cast<char>(0x80 | (cp & 0x3F));
    } else {
        out += static_cast<char>(0xF0 | (cp >> 18));
        out += static_cast<char>(0x80 | ((cp >> 12) & 0x3F));
        out += static_cast<char>(0x80 | ((cp >> 6) & 0x3F));
        out += static_cast<char>(0x80 | (cp & 0x3F));
    }
}

// UTF-16LE bytes as UTF-8. False on an odd length or a surrogate without its partner; `line`
// then tells on which line (counting LF) the fault is.
bool utf16ToUtf8(std::string_view in, std::string& out, int& line) {
    line = 1;
    for (std::size_t i = 0; i + 1 < in.size(); i += 2) {
        std::uint32_t u = static_cast<unsigned char>(in[i]) | (static_cast<unsigned char>(in[i + 1]) << 8);
        // A low surrogate is legal only as the second half of a pair, and the branch below
        // consumes it there. Meeting one here means its partner is absent.
        if (u >= 0xDC00 && u <= 0xDFFF) return false;
        if (u >= 0xD800 && u <= 0xDBFF) {
            if (i + 3 >= in.size()) return false;
            std::uint32_t lo = static_cast<unsigned char>(in[i + 2]) | (static_cast<unsigned char>(in[i + 3]) << 8);
            if (lo < 0xDC00 || lo > 0xDFFF) return false;
            // Each half carries ten bits. The bytes 3D D8 00 DE give 0xD83D and 0xDE00, so 0x10000
            // + (0x3D << 10) + 0x200 = 0x1F600.
            u = 0x10000 + ((u - 0xD800) << 10) + (lo - 0xDC00);
            i += 2;
        }
        if (u == '\n') ++line;
        appendUtf8(out, u);
    }
    // The loop stops before a lone last byte, so an odd length shows up only here, after the rest
    // has been appended to `out`.
    return in.size() % 2 == 0;
}

// Splits the text into lines once, then reads them by index. `lines_` holds views into the
// caller's text, which must outlive the parser. Methods that take `i` by reference may move it
// forward, because a hex list can run over several lines. The first fault ends the parse through
// fail(), and sections read up to then stay in the document.
class Parser {
public:
    // `utf16`: the file was UTF-16LE, as the registry editor writes it; its hex(1), hex(2) and
    // hex(7) data are UTF-16LE text too, and are stored as the hive holds text (UTF-8).
    Parser(std::string_view text, std::string_view fileName, std::string& error, bool utf16)
        : file_(fileName), error_(error), utf16_(utf16) {
        if (text.substr(0, 3) == "\xEF\xBB\xBF") text.remove_prefix(3);
        std::size_t start = 0;
        // The condition is <= so that an empty text still yields one empty line, which parse()
        // then reports as a missing header. For "a\n" the second round finds an empty rest and
        // stops, so no extra line is added.
        while (start <= text.size()) {
            std::size_t end = text.find('\n', start);
            if (end == text.npos) end = text.size();
            std::string_view line = text.substr(start, end - start);
            if (!line.empty() && line.back() == '\r') line.remove_suffix(1);
            if (end == text.size() && line.empty() && !lines_.empty()) break;  // after the last line end
            lines_.push_back(line);
            if (end == text.size()) break;
            start = end + 1;
        }
    }

    bool parse(RegDocument& doc) {
        std::size_t i = 0;
        while (i < lines_.size() && onlySpace(lines_[i])) ++i;
        if (i == lines_.size() || trimRight(lines_[i]) != kRegHeader) {
            return fail(i < lines_.size() ? i : 0, "expected the header \"" + std::string(kRegHeader) + "\"");
        }
        // Points at the newest element of doc.sections. A push_back may move the elements, so the
        // pointer is set again after each one.
        RegSection* section = nullptr;
        for (++i; i < lines_.size(); ++i) {
            std::string_view line = lines_[i];
            std::size_t p = 0;
            while (p < line.size() && isSpace(line[p])) ++p;
            line.remove_prefix(p);
            // The blank test must come first: it guarantees that line[0] exists for the checks
            // that follow.
            if (trimRight(line).empty() || line[0] == ';') continue;
            if (line[0] == '[') {
                RegSection s;
                if (!parseSection(i, line, s)) return false;
                doc.sections.push_back(std::move(s));
                section = &doc.sections.back();
            } else if (line[0] == '"' || line[0] == '@') {
                if (!section) return fail(i, "value outside a key section");
                if (section->remove) return fail(i, "value inside a key deletion section [-...]");
                RegEntry e;
                // parseValue may advance `i` over continuation lines, so the loop goes on after
                // the last line the value used.
                if (!parseValue(i, line, e)) return false;
                section->entries.push_back(std::move(e));
            } else {
                return fail(i, "unexpected text " + shown(line[0]) +
                                   " (expected a [key] line, a \"value\"= line or a ; comment)");
            }
        }
        return true;
    }

private:
    bool fail(std::size_t index, const std::string& what) {
        error_ = std::string(file_) + ":" + std::to_string(index + 1) + ": " + what;
        return false;
    }

    bool parseSection(std::size_t i, std::string_view line, RegSection& s) {
        s.line = static_cast<int>(i + 1);
        // Searches from the right, because a key name may itself contain ']'.
        std::size_t close = line.rfind(']');
        if (close == line.npos) return fail(i, "missing ']' at the end of the key line");
        if (!onlySpace(line.substr(close + 1))) return fail(i, "text after the closing ']'");
        std::string_view path = line.substr(1, close - 1);
        if (!path.empty() && path[0] == '-') {
            s.remove = true;
            path.remove_prefix(1);
        }
        // The root name must be followed by a backslash or the end, so a longer name that merely
        // begins with it is refused.
        if (!istartsWith(path, kRootName) ||
            (path.size() > kRootName.size() && path[kRootName.size()] != '\\')) {
            return fail(i, "only keys of " + std::string(kRootName) + " can be imported");
        }
        path.remove_prefix(kRootName.size());
        if (!path.empty()) {
            path.remove_prefix(1);
            // After the separator is removed, this catches a path that ended right there, as well
            // as leading, trailing and doubled backslashes. Each of these would stand for a key
            // with an empty name.
            if (path.empty() || path.front() == '\\' || path.back() == '\\' ||
                path.find("\\\\") != path.npos) {
                return fail(i, "empty key name in the key path");
            }
        }
        if (s.remove && path.empty()) return fail(i, "cannot delete " + std::string(kRootName) + " itself");
        if (!writableName(path)) return fail(i, "a key name holds NUL or CR, which a .reg file cannot hold");
        // Relative to the root, without a leading backslash; empty means the root key itself.
        s.path = path;
        return true;
    }

    // A quoted string starting at line[p] == '"'; p ends after the closing quote.
    bool parseQuoted(std::size_t i, std::string_view line, std::size_t& p, std::string& out) {
        for (++p; p < line.size(); ++p) {
            char c = line[p];
            if (c == '"') {
                ++p;
                return true;
            }
            if (c == '\\') {
                // A backslash as the last character has nothing to escape; the loop ends and the
                // closing quote is reported as missing.
                if (p + 1 >= line.size()) break;
                char n = line[++p];
                if (n != '\\' && n != '"') {
                    return fail(i, "unknown escape \\" + std::string(1, n) +
                                       " in quoted text (only \\\\ and \\\" are allowed)");
                }
                out += n;
            } else {
                out += c;
            }
        }
        return fail(i, "missing closing quote");
    }

    // Reads one name=data line. '@' leaves the name empty, which is how the default value is
    // named; formatRegValue writes an empty name back as '@'. The form of the data selects the
    // type: '-' deletes, a quote means text, then dword:, hex: and hex(N):.
    bool parseValue(std::size_t& i, std::string_view line, RegEntry& e) {
        e.line = static_cast<int>(i + 1);
        std::size_t p = 0;
        if (line[0] == '@') {
            p = 1;
        } else if (!parseQuoted(i, line, p, e.name)) {
            return false;
        } else if (!writableName(e.name)) {
            return fail(i, "a value name holds NUL or CR, which a .reg file cannot hold");
        }
        while (p < line.size() && isSpace(line[p])) ++p;
        if (p >= line.size() || line[p] != '=') return fail(i, "expected '=' after the value name");
        ++p;
        while (p < line.size() && isSpace(line[p])) ++p;
        std::string_view rest = line.substr(p);
        // Only a lone '-' deletes. Something like "-5" falls through and is refused as unknown
        // data.
        if (!rest.empty() && rest[0] == '-' && onlySpace(rest.substr(1))) {
            e.remove = true;
            return true;
        }
        if (!rest.empty() && rest[0] == '"') {
            e.type = kSz;
            if (!parseQuoted(i, line, p, e.data)) return false;
            if (!onlySpace(line.substr(p))) return fail(i, "text after the closing quote");
            return true;
        }
        if (istartsWith(rest, "dword:")) {
            std::string_view digits = trimRight(rest.substr(6));
            if (digits.empty() || digits.size() > 8) return fail(i, "dword: needs 1 to 8 hexadecimal digits");
            std::uint32_t v = 0;
            for (char c : digits) {
                int d = hexDigit(c);
                if (d < 0) return fail(i, "dword: needs 1 to 8 hexadecimal digits, found " + shown(c));
                v = (v << 4) | static_cast<std::uint32_t>(d);
            }
            e.type = kDword;
            // Stored low byte first whatever the host's byte order: dword:1f becomes the bytes 1f
            // 00 00 00.
            for (int b = 0; b < 4; ++b) e.data += static_cast<char>((v >> (8 * b)) & 0xFF);
            return true;
        }
        std::size_t listStart;
        if (istartsWith(rest, "hex:")) {
            e.type = kBinary;
            listStart = 4;
        } else if (istartsWith(rest, "hex(")) {
            std::size_t q = 4;
            std::uint32_t t = 0;
            int n = 0;
            for (; q < rest.size() && hexDigit(rest[q]) >= 0; ++q, ++n) {
                t = (t << 4) | static_cast<std::uint32_t>(hexDigit(rest[q]));
            }
            // Eight digits fill the 32-bit type exactly, so longer numbers are refused. For
            // "hex(7):" the loop stops at q = 5 on ')', ':' is at 6 and the list starts at 7.
            if (n == 0 || n > 8 || q + 1 >= rest.size() || rest[q] != ')' || rest[q + 1] != ':') {
                return fail(i, "hex(N): needs a type number of 1 to 8 hexadecimal digits");
            }
            e.type = t;
            listStart = q + 2;
        } else {
            return fail(i, "unknown value data (expected \"text\", dword:, hex:, hex(N): or -)");
        }
        // parseHexList moves `i` along continued lines, so the first line is kept for the message
        // about the text as a whole.
        const std::size_t first = i;
        if (!parseHexList(i, line.substr(p + listStart), e.data)) return false;
        // In a UTF-16 file these bytes are themselves UTF-16LE: 41,00,00,00 is stored as 'A' and
        // one NUL. In other files the bytes are kept as they stand, which suits the UTF-8 bytes
        // that formatRegValue writes.
        if (utf16_ && (e.type == kSz || e.type == kExpandSz || e.type == kMultiSz)) {
            std::string text;
            int at = 0;
            if (!utf16ToUtf8(e.data, text, at)) return fail(first, "the text of a hex(" + std::to_string(e.type) +
                                                                 ") value is not UTF-16LE");
            e.data = std::move(text);
        }
        return true;
    }

    // Comma-separated bytes, continued on the next line after a trailing backslash. `i` ends at
    // the last line that the list used.
    bool parseHexList(std::size_t& i, std::string_view seg, std::string& out) {
        // True while the last item was a byte with no comma after it. It is kept across line
        // continuations, so a byte at the end of one line and another at the start of the next
        // still need a comma between them.
        bool afterByte = false;
        std::size_t p = 0;
        for (;;) {
            while (p < seg.size() && isSpace(seg[p])) ++p;
            // The end of the line ends the list, even when it is empty or finishes with a comma.
            if (p >= seg.size()) return true;
            char c = seg[p];
            if (c == '\\') {
                if (!onlySpace(seg.substr(p + 1))) return fail(i, "text after the line continuation '\\'");
                if (i + 1 >= lines_.size()) return fail(i, "the hex list continues past the end of the file");
                seg = lines_[++i];
                p = 0;
            } else if (c == ',') {
                if (!afterByte) return fail(i, "expected a hexadecimal byte before ','");
                afterByte = false;
                ++p;
            } else if (hexDigit(c) >= 0) {
                if (afterByte) return fail(i, "expected ',' between the bytes of a hex list");
                int v = hexDigit(c);
                ++p;
                // One digit is enough for a byte: "7,1f" gives 07 and 1f. A third digit in a row
                // is refused as a missing comma.
                if (p < seg.size() && hexDigit(seg[p]) >= 0) v = v * 16 + hexDigit(seg[p++]);
                out += static_cast<char>(v);
                afterByte = true;
            } else {
                return fail(i, "unexpected " + shown(c) + " in a hex list");
            }
        }
    }

    std::string_view file_;
    std::string& error_;
    bool utf16_;
    std::vector<std::string_view> lines_;
};

// The inverse of parseQuoted: backslash and quote are the two characters that it accepts after a
// backslash.
std::string quoted(std::string_view s) {
    std::string q = "\"";
    for (char c : s) {
        if (c == '\\' || c == '"') q += '\\';
        q += c;
    }
    q += '"';
    return q;
}

// Appends to a line that already holds the name and type, so these count towards the width of the
// first row. After `"a"=hex:` (8 characters), 23 bytes bring it to 77 and the line is continued;
// later rows begin with two spaces and hold 25 bytes.
void appendHexList(std::string& line, std::string_view data) {
    static const char* digits = "0123456789abcdef";
    std::size_t lineStart = 0;
    for (std::size_t i = 0; i < data.size(); ++i) {
        auto b = static_cast<unsigned char>(data[i]);
        line += digits[b >> 4];
        line += digits[b & 15];
        // The comma and the break come only between bytes, so the output never ends in a
        // continuation that leads nowhere.
        if (i + 1 < data.size()) {
            line += ',';
            if (line.size() - lineStart > 76) {
                line += "\\\n  ";
                // Starts counting at the two spaces of indentation just added, not after them.
                lineStart = line.size() - 2;
            }
        }
    }
}

Status exportKey(const Key& key, const std::string& fullName, std::string& out, std::string& error) {
    if (!writableName(fullName)) {
        error = "key '" + fullName + "' has a name with CR, LF or NUL, which a .reg file cannot hold";
        return kInvalidParameter;
    }
    // Written even for a key without values, so that an import creates the empty key too.
    out += "[" + fullName + "]\n";
    std::string name, data, line;
    for (std::uint32_t i = 0;; ++i) {
        std::uint32_t type = 0, size = 0;
        // The first call passes no buffer and just learns the size; the second fetches the data.
        // If that reports kMoreData, the loop tries again with the size enumValue left behind.
        Status st = enumValue(key, i, name, &type, nullptr, &size);
        while (st == kSuccess || st == kMoreData) {
            data.assign(size, '\0');
            st = enumValue(key, i, name, &type, data.data(), &size);
            if (st == kSuccess) data.resize(size);
            if (st != kMoreData) break;
        }
        if (st == kNoMoreItems) break;
        if (st != kSuccess) {
            error = "cannot read the values of '" + fullName + "': " + statusText(st);
            return st;
        }
        if (!formatRegValue(name, type, data, line)) {
            error = "value '" + name + "' of '" + fullName +
                    "' has a name with CR, LF or NUL, which a .reg file cannot hold";
            return kInvalidParameter;
        }
        out += line;
        out += '\n';
    }
    out += '\n';
    // Subkeys must follow the key's own values, because in a .reg file a value belongs to the
    // nearest [key] line above it.
    for (std::uint32_t i = 0;; ++i) {
        Status st = enumKey(key, i, name);
        if (st == kNoMoreItems) break;
        Key sub;
        if (st == kSuccess) st = openKey(key, name, kRead, sub);
        if (st != kSuccess) {
            error = "cannot read the subkeys of '" + fullName + "': " + statusText(st);
            return st;
        }
        // The recursion goes as deep as the key tree, and each level holds its subkey open while
        // the levels below are written.
        st = exportKey(sub, fullName + "\\" + name, out, error);
        if (st != kSuccess) return st;
    }
    return kSuccess;
}

}  // namespace

// Decides whether text can go between quotes. Control characters other than tab are refused, among
// them NUL and line ends, for which quoted text has no escape. Multi-byte sequences need a
// suitable lead byte and the right number of continuation bytes. Empty data passes.
bool isPlainText(std::string_view data) {
    for (std::size_t i = 0; i < data.size();) {
        auto c = static_cast<unsigned char>(data[i]);
        if (c < 0x80) {
            if ((c < 0x20 && c != '\t') || c == 0x7F) return false;
            ++i;
            continue;
        }
        // The number of continuation bytes that the lead byte announces: 0xE2 gives 2. Stray
        // continuation bytes, 0xC0, 0xC1 and those from 0xF5 up give -1.
        int extra = c >= 0xF0 && c <= 0xF4 ? 3 : c >= 0xE0 && c < 0xF0 ? 2 : c >= 0xC2 && c < 0xE0 ? 1 : -1;
        if (extra < 0 || i + static_cast<std::size_t>(extra) >= data.size()) return false;
        for (int k = 1; k <= extra; ++k) {
            if ((static_cast<unsigned char>(data[i + k]) & 0xC0) != 0x80) return false;
        }
        i += static_cast<std::size_t>(extra) + 1;
    }
    return true;
}

// Replaces the earlier contents of `out`. When it returns false, `out` may hold the sections
// before the fault, so it should not be applied.
bool parseRegText(std::string_view text, std::string_view fileName, RegDocument& out, std::string& error) {
    out.sections.clear();
    // Declared before the parser because the parser keeps views into this string when the input
    // was UTF-16.
    std::string converted;
    const bool utf16 = text.substr(0, 2) == "\xFF\xFE";
    if (utf16) {
        int line = 0;
        if (!utf16ToUtf8(text.substr(2), converted, line)) {
            error = std::string(fileName) + ":" + std::to_string(line) + ": not valid UTF-16LE text";
            return false;
        }
        text = converted;
    }
    Parser parser(text, fileName, error, utf16);
    return parser.parse(out);
}

// Uses the readable forms only when they restore the same bytes. Text that fails isPlainText, or a
// kDword that is not four bytes long, is written as hex(N): so that type and data survive the
// round trip.
bool formatRegValue(std::string_view name, std::uint32_t type, std::string_view data, std::string& line) {
    if (!writableName(name)) return false;
    line = name.empty() ? std::string("@") : quoted(name);
    line += '=';
    if (type == kSz && isPlainText(data)) {
        line += quoted(data);
    } else if (type == kDword && data.size() == 4) {
        std::uint32_t v = 0;
        // Goes from the last byte to the first, as the lowest byte is stored first: 1f 00 00 00
        // gives dword:0000001f.
        for (int b = 3; b >= 0; --b) v = (v << 8) | static_cast<unsigned char>(data[b]);
        char buf[16];
        std::snprintf(buf, sizeof buf, "dword:%08x", v);
        line += buf;
    } else {
        if (type == kBinary) {
            line += "hex:";
        } else {
            char buf[24];
            // The type number is written in hexadecimal, as parseValue reads it: type 11 appears
            // as hex(b):.
            std::snprintf(buf, sizeof buf, "hex(%x):", type);
            line += buf;
        }
        appendHexList(line, data);
    }
    return true;
}

// "HKLM\Software" becomes "Software", a bare root name becomes empty, and "HKLMX" stays as it is
// because no backslash follows the root.
std::string stripRootName(std::string_view key) {
    for (std::string_view root : {kRootName, std::string_view("HKLM")}) {
        if (istartsWith(key, root) && (key.size() == root.size() || key[root.size()] == '\\')) {
            key.remove_prefix(root.size());
            if (!key.empty()) key.remove_prefix(1);
            // Stops after one match; otherwise a subkey of the root that is itself named HKLM
            // would be stripped as well.
            break;
        }
    }
    return std::string(key);
}

// All or nothing: each early return leaves `tx` uncommitted, so its destructor rolls back what was
// already written. Sections are applied in document order, so a [-key] section followed by a [key]
// section for the same path starts that key afresh.
Status applyRegDocument(const Key& root, const RegDocument& doc, std::string_view fileName,
                        std::string& error) {
    // Sets the error and hands back the status, so a failing step can report and return in one
    // statement.
    auto at = [&](int line, const std::string& what, Status st) {
        error = std::string(fileName) + ":" + std::to_string(line) + ": " + what + ": " + statusText(st);
        return st;
    };
    auto keyName = [](const std::string& path) {
        return std::string(kRootName) + (path.empty() ? "" : "\\") + path;
    };
    Transaction tx(root);
    if (tx.status() != kSuccess) {
        error = std::string(fileName) + ": cannot start the import: " + statusText(tx.status());
        return tx.status();
    }
    for (const RegSection& s : doc.sections) {
        if (s.remove) {
            Status st = deleteTree(root, s.path);
            // A key that is already gone is what the deletion asked for, so it does not stop the
            // import. Value deletions below are treated the same way.
            if (st != kSuccess && st != kNotFound)
                return at(s.line, "cannot delete key '" + keyName(s.path) + "'", st);
            continue;
        }
        Key key;
        Status st = createKey(root, s.path, kAllAccess, key);
        if (st != kSuccess) return at(s.line, "cannot create key '" + keyName(s.path) + "'", st);
        for (const RegEntry& e : s.entries) {
            if (e.remove) {
                st = deleteValue(key, e.name);
                if (st == kNotFound) st = kSuccess;
            } else {
                st = setValue(key, e.name, e.type, e.data.data(), static_cast<std::uint32_t>(e.data.size()));
            }
            if (st != kSuccess) return at(e.line, "cannot write value '" + e.name + "'", st);
        }
    }
    Status st = tx.commit();
    if (st != kSuccess) {
        error = std::string(fileName) + ": cannot commit the import: " + statusText(st);
    }
    return st;
}

// Replaces `out`. On failure it may hold the part written so far, so use the text only when
// kSuccess is returned.
Status exportRegText(const Key& key, std::string& out, std::string& error) {
    if (!key.isOpen()) {
        error = "no key to export";
        return kInvalidHandle;
    }
    // One read snapshot, so that a writer in another process cannot tear the export; the scope
    // writes nothing and ends in a rollback.
    Transaction snapshot(key);
    out = std::string(kRegHeader) + "\n\n";
    std::string full(kRootName);
    // key.path() is joined to the root name because parseSection accepts only full paths that
    // begin with it.
    if (!key.path().empty()) full += "\\" + key.path();
    return exportKey(key, full, out, error);
}

}  // namespace zentrel::reg
