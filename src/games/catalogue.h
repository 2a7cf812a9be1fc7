#pragma once
// The game catalogue: the records built from the downloaded catalogue text, and the icon cache
// that keeps each game's icon for the whole run (downloaded once, a failure is not retried).
//
// Thread: the UI thread only (start-up, drawing of the game list, the add-game window).

#include <cstddef>
#include <string>
#include <unordered_map>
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

struct IconCacheEntry {
  std::string id;
  std::string bytes;   // body of the icon address; empty when the download failed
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

  const std::vector<CatalogueRecord>& records() const { return m_records; }
  // The record at a 1-based position (GameIndex), or nullptr.
  const CatalogueRecord* recordAt(int index) const;

  // Lookups by the decimal text of an id; the first matching record or cache entry wins.
  std::string GameName(const std::string& id) const;
  int GameIndex(const std::string& id) const;  // 1-based, or -1
  PicturePtr GameIconPicture(const std::string& id) const;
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
};

}  // namespace lanshu::games
