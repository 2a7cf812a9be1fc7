// lanshu-updater: replaces the client with the release named in update.ini, after checking its
// signature against the key built into this program.
//   lanshu-updater                 (started by the client from its run folder)
//   lanshu-updater --auto-close    (the same, ending by itself with exit code 0 installed, 1 not)
//   lanshu-updater --verify FILE   (checks FILE against FILE.sig; one line; exit 0 good, 1 refused)
#include <QApplication>
#include <QMessageBox>

#include <cstdio>
#include <string>

#include "base/log.h"
#include "platform/file_store.h"
#include "platform/http_transport.h"
#include "platform/log_file.h"
#include "platform/paths.h"
#include "platform/updater_handoff.h"
#include "release_signature.h"
#include "updater_job.h"
#include "updater_window.h"

namespace {

int verify(const std::string& file) {
  const lanshu::Status s = lanshu::release::VerifyFile(file, file + ".sig", lanshu::release::BuiltInPublicKeyHex());
  if (s) {
    std::printf("%s: good signature\n", file.c_str());
    return 0;
  }
  std::printf("%s: refused: %s\n", file.c_str(), s.error().detail.c_str());
  return 1;
}

}  // namespace

int main(int argc, char** argv) {
  using namespace lanshu;
  bool autoClose = false;
  for (int i = 1; i < argc; ++i) {
    const std::string arg = argv[i];
    if (arg == "--verify" && i + 1 < argc) return verify(argv[i + 1]);
    if (arg == "--auto-close") {
      autoClose = true;
    } else {
      std::fprintf(stderr, "usage: lanshu-updater [--auto-close] | --verify FILE\n");
      return 2;
    }
  }
  QApplication qt(argc, argv);
  QApplication::setApplicationName("lanshu-updater");
  log::setThreadName("ui");
  const platform::Paths p = platform::ComputePaths();
  if (const Status made = platform::MakeFolders(p.stateDir); made) platform::InstallLogFile(p.stateDir);
  const auto config = platform::LoadServiceConfigFile(p.configDir + "service.ini");
  const std::string runDir = platform::ExecutableDir();
  auto job = release::LoadUpdaterJob(runDir, config.backEndHost);
  if (!job) {
    log::error("updater", job.error().detail);
    if (autoClose) {
      std::fprintf(stderr, "lanshu-updater: %s\n", job.error().detail.c_str());
    } else {
      QMessageBox::critical(nullptr, QString::fromUtf8("岚枢网游加速器 - 更新程序"),
                            QString::fromStdString(job.error().detail));
    }
    return 1;
  }
  log::info("updater", "updating " + job->installDir + " from " + job->address);
  release::UpdaterWindow window(*job, autoClose);
  window.show();
  window.start();
  return QApplication::exec();
}
