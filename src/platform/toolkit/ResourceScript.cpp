// The resource script reader. Two passes: a small preprocessor and tokenizer (#include, #define,
// #ifdef, comments, strings) turns the script and the headers it includes into one token list;
// a recursive-descent parser turns the tokens into a ResourceSet. Failures inside this file are
// carried by a private exception that parseResourceScript turns into its error text.
#include <algorithm>
#include <cctype>
#include <cstdint>
#include <cstdio>
#include <utility>

#include "platform/toolkit/ResourceTemplates.h"

namespace zentrel::ui {
namespace {

using Includes = std::map<std::string, std::string, std::less<>>;

// The script itself is read at depth 0, so eight levels of #include below it are accepted and a
// ninth is refused. The limit is also what ends a header that includes itself without a guard.
constexpr int kMaxIncludeDepth = 8;
// Each level is a recursive call, so the limit bounds the stack a script can use. The outermost
// level counts as 0 and the tests ask for "greater than", so level 32 still passes and level 33
// fails.
constexpr int kMaxNesting = 32;                      // parentheses, unary chains and menu popups
constexpr std::int64_t kValueLimit = 0x1'0000'0000;  // everything in a script fits in 32 bits

// Thrown anywhere below and caught in parseResourceScript. `file` is an index into
// Reader::fileNames, not a name; the catch turns it into the "name:line: message" text. Code that
// throws one must pass the position of the offending token, not the current reading position.
struct Failure {
    int file;
    int line;
    std::string message;
};

enum class Kind { Name, Number, String, Punct, End };

// `value` has a meaning for Number tokens only. For a number, `text` keeps the spelling of the
// script, suffix included, so that error messages quote what was written. `file` indexes
// Reader::fileNames.
struct Token {
    Kind kind = Kind::End;
    std::string text;  // name, unescaped string contents or the punctuation character
    std::int64_t value = 0;
    int file = 0;
    int line = 0;
};

// A symbol keeps the place of its first #define, which later messages quote: a redefinition with
// another value, or use as a number when it has none.
struct Symbol {
    std::optional<std::int64_t> value;  // empty for a #define without a number
    int file = 0;
    int line = 0;
};

struct Builtin {
    const char* name;
    std::int64_t value;
};

// Names every script may use without defining them: the style names of ResourceTemplates.h and
// the standard command and static ids.
// clang-format off
#define S(name) {#name, style::name}
// The S macro takes the name and the value from one word, so the two cannot drift apart. These
// names are looked up before the script's own symbols, and #define and #undef refuse them.
// IDC_STATIC is -1, which is why control ids may start at -1 and why that id may repeat within a
// dialog.
constexpr Builtin kBuiltins[] = {
    S(WS_CHILD), S(WS_VISIBLE), S(WS_DISABLED), S(WS_BORDER), S(WS_CAPTION), S(WS_SYSMENU), S(WS_TABSTOP),
    S(WS_GROUP), S(WS_VSCROLL), S(WS_HSCROLL), S(WS_POPUP), S(WS_THICKFRAME), S(WS_MINIMIZEBOX),
    S(WS_MAXIMIZEBOX), S(WS_EX_CLIENTEDGE), S(WS_EX_STATICEDGE), S(WS_EX_TOOLWINDOW), S(WS_EX_APPWINDOW),
    S(DS_MODALFRAME), S(DS_SETFONT), S(DS_CENTER), S(DS_CONTROL), S(DS_3DLOOK), S(DS_FIXEDSYS), S(ES_LEFT),
    S(ES_CENTER), S(ES_RIGHT), S(ES_MULTILINE), S(ES_UPPERCASE), S(ES_LOWERCASE), S(ES_PASSWORD),
    S(ES_AUTOHSCROLL), S(ES_READONLY), S(ES_NUMBER), S(BS_PUSHBUTTON), S(BS_DEFPUSHBUTTON), S(BS_CHECKBOX),
    S(BS_AUTOCHECKBOX), S(BS_RADIOBUTTON), S(BS_GROUPBOX), S(BS_AUTORADIOBUTTON), S(BS_BITMAP), S(BS_ICON),
    S(BS_TYPEMASK), S(SS_LEFT), S(SS_CENTER), S(SS_RIGHT), S(SS_ICON), S(SS_BITMAP), S(SS_ETCHEDHORZ),
    S(SS_SUNKEN), S(SS_CENTERIMAGE), S(SS_NOTIFY), S(SS_TYPEMASK), S(CBS_DROPDOWN), S(CBS_DROPDOWNLIST),
    S(CBS_SORT), S(CBS_AUTOHSCROLL), S(LVS_REPORT), S(LVS_SINGLESEL), S(LVS_SHOWSELALWAYS),
    S(LVS_NOSORTHEADER), S(TBS_HORZ), S(TBS_AUTOTICKS), S(TBS_BOTH), S(TBS_NOTICKS), S(PBS_SMOOTH),
    {"IDOK", 1}, {"IDCANCEL", 2}, {"IDABORT", 3}, {"IDRETRY", 4}, {"IDIGNORE", 5}, {"IDYES", 6}, {"IDNO", 7},
    {"IDHELP", 9}, {"IDC_STATIC", -1},
};
#undef S
// clang-format on

const Builtin* findBuiltin(std::string_view name) {
    // The comparison is exact, as for symbols from #define: "ws_child" is not found. Statement
    // keywords, in contrast, are compared without regard to case.
    for (const Builtin& b : kBuiltins) {
        if (name == b.name) return &b;
    }
    return nullptr;
}

// The casts to unsigned char are needed because std::toupper is undefined for negative values,
// which bytes from 0x80 up are where char is signed. Texts of different length differ at once, so
// std::equal cannot run past the end of `b`.
bool equalsNoCase(std::string_view a, std::string_view b) {
    return a.size() == b.size() && std::equal(a.begin(), a.end(), b.begin(), [](char x, char y) {
               return std::toupper(static_cast<unsigned char>(x)) ==
                      std::toupper(static_cast<unsigned char>(y));
           });
}

bool endsWithNoCase(std::string_view s, std::string_view suffix) {
    return s.size() >= suffix.size() && equalsNoCase(s.substr(s.size() - suffix.size()), suffix);
}

bool isNameStart(char c) {
    return std::isalpha(static_cast<unsigned char>(c)) || c == '_';
}
bool isNameChar(char c) {
    return std::isalnum(static_cast<unsigned char>(c)) || c == '_';
}
// The newline is left out on purpose: the readers must see it to count lines and to know where a
// directive may start. The carriage return counts as a blank, so scripts with CR LF line ends read
// like those with LF.
bool isBlank(char c) {
    return c == ' ' || c == '\t' || c == '\r' || c == '\f' || c == '\v';
}

std::string describeChar(char c) {
    char buf[32];
    // Going through unsigned char keeps the hexadecimal form at two digits: byte 0xE9 prints as E9
    // instead of a sign-extended FFFFFFE9. A space is below 0x21 and is therefore shown as a byte
    // too.
    auto u = static_cast<unsigned char>(c);
    if (u >= 0x21 && u < 0x7F) {
        std::snprintf(buf, sizeof buf, "character '%c'", c);
    } else {
        std::snprintf(buf, sizeof buf, "byte 0x%02X", u);
    }
    return buf;
}

// Reads one token at s[i] (not a blank, not a comment); i moves past it.
Token lexToken(std::string_view s, std::size_t& i, int file, int line) {
    // The caller guarantees i < s.size(). No branch steps over a newline, not even inside a
    // string, so the caller's line count stays right without help from here.
    Token t;
    t.file = file;
    t.line = line;
    const char c = s[i];
    auto fail = [&](std::string message) { throw Failure{file, line, std::move(message)}; };
    if (isNameStart(c)) {
        const std::size_t start = i;
        while (i < s.size() && isNameChar(s[i])) ++i;
        t.kind = Kind::Name;
        t.text = std::string(s.substr(start, i - start));
        return t;
    }
    if (std::isdigit(static_cast<unsigned char>(c))) {
        const std::size_t start = i;
        // There is no octal form: a leading zero is just a digit, so 010 is ten here, unlike in C.
        int base = 10;
        if (c == '0' && i + 1 < s.size() && (s[i + 1] == 'x' || s[i + 1] == 'X')) {
            base = 16;
            i += 2;
        }
        std::int64_t value = 0;
        std::size_t digits = 0;
        for (; i < s.size(); ++i, ++digits) {
            const int d = std::isdigit(static_cast<unsigned char>(s[i])) ? s[i] - '0'
                          : (base == 16 && std::isxdigit(static_cast<unsigned char>(s[i])))
                              ? std::toupper(static_cast<unsigned char>(s[i])) - 'A' + 10
                              : -1;
            if (d < 0) break;
            value = value * base + d;
            // Testing after each digit keeps the arithmetic far from the 64-bit limit: the value
            // was below 2^32 before the step, so value * 16 + 15 fits easily. 0xFFFFFFFF passes as
            // 4294967295; the ninth digit of 0x100000000 makes it fail.
            if (value >= kValueLimit)
                fail("number too large: " + std::string(s.substr(start, i + 1 - start)));
        }
        while (i < s.size() && (s[i] == 'L' || s[i] == 'l' || s[i] == 'U' || s[i] == 'u')) ++i;
        // A number must end where a name could not go on. "0x" has no digits and fails, "10L"
        // loses its suffix and passes, and "10abc" is reported whole as one malformed number
        // instead of being split into 10 and abc.
        if (digits == 0 || (i < s.size() && isNameChar(s[i]))) {
            std::size_t end = i;
            while (end < s.size() && isNameChar(s[end])) ++end;
            fail("malformed number " + std::string(s.substr(start, end - start)));
        }
        t.kind = Kind::Number;
        t.value = value;
        t.text = std::string(s.substr(start, i - start));
        return t;
    }
    if (c == '"') {
        ++i;
        t.kind = Kind::String;
        for (;;) {
            // A string cannot span lines. Stopping at the newline puts the error on the line with
            // the missing quote rather than letting the string swallow the statements that follow.
            if (i >= s.size() || s[i] == '\n') fail("unterminated string");
            const char ch = s[i];
            if (ch == '"') {
                if (i + 1 < s.size() && s[i + 1] == '"') {  // "" stands for one quote
                    t.text += '"';
                    i += 2;
                    continue;
                }
                ++i;
                return t;
            }
            if (ch != '\\') {
                t.text += ch;
                ++i;
                continue;
            }
            if (i + 1 >= s.size() || s[i + 1] == '\n') fail("unterminated string");
            const char e = s[i + 1];
            i += 2;
            switch (e) {
                case 'n':
                    t.text += '\n';
                    break;
                case 't':
                    t.text += '\t';
                    break;
                case 'r':
                    t.text += '\r';
                    break;
                case 'a':
                    t.text += '\a';
                    break;
                case 'b':
                    t.text += '\b';
                    break;
                case 'f':
                    t.text += '\f';
                    break;
                case 'v':
                    t.text += '\v';
                    break;
                case '\\':
                    t.text += '\\';
                    break;
                case '"':
                    t.text += '"';
                    break;
                case '\'':
                    t.text += '\'';
                    break;
                case '?':
                    t.text += '?';
                    break;
                case 'x': {
                    // At most two digits are taken, where C would take as many as follow: \x41B
                    // gives the byte 0x41 and then the letter B.
                    int value = 0, digits = 0;
                    while (digits < 2 && i < s.size() && std::isxdigit(static_cast<unsigned char>(s[i]))) {
                        const char h = static_cast<char>(std::toupper(static_cast<unsigned char>(s[i])));
                        value = value * 16 + (h <= '9' ? h - '0' : h - 'A' + 10);
                        ++i;
                        ++digits;
                    }
                    if (digits == 0) fail("\\x without hexadecimal digits");
                    t.text += static_cast<char>(value);
                    break;
                }
                default:
                    // One to three octal digits, the first of which is already in `e`: \101 gives
                    // 1, then 8, then 65. Three digits can reach 511, so \400 (256) is refused as
                    // not fitting a byte. \0 is accepted and puts a NUL into the text.
                    if (e >= '0' && e <= '7') {
                        int value = e - '0', digits = 1;
                        while (digits < 3 && i < s.size() && s[i] >= '0' && s[i] <= '7') {
                            value = value * 8 + (s[i] - '0');
                            ++i;
                            ++digits;
                        }
                        if (value > 0xFF) fail("octal escape out of range");
                        t.text += static_cast<char>(value);
                        break;
                    }
                    fail("unknown escape sequence \\" + std::string(1, e));
            }
        }
    }
    // Each punctuation character is a token of its own, so the parser and the evaluator may look
    // at text[0] of a Punct token without checking its length.
    if (std::string_view(",|&()+-~{}").find(c) != std::string_view::npos) {
        ++i;
        t.kind = Kind::Punct;
        t.text = std::string(1, c);
        return t;
    }
    fail("unexpected " + describeChar(c));
    // Not reached, since `fail` throws; a lambda cannot easily tell the compiler so, and the
    // function needs a return on this path.
    return t;
}

// Integer expressions over tokens: numbers, symbols, ( ), unary - and ~, binary | & + -
// evaluated left to right. Used by #define and by the parser.
class Evaluator {
public:
    using Lookup = std::optional<std::int64_t> (*)(const void* context, const Token& name);

    // `pos` is held by reference: evaluating moves the caller's own position, and the parser goes
    // on at the first token that is not part of the expression. The token list must end with an
    // End token. `lookup` with its `context` keeps this class independent of who owns the symbols.
    Evaluator(const std::vector<Token>& tokens, std::size_t& pos, Lookup lookup, const void* context)
        : m_tokens(tokens), m_pos(pos), m_lookup(lookup), m_context(context) {}

    // All four binary operators have the same rank, unlike in C. 1 | 2 & 2 is (1 | 2) & 2 = 2
    // here, while C gives 3; scripts need parentheses where that matters. The first token that is
    // no operator, such as a comma or a keyword, ends the expression and is left for the caller.
    std::int64_t expression(int depth = 0) {
        std::int64_t value = unary(depth);
        while (isOperator()) {
            const char op = m_tokens[m_pos++].text[0];
            const std::int64_t right = unary(depth);
            value = apply(op, value, right);
        }
        return value;
    }

    std::int64_t unary(int depth) {
        const Token& t = current();
        // `depth` grows with each sign and each parenthesis but not along a chain of operators, so
        // a style with dozens of terms joined by | is no problem.
        if (depth > kMaxNesting) throw Failure{t.file, t.line, "expression nested too deeply"};
        if (t.kind == Kind::Punct && (t.text == "-" || t.text == "~")) {
            ++m_pos;
            const std::int64_t v = unary(depth + 1);
            // The complement is taken in 32 bits and then widened, so ~0 is 4294967295 and not -1.
            // Without the cast the result would have bits above the 32nd set and the limits
            // checked elsewhere would refuse it.
            return t.text == "-" ? -v : static_cast<std::int64_t>(~static_cast<std::uint32_t>(v));
        }
        if (t.kind == Kind::Punct && t.text == "(") {
            ++m_pos;
            const std::int64_t v = expression(depth + 1);
            // The error names the token found in place of the parenthesis, which is on a later
            // line if the expression runs on.
            const Token& close = current();
            if (close.kind != Kind::Punct || close.text != ")") {
                throw Failure{close.file, close.line, "missing ) in expression"};
            }
            ++m_pos;
            return v;
        }
        if (t.kind == Kind::Number) {
            ++m_pos;
            return t.value;
        }
        if (t.kind == Kind::Name) {
            ++m_pos;
            // An empty result means the name is unknown. A name that is defined but has no number
            // makes the lookup itself throw, with a message that tells where it was defined.
            if (auto v = m_lookup(m_context, t)) return *v;
            throw Failure{t.file, t.line, "unknown symbol " + t.text};
        }
        throw Failure{t.file, t.line, "expected a number or a symbol, found " + describe(t)};
    }

    static std::string describe(const Token& t) {
        switch (t.kind) {
            case Kind::Name:
                return t.text;
            case Kind::Number:
                return t.text;
            case Kind::String:
                return "a string";
            case Kind::Punct:
                return "'" + t.text + "'";
            case Kind::End:
                return "the end of the script";
        }
        return "?";
    }

private:
    // Clamped to the last token. The End token is not consumed by any branch here, so reading past
    // the end of an expression gives End again and again.
    const Token& current() const { return m_tokens[std::min(m_pos, m_tokens.size() - 1)]; }
    bool isOperator() const {
        const Token& t = current();
        return t.kind == Kind::Punct && (t.text == "|" || t.text == "&" || t.text == "+" || t.text == "-");
    }
    std::int64_t apply(char op, std::int64_t a, std::int64_t b) const {
        std::int64_t v = 0;
        switch (op) {
            case '|':
                // Both sides are cut to 32 bits first, so a negative operand acts as its bit
                // pattern: -1 & 0xFF is 255. The result of | and & is therefore never negative.
                v = static_cast<std::uint32_t>(a) | static_cast<std::uint32_t>(b);
                break;
            case '&':
                v = static_cast<std::uint32_t>(a) & static_cast<std::uint32_t>(b);
                break;
            case '+':
                v = a + b;
                break;
            default:
                v = a - b;
                break;
        }
        // Keeps each intermediate result between -2^32 and 2^32, both excluded, so that no chain
        // of additions can overflow the 64-bit value. The position has moved past the right
        // operand by now, hence m_pos - 1 for the place to report.
        if (v >= kValueLimit || v <= -kValueLimit) {
            const Token& t = m_tokens[m_pos - 1];
            throw Failure{t.file, t.line, "value out of range"};
        }
        return v;
    }

    const std::vector<Token>& m_tokens;
    std::size_t& m_pos;
    Lookup m_lookup;
    const void* m_context;
};

// Pass 1: the preprocessor and tokenizer.
class Reader {
public:
    // The map is kept by reference and must outlive the reader, which looks into it at each quoted
    // #include.
    explicit Reader(const Includes& includes) : m_includes(includes) {}

    // Appends the tokens of one file to the shared list; an #include calls it again from the
    // middle of the loop, so the tokens of the included file land at the point of the directive.
    // The file is entered in `fileNames` before anything can fail, so that an error in it can be
    // named. The main script comes first and has index 0.
    void readFile(std::string_view name, std::string_view text, int depth) {
        const int file = static_cast<int>(fileNames.size());
        fileNames.emplace_back(name);
        // A header's C or C++ declarations are not ours to read; only its directives count.
        const bool header = endsWithNoCase(name, ".h") || endsWithNoCase(name, ".hpp");
        // Remembers how many conditionals were open on entry. Below that mark they belong to the
        // including files, and a file must neither close them nor leave its own open.
        const std::size_t condBase = m_conds.size();
        const std::size_t outerBase = std::exchange(m_condBase, condBase);
        std::size_t i = 0;
        int line = 1;
        bool lineStart = true;
        while (i < text.size()) {
            const char c = text[i];
            if (c == '\n') {
                ++line;
                ++i;
                lineStart = true;
                continue;
            }
            if (isBlank(c)) {
                ++i;
                continue;
            }
            if (c == '/' && i + 1 < text.size() && text[i + 1] == '/') {
                while (i < text.size() && text[i] != '\n') ++i;
                continue;
            }
            if (c == '/' && i + 1 < text.size() && text[i + 1] == '*') {
                // `lineStart` is left as it is, so a # that follows a comment at the start of a
                // line still begins a directive.
                i = skipBlockComment(text, i, file, line);
                continue;
            }
            if (c == '#' && lineStart) {
                i = directive(text, i, file, line, depth);
                continue;
            }
            lineStart = false;
            if (header || skipping()) {
                if (c == '"' || c == '\'') {  // a literal may hold comment or '#' characters
                    // The literal ends at its closing quote or, failing that, at the line end, so
                    // an apostrophe in skipped prose does not swallow the lines below. A backslash
                    // takes the next character with it, so an escaped quote does not end the
                    // literal.
                    ++i;
                    while (i < text.size() && text[i] != c && text[i] != '\n') i += text[i] == '\\' ? 2 : 1;
                    if (i < text.size() && text[i] == c) ++i;
                } else {
                    ++i;
                }
                continue;
            }
            tokens.push_back(lexToken(text, i, file, line));
        }
        // Reports the innermost conditional still open, at the line of its #ifdef. Any conditional
        // above `condBase` was opened in this very file.
        if (m_conds.size() > condBase) {
            throw Failure{file, m_conds.back().line, "#ifdef without #endif"};
        }
        // Restored on the normal path only. A Failure ends the whole read, so the stale value is
        // not used again.
        m_condBase = outerBase;
    }

    // Call once, after the main file is read and before a Parser is made: the parser relies on the
    // list not being empty and on its last token being End. The token takes the main script's last
    // line as its position, which is where a missing END is reported.
    void finish() {
        Token end;
        end.kind = Kind::End;
        end.file = 0;
        end.line = m_mainLines;
        tokens.push_back(end);
    }
    void setMainLines(int lines) { m_mainLines = lines; }

    // Built-ins first, then the script's symbols; an empty result means the name is in neither. A
    // name without a number throws instead, because "unknown symbol" would mislead someone who
    // sees its #define in the script.
    std::optional<std::int64_t> lookup(const Token& name) const {
        if (const Builtin* b = findBuiltin(name.text)) return b->value;
        auto it = symbols.find(name.text);
        if (it == symbols.end()) return std::nullopt;
        if (!it->second.value) {
            throw Failure{name.file, name.line,
                          name.text + " has no numeric value (defined at " + fileNames[it->second.file] +
                              ":" + std::to_string(it->second.line) + ")"};
        }
        return it->second.value;
    }

    std::vector<Token> tokens;
    std::vector<std::string> fileNames;
    std::map<std::string, Symbol, std::less<>> symbols;

private:
    // One entry for each open #ifdef or #ifndef, innermost last. `parentActive` is what keeps an
    // #else inside a skipped region from switching reading on again.
    struct Cond {
        bool active;  // this branch is read
        bool taken;   // some branch of this #ifdef was read
        bool parentActive;
        bool elseSeen;
        int line;
    };

    // The innermost entry is enough: a branch is made active only if the region around it was
    // being read.
    bool skipping() const { return !m_conds.empty() && !m_conds.back().active; }

    static std::size_t skipBlockComment(std::string_view text, std::size_t i, int file, int& line) {
        const std::size_t end = text.find("*/", i + 2);
        if (end == std::string_view::npos) throw Failure{file, line, "unterminated /* comment"};
        // The lines inside the comment have to be added here, since the caller's loop does not see
        // their newlines.
        line += static_cast<int>(std::count(text.begin() + static_cast<std::ptrdiff_t>(i),
                                            text.begin() + static_cast<std::ptrdiff_t>(end), '\n'));
        return end + 2;
    }

    // Reads the directive at text[i] == '#' to the end of its logical line; returns the position
    // of the newline that ends it.
    std::size_t directive(std::string_view text, std::size_t i, int file, int& line, int depth) {
        // Errors name the line on which the directive starts, though `line` moves on with each
        // continuation.
        const int startLine = line;
        std::string body;
        ++i;
        while (i < text.size() && text[i] != '\n') {
            // A backslash at the line end joins the next line and leaves a space, so the words on
            // both sides stay apart. With CR LF, three characters are consumed, otherwise two.
            if (text[i] == '\\' && i + 1 < text.size() && (text[i + 1] == '\n' || text[i + 1] == '\r')) {
                i += text[i + 1] == '\r' && i + 2 < text.size() && text[i + 2] == '\n' ? 3 : 2;
                ++line;
                body += ' ';
                continue;
            }
            if (text[i] == '/' && i + 1 < text.size() && text[i + 1] == '/') {
                while (i < text.size() && text[i] != '\n') ++i;
                break;
            }
            if (text[i] == '/' && i + 1 < text.size() && text[i + 1] == '*') {
                // A block comment may carry the directive over several lines. It counts as one
                // space, as in C.
                i = skipBlockComment(text, i, file, line);
                body += ' ';
                continue;
            }
            body += text[i++];
        }
        // Runs while `i` stands on the newline, which is left for the caller: its loop counts the
        // line and sets `lineStart` again.
        runDirective(body, file, startLine, depth);
        return i;
    }

    void runDirective(std::string_view body, int file, int line, int depth) {
        std::size_t p = 0;
        while (p < body.size() && isBlank(body[p])) ++p;
        std::size_t q = p;
        while (q < body.size() && isNameChar(body[q])) ++q;
        const std::string_view word = body.substr(p, q - p);
        std::string_view rest = body.substr(q);
        while (!rest.empty() && isBlank(rest.front())) rest.remove_prefix(1);
        while (!rest.empty() && isBlank(rest.back())) rest.remove_suffix(1);
        auto fail = [&](std::string message) { throw Failure{file, line, std::move(message)}; };

        // Conditionals come before the skipping test below, because those inside a skipped region
        // must still be counted to find the matching #endif. An include guard works through this:
        // the second time its #ifndef finds the name defined, and the body is skipped.
        if (word == "ifdef" || word == "ifndef") {
            const std::string name = singleName(rest, file, line, word);
            const bool defined = findBuiltin(name) != nullptr || symbols.count(name) != 0;
            const bool parent = !skipping();
            const bool active = parent && (defined == (word == "ifdef"));
            m_conds.push_back({active, active, parent, false, line});
            return;
        }
        if (word == "else") {
            // The comparison with m_condBase confines #else and #endif to the file of their
            // #ifdef. If the script opens one conditional and then includes a header, the base is
            // 1 there, and an #endif in the header finds size 1 and fails.
            if (m_conds.size() <= m_condBase) fail("#else without #ifdef");
            Cond& c = m_conds.back();
            if (c.elseSeen) fail("second #else for one #ifdef");
            c.elseSeen = true;
            // Read the #else branch when the first one was not read and the surrounding region is.
            // In a skipped region both branches stay inactive.
            c.active = c.parentActive && !c.taken;
            c.taken = c.taken || c.active;
            return;
        }
        if (word == "endif") {
            if (m_conds.size() <= m_condBase) fail("#endif without #ifdef");
            m_conds.pop_back();
            return;
        }
        // Refused even inside a skipped region: the matching #endif would otherwise be taken for
        // that of an outer #ifdef, and reading would resume in the wrong place.
        if (word == "if" || word == "elif") fail("#" + std::string(word) + " is not supported; use #ifdef");
        // From here on directives have effects, so they must not run in a skipped branch: an
        // #error or a failing #include in there is harmless.
        if (skipping()) return;
        // A lone # is an empty directive, which C allows too.
        if (word.empty()) {
            if (!rest.empty()) fail("malformed directive");
            return;
        }
        if (word == "pragma") return;
        if (word == "error") fail("#error " + std::string(rest));
        if (word == "include") return include(rest, file, line, depth);
        if (word == "undef") {
            const std::string name = singleName(rest, file, line, word);
            if (findBuiltin(name)) fail(name + " is a built-in name");
            symbols.erase(name);
            return;
        }
        if (word == "define") return define(rest, file, line);
        fail("unknown directive #" + std::string(word));
    }

    static std::string singleName(std::string_view rest, int file, int line, std::string_view word) {
        std::size_t n = 0;
        while (n < rest.size() && isNameChar(rest[n])) ++n;
        // The name has to fill the rest of the line: "#ifdef A B" and "#ifdef 1A" are both
        // refused.
        if (n == 0 || !isNameStart(rest[0]) || n != rest.size()) {
            throw Failure{file, line, "#" + std::string(word) + " needs one name"};
        }
        return std::string(rest);
    }

    void include(std::string_view rest, int file, int line, int depth) {
        auto fail = [&](std::string message) { throw Failure{file, line, std::move(message)}; };
        // Headers in angle brackets are skipped without a message, so names defined there are
        // unknown to the script unless they are built in.
        if (rest.size() >= 2 && rest.front() == '<' && rest.back() == '>') return;  // system header
        if (rest.size() < 3 || rest.front() != '"' || rest.back() != '"') {
            fail("#include needs a file name in quotes");
        }
        const std::string_view name = rest.substr(1, rest.size() - 2);
        if (depth + 1 > kMaxIncludeDepth) fail("#include nested too deeply");
        // An exact match wins. Failing that, the first entry in map order that differs only in
        // case is used, because scripts often spell header names in another case than the file.
        auto it = m_includes.find(name);
        if (it == m_includes.end()) {
            it = std::find_if(m_includes.begin(), m_includes.end(),
                              [&](const auto& entry) { return equalsNoCase(entry.first, name); });
        }
        if (it == m_includes.end()) fail("cannot open include file \"" + std::string(name) + "\"");
        // The spelling of the map, not that of the script, goes into `fileNames` and so into error
        // messages.
        readFile(it->first, it->second, depth + 1);
    }

    void define(std::string_view rest, int file, int line) {
        auto fail = [&](std::string message) { throw Failure{file, line, std::move(message)}; };
        std::size_t n = 0;
        while (n < rest.size() && isNameChar(rest[n])) ++n;
        if (n == 0 || !isNameStart(rest[0])) fail("#define needs a name");
        const std::string name(rest.substr(0, n));
        // The parenthesis must touch the name to count as a macro with parameters. "#define A
        // (1+2)" has a blank before it and defines A as 3.
        if (n < rest.size() && rest[n] == '(') fail("function-like macros are not supported: " + name);
        if (findBuiltin(name)) fail(name + " is a built-in name and cannot be redefined");
        std::string_view valueText = rest.substr(n);

        // Starts without a number, and stays so for an empty #define such as an include guard.
        Symbol symbol{std::nullopt, file, line};
        if (!valueText.empty()) {
            // A value that is not an integer expression (a text, a keyword) leaves the name
            // defined but without a number; using it as a number is then an error.
            std::vector<Token> valueTokens;
            try {
                std::size_t i = 0;
                while (i < valueText.size()) {
                    if (isBlank(valueText[i])) {
                        ++i;
                        continue;
                    }
                    valueTokens.push_back(lexToken(valueText, i, file, line));
                }
                Token end;
                end.kind = Kind::End;
                end.file = file;
                end.line = line;
                valueTokens.push_back(end);
                std::size_t pos = 0;
                // The value is computed now, not when the name is used. "#define B A+1" before A
                // is defined leaves B without a number, even if A follows. A used value also acts
                // as one unit: with A defined as 1+2, -A is -3.
                Evaluator eval(valueTokens, pos, &Reader::lookupThunk, this);
                const std::int64_t v = eval.expression();
                // Tokens left over mean the text was not one expression: for "1 2" the evaluator
                // stops after the 1, and the name stays without a number.
                if (valueTokens[pos].kind == Kind::End) symbol.value = v;
            } catch (const Failure&) {
            }
        }
        auto it = symbols.find(name);
        // The same value again is accepted and the first place is kept. Two definitions without a
        // number count as equal too, since both hold an empty optional, whatever their texts were.
        if (it != symbols.end() && it->second.value != symbol.value) {
            fail(name + " redefined (first defined at " + fileNames[it->second.file] + ":" +
                 std::to_string(it->second.line) + ")");
        }
        if (it == symbols.end()) symbols.emplace(name, symbol);
    }

public:
    // A plain function matching Evaluator::Lookup; `self` must be the Reader. Both the #define
    // code above and the parser pass it, so names mean the same in both.
    static std::optional<std::int64_t> lookupThunk(const void* self, const Token& name) {
        return static_cast<const Reader*>(self)->lookup(name);
    }

private:
    const Includes& m_includes;
    std::vector<Cond> m_conds;
    std::size_t m_condBase = 0;  // conditionals opened by the files that include the current one
    int m_mainLines = 1;
};

// One row for each control keyword. `shape` selects the order of the operands: Text has a quoted
// text first, NoText starts with the id, Icon takes a text or a number and may omit its size, and
// Generic names its window class and style before the position.
struct ControlKind {
    const char* keyword;
    const char* className;
    std::uint32_t style;
    enum Shape { Text, NoText, Icon, Generic } shape;
};

// The style column is added to WS_CHILD and WS_VISIBLE before the script's own style is applied.
// CONTROL has no class and no extra style here, since its statement supplies both.
constexpr ControlKind kControlKinds[] = {
    {"LTEXT", "Static", style::SS_LEFT | style::WS_GROUP, ControlKind::Text},
    {"RTEXT", "Static", style::SS_RIGHT | style::WS_GROUP, ControlKind::Text},
    {"CTEXT", "Static", style::SS_CENTER | style::WS_GROUP, ControlKind::Text},
    {"PUSHBUTTON", "Button", style::BS_PUSHBUTTON | style::WS_TABSTOP, ControlKind::Text},
    {"DEFPUSHBUTTON", "Button", style::BS_DEFPUSHBUTTON | style::WS_TABSTOP, ControlKind::Text},
    {"CHECKBOX", "Button", style::BS_CHECKBOX | style::WS_TABSTOP, ControlKind::Text},
    {"AUTOCHECKBOX", "Button", style::BS_AUTOCHECKBOX | style::WS_TABSTOP, ControlKind::Text},
    {"RADIOBUTTON", "Button", style::BS_RADIOBUTTON | style::WS_TABSTOP, ControlKind::Text},
    {"AUTORADIOBUTTON", "Button", style::BS_AUTORADIOBUTTON | style::WS_TABSTOP, ControlKind::Text},
    {"GROUPBOX", "Button", style::BS_GROUPBOX, ControlKind::Text},
    {"EDITTEXT", "Edit", style::ES_LEFT | style::WS_BORDER | style::WS_TABSTOP, ControlKind::NoText},
    {"COMBOBOX", "ComboBox", style::WS_TABSTOP, ControlKind::NoText},
    {"LISTBOX", "ListBox", style::WS_BORDER | style::WS_TABSTOP, ControlKind::NoText},
    {"ICON", "Static", style::SS_ICON, ControlKind::Icon},
    {"CONTROL", "", 0, ControlKind::Generic},
};

// The classes a CONTROL statement may name. The spelling here is the one stored in the template,
// however the script writes it, so later code can compare exactly.
constexpr const char* kControlClasses[] = {"Button",
                                           "Static",
                                           "Edit",
                                           "ComboBox",
                                           "ListBox",
                                           "SysListView32",
                                           "msctls_trackbar32",
                                           "msctls_progress32",
                                           "SysTabControl32"};

// Words accepted after a resource type and ignored; old scripts carry them.
constexpr const char* kMemoryOptions[] = {"DISCARDABLE", "MOVEABLE",   "FIXED",  "PURE",     "IMPURE",
                                          "PRELOAD",     "LOADONCALL", "SHARED", "NONSHARED"};

// Pass 2: statements.
class Parser {
public:
    // The reader must be finished first and must outlive the parser, which refers to its token
    // list, symbols and file names. Nothing adds tokens during parsing, which is what keeps the
    // Token references and pointers used below valid.
    explicit Parser(Reader& reader) : m_reader(reader), m_tokens(reader.tokens) {}

    // Every directive has already run, so statements see the final symbol table: a #define below
    // its use still counts, and a name removed by #undef is unknown even above that line. The
    // result is moved out, so a parser can be used once.
    ResourceSet parse() {
        while (peek().kind != Kind::End) statement();
        for (const auto& [name, symbol] : m_reader.symbols) {
            // Names without a number are left out, and so are the built-ins, which are not among
            // the reader's symbols. Converting to int wraps values above 0x7FFFFFFF to negative
            // ones: 0x80000000 becomes -2147483648.
            if (symbol.value) m_set.symbols.emplace(name, static_cast<int>(*symbol.value));
        }
        return std::move(m_set);
    }

private:
    const Token& peek(std::size_t ahead = 0) const {
        return m_tokens[std::min(m_pos + ahead, m_tokens.size() - 1)];
    }
    const Token& next() {
        const Token& t = peek();
        // Stays on the End token, so loops that look for END must test for Kind::End themselves or
        // they would not stop.
        if (m_pos < m_tokens.size() - 1) ++m_pos;
        return t;
    }
    [[noreturn]] void fail(const Token& at, std::string message) const {
        throw Failure{at.file, at.line, std::move(message)};
    }
    std::string where(const Token& t) const {
        return m_reader.fileNames[t.file] + ":" + std::to_string(t.line);
    }

    // Demands a Name token, so a quoted "END" in a script is not taken for the keyword.
    static bool isKeyword(const Token& t, std::string_view word) {
        return t.kind == Kind::Name && equalsNoCase(t.text, word);
    }
    static bool isPunct(const Token& t, char c) {
        return t.kind == Kind::Punct && t.text.size() == 1 && t.text[0] == c;
    }
    bool isBegin() const { return isKeyword(peek(), "BEGIN") || isPunct(peek(), '{'); }
    bool isEnd() const { return isKeyword(peek(), "END") || isPunct(peek(), '}'); }

    void expectComma(std::string_view context) {
        if (!isPunct(peek(), ',')) {
            fail(peek(), "expected ',' " + std::string(context) + ", found " + Evaluator::describe(peek()));
        }
        next();
    }
    bool acceptComma() {
        if (!isPunct(peek(), ',')) return false;
        next();
        return true;
    }
    void expectBegin(std::string_view what) {
        if (!isBegin())
            fail(peek(), "expected BEGIN of " + std::string(what) + ", found " + Evaluator::describe(peek()));
        next();
    }
    std::string expectString(std::string_view what) {
        if (peek().kind != Kind::String) {
            fail(peek(),
                 "expected " + std::string(what) + " in quotes, found " + Evaluator::describe(peek()));
        }
        return next().text;
    }
    void skipMemoryOptions() {
        for (;;) {
            const Token& t = peek();
            const bool option = std::any_of(std::begin(kMemoryOptions), std::end(kMemoryOptions),
                                            [&](const char* o) { return isKeyword(t, o); });
            if (!option) return;
            next();
        }
    }

    std::int64_t expression() {
        // Works directly on m_pos, so the parser stands behind the expression afterwards.
        Evaluator eval(m_tokens, m_pos, &Reader::lookupThunk, &m_reader);
        return eval.expression();
    }
    int ranged(std::int64_t lo, std::int64_t hi, std::string_view what) {
        // Taken before the expression moves the position, so the error points at the start of the
        // value. Both limits are allowed values.
        const Token& at = peek();
        const std::int64_t v = expression();
        if (v < lo || v > hi) {
            fail(at, std::string(what) + " " + std::to_string(v) + " is out of range " + std::to_string(lo) +
                         "-" + std::to_string(hi));
        }
        return static_cast<int>(v);
    }
    int resourceId(std::string_view what) { return ranged(0, 0xFFFF, what); }
    int coordinate(std::string_view what) { return ranged(-32768, 32767, what); }
    int extent(std::string_view what) { return ranged(0, 32767, what); }

    // A style: terms joined by '|', each term optionally "NOT term", applied left to right to `base`.
    std::uint32_t styleExpression(std::uint32_t base) {
        std::uint32_t value = base;
        // The bars are consumed here and not by the evaluator, since it does not know NOT; hence
        // `unary` instead of `expression`. Parentheses still allow a group, as in NOT (WS_BORDER |
        // WS_TABSTOP), which clears both bits.
        for (;;) {
            const Token& at = peek();
            const bool negate = isKeyword(at, "NOT");
            if (negate) next();
            Evaluator eval(m_tokens, m_pos, &Reader::lookupThunk, &m_reader);
            const std::int64_t term = eval.unary(0);
            // Negative terms down to -2^31 are accepted as 32-bit patterns; anything lower would
            // lose bits in the cast below.
            if (term < -0x8000'0000LL || term >= kValueLimit) fail(at, "style value out of range");
            const auto bits = static_cast<std::uint32_t>(term);
            // Bits of `base` stay set unless NOT removes them. A PUSHBUTTON with "NOT WS_TABSTOP |
            // WS_GROUP" loses the tab stop from its table row, gains WS_GROUP and keeps WS_CHILD
            // and WS_VISIBLE.
            value = negate ? (value & ~bits) : (value | bits);
            if (!isPunct(peek(), '|')) return value;
            next();
        }
    }

    void statement() {
        const Token& first = peek();
        // The two statements without an id come first: their keywords are names, and the code
        // below would look them up as symbols.
        if (isKeyword(first, "STRINGTABLE")) return stringTable();
        if (isKeyword(first, "LANGUAGE")) {  // accepted for familiarity; texts are 8-bit whatever it says
            next();
            expression();
            expectComma("in LANGUAGE");
            expression();
            return;
        }
        const bool idStart = first.kind == Kind::Number || first.kind == Kind::Name ||
                             (first.kind == Kind::Punct &&
                              std::string_view("(-~").find(first.text[0]) != std::string_view::npos);
        if (!idStart) {
            fail(first, "expected a resource statement, found " + Evaluator::describe(first));
        }
        // The id may be an expression. It ends at the type keyword, because a name is no operator:
        // in "BASE + 1 ICON" the evaluator stops before ICON.
        const int id = resourceId("resource id");
        const Token& type = peek();
        if (isKeyword(type, "DIALOGEX") || isKeyword(type, "DIALOG")) return dialog(id, first);
        if (isKeyword(type, "MENU")) return menu(id, first);
        if (isKeyword(type, "ICON")) return image(id, first, m_set.icons, m_iconLines, "icon");
        if (isKeyword(type, "BITMAP")) return image(id, first, m_set.bitmaps, m_bitmapLines, "bitmap");
        fail(type, "expected DIALOGEX, MENU, ICON or BITMAP after resource id " + std::to_string(id) +
                       ", found " + Evaluator::describe(type));
    }

    // Each kind of resource has its own `seen` map, so an icon and a dialog may share an id but
    // two icons may not. The map stores the address of the token in the reader's list to quote the
    // first place later.
    void checkUnique(std::map<int, const Token*>& seen, int id, const Token& at, std::string_view what) {
        auto [it, inserted] = seen.emplace(id, &at);
        if (!inserted) {
            fail(at, std::string(what) + " " + std::to_string(id) + " defined twice (first at " +
                         where(*it->second) + ")");
        }
    }

    void stringTable() {
        next();
        skipMemoryOptions();
        expectBegin("STRINGTABLE");
        while (!isEnd()) {
            const Token& at = peek();
            // Without this test a missing END would be reported as a bad string id instead.
            if (at.kind == Kind::End) fail(at, "missing END of STRINGTABLE");
            const int id = resourceId("string id");
            // The comma between the id and its text is optional.
            acceptComma();
            std::string text = expectString("the text of string " + std::to_string(id));
            // Checked before the emplace below, which would silently keep the old text for an id
            // that is already present.
            checkUnique(m_stringLines, id, at, "string");
            m_set.strings.emplace(id, std::move(text));
        }
        next();
    }

    void image(int id, const Token& at, std::map<int, std::string>& target, std::map<int, const Token*>& seen,
               std::string_view what) {
        next();
        skipMemoryOptions();
        const Token& fileTok = peek();
        std::string file =
            expectString("the image file name of " + std::string(what) + " " + std::to_string(id));
        // Names are keys into the embedded files; keep them inside the resource folder.
        const bool bad = file.empty() || file.front() == '/' || file.find('\\') != std::string::npos ||
                         file.find(':') != std::string::npos || file == ".." || file.rfind("../", 0) == 0 ||
                         file.find("/../") != std::string::npos ||
                         (file.size() >= 3 && file.compare(file.size() - 3, 3, "/..") == 0);
        // The tests look at whole path components: "../a.ico", "x/../a.ico" and "x/.." are
        // refused, while "x/..a.ico" passes because two dots there only begin a name.
        if (bad)
            fail(fileTok,
                 "image file name \"" + file + "\" must be a relative path inside the resource folder");
        checkUnique(seen, id, at, what);
        target.emplace(id, std::move(file));
    }

    void dialog(int id, const Token& at) {
        next();
        skipMemoryOptions();
        DialogTemplate d;
        d.id = id;
        d.line = at.line;
        d.x = coordinate("dialog x");
        expectComma("after the dialog's x");
        d.y = coordinate("dialog y");
        expectComma("after the dialog's y");
        d.cx = extent("dialog width");
        expectComma("after the dialog's width");
        d.cy = extent("dialog height");
        // The help id is checked as an expression but not kept.
        if (acceptComma()) expression();  // help id
        bool haveStyle = false, haveCaption = false, haveFont = false;
        std::uint32_t styleBits = 0;
        // The clauses between the size and BEGIN may come in any order and may repeat. A later one
        // replaces the earlier, since each style starts again from 0.
        while (!isBegin()) {
            const Token& t = peek();
            if (isKeyword(t, "STYLE")) {
                next();
                styleBits = styleExpression(0);
                haveStyle = true;
            } else if (isKeyword(t, "EXSTYLE")) {
                next();
                d.exStyle = styleExpression(0);
            } else if (isKeyword(t, "CAPTION")) {
                next();
                d.caption = expectString("the caption");
                haveCaption = true;
            } else if (isKeyword(t, "FONT")) {
                next();
                d.fontSize = ranged(1, 72, "font size");
                expectComma("after the font size");
                d.fontName = expectString("the font name");
                // weight, italic, charset: the host picks them from the font name
                for (int extra = 0; extra < 3 && acceptComma(); ++extra) expression();
                haveFont = true;
            } else if (t.kind == Kind::End) {
                fail(t, "missing BEGIN of dialog " + std::to_string(id));
            } else {
                fail(t, "unknown dialog statement " + Evaluator::describe(t) + " in dialog " +
                            std::to_string(id));
            }
        }
        next();
        // A dialog without STYLE gets this default, while an explicit STYLE 0 is respected; that
        // is what `haveStyle` tells apart. The caption and font bits are added after the loop so
        // that a STYLE below CAPTION or FONT does not wipe them out.
        d.style = haveStyle ? styleBits : (style::WS_POPUP | style::WS_BORDER | style::WS_SYSMENU);
        if (haveCaption) d.style |= style::WS_CAPTION;
        if (haveFont) d.style |= style::DS_SETFONT;
        std::map<int, const Token*> ids;
        while (!isEnd()) {
            const Token& controlAt = peek();
            if (controlAt.kind == Kind::End) fail(controlAt, "missing END of dialog " + std::to_string(id));
            // The control's token is noted before the call, because `control` moves on to the next
            // statement and the duplicate message must name this one.
            d.controls.push_back(control(id));
            const int controlId = d.controls.back().id;
            // -1 marks controls the program does not address, such as plain labels, and may
            // repeat. 65535 is a different value here and must be unique like any other id.
            if (controlId != -1) {
                auto [it, inserted] = ids.emplace(controlId, &controlAt);
                if (!inserted) {
                    fail(controlAt, "control id " + std::to_string(controlId) + " used twice in dialog " +
                                        std::to_string(id) + " (first at " + where(*it->second) + ")");
                }
            }
        }
        next();
        checkUnique(m_dialogLines, id, at, "dialog");
        m_set.dialogs.emplace(id, std::move(d));
    }

    std::string controlText(bool numberAllowed) {
        if (peek().kind == Kind::String) return next().text;
        if (!numberAllowed) {
            fail(peek(), "expected the control's text in quotes, found " + Evaluator::describe(peek()));
        }
        // A numeric image reference is stored as decimal text, whatever its spelling: a symbol
        // defined as 173 and the number 0xAD both become "173". A quoted name is kept as written.
        return std::to_string(resourceId("image id"));
    }

    ControlTemplate control(int dialogId) {
        const Token& at = peek();
        const ControlKind* kind = nullptr;
        // The whole word is compared, so CHECKBOX does not match AUTOCHECKBOX, and the keywords
        // differ from each other: at most one row fits and the loop needs no early exit.
        for (const ControlKind& k : kControlKinds) {
            if (isKeyword(at, k.keyword)) kind = &k;
        }
        if (!kind) {
            fail(at, "unknown control statement " + Evaluator::describe(at) + " in dialog " +
                         std::to_string(dialogId));
        }
        next();
        ControlTemplate c;
        c.statement = kind->keyword;
        c.className = kind->className;
        c.line = at.line;
        const std::uint32_t base = style::WS_CHILD | style::WS_VISIBLE | kind->style;
        // Text statements demand quotes; Icon and Generic statements also accept a number.
        if (kind->shape != ControlKind::NoText) {
            c.text = controlText(kind->shape != ControlKind::Text);
            expectComma("after the control's text");
        }
        c.id = ranged(-1, 0xFFFF, "control id");
        expectComma("after the control id");
        // CONTROL has its class and its required style between the id and the position. The other
        // statements carry an optional style after the size.
        if (kind->shape == ControlKind::Generic) {
            const Token& classTok = peek();
            const std::string cls = expectString("the window class");
            auto known = std::find_if(std::begin(kControlClasses), std::end(kControlClasses),
                                      [&](const char* name) { return equalsNoCase(cls, name); });
            if (known == std::end(kControlClasses)) fail(classTok, "unknown window class \"" + cls + "\"");
            c.className = *known;
            expectComma("after the window class");
            c.style = styleExpression(base);
            expectComma("after the control's style");
        }
        c.x = coordinate("control x");
        expectComma("after the control's x");
        c.y = coordinate("control y");
        // An ICON may stop after its y. If a comma follows, both width and height are needed, then
        // style and extended style are optional in that order.
        if (kind->shape == ControlKind::Icon) {
            c.style = base;
            if (acceptComma()) {
                c.cx = extent("control width");
                expectComma("after the control's width");
                c.cy = extent("control height");
                if (acceptComma()) {
                    c.style = styleExpression(base);
                    if (acceptComma()) c.exStyle = styleExpression(0);
                }
            }
            return c;
        }
        expectComma("after the control's y");
        c.cx = extent("control width");
        expectComma("after the control's width");
        c.cy = extent("control height");
        if (kind->shape == ControlKind::Generic) {
            // The style was read before the position, so the one optional value left is the
            // extended style.
            if (acceptComma()) c.exStyle = styleExpression(0);
            return c;
        }
        c.style = base;
        if (acceptComma()) {
            c.style = styleExpression(base);
            if (acceptComma()) c.exStyle = styleExpression(0);
        }
        return c;
    }

    void menu(int id, const Token& at) {
        next();
        skipMemoryOptions();
        MenuTemplate m;
        m.id = id;
        m.items = menuItems(id, 0);
        checkUnique(m_menuLines, id, at, "menu");
        m_set.menus.emplace(id, std::move(m));
    }

    void menuOptions(MenuItem& item) {
        for (;;) {
            const bool comma = isPunct(peek(), ',');
            // Looks past a comma without consuming it, so options may be separated by commas or
            // just by blanks. After a comma an option is required; without one, any other word
            // belongs to the next item and ends the list.
            const Token& t = peek(comma ? 1 : 0);
            if (isKeyword(t, "GRAYED")) {
                item.grayed = true;
            } else if (isKeyword(t, "CHECKED")) {
                item.checked = true;
            } else if (comma) {
                fail(t, "unknown menu option " + Evaluator::describe(t) + " (GRAYED or CHECKED)");
            } else {
                return;
            }
            if (comma) next();
            next();
        }
    }

    // Reads one BEGIN ... END block; each POPUP calls it again one level deeper for its children.
    // A block may be empty. The same command id may appear in several items, as nothing here
    // checks for repeats.
    std::vector<MenuItem> menuItems(int menuId, int depth) {
        if (depth > kMaxNesting) fail(peek(), "menu nested too deeply");
        expectBegin(depth == 0 ? "menu " + std::to_string(menuId) : "POPUP");
        std::vector<MenuItem> items;
        while (!isEnd()) {
            const Token& t = peek();
            MenuItem item;
            if (isKeyword(t, "MENUITEM")) {
                next();
                if (isKeyword(peek(), "SEPARATOR")) {
                    next();
                    item.separator = true;
                } else {
                    item.text = expectString("the menu item's text");
                    expectComma("after the menu item's text");
                    // 0 is refused as a command id.
                    item.id = ranged(1, 0xFFFF, "command id");
                    menuOptions(item);
                }
            } else if (isKeyword(t, "POPUP")) {
                next();
                item.text = expectString("the popup's text");
                menuOptions(item);
                item.children = menuItems(menuId, depth + 1);
            } else if (t.kind == Kind::End) {
                fail(t, "missing END of menu " + std::to_string(menuId));
            } else {
                fail(t, "expected MENUITEM, POPUP or END in menu " + std::to_string(menuId) + ", found " +
                            Evaluator::describe(t));
            }
            items.push_back(std::move(item));
        }
        next();
        return items;
    }

    Reader& m_reader;
    const std::vector<Token>& m_tokens;
    std::size_t m_pos = 0;
    ResourceSet m_set;
    std::map<int, const Token*> m_stringLines, m_dialogLines, m_menuLines, m_iconLines, m_bitmapLines;
};

// The resources of the running program: the parsed script and the contents of the files it names,
// keyed by file name. The transparent comparison allows lookup by string_view without building a
// string.
struct Installed {
    ResourceSet set;
    std::map<std::string, std::string, std::less<>> files;
};

Installed& installed() {
    // Created at the first call, so it can be used during the construction of other static
    // objects, whatever their order.
    static Installed s;
    return s;
}

}  // namespace

// For scripts on their own: with the empty map a quoted #include fails, while one in angle
// brackets is still skipped.
std::optional<ResourceSet> parseResourceScript(std::string_view text, std::string_view fileName,
                                               std::string& error) {
    return parseResourceScript(text, fileName, Includes{}, error);
}

// Returns the set and clears `error`, or returns nothing and fills it with "name:line: message".
// Reading stops at the first failure and no partial result is given out.
std::optional<ResourceSet> parseResourceScript(std::string_view text, std::string_view fileName,
                                               const Includes& includes, std::string& error) {
    Reader reader(includes);
    try {
        // A complaint about the end of the script names its last line.
        const auto newlines = static_cast<int>(std::count(text.begin(), text.end(), '\n'));
        reader.setMainLines(std::max(1, !text.empty() && text.back() == '\n' ? newlines : newlines + 1));
        reader.readFile(fileName, text, 0);
        reader.finish();
        Parser parser(reader);
        ResourceSet set = parser.parse();
        error.clear();
        return set;
    } catch (const Failure& f) {
        // The index refers to the reader's list, which is why `reader` is declared outside the try
        // block. The given name is used if the list does not reach that index.
        const std::string& name = f.file < static_cast<int>(reader.fileNames.size())
                                      ? reader.fileNames[static_cast<std::size_t>(f.file)]
                                      : std::string(fileName);
        error = name + ":" + std::to_string(f.line) + ": " + f.message;
        return std::nullopt;
    }
}

// Replaces everything installed before; the two sets are not merged. Views returned earlier by
// resourceFile point into the old data and must not be used after this call.
void installResources(ResourceSet set, std::map<std::string, std::string> files) {
    Installed& s = installed();
    s.set = std::move(set);
    s.files.clear();
    for (auto& [name, data] : files) s.files.emplace(name, std::move(data));
}

// The reference stays valid for the life of the program, but its contents change with the next
// installResources.
const ResourceSet& resources() {
    return installed().set;
}

std::string_view resourceFile(std::string_view fileName) {
    const Installed& s = installed();
    auto it = s.files.find(fileName);
    // The name must match exactly, case included. An unknown name and an empty file both give an
    // empty view, so a caller cannot tell them apart. The view refers to the stored data and is
    // not a copy.
    return it == s.files.end() ? std::string_view{} : std::string_view(it->second);
}

}  // namespace zentrel::ui
