#pragma once
// Installing a verified release: the archive (.tar.gz or .tar.xz of the install folder's content)
// is unpacked into a fresh folder beside the install folder, the two are swapped in one step
// (renameat2 RENAME_EXCHANGE; two renames where the file system lacks it), the new client is
// started, and only then is the old folder removed. When the new client cannot be started the
// swap is undone and the old install stays.

#include <string>

#include "base/result.h"

namespace lanshu::release {

// The client's executable inside the install folder.
inline constexpr const char* kClientFileName = "lanshu";

// True when the updater may replace `installDir`: the folder and the folder holding it are
// writable by this user (a system package's folder is not).
bool InstallFolderWritable(const std::string& installDir);

// Unpacks `archive` into `destDir` (which must exist). Entries with absolute paths, "..", or
// that would pass through a symbolic link are refused and nothing further is written.
Status UnpackArchive(const std::string& archive, const std::string& destDir);

// Unpack, swap, start the new client (with no arguments, detached), remove the old folder.
Status InstallRelease(const std::string& archive, const std::string& installDir);

// Starts installDir/lanshu detached; false when it could not be started.
Status StartClient(const std::string& installDir);

}  // namespace lanshu::release
