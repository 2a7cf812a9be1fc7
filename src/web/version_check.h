#pragma once
// The version check: the client's own version against the one the back end publishes, and what
// follows from it. The prompt and the hand-off to the updater are actions given by the caller
// (the window layer and the platform), so that the rules here run in tests without either.
//
// Unlike a plain text comparison this never asks to update when there is nothing to update to:
// a client that could not read the application information, or one whose download address is not
// a web address, goes on (and logs why); only a readable record with a different version and a
// usable address leads to the prompt.
//
// Thread: the UI thread (the prompt is modal).

#include <functional>
#include <string>

#include "base/result.h"
#include "base/version.h"
#include "web/service_info.h"

namespace lanshu::web {

// The version of this client as the back end's application information spells it ("v3.0").
inline constexpr const char* kClientVersion = base::kVersionTag;

enum class VersionVerdict {
  UpToDate,     // the versions are equal, byte for byte
  NewVersion,   // they differ (older or newer alike) and the download address is usable
  Unavailable,  // no application information: nothing to compare with
  NoAddress,    // they differ, but the download address is empty or not http(s)
  // They differ and the address is usable, but this client belongs to the system's package
  // manager: it never updates itself; the user updates it through the package manager.
  PackageManaged,
};

// `packaged`: this client was installed by the system's package manager.
VersionVerdict JudgeVersion(const Result<ServiceInfo>& info, const std::string& clientVersion, bool packaged = false);

struct VersionCheckActions {
  // Shows "新版本提示" / "检测到程序有新版本，是否启动更新？取消则不能启动程序。" with OK and Cancel;
  // true on OK.
  std::function<bool()> askToUpdate;
  // Writes the updater and update.ini (the address) into the run folder and starts the updater.
  // A failure is logged by the action; the client ends either way.
  std::function<void(const std::string& downloadAddress)> handOff;
  // True when this client was installed by the system's package manager (platform's
  // InstalledByPackageManager); unset means it was not.
  std::function<bool()> installedByPackageManager;
  // Shows a GBK text with an OK button (PackageManagerUpdateText for a packaged client).
  std::function<void(const std::string& gbkText)> tell;
};

// True: go on. False: the client must end now (the user refused the update, or the updater has
// been started, or a packaged client was told to update through the package manager).
bool CheckVersion(const Result<ServiceInfo>& info, const std::string& clientVersion,
                  const VersionCheckActions& actions);

// The exact content of update.ini: the download address bytes, no line end, no section, no key.
std::string UpdateIniContent(const ServiceInfo& info);

// GBK texts.
std::string UpdatePromptTitle();  // "新版本提示"
std::string UpdatePromptText();   // "检测到程序有新版本，是否启动更新？取消则不能启动程序。"
std::string UpToDateText();       // "您的程序版本是最新版的！"
// A packaged client at another version: "检测到程序有新版本，请通过系统的软件包管理器更新本程序。"
std::string PackageManagerUpdateText();
// The manual check when the application information could not be read.
std::string VersionUnknownText(const std::string& reason);

}  // namespace lanshu::web
