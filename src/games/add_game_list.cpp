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

// The rows are what inserting each name at row id - 1 one after the other gives (appending when
// that row is past the end). Inserting into a vector moves every later row: quadratic for a large
// catalogue. The same list comes from placing the names backwards: the last name inserted keeps
// its row, and each earlier one takes the free slot of its row among the slots the later names
// left free. A Fenwick tree over the free slots finds that slot in log time.
std::vector<GameRow> FillGameRows(const std::vector<CatalogueRecord>& records) {
  const std::size_t n = records.size();
  std::vector<std::size_t> rowAtInsert(n);
  bool appendsOnly = true;
  for (std::size_t i = 0; i < n; ++i) {
    const std::int64_t position = static_cast<std::int64_t>(text::LeadingInteger(records[i].id)) - 1;
    rowAtInsert[i] = position < 0 || position >= static_cast<std::int64_t>(i) ? i : static_cast<std::size_t>(position);
    appendsOnly = appendsOnly && rowAtInsert[i] == i;
  }
  std::vector<GameRow> rows(n);
  if (appendsOnly) {  // the usual catalogue: ids in order
    for (std::size_t i = 0; i < n; ++i) rows[i] = GameRow{records[i].id, records[i].name};
    return rows;
  }

  // free[k] counts the free slots of a range; all slots start free.
  std::vector<std::size_t> tree(n + 1, 0);
  for (std::size_t k = 1; k <= n; ++k) {
    ++tree[k];
    const std::size_t parent = k + (k & (~k + 1));
    if (parent <= n) tree[parent] += tree[k];
  }
  std::size_t top = 1;
  while (top * 2 <= n) top *= 2;
  for (std::size_t i = n; i-- > 0;) {
    // The slot with exactly rowAtInsert[i] free slots before it.
    std::size_t slot = 0;
    std::size_t remaining = rowAtInsert[i];
    for (std::size_t step = top; step > 0; step /= 2) {
      if (slot + step <= n && tree[slot + step] <= remaining) {
        slot += step;
        remaining -= tree[slot];
      }
    }
    rows[slot] = GameRow{records[i].id, records[i].name};  // slot is the 0-based index of that free slot
    for (std::size_t k = slot + 1; k <= n; k += k & (~k + 1)) --tree[k];
  }
  return rows;
}

std::vector<GameRow> SearchGameRows(const std::vector<CatalogueRecord>& records, std::string_view search) {
  std::vector<GameRow> rows = FillGameRows(records);
  if (search.empty()) return rows;
  // Removing the first row that fails and rescanning from the top leaves exactly the rows that
  // contain the text, in their order: one pass gives the same list.
  std::erase_if(rows, [&](const GameRow& row) { return !ContainsText(row.name, search); });
  return rows;
}

AddGameResult ClickGameRow(const std::vector<CatalogueRecord>& records, const std::optional<std::string>& selectedId,
                           std::vector<std::int32_t>& myGames) {
  if (!selectedId) return AddGameResult::Nothing;
  auto record =
      std::find_if(records.begin(), records.end(), [&](const CatalogueRecord& r) { return r.id == *selectedId; });
  if (record == records.end()) return AddGameResult::Nothing;
  const bool listed = std::any_of(myGames.begin(), myGames.end(),
                                  [&](std::int32_t id) { return text::DecimalText(id) == record->id; });
  if (listed) return AddGameResult::AlreadyListed;
  myGames.push_back(text::LeadingInteger(record->id));
  return AddGameResult::Added;
}

}  // namespace lanshu::games
