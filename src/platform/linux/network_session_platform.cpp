/*
 * Builds the tunnel services from a tunnel machine and finds a picture for a program.
 * ProgramIconFile scans desktop entries and matches each entry's Exec line against the program's
 * path, using execProgram, inPath and runs. For a matching entry, iconPicture turns the Icon value
 * into a PNG file.
 */
#include "platform/network_session_platform.h"

#include <algorithm>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <memory>
#include <system_error>
#include <vector>

#include "platform/tunnel_machine.h"

namespace lanshu::platform {
namespace fs = std::filesystem;

tunnel::NetworkTunnelServices MakeNetworkTunnelServices(const std::string& tempDir, Journal* journal) {
  return tunnel::NetworkTunnelSteps(MakeTunnelMachine(tempDir, journal));
}

namespace {

// The program an Exec line runs: its first word, without quotes.
std::string execProgram(const std::string& exec) {
  std::string word;
  std::size_t i = 0;
  while (i < exec.size() && exec[i] == ' ') ++i;
  // `"/opt/my app/run" --x` gives "/opt/my app/run", and `  firefox %u` gives "firefox". An
  // unclosed quote takes the rest of the line.
  if (i < exec.size() && exec[i] == '"') {
    const auto end = exec.find('"', i + 1);
    return exec.substr(i + 1, end == std::string::npos ? std::string::npos : end - i - 1);
  }
  const auto end = exec.find(' ', i);
  return exec.substr(i, end == std::string::npos ? std::string::npos : end - i);
}

// Where `program` (a bare name) is found along PATH; "" when nowhere.
std::string inPath(const std::string& program) {
  const char* path = std::getenv("PATH");
  // Only a bare name is looked up. A word with a slash is compared by runs as written.
  if (path == nullptr || program.empty() || program.find('/') != std::string::npos) return "";
  std::string all = path;
  std::size_t start = 0;
  // The `<=` lets the entry after the last colon be tried. end is then the string's size and start
  // moves past it, which ends the loop.
  while (start <= all.size()) {
    const auto end = std::min(all.find(':', start), all.size());
    const fs::path candidate = fs::path(all.substr(start, end - start)) / program;
    std::error_code ec;
    // An empty PATH entry yields a candidate with no parent folder and is skipped.
    if (!candidate.parent_path().empty() && fs::is_regular_file(candidate, ec)) return candidate.string();
    start = end + 1;
  }
  return "";
}

bool runs(const std::string& exec, const std::string& path) {
  const std::string program = execProgram(exec);
  if (program.empty()) return false;
  if (program == path) return true;
  std::error_code ec;
  const std::string found = inPath(program);
  // equivalent compares the files themselves, so a PATH link to the program still matches. A path
  // that does not exist sets ec and gives false.
  return !found.empty() && fs::equivalent(found, path, ec);
}

// The PNG of an Icon= value: an absolute file, else the largest hicolor size, else pixmaps.
std::string iconPicture(const std::string& icon) {
  std::error_code ec;
  if (icon.empty()) return "";
  if (icon.front() == '/') return fs::is_regular_file(icon, ec) && icon.ends_with(".png") ? icon : "";
  if (icon.find('/') != std::string::npos) return "";
  std::string best;
  int bestSize = 0;
  for (const auto& dir : fs::directory_iterator("/usr/share/icons/hicolor", ec)) {
    const fs::path file = dir.path() / "apps" / (icon + ".png");
    if (!fs::is_regular_file(file, ec)) continue;
    // A folder name with no leading number sizes to 0. On equal sizes the first file found is
    // kept.
    const int size = std::atoi(dir.path().filename().c_str());  // "48x48" gives 48
    if (best.empty() || size > bestSize) {
      best = file.string();
      bestSize = size;
    }
  }
  if (!best.empty()) return best;
  const fs::path pixmap = fs::path("/usr/share/pixmaps") / (icon + ".png");
  return fs::is_regular_file(pixmap, ec) ? pixmap.string() : "";
}

}  // namespace

std::string ProgramIconFile(const std::string& path) {
  std::vector<fs::path> folders{"/usr/share/applications"};
  // The user's folder is searched first, so the user's own entries win over the system's.
  if (const char* home = std::getenv("HOME"))
    folders.insert(folders.begin(), fs::path(home) / ".local/share/applications");
  std::error_code ec;
  for (const auto& folder : folders) {
    for (const auto& entry : fs::directory_iterator(folder, ec)) {
      if (entry.path().extension() != ".desktop") continue;
      std::ifstream in(entry.path());
      std::string line, exec, icon;
      bool main = false;
      while (std::getline(in, line)) {
        if (!line.empty() && line.front() == '[') {
          // Only keys in the [Desktop Entry] group count; every other group is skipped.
          main = line == "[Desktop Entry]";
          continue;
        }
        if (!main) continue;
        // Only the first Exec= and the first Icon= in the group are kept.
        if (line.rfind("Exec=", 0) == 0 && exec.empty()) exec = line.substr(5);
        if (line.rfind("Icon=", 0) == 0 && icon.empty()) icon = line.substr(5);
      }
      if (!exec.empty() && runs(exec, path)) {
        const std::string picture = iconPicture(icon);
        // An entry whose icon gives no file does not end the search, so later entries may still
        // match.
        if (!picture.empty()) return picture;
      }
    }
  }
  return "";
}

}  // namespace lanshu::platform
