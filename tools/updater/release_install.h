#pragma once
// Installing a verified release: the archive (.tar.gz or .tar.xz of the install folder's content)
// is unpacked into a fresh folder beside the install folder, the two are swapped in one step
// (renameat2 RENAME_EXCHANGE; two renames where the file system lacks it), the new client is
// started, and only then is the old folder removed. When the new client cannot be started the
// swap is undone and the old install stays.
//
// The updater replaces only a folder that the release owns alone: one holding the list of the
// release's files, `.lanshu-release-files`, and nothing that list does not name. The list is
// written by whoever installs a release (the updater after each install; `lanshu-updater
// --write-release-files DIR` for a first install by hand):
//
//   # lanshu release files 1
//   data.txt
//   lanshu
//   share/
//   share/readme.txt
//
// one path a line relative to the folder, folders ending in '/', LF line ends, the list itself not
// named. An archive's own copy of the list is ignored; the updater writes the list of what it
// unpacked.
//
// What an archive may hold: regular files and folders, and symbolic links whose target is relative
// and has no ".." (so they stay inside the release). Files are installed 0755 when the archive
// marks them executable, else 0644; folders 0755. Set-user-id and set-group-id files, devices,
// FIFOs, sockets, hard links, absolute paths and ".." are refused, as are more entries or more
// bytes than the limits; `lanshu` must be a regular executable file.

#include <cstdint>
#include <string>
#include <vector>

#include "base/result.h"

namespace lanshu::release {

// The client's executable inside the install folder.
inline constexpr const char* kClientFileName = "lanshu";
inline constexpr const char* kReleaseFilesName = ".lanshu-release-files";
inline constexpr const char* kReleaseFilesHeader = "# lanshu release files 1";

struct UnpackLimits {
  std::int64_t maxBytes = std::int64_t{1} << 30;  // file content, in all
  std::int64_t maxEntries = 20000;
};

// Unpacks `archive` into `destDir` (which must exist) under the rules above; nothing further is
// written after the first refused entry. Gives the installed paths in the list's form, sorted.
Result<std::vector<std::string>> UnpackArchive(const std::string& archive, const std::string& destDir,
                                               const UnpackLimits& limits = {});

// The release-files list of `dir` (written 0644, replacing an earlier one).
Status WriteReleaseFiles(const std::string& dir, const std::vector<std::string>& paths);
// The list of everything now in `dir` (links not followed), in the list's form, sorted.
Result<std::vector<std::string>> ListFolder(const std::string& dir);
// OK when `installDir` is a real folder (no link) that holds a release-files list naming every
// file, link and folder in it.
Status CheckReleaseOwnsFolder(const std::string& installDir);

// The highest version installed into `installDir` so far, from the small file beside it
// (PARENT/.NAME.lanshu-version, one line); "" when none is recorded.
std::string HighestInstalledVersion(const std::string& installDir);
std::string HighestVersionFile(const std::string& installDir);
Status RecordInstalledVersion(const std::string& installDir, const std::string& version);

// Checks the folder, unpacks, writes the release-files list, swaps, starts the new client (with no
// arguments, detached), removes the old folder and records `version` as installed.
Status InstallRelease(const std::string& archive, const std::string& installDir, const std::string& version,
                      const UnpackLimits& limits = {});

// Starts installDir/lanshu detached; false when it could not be started.
Status StartClient(const std::string& installDir);

}  // namespace lanshu::release
