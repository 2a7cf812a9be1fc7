/*
 * Keeps icon requests in a queue under a mutex. Worker threads take the jobs in order, fetch and
 * decode them outside the lock, and post each result to the UI thread. A worker is started only
 * when queued jobs outnumber idle workers, up to the limit. The destructor cancels, empties the
 * queue, wakes and stops the workers, and then drops the alive token that posted tasks check.
 */
#include "games/icon_loader.h"

#include <stop_token>
#include <utility>

namespace lanshu::games {

IconLoader::IconLoader(IconFetch fetch, PictureDecoder decoder, Post post, std::function<void(IconResult)> onIcon,
                       std::size_t workers)
    : m_fetch(std::move(fetch)),
      m_decoder(std::move(decoder)),
      m_post(std::move(post)),
      m_onIcon(std::move(onIcon)),
      m_maxWorkers(workers == 0 ? 1 : workers) {}

IconLoader::~IconLoader() {
  {
    std::lock_guard lock(m_mutex);
    m_cancelled = true;
    m_jobs.clear();
  }
  m_wake.notify_all();
  m_workers.stopAll();
  m_alive.reset();  // tasks still queued on the UI thread now deliver nothing
}

void IconLoader::request(std::string id, std::string url) {
  bool another = false;
  {
    std::lock_guard lock(m_mutex);
    m_jobs.push_back({std::move(id), std::move(url)});
    // m_idle counts workers waiting inside work(). With a limit of 4, 2 started and none idle, a
    // new job starts a third worker.
    if (m_jobs.size() > m_idle && m_started < m_maxWorkers) {
      ++m_started;
      another = true;
    }
  }
  m_wake.notify_one();
  if (another) m_workers.start("icon-fetch", [this](std::stop_token) { work(); });
}

// Thread "icon-fetch": takes jobs until the loader closes; fetches and decodes, then posts the
// result to the UI thread.
void IconLoader::work() {
  for (;;) {
    Job job;
    {
      std::unique_lock lock(m_mutex);
      ++m_idle;
      m_wake.wait(lock, [this] { return m_cancelled || !m_jobs.empty(); });
      --m_idle;
      if (m_cancelled) return;
      job = std::move(m_jobs.front());
      m_jobs.pop_front();
    }
    IconResult result{job.id, m_fetch ? m_fetch(job.url, m_cancelled) : std::string(), nullptr};
    // A result fetched while the loader closes is thrown away without decoding or posting.
    if (m_cancelled) return;
    if (!result.bytes.empty() && m_decoder) result.picture = m_decoder(result.bytes);
    if (!m_post) continue;
    std::weak_ptr<int> alive = m_alive;
    m_post([alive, onIcon = m_onIcon, result = std::move(result)]() mutable {
      if (alive.lock() && onIcon) onIcon(std::move(result));
    });
  }
}

}  // namespace lanshu::games
