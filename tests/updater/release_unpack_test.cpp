// Unpacking and installing a release: nothing is written outside the fresh folder, nothing but
// plain files, folders and inward links is installed, and only a folder the release owns alone is
// replaced.
#include <archive.h>
#include <archive_entry.h>
#include <sys/stat.h>

#include <gtest/gtest.h>

#include <filesystem>

#include "release_install.h"
#include "support/scratch_dir.h"

namespace lanshu::release {
namespace {
namespace fs = std::filesystem;
using lanshu::testing::readFile;
using lanshu::testing::ScratchDir;
using lanshu::testing::writeFile;

// Runs the script under sh -c inside single quotes, with all output discarded, so a script must
// hold no single quote; 0 means it succeeded.
int sh(const std::string& script) { return std::system(("sh -c '" + script + "' >/dev/null 2>&1").c_str()); }

// One archive member: type is a libarchive file type, perm its permission bits, data a regular
// file's body, and a non-empty symlink or hardlink names the link's target.
struct Entry {
  std::string path;
  mode_t type = AE_IFREG;
  unsigned perm = 0644;
  std::string data;
  std::string symlink;
  std::string hardlink;
};

Entry file(const std::string& path, unsigned perm, const std::string& data = "") {
  return {path, AE_IFREG, perm, data, "", ""};
}
Entry folder(const std::string& path, unsigned perm = 0755) { return {path, AE_IFDIR, perm, "", "", ""}; }
Entry symlink(const std::string& path, const std::string& target) { return {path, AE_IFLNK, 0777, "", target, ""}; }
// A hard link is written as a regular-file entry with a link target and no data of its own.
Entry hardlink(const std::string& path, const std::string& target) { return {path, AE_IFREG, 0644, "", "", target}; }
Entry node(const std::string& path, mode_t type, unsigned perm) { return {path, type, perm, "", "", ""}; }

// The executable client an install requires; the refusal cases include it so that the refusal
// comes from the other entry.
const Entry kClient = file("lanshu", 0755, "#!/bin/sh\n");

// A .tar.gz holding exactly `entries`, as a hostile packer could write it.
void makeTar(const std::string& file, const std::vector<Entry>& entries) {
  // libarchive writes the headers as given, so paths, types and modes that a normal packer would
  // not produce reach the archive; each member is owned by uid and gid 0.
  struct archive* a = archive_write_new();
  archive_write_set_format_pax_restricted(a);
  archive_write_add_filter_gzip(a);
  ASSERT_EQ(archive_write_open_filename(a, file.c_str()), ARCHIVE_OK);
  for (const Entry& e : entries) {
    struct archive_entry* entry = archive_entry_new();
    archive_entry_set_pathname(entry, e.path.c_str());
    archive_entry_set_filetype(entry, e.type);
    archive_entry_set_perm(entry, e.perm);
    archive_entry_set_uid(entry, 0);
    archive_entry_set_gid(entry, 0);
    if (!e.symlink.empty()) archive_entry_set_symlink(entry, e.symlink.c_str());
    if (!e.hardlink.empty()) archive_entry_set_hardlink(entry, e.hardlink.c_str());
    // Device entries get a fixed major and minor so their header carries a device number.
    if (e.type == AE_IFCHR || e.type == AE_IFBLK) {
      archive_entry_set_rdevmajor(entry, 1);
      archive_entry_set_rdevminor(entry, 3);
    }
    // Only a regular file with its own data has a size; hard links, folders, links and devices are
    // written with size 0.
    archive_entry_set_size(entry,
                           e.type == AE_IFREG && e.hardlink.empty() ? static_cast<la_int64_t>(e.data.size()) : 0);
    ASSERT_EQ(archive_write_header(a, entry), ARCHIVE_OK) << e.path;
    if (!e.data.empty()) archive_write_data(a, e.data.data(), e.data.size());
    archive_entry_free(entry);
  }
  archive_write_close(a);
  archive_write_free(a);
}

// lstat reads a symlink's own mode rather than its target's; 0 means nothing exists at the path,
// which the refusal test uses to show that nothing was installed.
unsigned modeOf(const std::string& path) {
  struct stat st {};
  return ::lstat(path.c_str(), &st) == 0 ? st.st_mode : 0;
}

TEST(ReleaseUnpackTest, EntriesThatLeaveTheFolderAreRefused) {
  ScratchDir dir;
  const std::string d = dir.path();
  fs::create_directories(d + "src/inner");
  writeFile(d + "src/evil", "x");
  fs::create_directories(d + "links");
  fs::create_directory_symlink(d + "outside", d + "links/link");
  fs::create_directories(d + "through/link");
  writeFile(d + "through/link/file", "x");
  // -P keeps the member name ../evil, which extracted into dest-dotdot.tar.gz would land at the
  // scratch root as evil.
  ASSERT_EQ(sh("cd " + d + "src/inner && tar -czPf " + d + "dotdot.tar.gz ../evil"), 0);
  ASSERT_EQ(sh("tar -czPf " + d + "absolute.tar.gz " + d + "src/evil"), 0);
  // The first member is link, a symlink to outside; the appended member link/file would be written
  // through it into outside/file if extracted.
  ASSERT_EQ(sh("tar -C " + d + "links -cf " + d + "symlink.tar link && tar -C " + d + "through -rf " + d +
               "symlink.tar link/file"),
            0);
  writeFile(d + "garbage.tar.gz", "not an archive at all");
  struct Case {
    const char* archive;
    const char* says;
  } cases[] = {
      {"dotdot.tar.gz", "unsafe path"},
      {"absolute.tar.gz", "unsafe path"},
      {"symlink.tar", "a link that leads out of it: link"},
      {"garbage.tar.gz", "cannot open the release"},
  };
  for (const auto& c : cases) {
    const std::string dest = d + "dest-" + c.archive;
    fs::create_directories(dest);
    // outside exists for every case, so a write through the link would show as outside/file.
    fs::create_directories(d + "outside");
    const auto s = UnpackArchive(d + c.archive, dest);
    ASSERT_FALSE(s.isOk()) << c.archive;
    EXPECT_NE(s.error().detail.find(c.says), std::string::npos) << c.archive << ": " << s.error().detail;
    EXPECT_FALSE(fs::exists(dir.path() + "outside/file")) << c.archive;
    EXPECT_FALSE(fs::exists(d + "evil")) << c.archive;
  }
}

TEST(ReleaseUnpackTest, AnythingButFilesFoldersAndInwardLinksIsRefused) {
  ScratchDir dir;
  const std::string d = dir.path();
  std::vector<Entry> many{kClient};
  // Twelve entries in all: the client plus f0 to f10, against a limit of 10.
  for (int i = 0; i < 11; ++i) many.push_back(file("f" + std::to_string(i), 0644, "x"));
  struct Case {
    const char* name;
    std::vector<Entry> entries;
    const char* says;
    const char* mustNotExist;
  } cases[] = {
      {"character device", {kClient, node("null", AE_IFCHR, 0666)}, "a character device: null", "null"},
      {"block device", {kClient, node("disk", AE_IFBLK, 0600)}, "a block device: disk", "disk"},
      {"fifo", {kClient, node("pipe", AE_IFIFO, 0644)}, "a FIFO: pipe", "pipe"},
      {"set-user-id", {kClient, file("su", 04755, "#!/bin/sh\n")}, "set-user-id", "su"},
      {"set-group-id", {kClient, file("sg", 02755, "#!/bin/sh\n")}, "set-group-id", "sg"},
      {"hard link out", {kClient, hardlink("passwd", "/etc/passwd")}, "a hard link: passwd", "passwd"},
      {"hard link in", {kClient, hardlink("again", "lanshu")}, "a hard link: again", "again"},
      {"absolute link", {kClient, symlink("etc", "/etc")}, "leads out of it: etc", "etc"},
      {"link up", {kClient, symlink("up", "sub/../../x")}, "leads out of it: up", "up"},
      {"client link", {symlink("lanshu", "real"), file("real", 0755, "x")}, "is not a regular file", "lanshu"},
      {"client folder", {folder("lanshu/")}, "is not a regular file", "lanshu"},
      {"too many entries", many, "more than 10 entries", "f10"},
      {"too many bytes", {kClient, file("big", 0644, std::string(2000, 'b'))}, "more than 1000 bytes", "big"},
  };
  for (const auto& c : cases) {
    const std::string archive = d + c.name + std::string(".tar.gz");
    makeTar(archive, c.entries);
    const std::string dest = d + "dest-" + c.name;
    fs::create_directories(dest);
    // The third argument gives the limits the messages name: 1000 bytes and 10 entries.
    const auto s = UnpackArchive(archive, dest, {1000, 10});
    ASSERT_FALSE(s.isOk()) << c.name;
    EXPECT_NE(s.error().detail.find(c.says), std::string::npos) << c.name << ": " << s.error().detail;
    // Checked with lstat, so even a dangling link left behind counts as installed.
    EXPECT_EQ(modeOf(dest + "/" + c.mustNotExist), 0u) << c.name << " was installed";
  }
}

TEST(ReleaseUnpackTest, ModesAreNarrowedAndInwardLinksKept) {
  ScratchDir dir;
  const std::string d = dir.path();
  makeTar(d + "r.tar.gz",
          {file("lanshu", 0777, "#!/bin/sh\n"), folder("share/", 0777), file("share/readme.txt", 0666, "hello"),
           file("lib/sub/tool", 0701, "x"), symlink("current", "share/readme.txt"),
           file(".lanshu-release-files", 0644, "# lanshu release files 1\nforged\n")});
  fs::create_directories(d + "dest");
  // The returned list is sorted, ends folders with a slash, and includes lib/ and lib/sub/, which
  // the archive never named but which were made to hold lib/sub/tool.
  const auto listed = UnpackArchive(d + "r.tar.gz", d + "dest");
  ASSERT_TRUE(listed.isOk()) << listed.error().detail;
  EXPECT_EQ(*listed, (std::vector<std::string>{"current", "lanshu", "lib/", "lib/sub/", "lib/sub/tool", "share/",
                                               "share/readme.txt"}));
  struct Case {
    const char* path;
    unsigned mode;
  } cases[] = {{"lanshu", S_IFREG | 0755},
               {"share", S_IFDIR | 0755},
               {"share/readme.txt", S_IFREG | 0644},
               {"lib/sub/tool", S_IFREG | 0755},
               {"current", S_IFLNK | 0777}};
  for (const auto& c : cases) EXPECT_EQ(modeOf(d + "dest/" + c.path), c.mode) << c.path;
  EXPECT_EQ(readFile(d + "dest/current"), "hello");
  // The archive's forged list is neither extracted nor named in the returned list.
  EXPECT_FALSE(fs::exists(d + "dest/.lanshu-release-files")) << "the archive's own list is not taken";
}

class ReleaseInstallTest : public ::testing::Test {
 protected:
  void SetUp() override {
    fs::create_directories(m_install);
    writeFile(m_install + "/data.txt", "old");
    fs::create_directories(m_dir / "new");
    writeFile(m_dir / "new/readme.txt", "new");
  }

  ScratchDir m_dir;
  // m_dir is declared first, so it exists when this path is built from it.
  std::string m_install = m_dir / "install";
};

TEST_F(ReleaseInstallTest, OnlyAFolderTheReleaseOwnsAloneIsReplaced) {
  makeTar(m_dir / "r.tar.gz", {file("lanshu", 0755, "#!/bin/sh\nexit 0\n"), file("data.txt", 0644, "new")});
  // A "bin" folder with other programs in it and no list of ours: untouched.
  writeFile(m_install + "/lanshu", "#!/bin/sh\n");
  writeFile(m_install + "/other-program", "someone else's");
  // The first call is refused because the folder has no list file.
  Status s = InstallRelease(m_dir / "r.tar.gz", m_install + "/", "v3.1");
  ASSERT_FALSE(s.isOk());
  EXPECT_NE(s.error().detail.find("holds no .lanshu-release-files"), std::string::npos) << s.error().detail;
  // Listed, but with a file the list does not name: untouched too.
  ASSERT_TRUE(WriteReleaseFiles(m_install, {"data.txt", "lanshu"}).isOk());
  s = InstallRelease(m_dir / "r.tar.gz", m_install + "/", "v3.1");
  ASSERT_FALSE(s.isOk());
  EXPECT_NE(s.error().detail.find("holds other-program, which is no file of the release"), std::string::npos)
      << s.error().detail;
  EXPECT_EQ(readFile(m_install + "/other-program"), "someone else's");
  EXPECT_EQ(readFile(m_install + "/data.txt"), "old");
  // A refused install records no version.
  EXPECT_EQ(HighestInstalledVersion(m_install), "");

  // Once the folder is the release's own, it is replaced, and the new list names what came.
  fs::remove(m_install + "/other-program");
  ASSERT_TRUE(InstallRelease(m_dir / "r.tar.gz", m_install + "/", "v3.1").isOk());
  EXPECT_EQ(readFile(m_install + "/data.txt"), "new");
  // The new list is sorted, with one file per line after a header line.
  EXPECT_EQ(readFile(m_install + "/.lanshu-release-files"), "# lanshu release files 1\ndata.txt\nlanshu\n");
  EXPECT_EQ(HighestInstalledVersion(m_install), "v3.1");
  // The version file sits beside the install folder, named from it: .install plus .lanshu-version.
  EXPECT_EQ(readFile(m_dir / ".install.lanshu-version"), "v3.1\n");
  EXPECT_TRUE(CheckReleaseOwnsFolder(m_install).isOk());
}

TEST_F(ReleaseInstallTest, AReleaseWithoutTheClientIsNotInstalled) {
  ASSERT_TRUE(WriteReleaseFiles(m_install, {"data.txt"}).isOk());
  // The archive holds only readme.txt, so the client is missing.
  ASSERT_EQ(sh("tar -C " + (m_dir / "new") + " -czf " + (m_dir / "r.tar.gz") + " ."), 0);
  const Status s = InstallRelease(m_dir / "r.tar.gz", m_install + "/", "v3.1");
  ASSERT_FALSE(s.isOk());
  EXPECT_NE(s.error().detail.find("no executable lanshu"), std::string::npos) << s.error().detail;
  EXPECT_EQ(readFile(m_install + "/data.txt"), "old");
  // rfind(".install", 0) == 0 is a prefix test: no unpack folder and no version file may be left
  // beside the install folder.
  for (const auto& e : fs::directory_iterator(m_dir.path())) {
    EXPECT_NE(e.path().filename().string().rfind(".install", 0), 0u) << e.path();
  }
}

}  // namespace
}  // namespace lanshu::release
