// Initialisation files: sections of key=value lines, CRLF line ends. Section and key names match
// without regard to case and blanks around names and values are ignored. The first of several
// equal sections or keys is the one that counts, as a reader of such files has always done.
#pragma once
#include <cstdint>
#include <string>
#include <unordered_map>
#include <vector>

namespace mandra {

constexpr size_t kProfileMaxFileBytes = 16u << 20;

struct ProfileKey {
    std::string name;
    std::string value;
};

struct ProfileSection {
    std::string name;
    std::vector<ProfileKey> keys;
    // The first key named name (any case), or nullptr.
    const ProfileKey* Find(const std::string& name) const;
    // Appends a key unless one of that name is there already.
    void Add(const std::string& name, const std::string& value);

    std::unordered_map<std::string, size_t> index;  // upper-cased name -> first key of that name
};

struct Profile {
    std::vector<ProfileSection> sections;
    std::unordered_map<std::string, size_t> index;  // upper-cased name -> first section of that name

    const ProfileSection* FindSection(const std::string& name) const;
    // The section named name, appended when there is none.
    ProfileSection& Section(const std::string& name);
    // Sets a key (replacing the first of that name) in the section, creating either as needed.
    void Set(const std::string& section, const std::string& key, const std::string& value);

    // nullptr when the key is absent.
    const std::string* Get(const std::string& section, const std::string& key) const;
    // The value, cut to max_chars characters, or fallback when absent.
    std::string GetString(const std::string& section, const std::string& key, const std::string& fallback,
                          size_t max_chars) const;
    // Leading decimal integer of the value (optional sign); 0 when it has no digits; fallback when absent.
    int32_t GetInt(const std::string& section, const std::string& key, int32_t fallback) const;
    // The structure encoding: size bytes as hexadecimal digit pairs and a checksum byte. False unless
    // the key is present with exactly that many digits and a matching checksum.
    bool GetStruct(const std::string& section, const std::string& key, uint8_t* out, size_t size) const;

    // The file text: "[name]" and "key=value" lines, CRLF, no blank lines.
    std::string ToText() const;
};

// Parses text leniently: lines without "=" outside a section header are ignored, as are
// comments (";"). Never fails.
Profile ParseProfile(const std::string& text);
// Reads a file (false when it cannot be read or is larger than kProfileMaxFileBytes).
bool ReadProfileFile(const std::string& path, Profile* out);
// Writes a file atomically (a temporary file renamed over the old one). On failure *error (may
// be null) names the file and the system's reason.
bool WriteProfileFile(const std::string& path, const Profile& profile, std::string* error = nullptr);

std::string EncodeStruct(const uint8_t* data, size_t size);

// Reads up to count signed decimal integers separated by blanks, stopping at the first missing
// or malformed one; returns how many were read.
int ParseIntegers(const std::string& text, int32_t* out, int count);

}  // namespace mandra
