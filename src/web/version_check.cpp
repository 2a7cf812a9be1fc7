/*
 * Decides whether the client may go on after comparing its version with the one the back end
 * publishes. JudgeVersion turns the fetched record into a verdict, checking in a fixed order:
 * unreadable record, equal versions, unusable address, packaged client, new version. CheckVersion
 * asks whether the client is packaged, takes the verdict, logs it, and runs the caller's actions.
 * It returns true only for UpToDate, Unavailable and NoAddress. The remaining functions return
 * fixed GBK texts for the window layer and the update.ini content.
 */
#include "web/version_check.h"

#include "base/log.h"
#include "text/gbk.h"
#include "web/web_address.h"

namespace lanshu::web {

VersionVerdict JudgeVersion(const Result<ServiceInfo>& info, const std::string& clientVersion, bool packaged) {
  // Must come first: every later check dereferences info.
  if (!info) return VersionVerdict::Unavailable;
  // Byte comparison, so "v3.0" against "V3.0" counts as a different version.
  if (info->version == clientVersion) return VersionVerdict::UpToDate;
  // Checked only after equality, so an equal version with an empty address is still UpToDate.
  if (!IsWebAddress(info->downloadAddress)) return VersionVerdict::NoAddress;
  return packaged ? VersionVerdict::PackageManaged : VersionVerdict::NewVersion;
}

bool CheckVersion(const Result<ServiceInfo>& info, const std::string& clientVersion,
                  const VersionCheckActions& actions) {
  // An unset action counts as not packaged.
  const bool packaged = actions.installedByPackageManager && actions.installedByPackageManager();
  switch (JudgeVersion(info, clientVersion, packaged)) {
    case VersionVerdict::UpToDate:
      return true;
    case VersionVerdict::Unavailable:
      // The error detail is GBK and is converted before it goes into the log.
      log::warning("version",
                   "no application information (" + text::gbkToUtf8(info.error().detail) + "); not asking to update");
      return true;
    case VersionVerdict::NoAddress:
      log::warning("version", "the back end names version " + info->version +
                                  " but no usable download address; not asking to update");
      return true;
    case VersionVerdict::PackageManaged:
      log::info("version", "this is " + clientVersion + ", the back end names " + info->version +
                               "; installed by the package manager: update through it; ending");
      // The client ends whether or not a tell action is set.
      if (actions.tell) actions.tell(PackageManagerUpdateText());
      return false;
    case VersionVerdict::NewVersion:
      break;
  }
  log::info("version", "this is " + clientVersion + ", the back end names " + info->version);
  // A missing askToUpdate action counts as a refusal, so the client ends.
  if (!actions.askToUpdate || !actions.askToUpdate()) {
    log::info("version", "update refused; ending");
    return false;
  }
  log::info("version", "handing off to the updater for " + info->downloadAddress);
  // The client ends even when no handOff action is set.
  if (actions.handOff) actions.handOff(UpdateIniContent(*info));
  return false;
}

std::string UpdateIniContent(const ServiceInfo& info) { return info.downloadAddress; }

std::string UpdatePromptTitle() { return text::gbk("新版本提示"); }
std::string UpdatePromptText() { return text::gbk("检测到程序有新版本，是否启动更新？取消则不能启动程序。"); }
std::string UpToDateText() { return text::gbk("您的程序版本是最新版的！"); }
std::string PackageManagerUpdateText() { return text::gbk("检测到程序有新版本，请通过系统的软件包管理器更新本程序。"); }
std::string VersionUnknownText(const std::string& reason) { return text::gbk("无法获取版本信息：") + reason; }

}  // namespace lanshu::web
