#pragma once
// The logic of the add-game window: the rows it lists (game names placed at their ids), the
// search filter, and what a click on a row does to MyGames.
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

// The names of the catalogue's games, each inserted at row id - 1 in catalogue order (a row
// beyond the end, or an id below 1, appends).
std::vector<std::string> FillGameRows(const std::vector<CatalogueRecord>& records);

// The rows that remain for a search text: all rows for an empty text, else those whose name
// contains the text (ContainsText).
std::vector<std::string> SearchGameRows(const std::vector<CatalogueRecord>& records, std::string_view search);

enum class AddGameResult {
  Nothing,         // no row selected, or no record of that name: the window stays open
  AlreadyListed,   // the game is in MyGames: the window closes, nothing added
  Added,           // the id was appended to MyGames (and must be saved): the window closes
};

// A click on the list with `selectedName` the selected row's name (nullopt: no row selected).
// The first catalogue record of that name is the game; on Added its id is appended to `myGames`.
AddGameResult ClickGameRow(const std::vector<CatalogueRecord>& records, const std::optional<std::string>& selectedName,
                           std::vector<std::int32_t>& myGames);

}  // namespace lanshu::games
