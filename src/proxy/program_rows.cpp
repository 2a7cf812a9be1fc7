/*
 * Turns program paths into rows and keeps the list's chosen index consistent. makeRow gives each
 * path its name, the "not proxied" status and an icon. load and stored convert between the rows
 * and the settings value, where every path is followed by "|". add, choose and removeChosen change
 * the rows and the choice so that m_chosen is always -1 or an existing row.
 */
#include "proxy/program_rows.h"

#include "text/gbk.h"
#include "text/split_text.h"

namespace lanshu::proxy {
namespace {

constexpr const char* kSection = "EXE";
constexpr const char* kKey = "lujing";
constexpr const char* kEnd = "|";

}  // namespace

std::string ProgramName(const std::string& path, char separator) {
  // Byte-wise from the end is unsafe: neither '/' nor '\' is ever the first byte of a GBK
  // character, but '\' can be the second, so the scan walks characters from the front.
  std::size_t start = 0;
  for (std::size_t i = 0; i < path.size(); ++i) {
    const auto c = static_cast<unsigned char>(path[i]);
    // A byte from 0x81 to 0xFE with a byte after it opens a two-byte GBK character, so its trail
    // byte is skipped and never compared with the separator; a lone such byte at the end is
    // compared as itself.
    if (c >= 0x81 && c <= 0xFE && i + 1 < path.size()) {
      ++i;
      continue;
    }
    if (path[i] == separator) start = i + 1;
  }
  // Example: "/opt/x/run" with '/' sets start to 5 and then to 7, so the result is "run"; a path
  // without the separator keeps start 0 and returns itself.
  return path.substr(start);
}

ProgramRows::ProgramRows(char separator, std::function<std::string(const std::string& path)> iconFor)
    : m_separator(separator), m_iconFor(std::move(iconFor)) {}

ProgramRow ProgramRows::makeRow(const std::string& path) const {
  ProgramRow row;
  row.name = ProgramName(path, m_separator);
  row.status = text::gbk("未代理");
  row.path = path;
  if (m_iconFor) row.icon = m_iconFor(path);
  return row;
}

void ProgramRows::load(const std::string& stored) {
  m_rows.clear();
  // An old index would point at a different row, or past the end, after the reload.
  m_chosen = -1;
  for (const std::string& path : text::SplitText(stored, kEnd)) m_rows.push_back(makeRow(path));
}

std::string ProgramRows::stored() const {
  std::string value;
  for (const auto& row : m_rows) value += row.path + kEnd;
  return value;
}

void ProgramRows::loadFrom(config::Settings& settings) { load(settings.read(kSection, kKey, "")); }

bool ProgramRows::saveTo(config::Settings& settings) const { return settings.write(kSection, kKey, stored()); }

int ProgramRows::add(const std::string& path) {
  if (path.empty()) return -1;
  m_rows.push_back(makeRow(path));
  // With two rows already present, the new row's index is 2.
  return size() - 1;
}

// Every out-of-range value, negatives included, collapses to -1, so removeChosen never sees a
// stale index.
void ProgramRows::choose(int row) { m_chosen = row >= 0 && row < size() ? row : -1; }

int ProgramRows::removeChosen() {
  const int removed = m_chosen;
  if (removed < 0) return -1;
  // removed is in range: choose stores only existing indexes, and load and removeChosen, the only
  // calls that replace or shrink the rows, reset the choice.
  m_rows.erase(m_rows.begin() + removed);
  m_chosen = -1;
  return removed;
}

void ProgramRows::resetStatus() {
  for (auto& row : m_rows) {
    row.status = text::gbk("未代理");
    row.proxyAddress.clear();
  }
}

}  // namespace lanshu::proxy
