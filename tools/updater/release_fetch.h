#pragma once
// The updater's downloads (libcurl): the update log, the release manifest and its signature as
// text, the archive into a file, with progress. http and https only (redirects too), TLS peers
// verified, no proxy from the environment (like the client), bounded in size, in time without
// progress and in time overall, and each can be cancelled.
//
// Thread: any; one call at a time per thread. The progress function runs on the caller's thread.

#include <atomic>
#include <chrono>
#include <cstdint>
#include <functional>
#include <string>

#include "base/result.h"

namespace lanshu::release {

inline constexpr std::int64_t kMaxReleaseBytes = std::int64_t{1} << 30;
// Overall deadlines of the small texts (log, manifest, signature) and of the archive.
inline constexpr std::chrono::milliseconds kTextDeadline{30'000};
inline constexpr std::chrono::milliseconds kArchiveDeadline{30 * 60'000};

// (bytes so far, total or 0 when unknown)
using Progress = std::function<void(std::int64_t done, std::int64_t total)>;

// The body of `url`, at most `maxBytes` (more is an error, EFBIG). The whole transfer ends after
// `deadline` (ETIMEDOUT); `cancel` set to true stops it (ECANCELED) within about a second.
Result<std::string> FetchText(const std::string& url, std::int64_t maxBytes, std::chrono::milliseconds deadline,
                              const std::atomic<bool>& cancel);

// Downloads `url` into `file` (created 0600; must not exist), with the same bounds.
Status FetchToFile(const std::string& url, const std::string& file, std::int64_t maxBytes,
                   std::chrono::milliseconds deadline, const Progress& progress, const std::atomic<bool>& cancel);

}  // namespace lanshu::release
