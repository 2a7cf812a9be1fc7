#include "config/ini_text.h"

#include <vector>

#include "config/ini_utf16.h"
#include "text/gbk.h"

namespace lanshu::config {
namespace {

bool isBlank(char c) { return c == ' ' || c == '\t' || c == '\r' || c == '\n' || c == '\v' || c == '\f'; }

std::string_view trim(std::string_view s) {
  while (!s.empty() && isBlank(s.front())) s.remove_prefix(1);
  while (!s.empty() && isBlank(s.back())) s.remove_suffix(1);
  return s;
}

char asciiLower(char c) { return (c >= 'A' && c <= 'Z') ? static_cast<char>(c - 'A' + 'a') : c; }

bool isLeadByte(char c) {
  const auto u = static_cast<unsigned char>(c);
  return u >= 0x81 && u <= 0xFE;
}

// The text the rules run on: GBK bytes, or UTF-8 for a UTF-16 file (there no byte of a character
// looks like ASCII, so no byte is a lead byte to skip over).
enum class Bytes { Gbk, Utf8 };

bool namesEqual(std::string_view a, std::string_view b, Bytes bytes) {
  if (a.size() != b.size()) return false;
  for (std::size_t i = 0; i < a.size(); ++i) {
    if (bytes == Bytes::Gbk && isLeadByte(a[i])) {
      // A double-byte character is compared as it stands: its second byte may look like a letter.
      if (a[i] != b[i]) return false;
      if (i + 1 < a.size() && a[i + 1] != b[i + 1]) return false;
      ++i;
      continue;
    }
    if (asciiLower(a[i]) != asciiLower(b[i])) return false;
  }
  return true;
}

// The last ']' of a line that is a character of its own, never the second byte of a GBK character.
std::size_t lastCloseBracket(std::string_view line, Bytes bytes) {
  std::size_t found = std::string_view::npos;
  for (std::size_t i = 0; i < line.size(); ++i) {
    if (bytes == Bytes::Gbk && isLeadByte(line[i]) && i + 1 < line.size()) {
      ++i;
      continue;
    }
    if (line[i] == ']') found = i;
  }
  return found;
}

enum class LineKind { Other, Section, Key };

// One line of the file: [begin, contentEnd) without its line end, [begin, end) with it.
struct Line {
  std::size_t begin = 0;
  std::size_t contentEnd = 0;
  std::size_t end = 0;
  LineKind kind = LineKind::Other;
  std::string_view name;   // section or key name, trimmed
  std::string_view value;  // key value, trimmed (quotes still on)
  bool hasValue = false;   // the key line holds '='
};

std::vector<Line> parseLines(std::string_view text, Bytes bytes) {
  std::vector<Line> lines;
  std::size_t pos = 0;
  while (pos < text.size()) {
    Line line;
    line.begin = pos;
    // LF, CR LF and a lone CR each end a line, as they do for the profile routines.
    const std::size_t brk = text.find_first_of("\r\n", pos);
    line.contentEnd = brk == std::string_view::npos ? text.size() : brk;
    line.end = brk == std::string_view::npos ? text.size() : brk + 1;
    if (brk != std::string_view::npos && text[brk] == '\r' && brk + 1 < text.size() && text[brk + 1] == '\n') {
      ++line.end;
    }
    pos = line.end;

    const std::string_view content = trim(text.substr(line.begin, line.contentEnd - line.begin));
    if (content.empty() || content.front() == ';') {
      lines.push_back(line);
      continue;
    }
    if (content.front() == '[') {
      const std::size_t close = lastCloseBracket(content, bytes);
      if (close != std::string_view::npos) {
        line.kind = LineKind::Section;
        line.name = trim(content.substr(1, close - 1));
        lines.push_back(line);
        continue;
      }
    }
    line.kind = LineKind::Key;
    const std::size_t eq = content.find('=');
    if (eq == std::string_view::npos) {
      line.name = content;
    } else {
      line.name = trim(content.substr(0, eq));
      line.value = trim(content.substr(eq + 1));
      line.hasValue = true;
    }
    lines.push_back(line);
  }
  return lines;
}

// Index range [first, last) of the lines of the first section named `section` (after its header),
// and the header's index; nothing when the section is missing.
struct SectionSpan {
  std::size_t header;
  std::size_t first;
  std::size_t last;
};

std::optional<SectionSpan> findSection(const std::vector<Line>& lines, std::string_view section, Bytes bytes) {
  for (std::size_t i = 0; i < lines.size(); ++i) {
    if (lines[i].kind != LineKind::Section || !namesEqual(lines[i].name, section, bytes)) continue;
    std::size_t j = i + 1;
    while (j < lines.size() && lines[j].kind != LineKind::Section) ++j;
    return SectionSpan{i, i + 1, j};
  }
  return std::nullopt;
}

std::optional<std::size_t> findKey(const std::vector<Line>& lines, const SectionSpan& span, std::string_view key,
                                   Bytes bytes) {
  for (std::size_t i = span.first; i < span.last; ++i) {
    if (lines[i].kind == LineKind::Key && namesEqual(lines[i].name, key, bytes)) return i;
  }
  return std::nullopt;
}

std::string_view unquote(std::string_view v) {
  if (v.size() >= 2 && (v.front() == '"' || v.front() == '\'') && v.back() == v.front()) {
    return v.substr(1, v.size() - 2);
  }
  return v;
}

std::string cut(std::string_view v) { return std::string(v.substr(0, kMaxIniValueBytes)); }

bool hasLineBreakOrZero(std::string_view s) { return s.find_first_of(std::string_view("\r\n\0", 3)) != s.npos; }

std::optional<std::string> find(std::string_view text, std::string_view section, std::string_view key, Bytes bytes) {
  const std::vector<Line> lines = parseLines(text, bytes);
  const auto span = findSection(lines, section, bytes);
  if (!span) return std::nullopt;
  const auto index = findKey(lines, *span, key, bytes);
  if (!index || !lines[*index].hasValue) return std::nullopt;
  return std::string(unquote(lines[*index].value));
}

std::string write(std::string_view text, std::string_view section, std::string_view key, std::string_view value,
                  Bytes bytes) {
  const std::vector<Line> lines = parseLines(text, bytes);
  const auto span = findSection(lines, section, bytes);
  std::string out;
  out.reserve(text.size() + section.size() + key.size() + value.size() + 8);

  auto keyLine = [&](std::string_view name) {
    std::string s(name);
    s += '=';
    s.append(value);
    s += "\r\n";
    return s;
  };

  if (!span) {
    out.append(text);
    if (!out.empty() && out.back() != '\n' && out.back() != '\r') out += "\r\n";
    out += '[';
    out.append(section);
    out += "]\r\n";
    out += keyLine(key);
    return out;
  }

  if (const auto index = findKey(lines, *span, key, bytes)) {
    const Line& line = lines[*index];
    out.append(text.substr(0, line.begin));
    out += keyLine(line.name);  // the file's own spelling of the key stays
    out.append(text.substr(line.end));
    return out;
  }

  // After the last key of the section, so that comments and blank lines that lead into the next
  // section stay with it; after the header when the section has no key yet.
  std::size_t after = span->header;
  for (std::size_t i = span->first; i < span->last; ++i) {
    if (lines[i].kind == LineKind::Key) after = i;
  }
  const Line& anchor = lines[after];
  out.append(text.substr(0, anchor.end));
  if (anchor.end == anchor.contentEnd) out += "\r\n";  // the last line of the file had no line end
  out += keyLine(key);
  out.append(text.substr(anchor.end));
  return out;
}

}  // namespace

bool IniNamesEqual(std::string_view a, std::string_view b) { return namesEqual(a, b, Bytes::Gbk); }

std::optional<std::string> IniFind(std::string_view text, std::string_view section, std::string_view key) {
  // A file that starts with the UTF-16LE byte-order mark is read as UTF-16LE (the profile routines
  // do so) and its values come back as GBK like any other.
  std::optional<std::string> found;
  if (IsUtf16LeText(text)) {
    found = find(Utf16LeToUtf8(text), text::gbkToUtf8(section), text::gbkToUtf8(key), Bytes::Utf8);
    if (found) found = text::utf8ToGbk(*found);
  } else {
    found = find(text, section, key, Bytes::Gbk);
  }
  if (found) return cut(*found);
  return found;
}

std::string IniRead(std::string_view text, std::string_view section, std::string_view key,
                    std::string_view defaultValue) {
  if (auto found = IniFind(text, section, key)) return std::move(*found);
  while (!defaultValue.empty() && isBlank(defaultValue.back())) defaultValue.remove_suffix(1);
  return cut(defaultValue);
}

Result<std::string> IniWrite(std::string_view text, std::string_view section, std::string_view key,
                             std::string_view value) {
  // Names must read back as they were written: the reader trims blanks around names and ends a
  // header at its last ']', and a line starting with '[' or ';' is no key.
  // A name that ends in the first byte of a double-byte character would take the header's ']' as
  // its second byte: the header would not end there.
  if (section.empty() || hasLineBreakOrZero(section) || lastCloseBracket(section, Bytes::Gbk) != section.npos ||
      lastCloseBracket(std::string(section) + ']', Bytes::Gbk) != section.size() || trim(section) != section) {
    return Result<std::string>::failure(1, "section name not allowed in the settings file");
  }
  if (key.empty() || hasLineBreakOrZero(key) || key.find('=') != key.npos || key.front() == ';' || key.front() == '[' ||
      trim(key) != key) {
    return Result<std::string>::failure(2, "key name not allowed in the settings file");
  }
  if (hasLineBreakOrZero(value)) {
    return Result<std::string>::failure(3, "a value with a line break cannot be stored in the settings file");
  }
  if (IsUtf16LeText(text)) {
    // Only what the file's encoding can hold: bytes that are no GBK text would change on the way.
    for (const std::string_view name : {section, key, value}) {
      if (text::utf8ToGbk(text::gbkToUtf8(name)) != name) {
        return Result<std::string>::failure(4, "text that is not GBK cannot be stored in a Unicode settings file");
      }
    }
    return Utf8ToUtf16Le(write(Utf16LeToUtf8(text), text::gbkToUtf8(section), text::gbkToUtf8(key),
                               text::gbkToUtf8(value), Bytes::Utf8));
  }
  return write(text, section, key, value, Bytes::Gbk);
}

}  // namespace lanshu::config
