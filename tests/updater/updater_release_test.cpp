// The updater end to end: a release signed and placed by `lanshu-backend release`, served by
// `lanshu-backend serve` on loopback, fetched, verified and installed by lanshu-updater (Qt
// offscreen), which then starts the new client (a stand-in script that leaves a mark).
#include <fcntl.h>
#include <signal.h>
#include <spawn.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <filesystem>
#include <thread>

#include "support/backend_process.h"
#include "support/scratch_dir.h"

// Read in run to pass the parent's environment on to each child.
extern char** environ;

namespace lanshu::release {
namespace {
namespace fs = std::filesystem;
using lanshu::testing::readFile;
using lanshu::testing::ScratchDir;
using lanshu::testing::writeFile;

const std::string& kBackend = lanshu::testing::kBackendProgram;
const std::string kUpdater = LANSHU_BINARY_DIR "/src/lanshu-updater";
const std::string kDemo = LANSHU_SOURCE_DIR "/backend/demo";

// exitCode stays -1 when the spawn fails or when the child ends by a signal, including the kill
// after the time-out.
struct Ran {
  int exitCode = -1;
  std::string out;
};

// Runs argv with extra environment entries; output collected; killed after `seconds`.
Ran run(const std::vector<std::string>& argv, const std::vector<std::string>& extraEnv = {}, int seconds = 60) {
  int fds[2];
  // Close-on-exec keeps the pipe out of the child, except the copies that dup2 places on 1 and 2,
  // which do not inherit the flag.
  if (::pipe2(fds, O_CLOEXEC) != 0) return {};
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  posix_spawn_file_actions_adddup2(&actions, fds[1], 1);
  posix_spawn_file_actions_adddup2(&actions, fds[1], 2);
  // The extra entries go before the inherited ones, so they win where a lookup takes the first
  // match.
  std::vector<std::string> env(extraEnv);
  for (char** e = environ; *e != nullptr; ++e) env.emplace_back(*e);
  std::vector<char*> envp, args;
  for (auto& e : env) envp.push_back(e.data());
  envp.push_back(nullptr);
  // posix_spawnp takes non-const char pointers; the copies give writable strings that live until
  // the spawn returns.
  std::vector<std::string> argCopy(argv);
  for (auto& a : argCopy) args.push_back(a.data());
  args.push_back(nullptr);
  pid_t pid = -1;
  // spawnp searches PATH, so a plain name such as tar works.
  const int rc = posix_spawnp(&pid, args[0], &actions, nullptr, args.data(), envp.data());
  posix_spawn_file_actions_destroy(&actions);
  ::close(fds[1]);
  Ran result;
  if (rc != 0) {
    ::close(fds[0]);
    return result;
  }
  ::fcntl(fds[0], F_SETFL, O_NONBLOCK);
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(seconds);
  int status = 0;
  while (true) {
    char buf[4096];
    ssize_t n;
    while ((n = ::read(fds[0], buf, sizeof buf)) > 0) result.out.append(buf, static_cast<std::size_t>(n));
    if (::waitpid(pid, &status, WNOHANG) == pid) break;
    if (std::chrono::steady_clock::now() > deadline) {
      ::kill(pid, SIGKILL);
      ::waitpid(pid, &status, 0);
      result.out += "\n(killed after time-out)";
      break;
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
  }
  // Collects what the child wrote between the last read and its exit.
  char buf[4096];
  ssize_t n;
  while ((n = ::read(fds[0], buf, sizeof buf)) > 0) result.out.append(buf, static_cast<std::size_t>(n));
  ::close(fds[0]);
  result.exitCode = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
  return result;
}

void makeExecutable(const std::string& path, const std::string& script) {
  writeFile(path, script);
  ::chmod(path.c_str(), 0755);
}

// Trailing newlines are cut so the key can be passed as an environment value.
std::string demoKeyHex() {
  std::string key = readFile(kDemo + "/keys/release.pub");
  while (!key.empty() && key.back() == '\n') key.pop_back();
  return key;
}

class UpdaterReleaseTest : public ::testing::Test {
 protected:
  // Order matters: release signs with the key copied here, the published tree exists before any
  // release, and the list written by --write-release-files is what lets the updater replace the
  // old install at all.
  void SetUp() override {
    // The demo key, private as `release` demands (git does not keep the mode).
    fs::copy_file(kDemo + "/keys/release.key", m_dir / "release.key");
    ::chmod((m_dir / "release.key").c_str(), 0600);
    ASSERT_EQ(run({kBackend, "publish", kDemo, m_dir / "tree"}).exitCode, 0);
    // The installed version: an old stand-in client and data files, marked as the release's own.
    fs::create_directories(m_install);
    makeExecutable(m_install + "/lanshu", "#!/bin/sh\necho old > \"$LANSHU_TEST_MARK\"\n");
    writeFile(m_install + "/data.txt", "old");
    writeFile(m_install + "/old-only.txt", "gone with the old version");
    // Without this list, the updater refuses the folder, as
    // AFolderWithOtherProgramsIsNeverReplaced shows.
    const Ran listed = run({kUpdater, "--write-release-files", m_install});
    ASSERT_EQ(listed.exitCode, 0) << listed.out;
    // The updater in the private folder the client's hand-off makes.
    fs::create_directories(m_handOff);
    ::chmod(m_handOff.c_str(), 0700);
    fs::copy_file(kUpdater, m_handOff + "/lanshu-updater");
    // The new version's content.
    fs::create_directories(m_dir / "new/share");
    makeExecutable(m_dir / "new/lanshu", "#!/bin/sh\necho new > \"$LANSHU_TEST_MARK\"\n");
    writeFile(m_dir / "new/data.txt", "new");
    writeFile(m_dir / "new/share/readme.txt", "the new version");
    fs::create_directories(m_dir / "config/lanshu");
  }

  // Packs the new content into NAME (tar.gz or tar.xz by its name) and releases it; gives the
  // address of its manifest.
  std::string release(const testing::ServeProcess& server, const std::string& name,
                      const std::string& version = "v3.1") {
    const std::string archive = m_dir / name;
    const bool xz = name.ends_with(".xz");
    // Both suffixes are seven characters, so "lanshu-3.1.tar.xz" gives "lanshu-3.1" and the
    // address ends in /download/lanshu-3.1.manifest.
    fs::remove(archive);
    // -J packs with xz and -z with gzip, chosen by the name's suffix.
    EXPECT_EQ(run({"tar", "-C", m_dir / "new", xz ? "-cJf" : "-czf", archive, "."}).exitCode, 0);
    const Ran r = run({kBackend, "release", "--key", m_dir / "release.key", "--version", version, "--base-url",
                       server.base(), archive, m_dir / "tree"});
    EXPECT_EQ(r.exitCode, 0) << r.out;
    return server.base() + "/download/" + name.substr(0, name.size() - 7) + ".manifest";
  }

  Ran runUpdater(const testing::ServeProcess& server, const std::string& address, bool namesDemoKey = true) {
    writeFile(m_dir / "config/lanshu/service.ini", "[service]\r\nhost=" + server.base().substr(7) + "\r\n");
    // Each run removes its hand-off folder; a later run gets a fresh one, as from the client.
    if (!fs::exists(m_handOff)) {
      fs::create_directories(m_handOff);
      ::chmod(m_handOff.c_str(), 0700);
      fs::copy_file(kUpdater, m_handOff + "/lanshu-updater");
    }
    writeFile(m_handOff + "/update.ini", address);
    // Qt draws offscreen, leak checks are off, config and state go to the scratch folder, and the
    // install folder and mark path are named for the updater and the client it starts.
    std::vector<std::string> env = {"QT_QPA_PLATFORM=offscreen",
                                    "ASAN_OPTIONS=detect_leaks=0",
                                    "XDG_CONFIG_HOME=" + (m_dir / "config"),
                                    "XDG_STATE_HOME=" + (m_dir / "state"),
                                    "LANSHU_INSTALL_DIR=" + m_install + "/",
                                    "LANSHU_TEST_MARK=" + (m_dir / "mark")};
    // Left out when namesDemoKey is false, to check the refusal of a demo-key build.
    if (namesDemoKey) env.push_back("LANSHU_DEMO_RELEASE_KEY=" + demoKeyHex());
    return run({m_handOff + "/lanshu-updater", "--auto-close"}, env);
  }

  std::string waitForMark() {
    // The new client starts after the updater and may write late: up to 200 tries of 25 ms, 5
    // seconds in all.
    for (int i = 0; i < 200 && readFile(m_dir / "mark").empty(); ++i) {
      std::this_thread::sleep_for(std::chrono::milliseconds(25));
    }
    return readFile(m_dir / "mark");
  }

  // Folders beside the install folder other than the ones the test made (unpack or swap leftovers).
  std::vector<std::string> leftovers() {
    std::vector<std::string> names;
    for (const auto& e : fs::directory_iterator(m_dir.path())) {
      const std::string name = e.path().filename().string();
      // Matches any name starting with .install except the version file, which a successful
      // install leaves on purpose.
      if (name.rfind(".install", 0) == 0 && name != ".install.lanshu-version") names.push_back(name);
    }
    return names;
  }

  void expectOldInstallUntouched() {
    // The pause gives a wrongly started client time to leave its mark before the checks run.
    std::this_thread::sleep_for(std::chrono::milliseconds(200));
    EXPECT_FALSE(fs::exists(m_dir / "mark")) << "no client was started";
    EXPECT_EQ(readFile(m_install + "/data.txt"), "old");
    EXPECT_TRUE(fs::exists(m_install + "/old-only.txt"));
    // share exists only in the new release, so its absence shows that nothing new was installed.
    EXPECT_FALSE(fs::exists(m_install + "/share"));
    EXPECT_TRUE(leftovers().empty());
  }

  ScratchDir m_dir;
  std::string m_install = m_dir / "install";
  std::string m_handOff = m_dir / "lanshu-update-e2e";
};

TEST_F(UpdaterReleaseTest, AGoodReleaseIsInstalledAndTheNewClientStarts) {
  testing::ServeProcess server(m_dir / "tree");
  ASSERT_FALSE(server.base().empty());
  // An xz archive, so both compressions are covered across the tests.
  const std::string address = release(server, "lanshu-3.1.tar.xz");
  EXPECT_NE(readFile(m_dir / "tree/m/appinfo.txt").find("version=v3.1\r\ndownload=" + address + "\r\n"),
            std::string::npos);
  const Ran r = runUpdater(server, address);
  ASSERT_EQ(r.exitCode, 0) << r.out;
  EXPECT_EQ(waitForMark(), "new\n");
  EXPECT_EQ(readFile(m_install + "/data.txt"), "new");
  EXPECT_EQ(readFile(m_install + "/share/readme.txt"), "the new version");
  // old-only.txt is absent from the new release, so it survives only if the old folder was kept.
  EXPECT_FALSE(fs::exists(m_install + "/old-only.txt")) << "the old folder is gone once the new client runs";
  EXPECT_EQ(readFile(m_install + "/.lanshu-release-files"),
            "# lanshu release files 1\ndata.txt\nlanshu\nshare/\nshare/readme.txt\n");
  EXPECT_EQ(readFile(m_dir / ".install.lanshu-version"), "v3.1\n");
  EXPECT_FALSE(fs::exists(m_handOff)) << "the updater removes its private hand-off folder";
  EXPECT_TRUE(leftovers().empty());
}

TEST_F(UpdaterReleaseTest, AnAlteredArchiveOrManifestIsRefusedAndTheOldInstallStays) {
  testing::ServeProcess server(m_dir / "tree");
  ASSERT_FALSE(server.base().empty());
  const std::string address = release(server, "lanshu-3.1.tar.gz");
  struct Case {
    std::string file;
    std::size_t at;
    const char* says;
  } cases[] = {
      {m_dir / "tree/download/lanshu-3.1.tar.gz", 0, "refused: the archive's SHA-256 differs from its manifest"},
      {m_dir / "tree/download/lanshu-3.1.manifest", 40, "refused: the signature does not match"},
  };
  for (const auto& c : cases) {
    const std::string original = readFile(c.file);
    std::string bytes = original;
    ASSERT_GT(bytes.size(), 100u);
    // An at of 0 means the middle of the file; the manifest gets byte 40.
    const std::size_t at = c.at == 0 ? bytes.size() / 2 : c.at;
    // XOR 0x01 flips the lowest bit, so the byte always differs.
    bytes[at] = static_cast<char>(bytes[at] ^ 0x01);
    writeFile(c.file, bytes);
    const Ran r = runUpdater(server, address);
    EXPECT_EQ(r.exitCode, 1) << r.out;
    EXPECT_NE(r.out.find(c.says), std::string::npos) << r.out;
    expectOldInstallUntouched();
    // Restored after each case, so the next one sees only its own change.
    writeFile(c.file, original);
  }
}

TEST_F(UpdaterReleaseTest, AnOlderGenuinelySignedReleaseOfferedAsNewIsRefused) {
  testing::ServeProcess server(m_dir / "tree");
  ASSERT_FALSE(server.base().empty());
  const std::string old = release(server, "lanshu-3.1.tar.gz", "v3.1");
  const std::string newer = release(server, "lanshu-3.2.tar.gz", "v3.2");
  Ran r = runUpdater(server, newer);
  ASSERT_EQ(r.exitCode, 0) << r.out;
  EXPECT_EQ(waitForMark(), "new\n");
  // The mark is removed and data.txt rewritten, so any second install or client start would show.
  fs::remove(m_dir / "mark");
  writeFile(m_install + "/data.txt", "v3.2 installed");
  // The v3.1 release is still on the server, signed with the same key: offered again, refused.
  r = runUpdater(server, old);
  EXPECT_EQ(r.exitCode, 1) << r.out;
  // The refusal comes from the highest version installed before, v3.2, and not only from the
  // version running.
  EXPECT_NE(r.out.find("refused: the release v3.1 is not newer than v3.2, installed before"), std::string::npos)
      << r.out;
  std::this_thread::sleep_for(std::chrono::milliseconds(200));
  EXPECT_FALSE(fs::exists(m_dir / "mark"));
  EXPECT_EQ(readFile(m_install + "/data.txt"), "v3.2 installed");
}

TEST_F(UpdaterReleaseTest, ADemoKeyBuildInstallsNothingUnlessTheRunNamesTheDemoKey) {
  testing::ServeProcess server(m_dir / "tree");
  ASSERT_FALSE(server.base().empty());
  const std::string address = release(server, "lanshu-3.1.tar.gz");
  const Ran r = runUpdater(server, address, false);
  EXPECT_EQ(r.exitCode, 1) << r.out;
  EXPECT_NE(r.out.find("trusts only the public demo release key"), std::string::npos) << r.out;
  EXPECT_NE(r.out.find("LANSHU_DEMO_RELEASE_KEY"), std::string::npos) << r.out;
  expectOldInstallUntouched();
  // Without the demo key named, --verify also refuses.
  const Ran verify = run({kUpdater, "--verify", m_dir / "tree/download/lanshu-3.1.manifest"});
  EXPECT_EQ(verify.exitCode, 1) << verify.out;
}

TEST_F(UpdaterReleaseTest, AFolderWithOtherProgramsIsNeverReplaced) {
  testing::ServeProcess server(m_dir / "tree");
  ASSERT_FALSE(server.base().empty());
  const std::string address = release(server, "lanshu-3.1.tar.gz");
  // A client in a "bin" folder among other programs, without a list of the release's files.
  fs::remove(m_install + "/.lanshu-release-files");
  makeExecutable(m_install + "/other-program", "#!/bin/sh\n");
  const Ran r = runUpdater(server, address);
  EXPECT_EQ(r.exitCode, 1) << r.out;
  EXPECT_NE(r.out.find("holds no .lanshu-release-files"), std::string::npos) << r.out;
  expectOldInstallUntouched();
  EXPECT_TRUE(fs::exists(m_install + "/other-program"));
  // "#!/bin/sh\n" is 10 characters, so "echo old" at index 10 shows the old client is still in
  // place.
  EXPECT_EQ(readFile(m_install + "/lanshu").find("echo old"), 10u);
}

TEST_F(UpdaterReleaseTest, VerifyPrintsOneLineAndExitsZeroOnlyForAGoodSignature) {
  testing::ServeProcess server(m_dir / "tree");
  release(server, "lanshu-3.1.tar.gz");
  const std::string placed = m_dir / "tree/download/lanshu-3.1.manifest";
  fs::create_directories(m_dir / "altered");
  fs::create_directories(m_dir / "unsigned");
  for (const char* where : {"altered", "unsigned"}) {
    fs::copy_file(placed, m_dir / where + "/lanshu-3.1.manifest");
    fs::copy_file(m_dir / "tree/download/lanshu-3.1.tar.gz", m_dir / where + "/lanshu-3.1.tar.gz");
  }
  // The altered copy keeps the real signature of the unaltered text; the unsigned copy has no .sig
  // at all.
  fs::copy_file(placed + ".sig", m_dir / "altered/lanshu-3.1.manifest.sig");
  std::string bytes = readFile(m_dir / "altered/lanshu-3.1.manifest");
  bytes.replace(bytes.find("v3.1"), 4, "v9.1");
  writeFile(m_dir / "altered/lanshu-3.1.manifest", bytes);
  struct Case {
    std::string file;
    int exitCode;
    std::string says;
  } cases[] = {
      {placed, 0, ": good signature\n"},
      {m_dir / "altered/lanshu-3.1.manifest", 1, ": refused: the signature does not match"},
      {m_dir / "unsigned/lanshu-3.1.manifest", 1, ": refused: no signature file"},
  };
  for (const auto& c : cases) {
    const Ran r = run({kUpdater, "--verify", c.file}, {"LANSHU_DEMO_RELEASE_KEY=" + demoKeyHex()});
    EXPECT_EQ(r.exitCode, c.exitCode) << c.file << "\n" << r.out;
    // The output must start with the file's path and its verdict and hold exactly one line.
    EXPECT_EQ(r.out.rfind(c.file + c.says, 0), 0u) << r.out;
    EXPECT_EQ(std::count(r.out.begin(), r.out.end(), '\n'), 1) << r.out;
  }
}

TEST_F(UpdaterReleaseTest, ReleaseRefusesAReadableKeyAndUnsafeNames) {
  testing::ServeProcess server(m_dir / "tree");
  writeFile(m_dir / "x.tar.gz", "not really");
  ::chmod((m_dir / "release.key").c_str(), 0644);
  Ran r = run(
      {kBackend, "release", "--key", m_dir / "release.key", "--version", "v3.1", m_dir / "x.tar.gz", m_dir / "tree"});
  EXPECT_EQ(r.exitCode, 1);
  EXPECT_NE(r.out.find("chmod 600"), std::string::npos) << r.out;
  ::chmod((m_dir / "release.key").c_str(), 0600);
  writeFile(m_dir / "x.zip", "not really");
  r = run({kBackend, "release", "--key", m_dir / "release.key", "--version", "v3.1", m_dir / "x.zip", m_dir / "tree"});
  EXPECT_EQ(r.exitCode, 1);
  r = run(
      {kBackend, "release", "--key", m_dir / "release.key", "--version", "latest", m_dir / "x.tar.gz", m_dir / "tree"});
  EXPECT_EQ(r.exitCode, 1);
  EXPECT_NE(r.out.find("the version must be v and dot-separated numbers"), std::string::npos) << r.out;
  // v3.0 is the version that publish wrote in SetUp; a refused release must leave it.
  EXPECT_NE(readFile(m_dir / "tree/m/appinfo.txt").find("version=v3.0\r\n"), std::string::npos)
      << "a refused release leaves the published version alone";
}

}  // namespace
}  // namespace lanshu::release
