/*
 * Reads and writes one key of the settings file at a time through a SettingsStore, and keeps the
 * user's game list as ids under "GAME"/"list". ReadSetting and WriteSetting each take the store's
 * file mutex around their file access. LoadMyGames and SaveMyGames go through the Settings
 * interface, so tests can give their own values.
 */
#include "config/settings.h"

#include <mutex>

#include "config/ini_text.h"
#include "base/log.h"
#include "text/leading_integer.h"
#include "text/split_text.h"

namespace lanshu::config {
std::string ReadSetting(SettingsStore& store, const std::string& section, const std::string& key,
                        const std::string& defaultValue) {
  std::string bytes;
  {
    std::lock_guard lock(store.fileMutex());
    // An unreadable file counts as empty, so IniRead answers with the default.
    if (!store.read(bytes)) bytes.clear();
  }
  return IniRead(bytes, section, key, defaultValue);
}

bool WriteSetting(SettingsStore& store, const std::string& section, const std::string& key, const std::string& value) {
  // The lock covers both the read and the replace, so two writers cannot start from the same bytes
  // and lose each other's key.
  std::lock_guard lock(store.fileMutex());
  const std::string where = "[" + section + "] " + key;
  std::string bytes;
  if (!store.read(bytes)) {
    log::error("settings", "the settings file cannot be read; " + where + " not written");
    return false;
  }
  Result<std::string> updated = IniWrite(bytes, section, key, value);
  if (!updated) {
    log::error("settings", updated.error().detail + "; " + where + " not written");
    return false;
  }
  if (!store.replace(*updated)) {
    log::error("settings", "the settings file could not be written; " + where + " not written");
    return false;
  }
  return true;
}

std::vector<std::int32_t> LoadMyGames(Settings& settings) {
  std::vector<std::int32_t> games;
  for (const std::string& piece : text::SplitText(settings.read("GAME", "list", ""), "|")) {
    games.push_back(text::LeadingInteger(piece));
  }
  return games;
}

void SaveMyGames(Settings& settings, const std::vector<std::int32_t>& games) {
  std::string value;
  // Every id is followed by "|": {12, 7} is written as "12|7|".
  for (std::int32_t id : games) value += text::DecimalText(id) + "|";
  settings.write("GAME", "list", value);
}

}  // namespace lanshu::config
