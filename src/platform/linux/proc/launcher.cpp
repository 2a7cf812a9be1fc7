#include "platform/launcher.h"

#include "base/log.h"
#include "platform/process.h"
#include "text/gbk.h"

namespace lanshu::platform {

bool LaunchProgram(const std::string& path) {
  const std::string file = text::gbkToUtf8(path);  // file names on Linux are UTF-8
  if (file.empty()) {
    log::warning("launcher", "no program to start: the stored path is empty");
    return false;
  }
  // No PATH search: the stored text is the program's path, not a name to look up.
  const Result<int> pid = SpawnDetached({file}, false);
  if (!pid) {
    log::error("launcher", pid.error().detail);
    return false;
  }
  log::info("launcher", "started " + file + " (pid " + std::to_string(pid.value()) + ")");
  ReapInBackground(pid.value());
  return true;
}

}  // namespace lanshu::platform
