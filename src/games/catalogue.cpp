#include "games/catalogue.h"

#include <utility>

#include "base/log.h"
#include "text/gbk.h"
#include "text/split_text.h"

namespace lanshu::games {

std::string catalogueErrorMessage() { return text::gbk("游戏列表数据出错！请重启程序！"); }

Catalogue::Catalogue(web::Fetch fetch, PictureDecoder decoder)
    : m_fetch(std::move(fetch)), m_decoder(std::move(decoder)) {}

void Catalogue::setCatalogueText(std::string text) { m_text = std::move(text); }

CatalogueStatus Catalogue::ParseCatalogue() {
  const std::vector<std::string> lines = text::SplitText(m_text, "\n");
  m_records.clear();
  m_firstRecord.clear();
  if (lines.empty()) {
    log::error("games", "the game catalogue is empty");
    return CatalogueStatus::Malformed;
  }
  for (std::size_t n = 0; n < lines.size(); ++n) {
    std::vector<std::string> fields = text::SplitText(lines[n], "||");
    if (fields.size() < 5) {
      log::error("games", "game catalogue line " + std::to_string(n + 1) + " has fewer than five fields");
      return CatalogueStatus::Malformed;
    }
    CatalogueRecord record{std::move(fields[0]), std::move(fields[1]), std::move(fields[2]), std::move(fields[3]),
                           std::move(fields[4])};
    if (m_iconIndex.find(record.id) == m_iconIndex.end()) {
      IconCacheEntry entry{record.id, m_fetch ? m_fetch(record.iconUrl) : std::string(), nullptr};
      if (!entry.bytes.empty() && m_decoder) entry.picture = m_decoder(entry.bytes);
      if (!entry.picture) log::info("games", "game " + record.id + " has no icon for this run");
      m_iconIndex.emplace(entry.id, m_icons.size());
      m_icons.push_back(std::move(entry));
    }
    m_firstRecord.emplace(record.id, m_records.size());  // keeps the first position of an id
    m_records.push_back(std::move(record));
  }
  return CatalogueStatus::Ok;
}

const CatalogueRecord* Catalogue::recordAt(int index) const {
  if (index < 1 || static_cast<std::size_t>(index) > m_records.size()) return nullptr;
  return &m_records[static_cast<std::size_t>(index) - 1];
}

std::string Catalogue::GameName(const std::string& id) const {
  auto it = m_firstRecord.find(id);
  return it == m_firstRecord.end() ? std::string() : m_records[it->second].name;
}

int Catalogue::GameIndex(const std::string& id) const {
  auto it = m_firstRecord.find(id);
  return it == m_firstRecord.end() ? -1 : static_cast<int>(it->second) + 1;
}

PicturePtr Catalogue::GameIconPicture(const std::string& id) const {
  auto it = m_iconIndex.find(id);
  return it == m_iconIndex.end() ? nullptr : m_icons[it->second].picture;
}

std::string Catalogue::GameIconBytes(const std::string& id) const {
  auto it = m_iconIndex.find(id);
  return it == m_iconIndex.end() ? std::string() : m_icons[it->second].bytes;
}

}  // namespace lanshu::games
