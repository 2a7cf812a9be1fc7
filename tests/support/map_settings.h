#pragma once
// Settings kept in a map for the rules' tests: "SECTION/key" to value, with every write in order.
// The file's own rules (INI text, GBK, locking) are the settings tests' business.

#include <map>
#include <string>
#include <vector>

#include "config/settings.h"

namespace lanshu::testing {

class MapSettings final : public config::Settings {
 public:
  std::string read(const std::string& section, const std::string& key, const std::string& defaultValue) override {
    const auto it = values.find(section + "/" + key);
    return it == values.end() ? defaultValue : it->second;
  }
  bool write(const std::string& section, const std::string& key, const std::string& value) override {
    values[section + "/" + key] = value;
    writes.push_back(section + "/" + key + "=" + value);
    return true;
  }

  std::string& operator[](const std::string& sectionSlashKey) { return values[sectionSlashKey]; }

  std::map<std::string, std::string> values;
  std::vector<std::string> writes;
};

}  // namespace lanshu::testing
