#pragma once
// The game catalogue: the records built from the downloaded catalogue text, and the icon cache
// that keeps each game's icon for the whole run (downloaded once, a failure is not retried; the
// window fetches icons on worker threads through an IconLoader, the command line in place).
//
// Thread: the UI thread only (start-up, drawing of the game list, the add-game window).

#include <cstddef>
#include <functional>
#include <string>
#include <unordered_map>
#include <unordered_set>
#include <vector>

#include "games/picture.h"
#include "web/http_get.h"

namespace lanshu::games {

struct CatalogueRecord {
  std::string id;  // decimal text as in the line; lookups compare it byte for byte
  std::string name;
  std::string routeListUrl;
  std::string iconUrl;
  std::string region;  // read with the leading-integer rule: 0 China, anything else abroad
};

// Icons are small: a larger body is a failed download, and only a small body is kept beside its
// picture (a larger one is made again from the picture when a page asks for the bytes).
inline constexpr std::size_t kMaxIconBodyBytes = 1024 * 1024;
inline constexpr std::size_t kKeptIconBytes = 64 * 1024;
// A stalled icon server costs an icon at most this long (and never the window: see IconLoader).
inline constexpr long kIconDeadlineMs = 10000;

struct IconCacheEntry {
  std::string id;
  std::string bytes;   // body of the icon address when small; empty when not kept or failed
  PicturePtr picture;  // nullptr when the bytes are no picture
};

enum class CatalogueStatus { Ok, Malformed };

// The message shown when the catalogue is empty or malformed (GBK); the program then ends.
std::string catalogueErrorMessage();

class Catalogue {
 public:
  Catalogue(web::Fetch fetch, PictureDecoder decoder);

  // The catalogue text exactly as downloaded (up to its first zero byte); fixed for the run.
  void setCatalogueText(std::string text);
  const std::string& catalogueText() const { return m_text; }

  // Rebuilds the records from the text, in line order, and downloads the icon of every id the
  // cache does not hold yet. Malformed when the text has no lines or a line has fewer than five
  // "||" fields; the records before the bad line stay, and the caller ends the program.
  CatalogueStatus ParseCatalogue();

  // With a requester, ParseCatalogue fetches no icon itself: it asks the requester once for each
  // id that has none yet (an IconLoader, say), and StoreIcon takes the answer.
  void setIconRequester(std::function<void(const std::string& id, const std::string& url)> requester);
  // The icon of `id` as downloaded; kept unless the cache already holds one for the id. False
  // when it was not kept.
  bool StoreIcon(const std::string& id, std::string bytes, PicturePtr picture);

  const std::vector<CatalogueRecord>& records() const { return m_records; }
  // The record at a 1-based position (GameIndex), or nullptr.
  const CatalogueRecord* recordAt(int index) const;

  // Lookups by the decimal text of an id; the first matching record or cache entry wins.
  std::string GameName(const std::string& id) const;
  int GameIndex(const std::string& id) const;  // 1-based, or -1
  PicturePtr GameIconPicture(const std::string& id) const;
  // The icon's bytes: as downloaded when small, else the picture encoded anew; empty for none.
  std::string GameIconBytes(const std::string& id) const;

  std::size_t iconCacheSize() const { return m_icons.size(); }

 private:
  web::Fetch m_fetch;
  PictureDecoder m_decoder;
  std::string m_text;
  std::vector<CatalogueRecord> m_records;
  // First record position per id; the same answer as a scan from the first record, without the
  // square cost that a rebuild on every scroll step would otherwise pay.
  std::unordered_map<std::string, std::size_t> m_firstRecord;
  std::vector<IconCacheEntry> m_icons;  // appended only, never refreshed
  std::unordered_map<std::string, std::size_t> m_iconIndex;
  std::function<void(const std::string&, const std::string&)> m_iconRequester;
  std::unordered_set<std::string> m_iconsRequested;
};

}  // namespace lanshu::games
