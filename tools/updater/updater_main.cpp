// lanshu-updater: replaces the client with the release named in update.ini, after checking its
// signed manifest against the key built into this program.
//   lanshu-updater                 (started by the client from its private hand-off folder)
//   lanshu-updater --auto-close    (the same, ending by itself with exit code 0 installed, 1 not)
//   lanshu-updater --verify MANIFEST   (checks MANIFEST against MANIFEST.sig and the archive it names
//                                       beside it; one line; exit 0 good, 1 refused)
//   lanshu-updater --write-release-files DIR   (marks DIR as a release's own folder: writes the
//                                       list of everything in it; for a first install by hand)
#include <QApplication>
#include <QMessageBox>

#include <sys/stat.h>
#include <unistd.h>

#include <cstdio>
#include <filesystem>
#include <string>

#include "base/log.h"
#include "platform/file_store.h"
#include "platform/http_transport.h"
#include "platform/log_file.h"
#include "platform/paths.h"
#include "platform/updater_handoff.h"
#include "release_install.h"
#include "release_manifest.h"
#include "release_signature.h"
#include "updater_job.h"
#include "updater_window.h"

namespace {

using namespace lanshu;

Status checkPublished(const std::string& manifestPath) {
  const auto key = release::TrustedPublicKeyHex();
  if (!key) return Status(key.error());
  const auto manifest = platform::ReadFileBytes(manifestPath);
  if (!manifest) return Status::failure(ENOENT, "cannot read " + manifestPath);
  if (static_cast<std::int64_t>(manifest->size()) > release::kMaxManifestBytes) {
    return Status::failure(EFBIG, "the manifest is too large");
  }
  const auto signature = platform::ReadFileBytes(manifestPath + release::kSignatureSuffix);
  if (!signature) return Status::failure(ENOENT, "no signature file " + manifestPath + release::kSignatureSuffix);
  if (Status s = release::VerifyManifest(*manifest, *signature, *key); !s) return s;
  const auto m = release::ParseManifest(*manifest);
  if (!m) return Status(m.error());
  const std::string archive = manifestPath.substr(0, manifestPath.rfind('/') + 1) + m->archive;
  std::error_code ec;
  const auto size = std::filesystem::file_size(archive, ec);
  if (ec) return Status::failure(ENOENT, "the archive " + archive + " is missing");
  if (static_cast<std::int64_t>(size) != m->size) return Status::failure(EINVAL, "the archive's size differs");
  const auto sha256 = release::Sha256OfFile(archive);
  if (!sha256 || *sha256 != m->sha256Hex) return Status::failure(EINVAL, "the archive's SHA-256 differs");
  return Status::ok();
}

int verify(const std::string& file) {
  const Status s = checkPublished(file);
  if (s) {
    std::printf("%s: good signature\n", file.c_str());
    return 0;
  }
  std::printf("%s: refused: %s\n", file.c_str(), s.error().detail.c_str());
  return 1;
}

int writeReleaseFiles(const std::string& dir) {
  const auto paths = release::ListFolder(dir);
  Status s = paths ? release::WriteReleaseFiles(dir, *paths) : Status(paths.error());
  if (!s) {
    std::fprintf(stderr, "lanshu-updater: %s\n", s.error().detail.c_str());
    return 1;
  }
  std::printf("%s: %zu entries listed in %s\n", dir.c_str(), paths->size(), release::kReleaseFilesName);
  return 0;
}

// The client's hand-off left this program and update.ini in a private folder of their own: it goes
// with this program. Any other folder is left alone.
void removeHandOffFolder(const std::string& runDir) {
  std::string dir = runDir;
  while (dir.size() > 1 && dir.back() == '/') dir.pop_back();
  const std::string name = dir.substr(dir.rfind('/') + 1);
  struct stat st {};
  if (name.rfind(platform::kHandOffFolderPrefix, 0) != 0 || ::lstat(dir.c_str(), &st) != 0 || !S_ISDIR(st.st_mode) ||
      st.st_uid != ::getuid() || (st.st_mode & 077) != 0) {
    return;
  }
  ::unlink((dir + "/" + platform::kUpdateIniFileName).c_str());
  ::unlink((dir + "/" + platform::kUpdaterFileName).c_str());
  ::rmdir(dir.c_str());
}

}  // namespace

int main(int argc, char** argv) {
  bool autoClose = false;
  for (int i = 1; i < argc; ++i) {
    const std::string arg = argv[i];
    if (arg == "--verify" && i + 1 < argc) return verify(argv[i + 1]);
    if (arg == "--write-release-files" && i + 1 < argc) return writeReleaseFiles(argv[i + 1]);
    if (arg == "--auto-close") {
      autoClose = true;
    } else {
      std::fprintf(stderr, "usage: lanshu-updater [--auto-close] | --verify MANIFEST | --write-release-files DIR\n");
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
  auto job = release::LoadUpdaterJob(runDir, config::BackEndBase(config));
  if (!job) {
    log::error("updater", job.error().detail);
    removeHandOffFolder(runDir);
    if (autoClose) {
      std::fprintf(stderr, "lanshu-updater: %s\n", job.error().detail.c_str());
    } else {
      QMessageBox::critical(nullptr, QString::fromUtf8("岚枢网游加速器 - 更新程序"),
                            QString::fromStdString(job.error().detail));
    }
    return 1;
  }
  log::info("updater", "updating " + job->installDir + " from " + job->address);
  int rc = 0;
  {
    release::UpdaterWindow window(*job, autoClose);
    window.show();
    window.start();
    rc = QApplication::exec();
  }
  removeHandOffFolder(runDir);
  return rc;
}
