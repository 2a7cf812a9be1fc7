#pragma once
// The logic of the add-game window: the rows it lists (games placed at their ids, shown by name),
// the search filter, and what a click on a row does to MyGames.
//
// Thread: the UI thread.

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "games/catalogue.h"

namespace lanshu::games {

// True when `needle` occurs in `haystack` at a character boundary: a GBK double-byte character
// is never matched from its second byte. Byte-wise and case-sensitive; an empty needle matches.
bool ContainsText(std::string_view haystack, std::string_view needle);

// One row of the add-game window: the game's catalogue id and the name shown for it.
struct GameRow {
  std::string id;  // CatalogueRecord::id
  std::string name;

  bool operator==(const GameRow&) const = default;
};

// The catalogue's games, each inserted at row id - 1 in catalogue order (a row beyond the end, or
// an id below 1, appends).
std::vector<GameRow> FillGameRows(const std::vector<CatalogueRecord>& records);

// The rows that remain for a search text: all rows for an empty text, else those whose name
// contains the text (ContainsText).
std::vector<GameRow> SearchGameRows(const std::vector<CatalogueRecord>& records, std::string_view search);

enum class AddGameResult {
  Nothing,        // no row selected, or no record of that id: the window stays open
  AlreadyListed,  // the game is in MyGames: the window closes, nothing added
  Added,          // the id was appended to MyGames (and must be saved): the window closes
};

// A click on the list with `selectedId` the catalogue id of the selected row (nullopt: no row
// selected). Games that share a name are told apart by their ids; on Added the id is appended to
// `myGames`.
AddGameResult ClickGameRow(const std::vector<CatalogueRecord>& records, const std::optional<std::string>& selectedId,
                           std::vector<std::int32_t>& myGames);

}  // namespace lanshu::games
