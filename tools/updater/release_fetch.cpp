/*
 * Downloads a URL with libcurl, either into a string or into a newly created file, through one
 * shared transfer routine. FetchText and FetchToFile each fill a Sink with a byte limit, a cancel
 * flag, an optional progress function and a write function. perform then hands that Sink to
 * libcurl's data and progress callbacks and turns libcurl's result into a Status, telling size,
 * cancel and timeout failures apart from other errors.
 */
#include "release_fetch.h"

#include <curl/curl.h>

#include <fcntl.h>
#include <unistd.h>
#include <cstdio>

#include <cerrno>
#include <memory>
#include <mutex>
#include <string>

namespace lanshu::release {
namespace {

void initOnce() {
  static std::once_flag once;
  std::call_once(once, [] { curl_global_init(CURL_GLOBAL_DEFAULT); });
}

// State of one transfer: both libcurl callbacks receive a pointer to the same Sink, so the written
// and tooLarge values set in onData can be read by perform after the transfer ends.
struct Sink {
  std::function<bool(const char*, std::size_t)> write;
  const Progress* progress = nullptr;
  const std::atomic<bool>* cancel = nullptr;
  std::int64_t maxBytes = 0;
  std::int64_t written = 0;
  bool tooLarge = false;
};

std::size_t onData(char* data, std::size_t size, std::size_t count, void* user) {
  auto* sink = static_cast<Sink*>(user);
  const std::size_t n = size * count;
  sink->written += static_cast<std::int64_t>(n);
  // The count is raised before the check, so with maxBytes 100 a body of exactly 100 bytes passes
  // and the block that reaches 101 stops it. Returning a count other than n makes libcurl abort
  // the transfer.
  if (sink->written > sink->maxBytes) {
    sink->tooLarge = true;
    return 0;
  }
  return sink->write(data, n) ? n : 0;
}

int onProgress(void* user, curl_off_t total, curl_off_t done, curl_off_t, curl_off_t) {
  auto* sink = static_cast<Sink*>(user);
  if (sink->cancel != nullptr && sink->cancel->load()) return 1;
  if (sink->progress != nullptr && *sink->progress) (*sink->progress)(done, total);
  return 0;
}

Status perform(const std::string& url, Sink& sink, std::chrono::milliseconds deadline) {
  initOnce();
  std::unique_ptr<CURL, decltype(&curl_easy_cleanup)> curl(curl_easy_init(), &curl_easy_cleanup);
  if (!curl) return Status::failure(EIO, "cannot start a download");
  CURL* c = curl.get();
  curl_easy_setopt(c, CURLOPT_URL, url.c_str());
  curl_easy_setopt(c, CURLOPT_PROTOCOLS_STR, "http,https");
  curl_easy_setopt(c, CURLOPT_REDIR_PROTOCOLS_STR, "http,https");
  curl_easy_setopt(c, CURLOPT_FOLLOWLOCATION, 1L);
  curl_easy_setopt(c, CURLOPT_MAXREDIRS, 5L);
  // An empty proxy string makes libcurl use no proxy at all, including one named in the
  // environment.
  curl_easy_setopt(c, CURLOPT_PROXY, "");
  curl_easy_setopt(c, CURLOPT_FAILONERROR, 1L);
  curl_easy_setopt(c, CURLOPT_NOSIGNAL, 1L);
  curl_easy_setopt(c, CURLOPT_CONNECTTIMEOUT, 10L);
  // Together with the next line, this aborts a transfer that averages under 1 byte per second for
  // 30 seconds, whatever the overall deadline.
  curl_easy_setopt(c, CURLOPT_LOW_SPEED_LIMIT, 1L);
  curl_easy_setopt(c, CURLOPT_LOW_SPEED_TIME, 30L);
  curl_easy_setopt(c, CURLOPT_TIMEOUT_MS, static_cast<long>(deadline.count()));
  curl_easy_setopt(c, CURLOPT_SSL_VERIFYPEER, 1L);
  curl_easy_setopt(c, CURLOPT_SSL_VERIFYHOST, 2L);
  curl_easy_setopt(c, CURLOPT_USERAGENT, "lanshu-updater");
  curl_easy_setopt(c, CURLOPT_WRITEFUNCTION, onData);
  curl_easy_setopt(c, CURLOPT_WRITEDATA, &sink);
  curl_easy_setopt(c, CURLOPT_NOPROGRESS, 0L);
  curl_easy_setopt(c, CURLOPT_XFERINFOFUNCTION, onProgress);
  curl_easy_setopt(c, CURLOPT_XFERINFODATA, &sink);
  char error[CURL_ERROR_SIZE] = {0};
  curl_easy_setopt(c, CURLOPT_ERRORBUFFER, error);
  const CURLcode rc = curl_easy_perform(c);
  if (rc == CURLE_OK) return Status::ok();
  // This is checked first because a write refused by onData also ends the transfer with an error
  // code, and tooLarge is the only sign of why.
  if (sink.tooLarge) return Status::failure(EFBIG, url + ": larger than allowed");
  if (rc == CURLE_ABORTED_BY_CALLBACK) return Status::failure(ECANCELED, "cancelled");
  if (rc == CURLE_OPERATION_TIMEDOUT) {
    // For a 30000 ms deadline this reads "not done within 30.000000 s", because std::to_string
    // prints a double with six decimals.
    return Status::failure(ETIMEDOUT, url + ": not done within " + std::to_string(deadline.count() / 1000.0) + " s");
  }
  return Status::failure(EIO, url + ": " + (error[0] != 0 ? error : curl_easy_strerror(rc)));
}

}  // namespace

Result<std::string> FetchText(const std::string& url, std::int64_t maxBytes, std::chrono::milliseconds deadline,
                              const std::atomic<bool>& cancel) {
  std::string body;
  Sink sink;
  sink.maxBytes = maxBytes;
  sink.cancel = &cancel;
  sink.write = [&](const char* data, std::size_t n) {
    body.append(data, n);
    return true;
  };
  if (Status s = perform(url, sink, deadline); !s) return Result<std::string>(s.error());
  return body;
}

Status FetchToFile(const std::string& url, const std::string& file, std::int64_t maxBytes,
                   std::chrono::milliseconds deadline, const Progress& progress, const std::atomic<bool>& cancel) {
  // O_EXCL turns an existing file into an error, and O_NOFOLLOW refuses a symbolic link at that
  // path.
  const int fd = ::open(file.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC | O_NOFOLLOW, 0600);
  if (fd < 0) return Status::failure(errno, "cannot create " + file);
  Sink sink;
  sink.maxBytes = maxBytes;
  sink.progress = &progress;
  sink.cancel = &cancel;
  sink.write = [fd](const char* data, std::size_t n) {
    // write may store fewer bytes than asked or be interrupted by a signal. The loop retries on
    // EINTR and goes on from where the last write stopped; any other failure or a zero write
    // aborts the transfer.
    while (n > 0) {
      const ssize_t w = ::write(fd, data, n);
      if (w < 0 && errno == EINTR) continue;
      if (w <= 0) return false;
      data += w;
      n -= static_cast<std::size_t>(w);
    }
    return true;
  };
  Status s = perform(url, sink, deadline);
  if (::close(fd) != 0 && s) s = Status::failure(EIO, "cannot write " + file);
  return s;
}

}  // namespace lanshu::release
