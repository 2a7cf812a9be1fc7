/*
 * Decides whether the running kernel can do ESP for IPv4 by reading files only. It looks first at
 * the loaded module folder, then at the module lists for the running release, then at the kernel's
 * compressed configuration. A missing file reads as empty text, so each check fails quietly and
 * the next one is tried.
 */
#include "platform/linux/tunnel/kernel_support.h"

#include <sys/utsname.h>
#include <zlib.h>

#include <filesystem>
#include <fstream>
#include <sstream>

namespace lanshu::platform {
namespace {

std::string readText(const std::string& path) {
  std::ifstream in(path);
  std::ostringstream out;
  out << in.rdbuf();
  return out.str();
}

bool hasLine(const std::string& text, const std::string& line) {
  std::istringstream in(text);
  for (std::string l; std::getline(in, l);)
    if (l == line) return true;
  return false;
}

// A line of modules.dep or modules.builtin naming esp4.ko (any compression).
bool namesEsp4(const std::string& text) {
  std::istringstream in(text);
  for (std::string l; std::getline(in, l);) {
    // Each line starts with a module path, which in modules.dep is followed by a colon and its
    // dependencies. The line "kernel/net/ipv4/esp4.ko.xz: ..." gives the file "esp4.ko.xz", and
    // that matches by prefix.
    const std::string path = l.substr(0, l.find(':'));
    const std::size_t slash = path.rfind('/');
    const std::string file = path.substr(slash == std::string::npos ? 0 : slash + 1);
    if (file.rfind("esp4.ko", 0) == 0) return true;
  }
  return false;
}

std::string kernelConfig(const std::string& root) {
  gzFile f = gzopen((root + "proc/config.gz").c_str(), "rb");
  if (f == nullptr) return {};
  std::string text;
  char buffer[65536];
  // Reading stops once the text passes 16 MiB. A read error (negative n) ends the loop just as end
  // of file does.
  for (int n; (n = gzread(f, buffer, sizeof buffer)) > 0 && text.size() < (16u << 20);)
    text.append(buffer, static_cast<std::size_t>(n));
  gzclose(f);
  return text;
}

}  // namespace

bool KernelHasEsp(const std::string& rootIn) {
  // Appends "/" unless the root is empty or already ends in one, so "/tmp/root" becomes
  // "/tmp/root/". An empty root makes the paths relative.
  const std::string root = rootIn.empty() || rootIn.back() == '/' ? rootIn : rootIn + "/";
  if (std::filesystem::exists(root + "sys/module/esp4")) return true;
  utsname u{};
  if (::uname(&u) == 0) {
    const std::string modules = root + "lib/modules/" + u.release + "/";
    if (namesEsp4(readText(modules + "modules.builtin")) || namesEsp4(readText(modules + "modules.dep"))) return true;
  }
  // A kernel that tells its configuration: built in, or a module (found above when installed).
  return hasLine(kernelConfig(root), "CONFIG_INET_ESP=y");
}

}  // namespace lanshu::platform
