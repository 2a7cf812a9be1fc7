/*
 * Turns a source folder of UTF-8 text files into an in-memory map from published path to bytes,
 * and writes that map out. BuildTree first copies static/, then adds the game catalogue with its
 * route and icon files, the two node lists encrypted with RC4 under the node-list key, the
 * application information and the update log. Each checker reports the first malformed line by
 * throwing SourceError, whose detail already names the file and line. BuildTree catches it and
 * returns a failure, so a partly built tree never reaches WriteTree. Every source is read through
 * ReadFileInside, which refuses links that resolve outside the source folder.
 */
#include "publish.h"

#include <filesystem>
#include <fstream>
#include <set>
#include <sstream>
#include <vector>

#include "nodes/rc4.h"
#include "publish_files.h"
#include "text/gbk.h"
#include "text/split_text.h"
#include "tunnel/route_file.h"
#include "tunnel/route_lookup.h"

namespace lanshu::backend {
namespace fs = std::filesystem;
namespace {

// Thrown by every checker below and caught only in BuildTree; detail already starts with
// "file:line: " where a line is known.
struct SourceError {
  std::string detail;
};

// A source file under the source folder; a link that leads out of it is refused, whatever it
// names, so that publishing never copies a file from elsewhere into the tree.
std::string readFile(const fs::path& root, const fs::path& path, const std::string& shown) {
  auto bytes = ReadFileInside(root, path);
  // The message uses the name as written in the sources (for example "r/a.txt"), not the full path
  // that was resolved.
  if (!bytes) throw SourceError{shown + ": " + bytes.error().detail};
  return std::move(bytes).value();
}

// Source lines without their line ends; '#' comment lines and blank lines are kept as empty
// strings so that line numbers stay right.
std::vector<std::string> sourceLines(const std::string& text) {
  std::vector<std::string> lines;
  std::size_t start = 0;
  // A final "\n" adds no empty entry: "a\n\nb\n" gives {"a", "", "b"}, so entry i is source line i
  // + 1.
  while (start < text.size()) {
    std::size_t end = text.find('\n', start);
    if (end == std::string::npos) end = text.size();
    std::string line = text.substr(start, end - start);
    if (!line.empty() && line.back() == '\r') line.pop_back();
    if (!line.empty() && line[0] == '#') line.clear();
    lines.push_back(line);
    start = end + 1;
  }
  return lines;
}

// Turns a zero-based index into a 1-based prefix: index 3 of games.txt gives "games.txt:4: ".
std::string where(const std::string& file, std::size_t index) { return file + ":" + std::to_string(index + 1) + ": "; }

// UTF-8 source text -> GBK; refuses what GBK cannot hold (it would turn into '?').
std::string toGbk(const std::string& utf8, const std::string& at) {
  const std::string gbk = text::utf8ToGbk(utf8);
  // A round trip that does not give back the input means a character was lost, whatever the
  // converter put in its place.
  if (text::gbkToUtf8(gbk) != utf8) throw SourceError{at + "text is not UTF-8 that GBK can hold"};
  return gbk;
}

// At most 9 digits, so the later std::stoi calls cannot overflow an int. With plain, leading zeros
// are refused: "0" and "70" pass, "07" fails.
bool isDecimal(const std::string& s, bool plain) {
  if (s.empty() || s.size() > 9) return false;
  for (char c : s) {
    if (c < '0' || c > '9') return false;
  }
  return !plain || s == "0" || s[0] != '0';
}

bool isIpv4(const std::string& s) {
  int parts = 0;
  std::size_t start = 0;
  while (true) {
    const std::size_t dot = s.find('.', start);
    const std::string part = s.substr(start, dot == std::string::npos ? std::string::npos : dot - start);
    if (!isDecimal(part, true) || std::stoi(part) > 255) return false;
    ++parts;
    if (dot == std::string::npos) break;
    start = dot + 1;
  }
  return parts == 4;
}

// Checks only the overall length limit of 253 and the allowed characters.
bool isHostName(const std::string& s) {
  if (s.empty() || s.size() > 253) return false;
  for (char c : s) {
    if (!((c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '.' || c == '-')) {
      return false;
    }
  }
  return true;
}

// compare returns nonzero when the file is shorter than a signature, so short files fail. The last
// signature has zero bytes inside it, so its length is given explicitly; a plain literal would
// stop at the first zero.
bool isPictureFile(const std::string& b) {
  auto starts = [&](std::string_view magic) { return b.compare(0, magic.size(), magic) == 0; };
  return starts("\x89PNG\r\n\x1a\n") || starts("\xFF\xD8\xFF") || starts("BM") || starts("GIF87a") ||
         starts("GIF89a") || starts(std::string_view("\0\0\1\0", 4));
}

// One route per line: add|delete DEST mask MASK GATEWAY METRIC METRIC IF INTERFACE, one blank
// between tokens; "IP" may stand for the gateway and "IFZ" for the interface (filled by the client).
std::string routeList(const fs::path& src, const fs::path& path, const std::string& shown) {
  const auto lines = sourceLines(readFile(src, path, shown));
  std::string out;
  for (std::size_t i = 0; i < lines.size(); ++i) {
    if (lines[i].empty()) continue;
    const auto t = text::SplitText(lines[i], " ");
    const std::string at = where(shown, i);
    // The trailing-blank test refuses a line that ends in a blank, however the split treats it;
    // two blanks in a row change the token count.
    if (t.size() != 9 || lines[i].back() == ' ') throw SourceError{at + "a route has 9 tokens separated by one blank"};
    if (t[0] != "add" && t[0] != "delete") throw SourceError{at + "a route starts with add or delete"};
    if (!isIpv4(t[1]) || t[2] != "mask" || !isIpv4(t[3])) throw SourceError{at + "destination mask netmask expected"};
    if (!isIpv4(t[4]) && t[4] != "default" && t[4] != "IP") throw SourceError{at + "gateway: IPv4, default or IP"};
    if (t[5] != "METRIC" || (t[6] != "default" && !isDecimal(t[6], true))) throw SourceError{at + "METRIC default|N"};
    if (t[7] != "IF" || (t[8] != "default" && t[8] != "IFZ" && !isDecimal(t[8], true))) {
      throw SourceError{at + "IF default|IFZ|N"};
    }
    // What the client will read, with its own parser: the placeholders filled as the client fills
    // them, then the client's rules (contiguous masks, metric range, no interface 0, ...).
    const tunnel::ParsedRouteFile parsed =
        tunnel::ParseRouteFile(tunnel::FillRoutePlaceholders(lines[i], "10.8.0.7", 1));
    // Only the first problem the client's parser finds is reported.
    if (!parsed.problems.empty()) throw SourceError{at + "the client refuses this route: " + parsed.problems[0].reason};
    // Lines are joined with CR LF and no line end follows the last one. The published text is the
    // source line as written, with IP and IFZ still in place.
    if (!out.empty()) out += "\r\n";
    out += lines[i];
  }
  // A route file that holds only comments or blank lines is refused.
  if (out.empty()) throw SourceError{shown + ": no routes"};
  return out;
}

std::string baseName(const std::string& relative) { return fs::path(relative).filename().string(); }

// Builds m/gamelist.txt plus one m/route/ and one m/icon/ entry for each distinct source file.
void publishGames(const fs::path& src, const PublishOptions& options, Tree& tree) {
  const std::string file = "games.txt";
  const auto lines = sourceLines(readFile(src, src / file, file));
  std::string catalogue;
  // Ids count only game lines; blank and comment lines between them do not use up a number.
  int expectedId = 1;
  std::map<std::string, std::pair<std::string, std::size_t>> sources;  // published path -> source, line
  for (std::size_t i = 0; i < lines.size(); ++i) {
    if (lines[i].empty()) continue;
    const std::string at = where(file, i);
    const std::string line = toGbk(lines[i], at);
    // Split after conversion to GBK; the "||" separator is ASCII, so it is unchanged by the
    // conversion.
    const auto f = text::SplitText(line, "||");
    if (f.size() != 5) throw SourceError{at + "a game line is id||name||route file||icon file||region"};
    if (f[0] != std::to_string(expectedId)) {
      throw SourceError{at + "ids run 1, 2, 3, ... in line order; expected " + std::to_string(expectedId)};
    }
    if (f[1].empty()) throw SourceError{at + "empty game name"};
    if (f[4] != "0" && !isDecimal(f[4], true)) throw SourceError{at + "region is 0 (domestic) or another number"};
    for (const std::string* source : {&f[2], &f[3]}) {
      // Refuses absolute paths, any "..", even inside a name such as "a..b.png", backslashes, and
      // paths with no file name such as "dir/".
      if (source->empty() || source->front() == '/' || source->find("..") != std::string::npos ||
          source->find('\\') != std::string::npos || baseName(*source).empty()) {
        throw SourceError{at + "source files are relative paths under the source folder: " + *source};
      }
    }
    const std::string routePath = "m/route/" + baseName(f[2]);
    const std::string iconPath = "m/icon/" + baseName(f[3]);
    // Published under their file names: two sources of one name would show one game the other's.
    for (const auto& [published, source] : {std::pair{routePath, f[2]}, std::pair{iconPath, f[3]}}) {
      const auto [it, added] = sources.emplace(published, std::pair{source, i});
      // Several games may share a source file. Lexically normal paths count "r/./a.txt" and
      // "r/a.txt" as the same file, but "r1/a.txt" and "r2/a.txt", which both map to
      // m/route/a.txt, fail.
      if (!added && fs::path(it->second.first).lexically_normal() != fs::path(source).lexically_normal()) {
        throw SourceError{at + source + " is published as " + published + ", as " + it->second.first + " of line " +
                          std::to_string(it->second.second + 1) + " is"};
      }
    }
    // An entry already present, from an earlier game line or from static/, is kept and not read or
    // checked again.
    if (!tree.count(routePath)) tree[routePath] = routeList(src, src / f[2], f[2]);
    if (!tree.count(iconPath)) {
      std::string icon = readFile(src, src / f[3], f[3]);
      if (!isPictureFile(icon)) throw SourceError{at + f[3] + " is not a PNG, JPEG, BMP, ICO or GIF picture"};
      tree[iconPath] = std::move(icon);
    }
    catalogue += f[0] + "||" + f[1] + "||" + options.baseUrl + "/" + routePath + "||" + options.baseUrl + "/" +
                 iconPath + "||" + f[4] + "\n";
    ++expectedId;
  }
  // A games file with only comments or blank lines fails here.
  if (catalogue.empty()) throw SourceError{file + ": no games"};
  tree["m/gamelist.txt"] = catalogue;
}

// Game node lines (4 fields) and network node lines (5 fields: port 0 = dial-up, else S5).
std::string nodeList(const fs::path& src, const std::string& file) {
  const auto lines = sourceLines(readFile(src, src / file, file));
  std::string out;
  for (std::size_t i = 0; i < lines.size(); ++i) {
    if (lines[i].empty()) continue;
    const std::string at = where(file, i);
    const std::string line = toGbk(lines[i], at);
    const auto f = text::SplitText(line, "||");
    if (f.size() != 4 && f.size() != 5) {
      throw SourceError{at + "a node line is name||address||user||key (game) or name||address||user||password||port"};
    }
    if (f[0].empty()) throw SourceError{at + "empty node name"};
    if (!isIpv4(f[1]) && !isHostName(f[1])) throw SourceError{at + "address: dotted IPv4 or a host name"};
    // The fifth field must be "0" or a plain decimal up to 65535; "00" and "070" are refused.
    if (f.size() == 5 && f[4] != "0" && !(isDecimal(f[4], true) && std::stoi(f[4]) <= 65535)) {
      throw SourceError{at + "port: 0 for a dial-up line, else the SOCKS5 port 1..65535"};
    }
    // Every node line, including the last, ends in CR LF and holds the GBK text.
    out += line + "\r\n";
  }
  if (out.empty()) throw SourceError{file + ": no nodes"};
  return out;
}

// The application information: "version=...", "download=...", a blank line, then the
// announcement text (title||address lines), all GBK with CR LF line ends.
std::string appInfo(const fs::path& src) {
  const std::string file = "info.txt";
  const auto lines = sourceLines(readFile(src, src / file, file));
  std::string version, download, announcements;
  bool hasVersion = false, hasDownload = false;
  for (std::size_t i = 0; i < lines.size(); ++i) {
    if (lines[i].empty()) continue;
    const std::string at = where(file, i);
    // The key is everything before the first colon, taken exactly, so "version :" or "Version:"
    // gives an unknown-key error.
    const std::size_t colon = lines[i].find(':');
    if (colon == std::string::npos) throw SourceError{at + "KEY: VALUE expected (version, download, announcement)"};
    const std::string key = lines[i].substr(0, colon);
    std::string value = lines[i].substr(colon + 1);
    while (!value.empty() && value[0] == ' ') value.erase(0, 1);
    const std::string gbkValue = toGbk(value, at);
    if (key == "version") {
      if (hasVersion || value.empty()) throw SourceError{at + "exactly one non-empty version"};
      version = gbkValue;
      hasVersion = true;
    } else if (key == "download") {
      // The prefix is tested on the UTF-8 value, which is ASCII at its start either way.
      if (hasDownload || (value.rfind("http://", 0) != 0 && value.rfind("https://", 0) != 0)) {
        throw SourceError{at + "exactly one download address, http:// or https://"};
      }
      download = gbkValue;
      hasDownload = true;
    } else if (key == "announcement") {
      const auto f = text::SplitText(gbkValue, "||");
      if (f.size() != 2 || f[0].empty() || f[1].empty()) throw SourceError{at + "announcement: title||address"};
      announcements += gbkValue + "\r\n";
    } else {
      throw SourceError{at + "unknown key '" + key + "'"};
    }
  }
  if (!hasVersion || !hasDownload) throw SourceError{file + ": version and download are required"};
  return "version=" + version + "\r\ndownload=" + download + "\r\n\r\n" + announcements;
}

void copyStatic(const fs::path& src, Tree& tree) {
  const fs::path root = src / "static";
  if (!fs::is_directory(root)) return;
  for (const auto& entry : fs::recursive_directory_iterator(root)) {
    if (!entry.is_regular_file()) continue;  // folders that are links are not entered
    // The tree keys are paths relative to static/: static/m/a.png is published as m/a.png.
    const std::string relative = entry.path().lexically_relative(root).generic_string();
    // The containment check uses the whole source folder as its root, not static/.
    tree[relative] = readFile(src, entry.path(), "static/" + relative);
  }
}

}  // namespace

Result<Tree> BuildTree(const std::string& srcDir, const PublishOptions& options) {
  // An empty key is refused before any source is read.
  if (options.nodeListKey.empty()) return Result<Tree>::failure(1, "no node-list key");
  try {
    const fs::path src(srcDir);
    Tree tree;
    // static/ goes first. The fixed entries assigned after it replace static files of the same
    // path; route and icon entries do not (see publishGames).
    copyStatic(src, tree);
    publishGames(src, options, tree);
    // RC4 encrypts the whole GBK list under the key.
    tree["m/line/guowailist.txt"] = nodes::Rc4(options.nodeListKey, nodeList(src, "nodes/guowai.txt"));
    tree["m/line/chinalist.txt"] = nodes::Rc4(options.nodeListKey, nodeList(src, "nodes/china.txt"));
    tree["m/appinfo.txt"] = appInfo(src);
    const std::string log = readFile(src, src / "updatelog.txt", "updatelog.txt");
    // The update log is converted as one text, so its line ends stay as they are in the source.
    tree["updatelog.txt"] = toGbk(log, "updatelog.txt: ");
    return tree;
  } catch (const SourceError& e) {
    return Result<Tree>::failure(1, e.detail);
  } catch (const std::exception& e) {
    return Result<Tree>::failure(1, e.what());
  }
}

Status WriteTree(const Tree& tree, const std::string& dstDir) {
  // Writes go in map order, that is sorted by path. The first failure stops the loop and leaves
  // the files already written in place.
  for (const auto& [relative, bytes] : tree) {
    if (Status s = WriteFileInside(dstDir, relative, bytes); !s) return s;
  }
  return Status::ok();
}

}  // namespace lanshu::backend
