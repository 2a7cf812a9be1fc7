#pragma once
// The updater's downloads (libcurl): the update log as text, the release and its signature into
// files, with progress. http and https only (redirects too), TLS peers verified, no proxy from
// the environment (like the client), bounded in size and in time without progress.
//
// Thread: any; one call at a time per thread. The progress function runs on the caller's thread.

#include <atomic>
#include <cstdint>
#include <functional>
#include <string>

#include "base/result.h"

namespace lanshu::release {

inline constexpr std::int64_t kMaxReleaseBytes = std::int64_t{1} << 30;

// (bytes so far, total or 0 when unknown)
using Progress = std::function<void(std::int64_t done, std::int64_t total)>;

Result<std::string> FetchText(const std::string& url, std::int64_t maxBytes = 1 << 20);

// Downloads `url` into `file` (created 0600). `cancel` set to true stops the transfer.
Status FetchToFile(const std::string& url, const std::string& file, const Progress& progress,
                   const std::atomic<bool>& cancel);

}  // namespace lanshu::release
