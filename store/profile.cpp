/*
 * Holds section and key=value text in memory as a Profile, reads and writes it as files, and
 * decodes the integers and checksummed byte structures kept in values. ReadProfileFile loads a
 * bounded amount of text and passes it to ParseProfile, which fills the Profile through Section
 * and Add; WriteProfileFile goes the other way through ToText. Sections and keys lie in vectors in
 * file order, each vector with an index from upper-cased name to position. An entry must enter
 * vector and index together, or lookups go to the wrong place.
 */
#include "store/profile.h"

#include "platform/atomic_file.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <algorithm>
#include <cstdio>

namespace mandra {

namespace {

bool IsBlank(char c) { return c == ' ' || c == '\t'; }

// Works on the range [from, to); an all-blank range gives an empty string. from may equal
// s.size(), as for the value of "a=", but must not exceed it.
std::string Trim(const std::string& s, size_t from = 0, size_t to = std::string::npos) {
    if (to == std::string::npos || to > s.size()) to = s.size();
    while (from < to && IsBlank(s[from])) ++from;
    while (to > from && IsBlank(s[to - 1])) --to;
    return s.substr(from, to - from);
}

// A line break inside a name or value would end the line early and could start another key or
// section, so it becomes "_".
std::string OneLine(const std::string& s) {
    std::string out = s;
    for (char& c : out) {
        if (c == '\r' || c == '\n') c = '_';
    }
    return out;
}

// Folds ASCII letters only, whatever the locale; other bytes must match exactly.
std::string UpperName(const std::string& s) {
    std::string out = s;
    for (char& c : out) {
        if (c >= 'a' && c <= 'z') c = static_cast<char>(c - 32);
    }
    return out;
}

int HexValue(char c) {
    if (c >= '0' && c <= '9') return c - '0';
    if (c >= 'A' && c <= 'F') return c - 'A' + 10;
    if (c >= 'a' && c <= 'f') return c - 'a' + 10;
    return -1;
}

// One signed decimal integer at text[*i] after blanks; wraps like a 32-bit register on overflow.
bool ReadInteger(const std::string& text, size_t* i, int32_t* out) {
    // Scans with a copy, so *i and *out stay as they were when no digit is found.
    size_t k = *i;
    while (k < text.size() && (IsBlank(text[k]) || text[k] == '\r' || text[k] == '\n')) ++k;
    bool negative = false;
    if (k < text.size() && (text[k] == '-' || text[k] == '+')) {
        negative = text[k] == '-';
        ++k;
    }
    if (k >= text.size() || text[k] < '0' || text[k] > '9') return false;
    // Unsigned arithmetic makes the wrap well defined: "4294967295" comes out as -1, and
    // "-2147483648" is negated without signed overflow.
    uint32_t v = 0;
    while (k < text.size() && text[k] >= '0' && text[k] <= '9') {
        v = v * 10u + static_cast<uint32_t>(text[k] - '0');
        ++k;
    }
    if (negative) v = 0u - v;
    *out = static_cast<int32_t>(v);
    *i = k;
    return true;
}

}  // namespace

// The pointer goes into keys, so it holds only until the next key is appended.
const ProfileKey* ProfileSection::Find(const std::string& key) const {
    const auto it = index.find(UpperName(key));
    return it == index.end() ? nullptr : &keys[it->second];
}

// emplace refuses a name already present, which keeps the first key. The index stored is
// keys.size() before the push, which is the new key's position.
void ProfileSection::Add(const std::string& name, const std::string& value) {
    if (index.emplace(UpperName(name), keys.size()).second) keys.push_back(ProfileKey{name, value});
}

const ProfileSection* Profile::FindSection(const std::string& name) const {
    const auto it = index.find(UpperName(name));
    return it == index.end() ? nullptr : &sections[it->second];
}

// The reference holds until another section is appended, since the vector may then move its
// elements.
ProfileSection& Profile::Section(const std::string& name) {
    const auto [it, fresh] = index.emplace(UpperName(name), sections.size());
    if (fresh) sections.push_back(ProfileSection{name, {}, {}});
    return sections[it->second];
}

// Replacing a value keeps the key's place and its original spelling.
void Profile::Set(const std::string& section, const std::string& key, const std::string& value) {
    ProfileSection& s = Section(section);
    const auto it = s.index.find(UpperName(key));
    if (it != s.index.end()) {
        s.keys[it->second].value = value;
        return;
    }
    s.Add(key, value);
}

const std::string* Profile::Get(const std::string& section, const std::string& key) const {
    const ProfileSection* s = FindSection(section);
    if (s == nullptr) return nullptr;
    const ProfileKey* k = s->Find(key);
    return k ? &k->value : nullptr;
}

// The cut counts bytes and applies to the fallback as well.
std::string Profile::GetString(const std::string& section, const std::string& key, const std::string& fallback,
                               size_t max_chars) const {
    const std::string* v = Get(section, key);
    const std::string& text = v ? *v : fallback;
    return text.size() > max_chars ? text.substr(0, max_chars) : text;
}

int32_t Profile::GetInt(const std::string& section, const std::string& key, int32_t fallback) const {
    const std::string* v = Get(section, key);
    if (v == nullptr) return fallback;
    size_t i = 0;
    int32_t n = 0;
    return ReadInteger(*v, &i, &n) ? n : 0;
}

bool Profile::GetStruct(const std::string& section, const std::string& key, uint8_t* out, size_t size) const {
    const std::string* v = Get(section, key);
    if (v == nullptr || v->size() != 2 * (size + 1)) return false;
    // Decoded into a scratch buffer, so out is written only once the checksum has matched.
    std::vector<uint8_t> bytes(size + 1);
    uint32_t sum = 0;
    for (size_t i = 0; i <= size; ++i) {
        const int hi = HexValue((*v)[2 * i]);
        const int lo = HexValue((*v)[2 * i + 1]);
        if (hi < 0 || lo < 0) return false;
        bytes[i] = static_cast<uint8_t>(hi * 16 + lo);
        // The last pair is the checksum itself and stays out of the sum.
        if (i < size) sum += bytes[i];
    }
    if (bytes[size] != (sum & 0xFF)) return false;
    std::copy(bytes.begin(), bytes.end() - 1, out);
    return true;
}

// Comments, blank lines and repeated sections or keys were dropped in parsing, so they do not
// survive a read followed by a write.
std::string Profile::ToText() const {
    std::string out;
    for (const ProfileSection& s : sections) {
        out += '[';
        out += OneLine(s.name);
        out += "]\r\n";
        for (const ProfileKey& k : s.keys) {
            out += OneLine(k.name);
            out += '=';
            out += OneLine(k.value);
            out += "\r\n";
        }
    }
    return out;
}

// The checksum is the low byte of the sum: bytes 12 and FF add up to 111 hexadecimal, giving
// "12FF11". GetStruct checks the same form.
std::string EncodeStruct(const uint8_t* data, size_t size) {
    static const char kDigits[] = "0123456789ABCDEF";
    std::string out;
    out.reserve(2 * size + 2);
    uint32_t sum = 0;
    for (size_t i = 0; i < size; ++i) {
        out += kDigits[data[i] >> 4];
        out += kDigits[data[i] & 15];
        sum += data[i];
    }
    out += kDigits[(sum >> 4) & 15];
    out += kDigits[sum & 15];
    return out;
}

Profile ParseProfile(const std::string& text) {
    Profile p;
    ProfileSection* current = nullptr;
    size_t pos = 0;
    while (pos < text.size()) {
        size_t end = text.find('\n', pos);
        if (end == std::string::npos) end = text.size();
        size_t line_end = end;
        if (line_end > pos && text[line_end - 1] == '\r') --line_end;
        const std::string line = Trim(text, pos, line_end);
        pos = end + 1;
        if (line.empty() || line[0] == ';') continue;
        if (line[0] == '[') {
            const size_t close = line.find(']');
            // A header without "]" takes the rest of the line as its name, and text after "]" is
            // ignored.
            const std::string name = Trim(line, 1, close == std::string::npos ? line.size() : close);
            // The first section of a name is the one that counts; later ones add nothing.
            const size_t before = p.sections.size();
            ProfileSection& s = p.Section(name);
            // The pointer stays valid because sections are appended only at a header, where it is
            // set anew. A repeated header makes it null, so its lines are skipped until a new
            // section starts.
            current = p.sections.size() > before ? &s : nullptr;
            continue;
        }
        if (current == nullptr) continue;
        const size_t eq = line.find('=');
        if (eq == std::string::npos) continue;
        // Splits at the first "=", so "a=b=c" gives key "a" and value "b=c".
        current->Add(Trim(line, 0, eq), Trim(line, eq + 1));
    }
    return p;
}

bool ReadProfileFile(const std::string& path, Profile* out) {
    const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
    if (fd < 0) return false;
    struct stat st {};
    if (::fstat(fd, &st) != 0 || !S_ISREG(st.st_mode) || static_cast<uint64_t>(st.st_size) > kProfileMaxFileBytes) {
        ::close(fd);
        return false;
    }
    std::string text;
    char buf[65536];
    // The limit is checked again while reading, because the file may grow after fstat; reading
    // stops within one buffer past it.
    while (text.size() <= kProfileMaxFileBytes) {
        const ssize_t n = ::read(fd, buf, sizeof buf);
        if (n < 0 && errno == EINTR) continue;
        if (n < 0) {
            ::close(fd);
            return false;
        }
        if (n == 0) break;
        text.append(buf, static_cast<size_t>(n));
    }
    ::close(fd);
    if (text.size() > kProfileMaxFileBytes) return false;
    *out = ParseProfile(text);
    return true;
}

bool WriteProfileFile(const std::string& path, const Profile& profile, std::string* error) {
    return WriteFileAtomically(path, profile.ToText(), 0644, error);
}

// "10 20 x" with count 3 returns 2 and leaves out[2] untouched. A sign also starts a new number,
// so "5-3" reads as 5 and -3.
int ParseIntegers(const std::string& text, int32_t* out, int count) {
    size_t i = 0;
    int n = 0;
    while (n < count && ReadInteger(text, &i, &out[n])) ++n;
    return n;
}

}  // namespace mandra
