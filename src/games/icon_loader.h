#pragma once
// IconLoader: downloads and decodes game icons on worker threads of its own, a few at a time, and
// hands each result to the UI thread through `post`, so that a slow or stalled icon server never
// holds the window. It owns its workers (a base::Workers of its own) and joins them in its destructor.
//
// Threads: construct, request() and destroy on the UI thread. The workers ("icon-fetch") run the
// fetch and the decoder only; `onIcon` runs on the UI thread (inside the posted task), and never
// after the loader is gone: a result that arrives later is dropped.

#include <atomic>
#include <condition_variable>
#include <cstddef>
#include <deque>
#include <functional>
#include <memory>
#include <mutex>
#include <string>

#include "base/workers.h"
#include "games/picture.h"

namespace lanshu::games {

// A fetch that gives up when `cancelled` turns true (the loader is closing).
using IconFetch = std::function<std::string(const std::string& url, const std::atomic<bool>& cancelled)>;

struct IconResult {
  std::string id;
  std::string bytes;   // the body as downloaded (empty: failed, cut short, too large or late)
  PicturePtr picture;  // nullptr when the bytes are no picture
};

class IconLoader {
 public:
  // Runs a task on the UI thread, tasks in the order they were posted.
  using Post = std::function<void(std::function<void()>)>;

  IconLoader(IconFetch fetch, PictureDecoder decoder, Post post, std::function<void(IconResult)> onIcon,
             std::size_t workers = 4);
  ~IconLoader();
  IconLoader(const IconLoader&) = delete;
  IconLoader& operator=(const IconLoader&) = delete;

  // Queues the icon of `id`; workers start as they are needed, at most `workers` of them.
  void request(std::string id, std::string url);

 private:
  struct Job {
    std::string id;
    std::string url;
  };
  void work();

  IconFetch m_fetch;
  PictureDecoder m_decoder;
  Post m_post;
  std::function<void(IconResult)> m_onIcon;
  std::size_t m_maxWorkers;
  // Alive while the loader is: a posted task checks it on the UI thread before it delivers.
  std::shared_ptr<int> m_alive = std::make_shared<int>(0);
  std::atomic<bool> m_cancelled{false};
  std::mutex m_mutex;
  std::condition_variable m_wake;
  std::deque<Job> m_jobs;
  std::size_t m_idle = 0;
  std::size_t m_started = 0;
  base::Workers m_workers;
};

}  // namespace lanshu::games
