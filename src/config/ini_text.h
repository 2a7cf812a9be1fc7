#pragma once
// INI text with the rules of the Windows profile routines, on bytes (GBK):
// - "[name]" starts a section; section and key names are compared without regard to ASCII case
//   (the second byte of a double-byte character is never case-folded); the first matching
//   section is the one used, and in it the first matching key;
// - a key line is "key=value"; white space around key and value is dropped; a value enclosed in
//   a pair of double (or single) quotes is read without them;
// - lines starting with ';' are comments; comments, blank lines and anything unknown are kept;
// - LF-only and CR LF files are read alike; lines written are ended with CR LF.

#include <cstddef>
#include <optional>
#include <string>
#include <string_view>

#include "base/result.h"

namespace lanshu::config {

// The longest value a read gives back (the profile routines' 10240-byte buffer less its zero).
inline constexpr std::size_t kMaxIniValueBytes = 10239;

// The value of [section] key, or nothing when the section or the key is missing (a key line
// without '=' counts as missing). The value is trimmed, unquoted and cut at kMaxIniValueBytes.
std::optional<std::string> IniFind(std::string_view text, std::string_view section, std::string_view key);

// IniFind, else the default with its trailing blanks dropped (as GetPrivateProfileString does),
// cut at kMaxIniValueBytes.
std::string IniRead(std::string_view text, std::string_view section, std::string_view key,
                    std::string_view defaultValue);

// The file text after writing [section] key=value: the first matching key line is replaced, a
// missing key is added after the last key of the section, a missing section is appended at the
// end. Every other line stays byte for byte. Fails (text unchanged) for names or values that
// would change the file's structure: an empty name, CR, LF or NUL anywhere, ']' in a section
// name, '=' in a key or a key starting with ';' or '['.
Result<std::string> IniWrite(std::string_view text, std::string_view section, std::string_view key,
                             std::string_view value);

// Section or key names equal without regard to ASCII case (GBK-aware).
bool IniNamesEqual(std::string_view a, std::string_view b);

}  // namespace lanshu::config
