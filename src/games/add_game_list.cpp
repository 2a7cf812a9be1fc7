#include "games/add_game_list.h"

#include <algorithm>

#include "text/leading_integer.h"

namespace lanshu::games {

bool ContainsText(std::string_view haystack, std::string_view needle) {
  if (needle.empty()) return true;
  std::size_t i = 0;
  while (i + needle.size() <= haystack.size()) {
    if (haystack.compare(i, needle.size(), needle) == 0) return true;
    i += static_cast<unsigned char>(haystack[i]) >= 0x80 ? 2u : 1u;
  }
  return false;
}

std::vector<std::string> FillGameRows(const std::vector<CatalogueRecord>& records) {
  std::vector<std::string> rows;
  rows.reserve(records.size());
  for (const CatalogueRecord& record : records) {
    const std::int64_t position = static_cast<std::int64_t>(text::LeadingInteger(record.id)) - 1;
    if (position < 0 || position >= static_cast<std::int64_t>(rows.size())) {
      rows.push_back(record.name);
    } else {
      rows.insert(rows.begin() + position, record.name);
    }
  }
  return rows;
}

std::vector<std::string> SearchGameRows(const std::vector<CatalogueRecord>& records, std::string_view search) {
  std::vector<std::string> rows = FillGameRows(records);
  if (search.empty()) return rows;
  // Removing the first row that fails and rescanning from the top leaves exactly the rows that
  // contain the text, in their order: one pass gives the same list.
  std::erase_if(rows, [&](const std::string& name) { return !ContainsText(name, search); });
  return rows;
}

AddGameResult ClickGameRow(const std::vector<CatalogueRecord>& records, const std::optional<std::string>& selectedName,
                           std::vector<std::int32_t>& myGames) {
  if (!selectedName) return AddGameResult::Nothing;
  auto record = std::find_if(records.begin(), records.end(),
                             [&](const CatalogueRecord& r) { return r.name == *selectedName; });
  if (record == records.end()) return AddGameResult::Nothing;
  const bool listed = std::any_of(myGames.begin(), myGames.end(),
                                  [&](std::int32_t id) { return text::DecimalText(id) == record->id; });
  if (listed) return AddGameResult::AlreadyListed;
  myGames.push_back(text::LeadingInteger(record->id));
  return AddGameResult::Added;
}

}  // namespace lanshu::games
