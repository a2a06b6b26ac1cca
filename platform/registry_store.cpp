/*
 * Keeps a tree of named keys and typed values in one text file in the Windows registry export
 * format and shares that file between processes. Text coming in is split into lines, turned into a
 * list of operations and applied to a tree once parsing has succeeded; text going out comes from a
 * recursive walk of the tree. The store half caches one tree with the stamp of the file it was
 * read from and reloads when the stamp differs. Reads run a callback on the cached tree under the
 * mutex. Updates take the mutex, then the lock file, refresh, change a copy, write it, and adopt
 * the copy only if the write succeeded.
 */
#include "platform/registry_store.h"

#include "platform/atomic_file.h"

#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <ctime>
#include <map>
#include <unordered_map>

namespace mandra {

// Lookups are by upper-cased name through ordered and hashed indexes, so no file, however
// hostile, makes building the tree quadratic.
struct RegKey {
    // The spelling used when the key was created; lookups go by the upper-cased form held in the
    // parent's map. The hive roots leave it empty.
    std::string name;
    std::map<std::string, std::unique_ptr<RegKey>> subkeys;  // by upper-cased name: enumeration order
    std::vector<RegValue> values;                             // in the order first written
    // Each entry must equal the value's index in values, so whatever adds or removes a value has
    // to bring this map up to date as well.
    std::unordered_map<std::string, size_t> value_index;      // upper-cased name -> position

    // Deep copy: the subkeys are cloned recursively, so the copy shares nothing with the source.
    // The recursion goes no deeper than kRegMaxKeyDepth, because SplitPath refuses longer paths.
    std::unique_ptr<RegKey> Clone() const {
        auto k = std::make_unique<RegKey>();
        k->name = name;
        k->values = values;
        k->value_index = value_index;
        // The source map is already in order, so hinting at the end makes each insertion an append
        // instead of a fresh search.
        for (const auto& [upper, sub] : subkeys) k->subkeys.emplace_hint(k->subkeys.end(), upper, sub->Clone());
        return k;
    }
};

namespace {

// Indexed by the number of the RegHive, as is the short list below; both must keep the order of
// the enumeration, since ParseHiveAndPath casts the index back to a RegHive.
const char* const kHiveNames[kHiveCount] = {"HKEY_CURRENT_USER", "HKEY_LOCAL_MACHINE", "HKEY_CLASSES_ROOT"};
const char* const kHiveShortNames[kHiveCount] = {"HKCU", "HKLM", "HKCR"};
constexpr char kRegHeader[] = "Windows Registry Editor Version 5.00";
constexpr char kRegHeaderOld[] = "REGEDIT4";

// Folds ASCII letters only and ignores the locale. Bytes of multi-byte UTF-8 characters pass
// unchanged, so accented letters that differ in case make different names.
char Upper(char c) { return (c >= 'a' && c <= 'z') ? static_cast<char>(c - 'a' + 'A') : c; }

// <0, 0, >0 comparing the upper-cased names, the order in which subkeys enumerate.
int CompareNoCase(const std::string& a, const std::string& b) {
    const size_t n = std::min(a.size(), b.size());
    for (size_t i = 0; i < n; ++i) {
        // Compared as unsigned bytes, so values from 0x80 up sort after ASCII, which is also how
        // std::string orders the keys of the subkey map.
        const unsigned char x = static_cast<unsigned char>(Upper(a[i]));
        const unsigned char y = static_cast<unsigned char>(Upper(b[i]));
        if (x != y) return x < y ? -1 : 1;
    }
    // With an equal common part the shorter name comes first: "Foo" against "FOOB" gives -1.
    if (a.size() == b.size()) return 0;
    return a.size() < b.size() ? -1 : 1;
}

bool EqualNoCase(const std::string& a, const std::string& b) {
    return a.size() == b.size() && CompareNoCase(a, b) == 0;
}

// A name the export text carries on one line and reads back the same: no control characters.
bool NameWritable(const std::string& name) {
    for (char c : name) {
        const unsigned char u = static_cast<unsigned char>(c);
        // A line break inside a name would cut its line of the export in two. Bytes from 0x80 up
        // are let through, so UTF-8 names pass.
        if (u < 0x20 || u == 0x7F) return false;
    }
    return true;
}

// Splits a key path into its names. False for empty names inside the path, names that are too
// long or hold control characters, or a path that is too deep. An empty path names the hive itself.
bool SplitPath(const std::string& path, std::vector<std::string>* parts) {
    parts->clear();
    if (path.empty()) return true;
    size_t start = 0;
    while (true) {
        const size_t end = path.find('\\', start);
        std::string part = path.substr(start, end == std::string::npos ? std::string::npos : end - start);
        // A leading, doubled or trailing backslash shows up here as an empty part: "A\" yields "A"
        // and then "", and fails. After a failure *parts may hold the names split so far.
        if (part.empty() || part.size() > kRegMaxKeyNameChars || !NameWritable(part)) return false;
        parts->push_back(std::move(part));
        // Tested after the push, so a path of exactly kRegMaxKeyDepth names is still accepted.
        if (parts->size() > kRegMaxKeyDepth) return false;
        if (end == std::string::npos) return true;
        start = end + 1;
    }
}

std::string UpperName(const std::string& s) {
    std::string out = s;
    for (char& c : out) c = Upper(c);
    return out;
}

// Takes a const key yet returns a mutable child, because the constness of the map doesn't reach
// through the unique_ptr. The const query methods of RegistryTree rely on this.
RegKey* FindChild(const RegKey& key, const std::string& name) {
    const auto it = key.subkeys.find(UpperName(name));
    return it == key.subkeys.end() ? nullptr : it->second.get();
}

// Follows the first count names down from root and gives null as soon as one is missing. A count
// of 0 returns root itself; the delete methods pass one less than the full length to reach the
// parent.
RegKey* Walk(RegKey* root, const std::vector<std::string>& parts, size_t count) {
    RegKey* k = root;
    for (size_t i = 0; i < count && k != nullptr; ++i) k = FindChild(*k, parts[i]);
    return k;
}

// The pointer leads into the values vector and is good only until a value is added to or removed
// from this key.
RegValue* FindValue(RegKey& key, const std::string& name) {
    const auto it = key.value_index.find(UpperName(name));
    return it == key.value_index.end() ? nullptr : &key.values[it->second];
}

// The check must come before a hive number is used as an index into hives_ or kHiveNames.
bool ValidHive(RegHive hive) { return hive >= 0 && hive < kHiveCount; }

// ---- export text ---------------------------------------------------------------------------

void AppendQuoted(std::string& out, const std::string& text) {
    out += '"';
    for (char c : text) {
        // Only the backslash and the quote are escaped, the two characters ParseQuoted treats
        // specially: C:\a is written as "C:\\a".
        if (c == '\\' || c == '"') out += '\\';
        out += c;
    }
    out += '"';
}

bool PrintableString(const RegValue& v) {
    // Tells whether the data fits the quoted form: it must end in a zero byte, which AppendValue
    // drops and ParseValueLine puts back. Data without that zero, with another zero inside or with
    // a line break would not come back the same, so it goes out as hex.
    if (v.data.empty() || v.data.back() != 0) return false;
    for (size_t i = 0; i + 1 < v.data.size(); ++i) {
        const uint8_t c = v.data[i];
        if (c == 0 || c == '\r' || c == '\n') return false;
    }
    return true;
}

void AppendHex(std::string& out, const char* prefix, const std::vector<uint8_t>& data) {
    static const char kDigits[] = "0123456789abcdef";
    // Finds where the current line starts, so that the value name and prefix already in out count
    // towards the line width.
    size_t line_start = out.rfind('\n');
    line_start = line_start == std::string::npos ? 0 : line_start + 1;
    out += prefix;
    for (size_t i = 0; i < data.size(); ++i) {
        out += kDigits[data[i] >> 4];
        out += kDigits[data[i] & 15];
        if (i + 1 < data.size()) {
            out += ',';
            // The break comes only after a comma, so the last byte is never followed by a
            // backslash. A full continuation line holds 25 bytes: 2 blanks plus 25 times 3
            // characters is 77, the first length above 76.
            if (out.size() - line_start > 76) {
                out += "\\\r\n  ";
                // The two indenting blanks just added belong to the new line and are counted in
                // its width.
                line_start = out.size() - 2;
            }
        }
    }
}

// Picks the most readable form that reads back to the same type and bytes. A number whose data
// isn't 4 bytes long, or a string PrintableString refuses, falls through to the general hex(type)
// form.
void AppendValue(std::string& out, const RegValue& v) {
    if (v.name.empty()) {
        out += '@';
    } else {
        AppendQuoted(out, v.name);
    }
    out += '=';
    if (v.type == kRegString && PrintableString(v)) {
        AppendQuoted(out, std::string(v.data.begin(), v.data.end() - 1));
    } else if (v.type == kRegNumber && v.data.size() == 4) {
        uint32_t n = 0;
        // Copied in the machine's own byte order, as ParseValueLine does on the way in. A stored
        // 255 becomes dword:000000ff.
        std::memcpy(&n, v.data.data(), 4);
        char buf[16];
        std::snprintf(buf, sizeof buf, "dword:%08x", n);
        out += buf;
    } else if (v.type == kRegBytes) {
        AppendHex(out, "hex:", v.data);
    } else {
        char prefix[24];
        // The type is written in hexadecimal and read back as such. At most 8 digits give 14
        // characters, well within the buffer.
        std::snprintf(prefix, sizeof prefix, "hex(%x):", v.type);
        AppendHex(out, prefix, v.data);
    }
    out += "\r\n";
}

void AppendKey(std::string& out, const RegKey& key, const std::string& full_name, bool is_hive) {
    // A hive exists in every tree, so its own section is written only when it holds values. Any
    // other key is written even when empty, or it would be lost on reading.
    if (!is_hive || !key.values.empty()) {
        out += '[';
        out += full_name;
        out += "]\r\n";
        for (const RegValue& v : key.values) AppendValue(out, v);
        out += "\r\n";
    }
    // Subkeys come after the key's own values, because in the text a value belongs to the last
    // section line before it.
    for (const auto& [upper, s] : key.subkeys) AppendKey(out, *s, full_name + "\\" + s->name, false);
}

// ---- import text ---------------------------------------------------------------------------

struct RegOp {
    // For kDeleteValue only the name in value counts; the two key kinds leave value empty.
    enum Kind { kKey, kDeleteKey, kValue, kDeleteValue } kind;
    RegHive hive;
    std::string path;
    RegValue value;
};

struct Parser {
    // Held by reference, so the text has to outlive the parser.
    const std::string& text;
    size_t pos = 0;
    // Counts physical lines, the first being 1, and includes the continuation lines of a hex
    // value. A fault in such a value therefore names the last line taken, not the one it began on.
    int line_number = 0;
    std::string error;

    // Hands out the next line without its LF or CRLF ending. A line break at the very end of the
    // text doesn't produce an extra empty line.
    bool NextLine(std::string* line) {
        if (pos >= text.size()) return false;
        size_t end = text.find('\n', pos);
        if (end == std::string::npos) end = text.size();
        *line = text.substr(pos, end - pos);
        if (!line->empty() && line->back() == '\r') line->pop_back();
        // May end one past the size of the text when the last line has no LF; the test at the top
        // allows for that.
        pos = end + 1;
        ++line_number;
        return true;
    }

    // Returns false so that a caller can record the reason and give up in a single return
    // statement.
    bool Fail(const std::string& why) {
        error = "line " + std::to_string(line_number) + ": " + why;
        return false;
    }
};

std::string TrimBlanks(const std::string& s) {
    size_t a = 0, b = s.size();
    while (a < b && (s[a] == ' ' || s[a] == '\t')) ++a;
    while (b > a && (s[b - 1] == ' ' || s[b - 1] == '\t')) --b;
    return s.substr(a, b - a);
}

bool ParseHiveAndPath(const std::string& full, RegHive* hive, std::string* path) {
    // Without a backslash slash is npos, which makes the whole text the hive name and leaves the
    // path empty. "HKCU\Software" gives HKEY_CURRENT_USER and "Software".
    const size_t slash = full.find('\\');
    const std::string hive_name = full.substr(0, slash);
    for (int h = 0; h < kHiveCount; ++h) {
        if (EqualNoCase(hive_name, kHiveNames[h]) || EqualNoCase(hive_name, kHiveShortNames[h])) {
            *hive = static_cast<RegHive>(h);
            *path = slash == std::string::npos ? std::string() : full.substr(slash + 1);
            std::vector<std::string> parts;
            return SplitPath(*path, &parts);
        }
    }
    return false;
}

// A quoted text starting at s[*i] (which is '"'); *i ends after the closing quote.
bool ParseQuoted(const std::string& s, size_t* i, std::string* out) {
    // On failure *i keeps its old value and *out holds whatever was gathered before the end of the
    // line.
    out->clear();
    size_t k = *i + 1;
    while (k < s.size()) {
        char c = s[k];
        if (c == '"') {
            *i = k + 1;
            return true;
        }
        // A backslash makes the next character literal whatever it is, so \" gives a quote and \n
        // gives the letter n, not a line break. A backslash at the very end stands for itself and
        // the text counts as unterminated.
        if (c == '\\' && k + 1 < s.size()) {
            c = s[++k];
        }
        *out += c;
        ++k;
    }
    return false;
}

int HexDigit(char c) {
    if (c >= '0' && c <= '9') return c - '0';
    if (c >= 'a' && c <= 'f') return c - 'a' + 10;
    if (c >= 'A' && c <= 'F') return c - 'A' + 10;
    return -1;
}

// Reads bytes separated by commas, with blanks allowed around them. Blank input is a valid empty
// value, while a trailing comma or two bytes without a comma between them fail.
bool ParseHexBytes(const std::string& s, std::vector<uint8_t>* out) {
    out->clear();
    size_t i = 0;
    auto skip_blanks = [&] {
        while (i < s.size() && (s[i] == ' ' || s[i] == '\t')) ++i;
    };
    skip_blanks();
    if (i == s.size()) return true;
    while (true) {
        skip_blanks();
        if (i >= s.size()) return false;  // a comma with nothing after it
        const int hi = HexDigit(s[i]);
        // Becomes -1 at the end of the text too, so a last lone digit is read as a single-digit
        // byte: "1,0a" gives 01 0a.
        const int lo = i + 1 < s.size() ? HexDigit(s[i + 1]) : -1;
        if (hi < 0) return false;
        if (lo < 0) {  // a single digit
            out->push_back(static_cast<uint8_t>(hi));
            i += 1;
        } else {
            out->push_back(static_cast<uint8_t>(hi * 16 + lo));
            i += 2;
        }
        if (out->size() > kRegMaxValueBytes) return false;
        skip_blanks();
        if (i == s.size()) return true;
        if (s[i] != ',') return false;
        ++i;
    }
}

// Reads one value line, which must begin with '@' or a quote as the caller has checked. It takes
// the parser as well because a hex value can run over several lines, and those are consumed from p
// here.
bool ParseValueLine(Parser& p, std::string line, RegValue* value, bool* remove) {
    size_t i = 0;
    if (line[0] == '@') {
        value->name.clear();
        i = 1;
    } else {
        if (!ParseQuoted(line, &i, &value->name)) return p.Fail("unterminated value name");
        if (value->name.size() > kRegMaxValueNameChars) return p.Fail("value name too long");
        if (!NameWritable(value->name)) return p.Fail("a control character in the value name");
    }
    while (i < line.size() && (line[i] == ' ' || line[i] == '\t')) ++i;
    if (i >= line.size() || line[i] != '=') return p.Fail("\"=\" expected after the value name");
    ++i;
    std::string rest = TrimBlanks(line.substr(i));
    *remove = false;
    // name=- asks for the value's removal; type and data are left untouched, as only the name is
    // needed then.
    if (rest == "-") {
        *remove = true;
        return true;
    }
    if (!rest.empty() && rest[0] == '"') {
        size_t k = 0;
        std::string text;
        if (!ParseQuoted(rest, &k, &text)) return p.Fail("unterminated string");
        if (!TrimBlanks(rest.substr(k)).empty()) return p.Fail("text after the string");
        // Uses >= because the closing zero byte still has to fit: the longest text is
        // kRegMaxValueBytes - 1 characters.
        if (text.size() >= kRegMaxValueBytes) return p.Fail("value too large");
        value->type = kRegString;
        value->data.assign(text.begin(), text.end());
        value->data.push_back(0);
        return true;
    }
    if (rest.compare(0, 6, "dword:") == 0) {
        const std::string digits = rest.substr(6);
        // With no more than 8 hex digits the sum below can't overflow 32 bits. Fewer digits are
        // accepted too, so dword:1f is 31.
        if (digits.empty() || digits.size() > 8) return p.Fail("bad dword");
        uint32_t n = 0;
        for (char c : digits) {
            const int d = HexDigit(c);
            if (d < 0) return p.Fail("bad dword");
            n = n * 16 + static_cast<uint32_t>(d);
        }
        value->type = kRegNumber;
        value->data.resize(4);
        std::memcpy(value->data.data(), &n, 4);
        return true;
    }
    if (rest.compare(0, 3, "hex") == 0) {
        size_t k = 3;
        // A plain "hex:" means kRegBytes; only a number in parentheses changes the type.
        uint32_t type = kRegBytes;
        if (k < rest.size() && rest[k] == '(') {
            const size_t close = rest.find(')', k);
            // Refuses a missing or empty number and more than 8 digits. For "hex(2):" k is 3 and
            // close is 5, so one digit is read.
            if (close == std::string::npos || close == k + 1 || close - k - 1 > 8) return p.Fail("bad hex type");
            type = 0;
            for (size_t j = k + 1; j < close; ++j) {
                const int d = HexDigit(rest[j]);
                if (d < 0) return p.Fail("bad hex type");
                type = type * 16 + static_cast<uint32_t>(d);
            }
            k = close + 1;
        }
        if (k >= rest.size() || rest[k] != ':') return p.Fail("\":\" expected after hex");
        std::string bytes = rest.substr(k + 1);
        // Continuation lines: a trailing backslash joins the next line.
        while (!bytes.empty() && bytes.back() == '\\') {
            bytes.pop_back();
            std::string next;
            if (!p.NextLine(&next)) return p.Fail("continuation line missing");
            // Trimming takes off the indentation AppendHex puts in front of continued lines, and
            // any blanks behind a backslash that would hide it from the loop test.
            bytes += TrimBlanks(next);
            // A byte takes at most 3 characters in the written form, as in "ff,". The bound stops
            // a long run of continuation lines from piling up memory before the bytes are parsed.
            if (bytes.size() > 3 * kRegMaxValueBytes + 16) return p.Fail("value too large");
        }
        if (!ParseHexBytes(bytes, &value->data)) return p.Fail("bad hexadecimal bytes");
        value->type = type;
        return true;
    }
    return p.Fail("unknown value form");
}

// UTF-16LE text (after its byte-order mark) as UTF-8; unpaired surrogates become U+FFFD.
std::string Utf16LeToUtf8(const std::string& text, size_t from) {
    std::string out;
    out.reserve((text.size() - from) / 2);
    auto unit = [&](size_t i) {
        return static_cast<uint32_t>(static_cast<unsigned char>(text[i])) |
               static_cast<uint32_t>(static_cast<unsigned char>(text[i + 1])) << 8;
    };
    // Works in steps of one 16-bit unit; an odd byte at the end is ignored.
    for (size_t i = from; i + 1 < text.size(); i += 2) {
        uint32_t c = unit(i);
        // A high surrogate counts only when a low one follows it directly. Otherwise the next
        // branch replaces it and the following unit is read on its own.
        if (c >= 0xD800 && c <= 0xDBFF && i + 3 < text.size() && unit(i + 2) >= 0xDC00 && unit(i + 2) <= 0xDFFF) {
            // Example: D83D DE00 gives 0x10000 + (0x3D << 10) + 0x200 = 0x1F600, written below as
            // the four bytes F0 9F 98 80.
            c = 0x10000 + ((c - 0xD800) << 10) + (unit(i + 2) - 0xDC00);
            i += 2;
        } else if (c >= 0xD800 && c <= 0xDFFF) {
            c = 0xFFFD;
        }
        if (c < 0x80) {
            out += static_cast<char>(c);
        } else if (c < 0x800) {
            out += static_cast<char>(0xC0 | (c >> 6));
            out += static_cast<char>(0x80 | (c & 0x3F));
        } else if (c < 0x10000) {
            out += static_cast<char>(0xE0 | (c >> 12));
            out += static_cast<char>(0x80 | ((c >> 6) & 0x3F));
            out += static_cast<char>(0x80 | (c & 0x3F));
        } else {
            out += static_cast<char>(0xF0 | (c >> 18));
            out += static_cast<char>(0x80 | ((c >> 12) & 0x3F));
            out += static_cast<char>(0x80 | ((c >> 6) & 0x3F));
            out += static_cast<char>(0x80 | (c & 0x3F));
        }
    }
    return out;
}

// Parses an export file into operations. With skipped null the first faulty line fails the
// whole file; otherwise each faulty line is left out, its reason appended to *skipped, and
// everything that parses is kept (the values of a key whose name is faulty go with it).
bool ParseRegTextLines(const std::string& text, std::vector<RegOp>* ops, std::string* error,
                       std::vector<std::string>* skipped) {
    ops->clear();
    if (text.size() > kRegMaxFileBytes) {
        *error = "the file is larger than " + std::to_string(kRegMaxFileBytes) + " bytes";
        return false;
    }
    Parser p{text, 0, 0, {}};
    std::string line;
    bool header = false;
    bool in_key = false;
    bool key_faulty = false;
    bool skipping_deleted = false;
    RegHive hive = kHiveCurrentUser;
    std::string path;
    // Steps over a UTF-8 byte-order mark, which would otherwise make the header line fail to
    // match.
    if (text.compare(0, 3, "\xEF\xBB\xBF") == 0) p.pos = 3;
    // True when parsing goes on past the fault.
    auto fault = [&](const std::string& why) {
        // Goes through Fail so that each reason carries the line number in the same form.
        p.Fail(why);
        if (skipped == nullptr) {
            *error = p.error;
            return false;
        }
        skipped->push_back(p.error);
        return true;
    };
    while (p.NextLine(&line)) {
        const std::string t = TrimBlanks(line);
        if (t.empty() || t[0] == ';') continue;
        if (!header) {
            // Set before the comparison, so only the first line that is neither blank nor a
            // comment is tested as the header.
            header = true;
            if (t == kRegHeader || t == kRegHeaderOld) continue;
            if (!fault(std::string("the header \"") + kRegHeader + "\" is missing")) return false;
            // If the line already looks like a key or a value, only the header is missing and the
            // line is handled as usual below.
            if (t[0] != '[' && t[0] != '"' && t[0] != '@') continue;  // the damaged header itself
        }
        if (t[0] == '[') {
            in_key = true;
            // Assumed faulty until the name has parsed, so that the values below a bad key are not
            // added to the key before it.
            key_faulty = true;
            if (t.back() != ']') {
                if (!fault("\"]\" expected")) return false;
                continue;
            }
            // Has at least two characters here: a lone "[" does not end in "]" and was caught
            // above.
            std::string full = t.substr(1, t.size() - 2);
            bool del = false;
            // A minus in front of the name, as in [-HKCU\Foo], deletes the key with everything
            // below it.
            if (!full.empty() && full[0] == '-') {
                del = true;
                full.erase(0, 1);
            }
            if (!ParseHiveAndPath(full, &hive, &path)) {
                // Only the first 80 bytes of the name are quoted, which keeps the message short.
                if (!fault("bad key name \"" + full.substr(0, 80) + "\"")) return false;
                continue;
            }
            ops->push_back({del ? RegOp::kDeleteKey : RegOp::kKey, hive, path, {}});
            key_faulty = false;
            skipping_deleted = del;
            continue;
        }
        if (t[0] == '"' || t[0] == '@') {
            RegValue v;
            bool remove = false;
            // Parsed before the tests on the key below, even if the value is then dropped. This
            // consumes its continuation lines, which would otherwise each be reported as
            // unexpected text.
            if (!ParseValueLine(p, t, &v, &remove)) {
                if (!fault(p.error.substr(p.error.find(": ") + 2))) return false;
                continue;
            }
            if (!in_key) {
                if (!fault("a value outside a key")) return false;
                continue;
            }
            if (key_faulty) {
                if (!fault("a value of a faulty key")) return false;
                continue;
            }
            // Values listed under a deleted key are passed over without counting as faults; adding
            // them would need the key that was just removed.
            if (skipping_deleted) continue;
            ops->push_back({remove ? RegOp::kDeleteValue : RegOp::kValue, hive, path, std::move(v)});
            continue;
        }
        if (!fault("unexpected text")) return false;
    }
    // Reached when the text has nothing but blank lines and comments. This fails even when faults
    // may be skipped, so an empty file is refused.
    if (!header) {
        *error = std::string("the header \"") + kRegHeader + "\" is missing";
        return false;
    }
    return true;
}

bool ParseRegText(const std::string& raw, std::vector<RegOp>* ops, std::string* error,
                  std::vector<std::string>* skipped = nullptr) {
    if (raw.compare(0, 2, "\xFF\xFE") == 0) {
        // ASCII text takes two bytes a character in UTF-16, hence twice the limit here. The
        // converted text is measured against the plain limit afterwards.
        if (raw.size() > 2 * kRegMaxFileBytes) {
            *error = "the file is larger than " + std::to_string(2 * kRegMaxFileBytes) + " bytes";
            return false;
        }
        return ParseRegTextLines(Utf16LeToUtf8(raw, 2), ops, error, skipped);
    }
    return ParseRegTextLines(raw, ops, error, skipped);
}

// Runs the operations in file order, so a key can be deleted and then built afresh by the same
// file. Result codes are not looked at, which makes deleting an absent key or value a no-op.
void ApplyOps(RegistryTree& tree, const std::vector<RegOp>& ops) {
    for (const RegOp& op : ops) {
        switch (op.kind) {
            case RegOp::kKey: tree.CreateKey(op.hive, op.path); break;
            case RegOp::kDeleteKey: tree.DeleteTree(op.hive, op.path); break;
            case RegOp::kValue:
                tree.SetValue(op.hive, op.path, op.value.name, op.value.type, op.value.data.data(),
                              op.value.data.size());
                break;
            case RegOp::kDeleteValue: tree.DeleteValue(op.hive, op.path, op.value.name); break;
        }
    }
}

}  // namespace

const char* HiveName(RegHive hive) { return ValidHive(hive) ? kHiveNames[hive] : ""; }

// ---- RegistryTree ------------------------------------------------------------------------------

RegistryTree::RegistryTree() {
    // Every hive has a root key from the start; the other methods use the pointers in hives_
    // without a null test.
    for (auto& h : hives_) h = std::make_unique<RegKey>();
}
RegistryTree::~RegistryTree() = default;
RegistryTree::RegistryTree(const RegistryTree& other) {
    for (int h = 0; h < kHiveCount; ++h) hives_[h] = other.hives_[h]->Clone();
}
RegistryTree& RegistryTree::operator=(const RegistryTree& other) {
    if (this != &other) {
        for (int h = 0; h < kHiveCount; ++h) hives_[h] = other.hives_[h]->Clone();
    }
    return *this;
}
RegistryTree::RegistryTree(RegistryTree&& other) noexcept {
    for (int h = 0; h < kHiveCount; ++h) {
        hives_[h] = std::move(other.hives_[h]);
        // The source gets fresh roots, so a tree that was moved from is empty but can still be
        // used.
        other.hives_[h] = std::make_unique<RegKey>();
    }
}
RegistryTree& RegistryTree::operator=(RegistryTree&& other) noexcept {
    if (this != &other) {
        for (int h = 0; h < kHiveCount; ++h) {
            hives_[h] = std::move(other.hives_[h]);
            other.hives_[h] = std::make_unique<RegKey>();
        }
    }
    return *this;
}

bool RegistryTree::KeyExists(RegHive hive, const std::string& path) const {
    std::vector<std::string> parts;
    if (!ValidHive(hive) || !SplitPath(path, &parts)) return false;
    return Walk(hives_[hive].get(), parts, parts.size()) != nullptr;
}

// Creates whichever keys of the path are missing and succeeds as well when all exist. An existing
// key keeps its spelling: with "SOFTWARE" present, "Software\Foo" adds only Foo.
int32_t RegistryTree::CreateKey(RegHive hive, const std::string& path) {
    std::vector<std::string> parts;
    if (!ValidHive(hive) || !SplitPath(path, &parts)) return kRegBadKey;
    RegKey* k = hives_[hive].get();
    for (const std::string& part : parts) {
        // operator[] inserts a null pointer for a new name; it is filled at once, since the rest
        // of the code expects no null children.
        auto& slot = k->subkeys[UpperName(part)];
        if (!slot) {
            slot = std::make_unique<RegKey>();
            slot->name = part;
        }
        k = slot.get();
    }
    return kRegOk;
}

// Removes a key without subkeys; values in it don't prevent that. An empty path is refused because
// it names the hive, whose root must stay.
int32_t RegistryTree::DeleteKey(RegHive hive, const std::string& path) {
    std::vector<std::string> parts;
    if (!ValidHive(hive) || !SplitPath(path, &parts) || parts.empty()) return kRegBadKey;
    RegKey* parent = Walk(hives_[hive].get(), parts, parts.size() - 1);
    if (parent == nullptr) return kRegNotFound;
    RegKey* k = FindChild(*parent, parts.back());
    if (k == nullptr) return kRegNotFound;
    if (!k->subkeys.empty()) return kRegAccessDenied;
    parent->subkeys.erase(UpperName(parts.back()));
    return kRegOk;
}

// Unlike DeleteKey this takes all subkeys along, since erasing the map entry destroys the owned
// branch.
int32_t RegistryTree::DeleteTree(RegHive hive, const std::string& path) {
    std::vector<std::string> parts;
    if (!ValidHive(hive) || !SplitPath(path, &parts) || parts.empty()) return kRegBadKey;
    RegKey* parent = Walk(hives_[hive].get(), parts, parts.size() - 1);
    if (parent == nullptr) return kRegNotFound;
    if (parent->subkeys.erase(UpperName(parts.back())) == 0) return kRegNotFound;
    return kRegOk;
}

// The key has to exist already; it is not created here. Bad sizes and names are reported before a
// bad path. Overwriting a value keeps its position and the spelling of its name and replaces type
// and data.
int32_t RegistryTree::SetValue(RegHive hive, const std::string& path, const std::string& name, uint32_t type,
                               const void* data, size_t size) {
    if (name.size() > kRegMaxValueNameChars || size > kRegMaxValueBytes || !NameWritable(name)) {
        return kRegInvalidParameter;
    }
    // A null pointer is accepted with size 0 and stores a value without data.
    if (size > 0 && data == nullptr) return kRegInvalidParameter;
    std::vector<std::string> parts;
    if (!ValidHive(hive) || !SplitPath(path, &parts)) return kRegBadKey;
    RegKey* k = Walk(hives_[hive].get(), parts, parts.size());
    if (k == nullptr) return kRegNotFound;
    RegValue* v = FindValue(*k, name);
    if (v == nullptr) {
        // The size before the push is the position the new value is about to take.
        k->value_index.emplace(UpperName(name), k->values.size());
        k->values.push_back(RegValue{name, type, {}});
        v = &k->values.back();
    }
    v->type = type;
    const auto* bytes = static_cast<const uint8_t*>(data);
    v->data.assign(bytes, bytes + size);
    return kRegOk;
}

int32_t RegistryTree::QueryValue(RegHive hive, const std::string& path, const std::string& name,
                                 RegValue* out) const {
    std::vector<std::string> parts;
    if (!ValidHive(hive) || !SplitPath(path, &parts)) return kRegBadKey;
    RegKey* k = Walk(hives_[hive].get(), parts, parts.size());
    if (k == nullptr) return kRegNotFound;
    const RegValue* v = FindValue(*k, name);
    if (v == nullptr) return kRegNotFound;
    // A null out turns the call into a plain test for the value.
    if (out) *out = *v;
    return kRegOk;
}

int32_t RegistryTree::DeleteValue(RegHive hive, const std::string& path, const std::string& name) {
    std::vector<std::string> parts;
    if (!ValidHive(hive) || !SplitPath(path, &parts)) return kRegBadKey;
    RegKey* k = Walk(hives_[hive].get(), parts, parts.size());
    if (k == nullptr) return kRegNotFound;
    const auto it = k->value_index.find(UpperName(name));
    if (it == k->value_index.end()) return kRegNotFound;
    k->values.erase(k->values.begin() + static_cast<ptrdiff_t>(it->second));
    k->value_index.clear();
    // Erasing moves the later values down by one, so the positions are built anew: with three
    // values, deleting position 1 turns position 2 into 1.
    for (size_t i = 0; i < k->values.size(); ++i) k->value_index.emplace(UpperName(k->values[i].name), i);
    return kRegOk;
}

// The index counts in upper-cased name order. Callers count up from 0 until kRegNoMoreItems, and
// adding or deleting a key in between shifts the positions.
int32_t RegistryTree::EnumKey(RegHive hive, const std::string& path, uint32_t index, std::string* name) const {
    std::vector<std::string> parts;
    if (!ValidHive(hive) || !SplitPath(path, &parts)) return kRegBadKey;
    RegKey* k = Walk(hives_[hive].get(), parts, parts.size());
    if (k == nullptr) return kRegNotFound;
    if (index >= k->subkeys.size()) return kRegNoMoreItems;
    // The map has no random access, so each call walks index steps from the beginning.
    if (name) *name = std::next(k->subkeys.begin(), index)->second->name;
    return kRegOk;
}

int32_t RegistryTree::EnumValue(RegHive hive, const std::string& path, uint32_t index, RegValue* out) const {
    std::vector<std::string> parts;
    if (!ValidHive(hive) || !SplitPath(path, &parts)) return kRegBadKey;
    RegKey* k = Walk(hives_[hive].get(), parts, parts.size());
    if (k == nullptr) return kRegNotFound;
    if (index >= k->values.size()) return kRegNoMoreItems;
    if (out) *out = k->values[index];
    return kRegOk;
}

std::string RegistryTree::ToRegText() const {
    std::string out = kRegHeader;
    out += "\r\n\r\n";
    for (int h = 0; h < kHiveCount; ++h) AppendKey(out, *hives_[h], kHiveNames[h], true);
    return out;
}

// The tree is emptied before parsing, so after a failure it is empty and the former contents are
// gone. Passing skipped lets faulty lines be left out rather than fail the whole text.
bool RegistryTree::FromRegText(const std::string& text, std::string* error, std::vector<std::string>* skipped) {
    std::vector<RegOp> ops;
    std::string why;
    *this = RegistryTree();
    if (!ParseRegText(text, &ops, &why, skipped)) {
        if (error) *error = why;
        return false;
    }
    ApplyOps(*this, ops);
    return true;
}

namespace {

bool SameValue(const RegValue& a, const RegValue& b) {
    return a.name == b.name && a.type == b.type && a.data == b.data;
}

bool SameKey(const RegKey& a, const RegKey& b) {
    // Stricter than a lookup: the spelling of names and the order of values have to agree too.
    // WriteFile uses this to check that a tree survives the trip through text.
    if (a.name != b.name || a.values.size() != b.values.size() || a.subkeys.size() != b.subkeys.size()) return false;
    for (size_t i = 0; i < a.values.size(); ++i) {
        if (!SameValue(a.values[i], b.values[i])) return false;
    }
    // Both maps have the same size, checked above, so y can't run past its end while x is still
    // valid.
    for (auto x = a.subkeys.begin(), y = b.subkeys.begin(); x != a.subkeys.end(); ++x, ++y) {
        if (x->first != y->first || !SameKey(*x->second, *y->second)) return false;
    }
    return true;
}

}  // namespace

bool RegistryTree::operator==(const RegistryTree& other) const {
    for (int h = 0; h < kHiveCount; ++h) {
        if (!SameKey(*hives_[h], *other.hives_[h])) return false;
    }
    return true;
}

// Adds to the present tree. Parsing finishes before anything is applied, so a faulty text leaves
// the tree as it was.
bool RegistryTree::MergeRegText(const std::string& text, std::string* error) {
    std::vector<RegOp> ops;
    std::string why;
    if (!ParseRegText(text, &ops, &why)) {
        if (error) *error = why;
        return false;
    }
    ApplyOps(*this, ops);
    return true;
}

// ---- RegistryStore -----------------------------------------------------------------------------

namespace {

// Returns false only when a system call fails, with its number in *err. An oversized file returns
// true with *too_large set, so the caller has to test that before using *out.
bool ReadWholeFile(const std::string& path, std::string* out, bool* too_large, int* err) {
    *too_large = false;
    const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
    if (fd < 0) {
        *err = errno;
        return false;
    }
    struct stat st {};
    if (::fstat(fd, &st) != 0) {
        *err = errno;
        ::close(fd);
        return false;
    }
    // Refuses a large file before reading a byte of it; the test in the loop catches one that
    // grows after this.
    if (static_cast<uint64_t>(st.st_size) > kRegMaxFileBytes) {
        ::close(fd);
        *too_large = true;
        return true;
    }
    out->clear();
    char buf[65536];
    while (true) {
        const ssize_t n = ::read(fd, buf, sizeof buf);
        if (n < 0 && errno == EINTR) continue;
        if (n < 0) {
            *err = errno;
            ::close(fd);
            return false;
        }
        if (n == 0) break;
        out->append(buf, static_cast<size_t>(n));
        if (out->size() > kRegMaxFileBytes) {
            *too_large = true;
            break;
        }
    }
    ::close(fd);
    return true;
}

// Gives "/x" for "/x/y", "/" for "/y" and "." for a bare name.
std::string FolderOf(const std::string& path) {
    const size_t slash = path.rfind('/');
    if (slash == std::string::npos) return ".";
    if (slash == 0) return "/";
    return path.substr(0, slash);
}

void MakeParentFolders(const std::string& path) {
    const std::string folder = FolderOf(path);
    std::string partial;
    size_t i = 0;
    while (i <= folder.size()) {
        const size_t slash = folder.find('/', i);
        partial = folder.substr(0, slash);
        // Tries each prefix from the top, for "/x/y" first "/x" and then "/x/y". The result is not
        // looked at because the folder mostly exists already; if one is really missing, the next
        // open fails and reports it. Mode 0700 keeps new folders to their owner.
        if (!partial.empty()) ::mkdir(partial.c_str(), 0700);
        if (slash == std::string::npos) break;
        i = slash + 1;
    }
}

// A free name beside path for a damaged copy: path.damaged-<UTC time>[-n].
std::string DamagedName(const std::string& path) {
    char stamp[32];
    const std::time_t now = std::time(nullptr);
    std::tm tm {};
    gmtime_r(&now, &tm);
    std::strftime(stamp, sizeof stamp, "%Y%m%d-%H%M%S", &tm);
    std::string aside = path + ".damaged-" + stamp;
    // A second damaged file within the same second gets -1 appended, the next one -2, and so on.
    for (int n = 1; ::access(aside.c_str(), F_OK) == 0 && n < 1000; ++n) {
        aside = path + ".damaged-" + stamp + "-" + std::to_string(n);
    }
    return aside;
}

constexpr size_t kSkippedLinesShown = 10;

std::string SkippedLinesText(const std::vector<std::string>& skipped) {
    std::string text;
    for (size_t i = 0; i < skipped.size() && i < kSkippedLinesShown; ++i) {
        text += "\n  skipped " + skipped[i];
    }
    // With 12 skipped lines, ten are listed and the text ends in "and 2 more".
    if (skipped.size() > kSkippedLinesShown) {
        text += "\n  and " + std::to_string(skipped.size() - kSkippedLinesShown) + " more";
    }
    return text;
}

}  // namespace

RegistryStore::RegistryStore(std::string file_path) : path_(std::move(file_path)) {}
RegistryStore::~RegistryStore() = default;

// Describes the file at path_ well enough to notice a change without reading it. Device and inode
// reveal a replacement by rename even when size and time agree. If stat fails, the default stamp
// is returned.
RegistryStore::FileStamp RegistryStore::Stamp() const {
    FileStamp s;
    struct stat st {};
    if (::stat(path_.c_str(), &st) != 0) return s;
    s.exists = true;
    s.dev = st.st_dev;
    s.ino = st.st_ino;
    s.size = static_cast<uint64_t>(st.st_size);
    s.mtime_ns = static_cast<int64_t>(st.st_mtim.tv_sec) * 1000000000 + st.st_mtim.tv_nsec;
    return s;
}

int RegistryStore::LockFile() {
    // The lock is held on a file of its own because path_ gets renamed when damaged, and flock
    // belongs to the opened file, not to its name. Two processes could otherwise each hold a lock
    // on a different file.
    const std::string lock_path = path_ + ".lock";
    int fd = ::open(lock_path.c_str(), O_RDWR | O_CREAT | O_CLOEXEC, 0600);
    // On first use the folder may not exist yet; it is created and the open tried once more.
    if (fd < 0 && errno == ENOENT) {
        MakeParentFolders(path_);
        fd = ::open(lock_path.c_str(), O_RDWR | O_CREAT | O_CLOEXEC, 0600);
    }
    if (fd < 0) {
        Report("cannot lock the settings store " + lock_path + ": " + std::strerror(errno));
        return -1;
    }
    // Waits until the other holder lets go; a signal merely restarts the wait.
    while (::flock(fd, LOCK_EX) != 0) {
        if (errno != EINTR) {
            Report("cannot lock the settings store " + lock_path + ": " + std::strerror(errno));
            ::close(fd);
            return -1;
        }
    }
    return fd;
}

void RegistryStore::UnlockFile(int fd) {
    // Accepts the -1 that Refresh passes when it took no lock itself.
    if (fd < 0) return;
    ::flock(fd, LOCK_UN);
    ::close(fd);
}

void RegistryStore::Report(const std::string& error) {
    last_error_ = error;
    // last_error_ is set each time, but the same message in a row is printed just once, so a
    // lasting fault doesn't flood stderr. A successful WriteFile clears both texts, after which
    // the message can appear again.
    if (error == last_reported_) return;
    last_reported_ = error;
    std::fprintf(stderr, "mandra: %s\n", error.c_str());
}

std::string RegistryStore::last_error() {
    // The mutex is not recursive, so this must not be called from inside a Read or Update
    // callback.
    std::lock_guard<std::mutex> guard(mutex_);
    return last_error_;
}

void RegistryStore::SetAsideDamaged(const std::string& reason) {
    const std::string aside = DamagedName(path_);
    if (::rename(path_.c_str(), aside.c_str()) == 0) {
        Report("the settings store " + path_ + " is damaged (" + reason + "); it was kept as " + aside +
               " and the settings start empty");
    } else {
        Report("the settings store " + path_ + " is damaged (" + reason + ") and could not be set aside (" +
               std::strerror(errno) + "); the settings start empty");
    }
}

// Brings tree_ in line with the file; the caller holds mutex_. Returns false only when reading
// failed, and then tree_ and loaded_ stay as they were. locked says that the caller already has
// the file lock.
bool RegistryStore::Refresh(bool locked) {
    // Taken before reading, so a change made during the read leaves a stamp that differs and the
    // next call loads again.
    const FileStamp now = Stamp();
    if (loaded_once_ && now == loaded_) return true;
    if (!now.exists) {
        // A missing file is a normal state and means an empty tree.
        tree_ = RegistryTree();
        loaded_ = now;
        loaded_once_ = true;
        return true;
    }
    std::string text;
    bool too_large = false;
    int err = 0;
    if (!ReadWholeFile(path_, &text, &too_large, &err)) {
        // Unreadable (permissions): keep what we had; a file we could not read is never replaced.
        Report("cannot read the settings store " + path_ + ": " + std::strerror(err) +
               "; its settings are not used and nothing is written to it");
        return false;
    }
    std::string why;
    std::vector<std::string> skipped;
    RegistryTree parsed;
    // Parsed into a separate tree, so tree_ is still intact while the outcome is being decided.
    const bool ok = !too_large && parsed.FromRegText(text, &why, &skipped);
    if (ok && skipped.empty()) {
        tree_ = std::move(parsed);
        loaded_ = now;
        loaded_once_ = true;
        return true;
    }
    if (too_large) why = "larger than " + std::to_string(kRegMaxFileBytes) + " bytes";
    // Taking the lock again under Update would wait forever, because a second open of the lock
    // file conflicts with the first even within one process.
    const int fd = locked ? -1 : LockFile();
    // Another process may have replaced the file meanwhile; only the damaged one is set aside.
    if (Stamp() == now) {
        if (!ok) {
            SetAsideDamaged(why);
        } else {
            // The lines that read are kept: the damaged file is copied aside and the store
            // rewritten with what was read of it.
            const std::string aside = DamagedName(path_);
            std::string error;
            // The copy must succeed before the store is rewritten, or the damaged lines would be
            // lost. Report comes after WriteFile, which clears last_error_ on success.
            if (WriteFileAtomically(aside, text, 0600, &error) && WriteFile(parsed)) {
                Report("the settings store " + path_ + " has " + std::to_string(skipped.size()) +
                       " damaged line(s); it was kept as " + aside + " and every other line was read" +
                       SkippedLinesText(skipped));
            } else {
                // error is filled when the copy failed. If it is empty, WriteFile failed and left
                // its reason in last_error_.
                Report("the settings store " + path_ + " has " + std::to_string(skipped.size()) +
                       " damaged line(s); every other line was read, the file was left as it is (" +
                       (error.empty() ? last_error_ : error) + ")" + SkippedLinesText(skipped));
            }
        }
    }
    UnlockFile(fd);
    tree_ = ok ? std::move(parsed) : RegistryTree();
    loaded_ = Stamp();
    loaded_once_ = true;
    // This applies as well when the rename failed: the damaged file is still in place, and each
    // later call reads it again.
    if (!ok && loaded_.exists) loaded_once_ = false;  // a new file appeared: read it next time
    return true;
}

// Renders the tree, checks the text and replaces the file. It returns false with the reason
// reported, and tree_ is left to the caller.
bool RegistryStore::WriteFile(const RegistryTree& tree) {
    MakeParentFolders(path_);
    const std::string text = tree.ToRegText();
    // Nothing is written that the next reader would refuse or read differently.
    if (text.size() > kRegMaxFileBytes) {
        Report("the settings were not changed: the store " + path_ + " would take " + std::to_string(text.size()) +
               " bytes, more than the " + std::to_string(kRegMaxFileBytes) + " it may hold");
        return false;
    }
    RegistryTree again;
    std::string why;
    // Parsed without a skip list, so a single faulty line is enough to refuse the write.
    if (!again.FromRegText(text, &why) || !(again == tree)) {
        Report("the settings were not changed: the store " + path_ + " would not read back as written" +
               (why.empty() ? std::string() : " (" + why + ")"));
        return false;
    }
    std::string error;
    if (!WriteFileAtomically(path_, text, 0600, &error)) {
        Report("the settings were not changed: " + error);
        return false;
    }
    last_error_.clear();
    last_reported_.clear();
    return true;
}

// Runs f on the cached tree while mutex_ is held. f must not call back into the store, which would
// deadlock, and must not keep the reference, as a later refresh replaces the contents.
void RegistryStore::Read(const std::function<void(const RegistryTree&)>& f) {
    std::lock_guard<std::mutex> guard(mutex_);
    // The result is ignored on purpose of the contract above: when the file can't be read, f sees
    // the tree loaded last, or an empty one.
    Refresh(false);
    f(tree_);
}

// f returns true to have its changes written. The file lock is taken before the refresh and held
// until after the write, so that a change by another process can't slip in between and be
// overwritten.
int32_t RegistryStore::Update(const std::function<bool(RegistryTree&)>& f) {
    std::lock_guard<std::mutex> guard(mutex_);
    const int fd = LockFile();
    if (fd < 0) {
        Refresh(false);
        // Without the lock f still runs, on a throwaway copy, so the caller's lambda can record a
        // result such as kRegNotFound. Nothing of it is kept.
        RegistryTree scratch = tree_;
        f(scratch);
        return kRegCantWrite;
    }
    if (!Refresh(true)) {
        UnlockFile(fd);
        return kRegCantWrite;
    }
    // f works on a copy; if it declines or the write fails, tree_ still matches the file.
    RegistryTree changed = tree_;
    int32_t result = kRegOk;
    if (f(changed)) {
        if (WriteFile(changed)) {
            tree_ = std::move(changed);
            // Stamped while the lock is still held, so the stamp is that of our own write and the
            // next Refresh has nothing to reload.
            loaded_ = Stamp();
            loaded_once_ = true;
        } else {
            result = kRegCantWrite;
        }
    }
    UnlockFile(fd);
    return result;
}

bool RegistryStore::KeyExists(RegHive hive, const std::string& path) {
    bool exists = false;
    Read([&](const RegistryTree& t) { exists = t.KeyExists(hive, path); });
    return exists;
}

int32_t RegistryStore::CreateKey(RegHive hive, const std::string& path) {
    int32_t r = kRegOk;
    const int32_t w = Update([&](RegistryTree& t) {
        // Returning false for an existing key avoids rewriting the file for nothing.
        if (t.KeyExists(hive, path)) return false;
        r = t.CreateKey(hive, path);
        return r == kRegOk;
    });
    // The lambda's own result wins, as it names the actual cause; w matters only when the tree
    // accepted the change but it couldn't be stored. The other changing methods below follow the
    // same pattern.
    return r != kRegOk ? r : w;
}

int32_t RegistryStore::DeleteKey(RegHive hive, const std::string& path) {
    int32_t r = kRegOk;
    const int32_t w = Update([&](RegistryTree& t) {
        r = t.DeleteKey(hive, path);
        return r == kRegOk;
    });
    return r != kRegOk ? r : w;
}

int32_t RegistryStore::SetValue(RegHive hive, const std::string& path, const std::string& name, uint32_t type,
                                const void* data, size_t size) {
    int32_t r = kRegOk;
    const int32_t w = Update([&](RegistryTree& t) {
        r = t.SetValue(hive, path, name, type, data, size);
        // The old value is not compared, so each successful call rewrites the whole file. Several
        // changes cost less when made in one Update.
        return r == kRegOk;
    });
    return r != kRegOk ? r : w;
}

int32_t RegistryStore::QueryValue(RegHive hive, const std::string& path, const std::string& name, RegValue* out) {
    int32_t r = kRegNotFound;
    Read([&](const RegistryTree& t) { r = t.QueryValue(hive, path, name, out); });
    return r;
}

int32_t RegistryStore::DeleteValue(RegHive hive, const std::string& path, const std::string& name) {
    int32_t r = kRegOk;
    const int32_t w = Update([&](RegistryTree& t) {
        r = t.DeleteValue(hive, path, name);
        return r == kRegOk;
    });
    return r != kRegOk ? r : w;
}

// Each call is a separate Read, so the tree may change between two indexes. A listing that has to
// be consistent should do all its steps within a single Read.
int32_t RegistryStore::EnumKey(RegHive hive, const std::string& path, uint32_t index, std::string* name) {
    int32_t r = kRegNotFound;
    Read([&](const RegistryTree& t) { r = t.EnumKey(hive, path, index, name); });
    return r;
}

int32_t RegistryStore::EnumValue(RegHive hive, const std::string& path, uint32_t index, RegValue* out) {
    int32_t r = kRegNotFound;
    Read([&](const RegistryTree& t) { r = t.EnumValue(hive, path, index, out); });
    return r;
}

}  // namespace mandra
