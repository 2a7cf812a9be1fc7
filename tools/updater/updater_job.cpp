/*
 * Prepares and runs one update. LoadUpdaterJob builds an UpdaterJob from update.ini, the
 * environment and the build; RunUpdaterJob then fetches the update log, the manifest and its
 * signature, lets AcceptManifest decide on them, downloads the named archive into a private
 * temporary folder, checks its size and SHA-256 and installs it. Each return path of RunUpdaterJob
 * goes through the finish lambda once, and `cancel` is checked between steps and handed to every
 * fetch.
 */
#include "updater_job.h"

#include <stdlib.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>

#include "platform/updater_handoff.h"
#include "release_fetch.h"
#include "release_install.h"
#include "release_manifest.h"
#include "release_signature.h"
#include "text/gbk.h"
#include "web/version_check.h"
#include "web/web_address.h"

namespace lanshu::release {

Result<UpdaterJob> LoadUpdaterJob(const std::string& runDir, const std::string& backEndBase) {
  UpdaterJob job;
  std::ifstream in(runDir + platform::kUpdateIniFileName, std::ios::binary);
  if (!in) return Result<UpdaterJob>::failure(ENOENT, "找不到 " + runDir + platform::kUpdateIniFileName);
  std::ostringstream text;
  text << in.rdbuf();
  job.address = text.str();  // the exact bytes: no line end, no section, no key
  // The signature and archive addresses are later derived by string operations on this address
  // (appending ".sig", replacing what follows the last '/'), which a query or fragment would
  // break.
  if (!web::IsWebAddress(job.address) || job.address.find_first_of("?#") != std::string::npos) {
    return Result<UpdaterJob>::failure(EINVAL, "update.ini 中没有可用的下载地址（只接受 http 和 https 地址）");
  }
  job.logUrl = backEndBase + "/updatelog.txt";
  const char* install = std::getenv(platform::kInstallDirVariable);
  // Only an absolute path from the environment is taken; an unset or relative value falls back to
  // runDir.
  job.installDir = (install != nullptr && install[0] == '/') ? install : runDir;
  // A demo-key build run without the variable fails here, before any network access.
  const auto key = TrustedPublicKeyHex();
  if (!key) return Result<UpdaterJob>(key.error());
  job.publicKeyHex = *key;
  job.channel = BuiltInChannel();
  job.runningVersion = web::kClientVersion;
  return job;
}

Result<ReleaseManifest> AcceptManifest(const UpdaterJob& job, const std::string& manifest,
                                       const std::string& signature) {
  using R = Result<ReleaseManifest>;
  // The signature is checked over the raw bytes first, so unsigned text is never parsed.
  if (Status s = VerifyManifest(manifest, signature, job.publicKeyHex); !s) return R(s.error());
  auto m = ParseManifest(manifest);
  if (!m) return m;
  if (m->product != kProductName) return R::failure(EPERM, "the release is for another product (" + m->product + ")");
  if (m->channel != job.channel) {
    return R::failure(EPERM, "the release is for the channel " + m->channel + ", this client takes " + job.channel);
  }
  // An unparsable running version refuses every release rather than letting any pass. Equal
  // versions are refused too: running v3.1, a manifest for v3.1.0 compares equal and is refused.
  if (!IsReleaseVersion(job.runningVersion) || CompareVersions(m->version, job.runningVersion) <= 0) {
    return R::failure(EPERM, "the release " + m->version + " is not newer than the running " + job.runningVersion);
  }
  // Blocks rolling back to a release still older than one installed earlier: running v3.0 with
  // v3.2 recorded, a manifest for v3.1 is refused. A recorded value that is not a release version
  // refuses everything.
  const std::string highest = HighestInstalledVersion(job.installDir);
  if (!highest.empty() && (!IsReleaseVersion(highest) || CompareVersions(m->version, highest) <= 0)) {
    return R::failure(EPERM, "the release " + m->version + " is not newer than " + highest + ", installed before");
  }
  return m;
}

void RunUpdaterJob(const UpdaterJob& job, const UpdaterEvents& events, const std::atomic<bool>& cancel) {
  auto finish = [&](Outcome outcome, const std::string& detail) {
    if (events.finished) events.finished(outcome, detail);
  };
  auto failedOrCancelled = [&](const std::string& what, const Error& e) {
    // A failure while `cancel` is set, or with ECANCELED, is reported as Cancelled rather than
    // Failed.
    return finish(cancel || e.code == ECANCELED ? Outcome::Cancelled : Outcome::Failed, what + e.detail);
  };
  if (events.status) events.status("正在获取更新日志…");
  // The log is capped at 1 MiB and is optional: on failure its error text goes to the log view and
  // the run continues.
  const auto log = FetchText(job.logUrl, 1 << 20, kTextDeadline, cancel);
  if (events.updateLog) {
    // The log is cut at its first zero byte and read as GBK.
    events.updateLog(log ? text::gbkToUtf8(text::upToFirstZero(*log))
                         : "（无法获取更新日志：" + log.error().detail + "）");
  }
  if (cancel) return finish(Outcome::Cancelled, "已取消");
  // Both folder checks come before anything is downloaded.
  if (platform::InstalledByPackageManager(job.installDir)) return finish(Outcome::NotWritable, job.installDir);
  if (Status owned = CheckReleaseOwnsFolder(job.installDir); !owned) {
    return finish(Outcome::Refused, owned.error().detail);
  }

  if (events.status) events.status("正在校验新版本…");
  const auto manifest = FetchText(job.address, kMaxManifestBytes, kTextDeadline, cancel);
  if (!manifest) return failedOrCancelled("无法下载版本说明：", manifest.error());
  const auto signature = FetchText(job.address + kSignatureSuffix, kMaxSignatureFileBytes, kTextDeadline, cancel);
  if (!signature) {
    if (cancel) return finish(Outcome::Cancelled, "已取消");
    // A missing signature is Refused, while a missing manifest is only Failed.
    return finish(Outcome::Refused, "no signature file (" + signature.error().detail + ")");
  }
  const auto accepted = AcceptManifest(job, *manifest, *signature);
  if (!accepted) return finish(Outcome::Refused, accepted.error().detail);
  const ReleaseManifest& m = *accepted;

  // mkdtemp replaces the XXXXXX in place, so the pattern must be a writable array; the folder is
  // created with mode 0700.
  char pattern[] = "/tmp/lanshu-update-XXXXXX";
  if (::mkdtemp(pattern) == nullptr) return finish(Outcome::Failed, "无法创建临时文件夹");
  const std::string work = pattern;
  // Its destructor removes the folder, archive included, on every return from here on; removal
  // errors are ignored.
  struct Cleanup {
    std::string dir;
    ~Cleanup() {
      std::error_code ec;
      std::filesystem::remove_all(dir, ec);
    }
  } cleanup{work};
  const std::string archive = work + "/" + m.archive;

  if (events.status) events.status("正在下载新版本…");
  // curl reports many times a second: pass on only changes of a tenth of a percent.
  std::int64_t shown = -1;
  const Progress progress = [&](std::int64_t done, std::int64_t total) {
    // The first call always passes because `shown` starts at -1. With total 200000, done 150 gives
    // 0 and is dropped if already shown, done 200 gives 1 and is passed on; an unknown total gives
    // -2, passed once.
    const std::int64_t permille = total > 0 ? done * 1000 / total : -2;
    if (permille == shown || !events.progress) return;
    shown = permille;
    events.progress(done, total);
  };
  // Keeps the address up to and including its last '/', so a manifest at .../dir/x.manifest puts
  // the archive at .../dir/ followed by the manifest's archive name.
  const std::string archiveUrl = job.address.substr(0, job.address.rfind('/') + 1) + m.archive;
  if (Status s = FetchToFile(archiveUrl, archive, m.size, kArchiveDeadline, progress, cancel); !s) {
    // EFBIG is reported as Refused; any other download error as Failed or Cancelled.
    if (s.error().code == EFBIG) return finish(Outcome::Refused, "the archive is larger than its manifest says");
    return failedOrCancelled("下载失败：", s.error());
  }
  if (cancel) return finish(Outcome::Cancelled, "已取消");
  std::error_code ec;
  // The size is checked again on disk; a stat error also refuses.
  if (static_cast<std::int64_t>(std::filesystem::file_size(archive, ec)) != m.size || ec) {
    return finish(Outcome::Refused, "the archive's size differs from its manifest");
  }
  const auto sha256 = Sha256OfFile(archive);
  // A hashing error is a local failure; only a mismatch means the archive is refused.
  if (!sha256) return finish(Outcome::Failed, sha256.error().detail);
  if (*sha256 != m.sha256Hex) return finish(Outcome::Refused, "the archive's SHA-256 differs from its manifest");

  if (events.status) events.status("正在安装新版本…");
  // Reached only after signature, product, channel, version, size and hash all passed.
  if (Status s = InstallRelease(archive, job.installDir, m.version); !s) {
    return finish(Outcome::Failed, s.error().detail);
  }
  finish(Outcome::Installed, job.installDir);
}

}  // namespace lanshu::release
