// The settings text (INI rules of the profile routines). Input parts: file text, section, key,
// value, another section, another key.
// Properties: a written key reads back; no other key changes; writing the same again changes
// nothing; reads never give more than the value bound.
#include "config/ini_text.h"
#include "fuzz_check.h"

namespace {

bool isBlank(char c) { return c == ' ' || c == '\t' || c == '\r' || c == '\n' || c == '\v' || c == '\f'; }

// What a read gives for a stored value: blanks around it dropped, one pair of quotes taken off,
// cut at the bound.
std::string readBack(std::string_view v) {
  while (!v.empty() && isBlank(v.front())) v.remove_prefix(1);
  while (!v.empty() && isBlank(v.back())) v.remove_suffix(1);
  if (v.size() >= 2 && (v.front() == '"' || v.front() == '\'') && v.back() == v.front()) v = v.substr(1, v.size() - 2);
  return std::string(v.substr(0, lanshu::config::kMaxIniValueBytes));
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  using namespace lanshu;
  const auto p = fuzz::Parts(data, size, 6);
  const std::string &text = p[0], &section = p[1], &key = p[2], &value = p[3], &otherSection = p[4], &otherKey = p[5];
  const auto before = config::IniFind(text, otherSection, otherKey);
  if (before) FUZZ_CHECK(before->size() <= config::kMaxIniValueBytes, "a read stays within the value bound");
  (void)config::IniRead(text, section, key, value);

  const auto written = config::IniWrite(text, section, key, value);
  if (!written) return 0;
  const std::string& out = written.value();
  FUZZ_CHECK(config::IniFind(out, section, key) == readBack(value), "a written key reads back");
  const bool samePair = config::IniNamesEqual(section, otherSection) && config::IniNamesEqual(key, otherKey);
  if (!samePair) FUZZ_CHECK(config::IniFind(out, otherSection, otherKey) == before, "writing a key leaves the others");
  const auto again = config::IniWrite(out, section, key, value);
  FUZZ_CHECK(again && again.value() == out, "writing the same key and value again changes nothing");
  return 0;
}
