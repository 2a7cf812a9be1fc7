// The game catalogue. Each record's id finds the record again (its first occurrence), every
// record has five fields taken from its line, and every id has one icon entry whose bytes are
// what the fetch gave for its first record's icon address.
#include <set>

#include "fuzz_check.h"
#include "games/catalogue.h"
#include "text/split_text.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  using namespace lanshu;
  // The "icon" of an address is the address itself, so that every fetch is checkable.
  games::Catalogue catalogue([](const std::string& url) { return url; },
                             [](std::string_view) { return games::PicturePtr(); });
  catalogue.setCatalogueText(std::string(fuzz::Bytes(data, size)));
  const auto status = catalogue.ParseCatalogue();
  const auto lines = text::SplitText(catalogue.catalogueText(), "\n");
  if (status == games::CatalogueStatus::Ok) {
    FUZZ_CHECK(catalogue.records().size() == lines.size(), "one record a line");
  } else {
    FUZZ_CHECK(catalogue.records().size() < lines.size() || lines.empty(), "a malformed line stops the records");
  }
  std::set<std::string> ids;
  for (std::size_t i = 0; i < catalogue.records().size(); ++i) {
    const auto& record = catalogue.records()[i];
    const int index = catalogue.GameIndex(record.id);
    FUZZ_CHECK(index >= 1 && static_cast<std::size_t>(index) <= i + 1, "an id finds its first record");
    FUZZ_CHECK(catalogue.recordAt(index)->id == record.id, "the record found carries the id");
    FUZZ_CHECK(lines[i].find(record.name) != std::string::npos, "fields come from their own line");
    if (ids.insert(record.id).second) {
      FUZZ_CHECK(catalogue.GameIconBytes(record.id) == record.iconUrl, "the icon is the first record's");
    }
  }
  FUZZ_CHECK(catalogue.iconCacheSize() == ids.size(), "one icon entry per id");
  return 0;
}
