#pragma once
// One run of the updater, without the window: what it reads at start (update.ini, the service
// configuration, the install folder) and the steps it takes, reporting through callbacks.

#include <atomic>
#include <cstdint>
#include <functional>
#include <string>

#include "base/result.h"

namespace lanshu::release {

struct UpdaterJob {
  std::string address;     // the release, from update.ini
  std::string logUrl;      // "http://" + BackEndHost + "/updatelog.txt"
  std::string installDir;  // the folder to replace
  std::string publicKeyHex;
};

// Reads update.ini from `runDir` and the rest from the environment and the service configuration.
Result<UpdaterJob> LoadUpdaterJob(const std::string& runDir, const std::string& backEndHost);

enum class Outcome { Installed, Refused, Failed, NotWritable, Cancelled };

struct UpdaterEvents {
  std::function<void(const std::string& utf8)> updateLog;  // the update log, as UTF-8
  std::function<void(const std::string& utf8)> status;     // a step begins
  std::function<void(std::int64_t done, std::int64_t total)> progress;
  std::function<void(Outcome, const std::string& utf8Detail)> finished;  // once, last
};

// Log, download, verify, install, start. Runs on a worker thread; `cancel` stops it between steps
// and during the download.
void RunUpdaterJob(const UpdaterJob& job, const UpdaterEvents& events, const std::atomic<bool>& cancel);

}  // namespace lanshu::release
