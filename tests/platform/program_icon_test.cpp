// A program's icon for the program list: the desktop entry (in the user's applications folder, read
// before the system's) whose Exec runs the program, by its path or by its name found in PATH.
#include <cstdlib>
#include <filesystem>
#include <fstream>

#include <gtest/gtest.h>

#include "platform/network_session_platform.h"
#include "support/scratch_dir.h"

namespace lanshu::platform {
namespace {

namespace fs = std::filesystem;

// SetUp points HOME at the scratch folder and PATH at its bin folder only, so the lookup sees only
// the test's applications folder and programs; TearDown puts both back.
class ProgramIconTest : public ::testing::Test {
 protected:
  void SetUp() override {
    // An unset variable is saved as the empty string, so after TearDown it is set to empty rather
    // than left unset.
    m_oldHome = std::getenv("HOME") ? std::getenv("HOME") : "";
    m_oldPath = std::getenv("PATH") ? std::getenv("PATH") : "";
    ::setenv("HOME", m_dir.path().c_str(), 1);
    ::setenv("PATH", (m_dir / "bin").c_str(), 1);
    fs::create_directories(m_dir / ".local/share/applications");
    fs::create_directories(m_dir / "bin");
    fs::create_directories(m_dir / "opt");
    // Only the icon's path is compared, so the file just has to exist.
    std::ofstream(m_dir / "icon.png") << "\x89PNG";
    for (const char* program : {"bin/editor", "opt/viewer", "opt/plain"})
      std::ofstream(m_dir / program) << "#!/bin/sh\n";
  }
  void TearDown() override {
    ::setenv("HOME", m_oldHome.c_str(), 1);
    ::setenv("PATH", m_oldPath.c_str(), 1);
  }
  // Writes a file, named as given, into the applications folder under the test's HOME.
  void entry(const std::string& name, const std::string& body) {
    std::ofstream(m_dir / (".local/share/applications/" + name)) << body;
  }

  testing::ScratchDir m_dir;
  std::string m_oldHome, m_oldPath;
};

TEST_F(ProgramIconTest, TheEntryThatRunsTheProgramGivesItsIconElseNone) {
  const std::string icon = m_dir / "icon.png";
  // The editor entry runs a bare name, which PATH resolves to bin/editor.
  entry("editor.desktop", "[Desktop Entry]\nName=Editor\nExec=editor %F\nIcon=" + icon + "\n");
  // The viewer entry gives a quoted full path followed by an option.
  entry("viewer.desktop", "[Desktop Entry]\nExec=\"" + (m_dir / "opt/viewer") + "\" --new\nIcon=" + icon + "\n");
  entry("other.desktop", "[Desktop Entry]\nExec=plain\nIcon=" + icon + "\n");  // not in PATH
  // The full path appears, but in a file without the .desktop suffix.
  entry("notes.txt", "[Desktop Entry]\nExec=" + (m_dir / "opt/plain") + "\nIcon=" + icon + "\n");
  // Here the full path sits under a [Desktop Action x] group, not under [Desktop Entry].
  entry("action.desktop", "[Desktop Action x]\nExec=" + (m_dir / "opt/plain") + "\nIcon=" + icon + "\n");

  EXPECT_EQ(ProgramIconFile(m_dir / "bin/editor"), icon) << "a bare Exec name found in PATH";
  EXPECT_EQ(ProgramIconFile(m_dir / "opt/viewer"), icon) << "a quoted full path";
  EXPECT_EQ(ProgramIconFile(m_dir / "opt/plain"), "") << "no entry of the main group runs it";
  // A program with no file and no entry gets an empty result too.
  EXPECT_EQ(ProgramIconFile(m_dir / "opt/missing"), "");
}

}  // namespace
}  // namespace lanshu::platform
