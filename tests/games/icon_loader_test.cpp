// The icon loader against a real local server: a stalled icon server never holds the caller,
// icons arrive as they are ready (the fast ones before the slow one), and closing the loader
// stops a stalled download and delivers nothing afterwards.
#include "games/icon_loader.h"

#include <gtest/gtest.h>

#include <chrono>
#include <condition_variable>
#include <deque>
#include <functional>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "catalogue_fixture.h"
#include "games/catalogue.h"
#include "platform/http_transport.h"
#include "support/http/test_http_server.h"
#include "web/http_get.h"

namespace lanshu::games {
namespace {

using lanshu::testing::http::Response;
using lanshu::testing::http::TestHttpServer;
using namespace std::chrono_literals;

// The UI thread of the test: tasks posted by the workers, run in order by the test's thread.
class TaskQueue {
 public:
  void post(std::function<void()> task) {
    std::lock_guard lock(m_mutex);
    m_tasks.push_back(std::move(task));
    m_ready.notify_all();
  }
  // Runs tasks until `done` holds or the time is up; false on time-out.
  bool runUntil(const std::function<bool()>& done, std::chrono::milliseconds limit) {
    const auto end = std::chrono::steady_clock::now() + limit;
    while (!done()) {
      std::unique_lock lock(m_mutex);
      if (!m_ready.wait_until(lock, end, [this] { return !m_tasks.empty(); })) return false;
      auto task = std::move(m_tasks.front());
      m_tasks.pop_front();
      lock.unlock();
      task();
    }
    return true;
  }
  void runAll() {
    std::unique_lock lock(m_mutex);
    while (!m_tasks.empty()) {
      auto task = std::move(m_tasks.front());
      m_tasks.pop_front();
      lock.unlock();
      task();
      lock.lock();
    }
  }

 private:
  std::mutex m_mutex;
  std::condition_variable m_ready;
  std::deque<std::function<void()>> m_tasks;
};

IconFetch realFetch(web::HttpTransport& http, long deadlineMs) {
  return [&http, deadlineMs](const std::string& url, const std::atomic<bool>& cancelled) {
    return web::HttpGetWithin(http, url, web::HttpGetLimits{deadlineMs, kMaxIconBodyBytes, &cancelled});
  };
}

class IconLoaderTest : public ::testing::Test {
 protected:
  std::shared_ptr<web::HttpTransport> m_http = platform::MakeHttpTransport();
};

TEST_F(IconLoaderTest, IconsArriveAsTheyAreReadyAndAStalledOneNeverHoldsTheCaller) {
  TestHttpServer fast([](const std::string& path, const std::string&) { return Response(200, "OK", "PIC" + path); });
  TestHttpServer stalled([](const std::string&, const std::string&) { return Response(200, "OK", "PIC-slow"); });
  ASSERT_TRUE(fast.ok() && stalled.ok());
  stalled.setTrickle(900ms);  // one byte every 0.9 s: only the deadline ends it

  TaskQueue ui;
  Catalogue catalogue(nullptr, testing::testDecoder());
  std::vector<std::string> arrived;
  IconLoader loader(
      realFetch(*m_http, 2000), testing::testDecoder(), [&](std::function<void()> task) { ui.post(std::move(task)); },
      [&](IconResult icon) {
        arrived.push_back(icon.id);
        catalogue.StoreIcon(icon.id, std::move(icon.bytes), std::move(icon.picture));
      },
      2);
  catalogue.setIconRequester([&](const std::string& id, const std::string& url) { loader.request(id, url); });
  std::string text;
  text += "1||A||http://r||" + stalled.url("/1.png") + "||1\n";
  for (int id = 2; id <= 6; ++id) {
    text += std::to_string(id) + "||G||http://r||" + fast.url("/" + std::to_string(id)) + "||1\n";
  }
  catalogue.setCatalogueText(text);

  const auto start = std::chrono::steady_clock::now();
  ASSERT_EQ(catalogue.ParseCatalogue(), CatalogueStatus::Ok);
  ASSERT_EQ(catalogue.ParseCatalogue(), CatalogueStatus::Ok);  // asked once per id, whatever the drawings
  EXPECT_LT(std::chrono::steady_clock::now() - start, 500ms);  // nothing was fetched in place
  EXPECT_EQ(catalogue.iconCacheSize(), 0u);

  ASSERT_TRUE(ui.runUntil([&] { return arrived.size() == 6; }, 20s));
  // The fast icons came first, while the stalled one took its worker until its deadline.
  EXPECT_EQ(arrived.back(), "1");
  EXPECT_EQ(catalogue.GameIconPicture("1"), nullptr);
  for (int id = 2; id <= 6; ++id) EXPECT_NE(catalogue.GameIconPicture(std::to_string(id)), nullptr) << id;
  EXPECT_EQ(catalogue.GameIconBytes("4"), "PIC/4");
  EXPECT_EQ(fast.requests().size() + stalled.requests().size(), 6u);
}

TEST_F(IconLoaderTest, ClosingStopsAStalledDownloadAndDeliversNothingMore) {
  TestHttpServer stalled([](const std::string&, const std::string&) { return Response(200, "OK", "PIC-slow"); });
  ASSERT_TRUE(stalled.ok());
  stalled.setTrickle(900ms);
  TaskQueue ui;
  int delivered = 0;
  const auto start = std::chrono::steady_clock::now();
  {
    IconLoader loader(
        realFetch(*m_http, 60000), testing::testDecoder(),
        [&](std::function<void()> task) { ui.post(std::move(task)); }, [&](IconResult) { ++delivered; }, 2);
    loader.request("1", stalled.url("/1.png"));
    loader.request("2", stalled.url("/2.png"));
    loader.request("3", stalled.url("/3.png"));  // still queued when the loader closes
    std::this_thread::sleep_for(300ms);
  }
  // The workers were joined: the transfers stopped at the cancel flag, not at the 60 s deadline.
  EXPECT_LT(std::chrono::steady_clock::now() - start, 10s);
  ui.runAll();
  EXPECT_EQ(delivered, 0);
}

// Bodies over the icon bound are failed downloads; a small body is kept beside its picture, a
// larger one only as its picture (and made again from it when a page asks for bytes).
TEST(CatalogueIcons, BodiesAreBoundedAndOnlySmallOnesKept) {
  struct Reencoding : Picture {
    std::string encodedBytes() const override { return "PNG-again"; }
  };
  Catalogue catalogue(nullptr, nullptr);
  const std::string small = "PIC" + std::string(100, 's');
  EXPECT_TRUE(catalogue.StoreIcon("1", small, std::make_shared<Reencoding>()));
  EXPECT_TRUE(catalogue.StoreIcon("2", std::string(kKeptIconBytes + 1, 'm'), std::make_shared<Reencoding>()));
  EXPECT_TRUE(catalogue.StoreIcon("3", std::string(kMaxIconBodyBytes + 1, 'l'), std::make_shared<Reencoding>()));
  EXPECT_FALSE(catalogue.StoreIcon("1", "PIC-other", nullptr));  // the first answer stays
  EXPECT_EQ(catalogue.GameIconBytes("1"), small);
  EXPECT_EQ(catalogue.GameIconBytes("2"), "PNG-again");
  EXPECT_NE(catalogue.GameIconPicture("2"), nullptr);
  EXPECT_EQ(catalogue.GameIconPicture("3"), nullptr);
  EXPECT_EQ(catalogue.GameIconBytes("3"), "");

  // In place (no requester): a body over the bound is never decoded.
  int decoded = 0;
  Catalogue inPlace(
      [](const std::string& url) { return url == "big" ? std::string(kMaxIconBodyBytes + 1, 'P') : "PIC"; },
      [&](std::string_view) -> PicturePtr {
        ++decoded;
        return std::make_shared<Reencoding>();
      });
  inPlace.setCatalogueText("1||A||r||big||1\n2||B||r||small||1");
  ASSERT_EQ(inPlace.ParseCatalogue(), CatalogueStatus::Ok);
  EXPECT_EQ(decoded, 1);
  EXPECT_EQ(inPlace.GameIconPicture("1"), nullptr);
  EXPECT_NE(inPlace.GameIconPicture("2"), nullptr);
}

}  // namespace
}  // namespace lanshu::games
