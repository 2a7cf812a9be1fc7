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
#include "release_signature.h"
#include "text/gbk.h"
#include "web/web_address.h"

namespace lanshu::release {

Result<UpdaterJob> LoadUpdaterJob(const std::string& runDir, const std::string& backEndHost) {
  UpdaterJob job;
  std::ifstream in(runDir + platform::kUpdateIniFileName, std::ios::binary);
  if (!in) return Result<UpdaterJob>::failure(ENOENT, "找不到 " + runDir + platform::kUpdateIniFileName);
  std::ostringstream text;
  text << in.rdbuf();
  job.address = text.str();  // the exact bytes: no line end, no section, no key
  if (!web::IsWebAddress(job.address)) {
    return Result<UpdaterJob>::failure(EINVAL, "update.ini 中没有可用的下载地址（只接受 http 和 https 地址）");
  }
  job.logUrl = "http://" + backEndHost + "/updatelog.txt";
  const char* install = std::getenv(platform::kInstallDirVariable);
  job.installDir = (install != nullptr && install[0] == '/') ? install : runDir;
  job.publicKeyHex = BuiltInPublicKeyHex();
  return job;
}

void RunUpdaterJob(const UpdaterJob& job, const UpdaterEvents& events, const std::atomic<bool>& cancel) {
  auto finish = [&](Outcome outcome, const std::string& detail) {
    if (events.finished) events.finished(outcome, detail);
  };
  if (events.status) events.status("正在获取更新日志…");
  const auto log = FetchText(job.logUrl);
  if (events.updateLog) {
    events.updateLog(log ? text::gbkToUtf8(text::upToFirstZero(*log))
                         : "（无法获取更新日志：" + log.error().detail + "）");
  }
  if (cancel) return finish(Outcome::Cancelled, "已取消");
  if (!InstallFolderWritable(job.installDir)) {
    return finish(Outcome::NotWritable, job.installDir);
  }

  char pattern[] = "/tmp/lanshu-update-XXXXXX";
  if (::mkdtemp(pattern) == nullptr) return finish(Outcome::Failed, "无法创建临时文件夹");
  const std::string work = pattern;
  struct Cleanup {
    std::string dir;
    ~Cleanup() {
      std::error_code ec;
      std::filesystem::remove_all(dir, ec);
    }
  } cleanup{work};
  const std::string name = job.address.substr(job.address.find_last_of('/') + 1);
  const bool xz = name.size() > 7 && name.compare(name.size() - 7, 7, ".tar.xz") == 0;
  const std::string archive = work + (xz ? "/release.tar.xz" : "/release.tar.gz");

  if (events.status) events.status("正在下载新版本…");
  // curl reports many times a second: pass on only changes of a tenth of a percent.
  std::int64_t shown = -1;
  const Progress progress = [&](std::int64_t done, std::int64_t total) {
    const std::int64_t permille = total > 0 ? done * 1000 / total : -2;
    if (permille == shown || !events.progress) return;
    shown = permille;
    events.progress(done, total);
  };
  if (Status s = FetchToFile(job.address, archive, progress, cancel); !s) {
    return finish(cancel ? Outcome::Cancelled : Outcome::Failed, "下载失败：" + s.error().detail);
  }
  if (Status s = FetchToFile(job.address + ".sig", archive + ".sig", {}, cancel); !s) {
    return finish(Outcome::Refused, "无法下载签名文件：" + s.error().detail);
  }
  if (cancel) return finish(Outcome::Cancelled, "已取消");

  if (events.status) events.status("正在校验签名…");
  if (Status s = VerifyFile(archive, archive + ".sig", job.publicKeyHex); !s) {
    return finish(Outcome::Refused, s.error().detail);
  }
  if (events.status) events.status("正在安装新版本…");
  if (Status s = InstallRelease(archive, job.installDir); !s) return finish(Outcome::Failed, s.error().detail);
  finish(Outcome::Installed, job.installDir);
}

}  // namespace lanshu::release
