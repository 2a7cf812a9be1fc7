#pragma once
// One run of the updater, without the window: what it reads at start (update.ini, the service
// configuration, the install folder, the trusted key) and the steps it takes, reporting through
// callbacks.
//
// The steps: the update log; the release manifest (at most 4 KiB) and its signature (at most 256
// bytes) from the address in update.ini; the signature checked with the trusted key; the manifest's
// product and channel must be this program's, its version above the running client's and above
// the highest ever installed into the folder; then the archive it names (beside the manifest),
// which must have exactly the manifest's size and SHA-256; then the install (release_install.h).

#include <atomic>
#include <cstdint>
#include <functional>
#include <string>

#include "base/result.h"
#include "release_manifest.h"

namespace lanshu::release {

struct UpdaterJob {
  std::string address;     // the release manifest, from update.ini
  std::string logUrl;      // the back end (scheme://host) + "/updatelog.txt"
  std::string installDir;  // the folder to replace
  std::string publicKeyHex;
  std::string channel;         // the channel this build takes releases from
  std::string runningVersion;  // the version of the client being replaced
};

// Reads update.ini from `runDir` and the rest from the environment and the build. An error when
// update.ini holds no usable address or when no key may be trusted (a demo-key build run without
// LANSHU_DEMO_RELEASE_KEY).
Result<UpdaterJob> LoadUpdaterJob(const std::string& runDir, const std::string& backEndBase);

enum class Outcome { Installed, Refused, Failed, NotWritable, Cancelled };

struct UpdaterEvents {
  std::function<void(const std::string& utf8)> updateLog;  // the update log, as UTF-8
  std::function<void(const std::string& utf8)> status;     // a step begins
  std::function<void(std::int64_t done, std::int64_t total)> progress;
  std::function<void(Outcome, const std::string& utf8Detail)> finished;  // once, last
};

// Checks the manifest text against its signature and this job (product, channel, versions); gives
// the manifest when it may be installed. The error's detail says why not, in one line.
Result<ReleaseManifest> AcceptManifest(const UpdaterJob& job, const std::string& manifest,
                                       const std::string& signature);

// Log, manifest, download, checks, install, start. Runs on a worker thread; `cancel` stops it
// between steps and during every download.
void RunUpdaterJob(const UpdaterJob& job, const UpdaterEvents& events, const std::atomic<bool>& cancel);

}  // namespace lanshu::release
