#include "config/settings.h"

#include <atomic>
#include <mutex>

#include "config/ini_text.h"
#include "base/log.h"
#include "text/leading_integer.h"
#include "text/split_text.h"

namespace lanshu::config {
namespace {

std::atomic<SettingsStore*> g_store{nullptr};

// One read-modify-write at a time inside the process (another process never writes the file:
// only one instance runs).
std::mutex& fileMutex() {
  static std::mutex m;
  return m;
}

}  // namespace

void setSettingsStore(SettingsStore* store) { g_store.store(store); }
SettingsStore* settingsStore() { return g_store.load(); }

std::string ReadSetting(const std::string& section, const std::string& key, const std::string& defaultValue) {
  std::string bytes;
  {
    std::lock_guard lock(fileMutex());
    SettingsStore* store = settingsStore();
    if (store == nullptr || !store->read(bytes)) bytes.clear();
  }
  return IniRead(bytes, section, key, defaultValue);
}

bool WriteSetting(const std::string& section, const std::string& key, const std::string& value) {
  std::lock_guard lock(fileMutex());
  const std::string where = "[" + section + "] " + key;
  SettingsStore* store = settingsStore();
  if (store == nullptr) {
    log::error("settings", "no settings file configured; " + where + " not written");
    return false;
  }
  std::string bytes;
  if (!store->read(bytes)) {
    log::error("settings", "the settings file cannot be read; " + where + " not written");
    return false;
  }
  Result<std::string> updated = IniWrite(bytes, section, key, value);
  if (!updated) {
    log::error("settings", updated.error().detail + "; " + where + " not written");
    return false;
  }
  if (!store->replace(*updated)) {
    log::error("settings", "the settings file could not be written; " + where + " not written");
    return false;
  }
  return true;
}

std::vector<std::int32_t> LoadMyGames() {
  std::vector<std::int32_t> games;
  for (const std::string& piece : text::SplitText(ReadSetting("GAME", "list", ""), "|")) {
    games.push_back(text::LeadingInteger(piece));
  }
  return games;
}

void SaveMyGames(const std::vector<std::int32_t>& games) {
  std::string value;
  for (std::int32_t id : games) value += text::DecimalText(id) + "|";
  WriteSetting("GAME", "list", value);
}

}  // namespace lanshu::config
