#pragma once
// The settings file "qmsoft.ini": one key read or written at once, nothing cached. The INI rules
// are those of the Windows profile routines (see ini_text.h); the file is GBK with CR LF.

#include <cstdint>
#include <mutex>
#include <string>
#include <vector>

namespace lanshu::config {

// Where the settings file lives and how its bytes are read and replaced. The platform layer
// gives the real one ($XDG_CONFIG_HOME/lanshu/qmsoft.ini, atomic replace); tests give a folder.
class SettingsStore {
 public:
  virtual ~SettingsStore() = default;
  // The whole file into `bytes`. A missing file is an empty file (true, no bytes); false only
  // when the file exists but cannot be read: reads then give their defaults and writes are
  // refused, so that a file that could not be read is never replaced by a one-key file.
  virtual bool read(std::string& bytes) = 0;
  // Replaces the whole file at once (never half-written); false when it could not.
  virtual bool replace(const std::string& bytes) = 0;

  // One read-modify-write of this file at a time inside the process (another process never
  // writes the file: only one instance runs).
  std::mutex& fileMutex() { return m_fileMutex; }

 private:
  std::mutex m_fileMutex;
};

// The program owns one store and hands it to every reader and writer.

// Section, key, default and value are GBK. Missing file, section or key gives `defaultValue`;
// a value read is cut at 10239 bytes.
std::string ReadSetting(SettingsStore& store, const std::string& section, const std::string& key,
                        const std::string& defaultValue);
// Writes at once, creating file and section; keeps every other line as it was. A failure
// changes nothing and is logged; the return value says whether it was written.
bool WriteSetting(SettingsStore& store, const std::string& section, const std::string& key, const std::string& value);

// What a rule reads and writes in the settings file, one key at a time (GBK, the rules of
// ReadSetting / WriteSetting): the program gives its file (FileSettings), a test its own values.
class Settings {
 public:
  virtual ~Settings() = default;
  virtual std::string read(const std::string& section, const std::string& key, const std::string& defaultValue) = 0;
  // False when the value was not written (logged by the writer).
  virtual bool write(const std::string& section, const std::string& key, const std::string& value) = 0;
};

// The settings file of a store.
class FileSettings final : public Settings {
 public:
  explicit FileSettings(SettingsStore& store) : m_store(store) {}
  std::string read(const std::string& section, const std::string& key, const std::string& defaultValue) override {
    return ReadSetting(m_store, section, key, defaultValue);
  }
  bool write(const std::string& section, const std::string& key, const std::string& value) override {
    return WriteSetting(m_store, section, key, value);
  }

 private:
  SettingsStore& m_store;
};

// The user's own games ("GAME"/"list", ids followed by "|").
std::vector<std::int32_t> LoadMyGames(Settings& settings);
void SaveMyGames(Settings& settings, const std::vector<std::int32_t>& games);

}  // namespace lanshu::config
