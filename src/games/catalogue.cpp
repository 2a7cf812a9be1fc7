/*
 * Builds catalogue records from the downloaded text, one line per record with "||" fields, and
 * keeps an append-only icon cache keyed by id. ParseCatalogue fills the records and a map of each
 * id's first position. For an id with no icon yet, it either asks the requester once or fetches
 * and decodes in place. Both routes end in StoreIcon. Name and index lookups use the
 * first-position map, and icon lookups use the cache index.
 */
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
  // The icon cache is not cleared here, so a reparse does not fetch icons again for ids it already
  // holds.
  m_records.clear();
  m_firstRecord.clear();
  if (lines.empty()) {
    log::error("games", "the game catalogue is empty");
    return CatalogueStatus::Malformed;
  }
  for (std::size_t n = 0; n < lines.size(); ++n) {
    std::vector<std::string> fields = text::SplitText(lines[n], "||");
    // Fields past the fifth are ignored. Records parsed before a short line stay in m_records.
    if (fields.size() < 5) {
      log::error("games", "game catalogue line " + std::to_string(n + 1) + " has fewer than five fields");
      return CatalogueStatus::Malformed;
    }
    CatalogueRecord record{std::move(fields[0]), std::move(fields[1]), std::move(fields[2]), std::move(fields[3]),
                           std::move(fields[4])};
    if (m_iconIndex.find(record.id) == m_iconIndex.end()) {
      if (m_iconRequester) {
        // insert(...).second is true only the first time an id is requested, so an id that repeats
        // within a parse or across parses is requested once. The answer comes back later through
        // StoreIcon.
        if (m_iconsRequested.insert(record.id).second) m_iconRequester(record.id, record.iconUrl);
      } else {
        std::string bytes = m_fetch ? m_fetch(record.iconUrl) : std::string();
        PicturePtr picture;
        // A body over 1 MiB is not decoded. StoreIcon then drops its bytes as well.
        if (!bytes.empty() && bytes.size() <= kMaxIconBodyBytes && m_decoder) picture = m_decoder(bytes);
        // An entry is stored even for an empty or failed download, so the id is never fetched
        // again this run.
        StoreIcon(record.id, std::move(bytes), std::move(picture));
      }
    }
    // emplace leaves an existing key alone, so a repeated id keeps the position of its first line.
    m_firstRecord.emplace(record.id, m_records.size());  // keeps the first position of an id
    m_records.push_back(std::move(record));
  }
  return CatalogueStatus::Ok;
}

void Catalogue::setIconRequester(std::function<void(const std::string&, const std::string&)> requester) {
  m_iconRequester = std::move(requester);
}

bool Catalogue::StoreIcon(const std::string& id, std::string bytes, PicturePtr picture) {
  // The first icon stored for an id wins, and any later answer is refused.
  if (m_iconIndex.find(id) != m_iconIndex.end()) return false;
  if (bytes.size() > kMaxIconBodyBytes) {
    log::info("games", "the icon of game " + id + " is larger than icons are, not used");
    bytes.clear();
    picture = nullptr;
  }
  if (!picture) log::info("games", "game " + id + " has no icon for this run");
  // Between 64 KiB and 1 MiB only the picture is kept. For a 200 KiB body the bytes are cleared,
  // and GameIconBytes later re-encodes them from the picture.
  if (bytes.size() > kKeptIconBytes) bytes.clear();
  m_iconIndex.emplace(id, m_icons.size());
  m_icons.push_back(IconCacheEntry{id, std::move(bytes), std::move(picture)});
  return true;
}

const CatalogueRecord* Catalogue::recordAt(int index) const {
  // Positions are 1-based: 0, negatives and anything past the last record give nullptr.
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
  if (it == m_iconIndex.end()) return {};
  const IconCacheEntry& entry = m_icons[it->second];
  // Kept bytes are returned as they are. Empty is returned when there is no picture to encode
  // either.
  if (!entry.bytes.empty() || !entry.picture) return entry.bytes;
  return entry.picture->encodedBytes();
}

}  // namespace lanshu::games
