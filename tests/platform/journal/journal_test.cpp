// The undo journal: what a killed process recorded is undone by the next one, exactly that and
// nothing else: routes in a network namespace of the test, processes identified by their start
// time, files never through a symbolic link; damaged lines are skipped.
#include "platform/journal.h"

#include <fcntl.h>
#include <net/if.h>
#include <signal.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <chrono>
#include <filesystem>
#include <functional>
#include <sstream>
#include <thread>

#include "platform/linux/net/server_route.h"
#include "platform/routes.h"
#include "support/netns.h"
#include "support/scratch_dir.h"

namespace lanshu::platform {
namespace {

using namespace std::chrono_literals;
using lanshu::testing::NetNamespace;
using lanshu::testing::ScratchDir;
namespace fs = std::filesystem;

std::unique_ptr<Journal> openJournal(const std::string& path) {
  auto opened = Journal::open(path);
  EXPECT_TRUE(opened.isOk()) << (opened.isOk() ? "" : opened.error().detail);
  return opened.isOk() ? std::move(opened.value()) : nullptr;
}

JournalRoute route(std::uint32_t destination, int prefix) {
  JournalRoute r;
  r.destination = destination;
  r.prefixLength = prefix;
  r.gateway = 0xc0000201;      // 192.0.2.1
  r.interfaceName = "eth 0%";  // names and paths are kept whatever bytes they hold
  r.metric = 7;
  return r;
}

// A child that sleeps until it is ended; reaped by the destructor.
class SleepingChild {
 public:
  SleepingChild() {
    m_pid = ::fork();
    if (m_pid == 0) {
      ::execlp("sleep", "sleep", "30", static_cast<char*>(nullptr));
      ::_exit(127);
    }
    // Until exec has replaced the fork, /proc shows our own name.
    for (int i = 0; i < 200; ++i) {
      const auto identity = ProcessIdentity(m_pid);
      if (identity && identity->comm == "sleep") break;
      std::this_thread::sleep_for(5ms);
    }
  }
  ~SleepingChild() {
    ::kill(m_pid, SIGKILL);
    ::waitpid(m_pid, nullptr, 0);
  }
  int pid() const { return m_pid; }
  // Ended (a zombie until reaped) or not.
  bool ended() const { return !ProcessIdentity(m_pid).has_value(); }

 private:
  int m_pid = -1;
};

TEST(Journal, LiveRecordsSurviveReopeningAndErasedOnesDoNot) {
  ScratchDir dir;
  const std::string path = dir / "undo.journal";
  const std::vector<JournalRecord> records = {
      route(0x0a000000, 8),  JournalProcess{4242, 123456, "pppd"},      JournalFile{dir / "pppd-lanshu.options"},
      JournalFile{"/tmp/-"}, JournalFile{"/tmp/two words\nand a line"}, JournalInterface{"lanshu", 0x6c73}};
  std::vector<JournalId> ids;
  {
    auto journal = openJournal(path);
    ASSERT_TRUE(journal);
    for (const auto& record : records) ids.push_back(journal->record(record).value());
    journal->erase(ids[1]);
    EXPECT_EQ(journal->eraseRoutes([](const JournalRoute& r) { return r.prefixLength == 16; }), 0);
  }
  struct stat st {};
  ASSERT_EQ(::stat(path.c_str(), &st), 0);
  EXPECT_EQ(st.st_mode & 0777, 0600u);
  auto journal = openJournal(path);
  ASSERT_TRUE(journal);
  const auto live = journal->live();
  ASSERT_EQ(live.size(), 5u);
  EXPECT_EQ(live[0], (std::pair<JournalId, JournalRecord>{ids[0], records[0]}));
  EXPECT_EQ(live[1], (std::pair<JournalId, JournalRecord>{ids[2], records[2]}));
  EXPECT_EQ(live[2], (std::pair<JournalId, JournalRecord>{ids[3], records[3]}));
  EXPECT_EQ(live[3], (std::pair<JournalId, JournalRecord>{ids[4], records[4]}));
  EXPECT_EQ(live[4], (std::pair<JournalId, JournalRecord>{ids[5], records[5]}));
  // New ids never repeat one of the earlier run's.
  EXPECT_GT(journal->record(JournalFile{"/x"}).value(), ids.back());
  journal->eraseFile(dir / "pppd-lanshu.options");
  EXPECT_EQ(journal->eraseRoutes([](const JournalRoute& r) { return r.prefixLength == 8; }), 1);
  EXPECT_EQ(journal->live().size(), 4u);
}

TEST(Journal, RefusesALinkAJournalHeldByAnotherOpenerAndAFolder) {
  ScratchDir dir;
  testing::writeFile(dir / "elsewhere", "");
  ASSERT_EQ(::symlink((dir / "elsewhere").c_str(), (dir / "link.journal").c_str()), 0);
  EXPECT_FALSE(Journal::open(dir / "link.journal").isOk());
  EXPECT_FALSE(Journal::open(dir.path()).isOk());
  auto held = openJournal(dir / "undo.journal");
  ASSERT_TRUE(held);
  EXPECT_FALSE(Journal::open(dir / "undo.journal").isOk()) << "one writer per journal";
  held.reset();
  EXPECT_TRUE(Journal::open(dir / "undo.journal").isOk());
}

// A crash mid-write leaves a line without its end, or bytes that are no line of ours: skipped; the
// records before and after them count, and the next record is not glued to a cut-short tail.
TEST(Journal, DamagedLinesAreSkipped) {
  ScratchDir dir;
  const std::string path = dir / "undo.journal";
  {
    auto journal = openJournal(path);
    ASSERT_TRUE(journal);
    journal->record(JournalFile{dir / "first"});
    journal->record(JournalFile{dir / "second"});
  }
  const std::string whole = testing::readFile(path);
  const std::size_t secondLine = whole.find('\n') + 1;
  struct Case {
    const char* what;
    std::string bytes;
    std::vector<std::string> live;
  };
  std::string flipped = whole;
  flipped[secondLine + 4] = 'X';  // "/second" becomes "/sXcond": its check no longer holds
  const Case cases[] = {
      {"last line cut short", whole.substr(0, whole.size() - 5), {dir / "first"}},
      {"a byte changed", flipped, {dir / "first"}},
      {"garbage between lines",
       whole.substr(0, secondLine) + "R 9 nonsense\n\x01\x02\n" + whole.substr(secondLine),
       {dir / "first", dir / "second"}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    testing::writeFile(path, c.bytes);
    ::chmod(path.c_str(), 0600);
    {
      auto journal = openJournal(path);
      ASSERT_TRUE(journal);
      std::vector<std::string> live;
      for (const auto& [id, record] : journal->live()) live.push_back(std::get<JournalFile>(record).path);
      EXPECT_EQ(live, c.live);
      journal->record(JournalFile{dir / "after"});
    }
    auto again = openJournal(path);
    ASSERT_TRUE(again);
    ASSERT_FALSE(again->live().empty());
    EXPECT_EQ(std::get<JournalFile>(again->live().back().second).path, dir / "after");
    EXPECT_GT(again->replay().linesSkipped, 0);
  }
}

// Erasures outweighing the live records make the journal rewrite itself with only those.
TEST(Journal, CompactsWhenMostRecordsAreErased) {
  ScratchDir dir;
  const std::string path = dir / "undo.journal";
  auto journal = openJournal(path);
  ASSERT_TRUE(journal);
  const JournalId kept = journal->record(JournalFile{"/kept"}).value();
  for (int round = 0; round < 20; ++round) {
    std::vector<JournalRecord> batch;
    for (std::uint32_t i = 0; i < 100; ++i) batch.emplace_back(route(0x0a000000 + (i << 8), 24));
    journal->erase(journal->record(batch).value());
  }
  EXPECT_LT(fs::file_size(path), 4096u) << "2000 records and their erasures are not all kept";
  EXPECT_FALSE(fs::exists(path + ".new"));
  journal.reset();
  journal = openJournal(path);
  ASSERT_TRUE(journal);
  ASSERT_EQ(journal->live().size(), 1u);
  EXPECT_EQ(journal->live()[0].first, kept);
}

TEST(Journal, RecordsFromManyThreadsAllArrive) {
  ScratchDir dir;
  auto journal = openJournal(dir / "undo.journal");
  ASSERT_TRUE(journal);
  std::vector<std::thread> threads;
  for (int t = 0; t < 4; ++t) {
    threads.emplace_back([&, t] {
      for (int i = 0; i < 50; ++i) {
        const JournalId id = journal->record(JournalFile{"/t" + std::to_string(t) + "/" + std::to_string(i)}).value();
        if (i % 2 == 0) journal->erase(id);
      }
    });
  }
  for (auto& thread : threads) thread.join();
  journal.reset();
  EXPECT_EQ(openJournal(dir / "undo.journal")->live().size(), 100u);
}

// A process is ended only while its pid still names the program that was recorded.
TEST(JournalReplay, EndsOnlyTheRecordedProcess) {
  ScratchDir dir;
  struct Case {
    const char* what;
    std::int64_t startTimeShift;
    const char* comm;  // nullptr: the real one
    bool ended;
  };
  const Case cases[] = {
      {"the recorded sleep", 0, nullptr, true},
      {"its pid now belongs to a later program", 1, nullptr, false},
      {"its pid now belongs to another command", 0, "pppd", false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    SleepingChild child;
    auto identity = ProcessIdentity(child.pid());
    ASSERT_TRUE(identity);
    EXPECT_EQ(identity->comm, "sleep");
    identity->startTime += static_cast<std::uint64_t>(c.startTimeShift);
    if (c.comm != nullptr) identity->comm = c.comm;
    {
      auto journal = openJournal(dir / "undo.journal");
      ASSERT_TRUE(journal);
      journal->record(*identity);
    }
    auto journal = openJournal(dir / "undo.journal");
    ASSERT_TRUE(journal);
    const JournalReplayReport report = journal->replay();
    EXPECT_EQ(report.processesEnded, c.ended ? 1 : 0);
    EXPECT_EQ(report.processesGone, c.ended ? 0 : 1);
    EXPECT_EQ(child.ended(), c.ended);
    EXPECT_TRUE(journal->live().empty());
  }
  EXPECT_FALSE(Journal::open(dir / "undo.journal").value()->recordProcess(999999999).isOk());
}

TEST(JournalReplay, RemovesSecretFilesButNeverThroughALink) {
  ScratchDir dir;
  testing::writeFile(dir / "pppd-lanshu.options", "password secret\n");
  testing::writeFile(dir / "precious", "not ours\n");
  ASSERT_EQ(::symlink((dir / "precious").c_str(), (dir / "swanctl-lanshu.conf").c_str()), 0);
  fs::create_directories(dir / "real");
  testing::writeFile(dir / "real/l2tp-lanshu.options", "kept\n");
  ASSERT_EQ(::symlink((dir / "real").c_str(), (dir / "linked").c_str()), 0);
  {
    auto journal = openJournal(dir / "undo.journal");
    ASSERT_TRUE(journal);
    for (const char* name : {"pppd-lanshu.options", "swanctl-lanshu.conf", "linked/l2tp-lanshu.options", "gone"})
      journal->record(JournalFile{dir / name});
  }
  const JournalReplayReport report = openJournal(dir / "undo.journal")->replay();
  EXPECT_EQ(report.filesRemoved, 1);
  EXPECT_EQ(report.filesFailed, 0);
  EXPECT_FALSE(fs::exists(dir / "pppd-lanshu.options"));
  EXPECT_EQ(testing::readFile(dir / "precious"), "not ours\n");
  EXPECT_TRUE(fs::is_symlink(dir / "swanctl-lanshu.conf"));
  EXPECT_TRUE(fs::exists(dir / "real/l2tp-lanshu.options")) << "a linked folder is not followed";
  EXPECT_TRUE(openJournal(dir / "undo.journal")->live().empty());
}

// Routes applied with a journal by a process that is then killed (nothing of its own undoes them)
// are removed by the replay of the next opener: those, and no route someone else holds.
class JournalRoutesTest : public ::testing::Test {
 protected:
  void SetUp() override {
    LANSHU_REQUIRE_NETNS();
    m_gateway = std::make_unique<NetNamespace>("jgw");
    m_client = std::make_unique<NetNamespace>("jcl");
    ASSERT_TRUE(m_gateway->ok() && m_client->ok());
    m_client->ip({"link", "add", "veth0", "type", "veth", "peer", "name", "veth1", "netns", m_gateway->name()});
    m_client->ip({"addr", "add", "192.0.2.2/24", "dev", "veth0"});
    m_client->ip({"link", "set", "veth0", "up"});
    m_gateway->ip({"addr", "add", "192.0.2.1/24", "dev", "veth1"});
    m_gateway->ip({"link", "set", "veth1", "up"});
    m_client->ip({"route", "add", "default", "via", "192.0.2.1", "dev", "veth0", "metric", "7"});
  }

  std::string table() const {
    std::string out;
    m_client->run({"ip", "-4", "route", "show", "table", "main"}, &out);
    return out;
  }

  // Runs `steps` in a child inside the client namespace, with a journal at `path`, and kills it
  // with SIGKILL once they are done.
  void runAndKill(const std::string& path, const std::function<void(Journal&)>& steps) {
    int ready[2];
    ASSERT_EQ(::pipe(ready), 0);
    const pid_t child = ::fork();
    ASSERT_GE(child, 0);
    if (child == 0) {
      ::close(ready[0]);
      NetNamespace::Enter inside(*m_client);
      auto opened = Journal::open(path);
      if (!opened) ::_exit(1);
      steps(*opened.value());
      const char done = 1;
      if (::write(ready[1], &done, 1) != 1) ::_exit(1);
      for (;;) ::pause();
    }
    ::close(ready[1]);
    char done = 0;
    ASSERT_EQ(::read(ready[0], &done, 1), 1) << "the child did its steps";
    ::close(ready[0]);
    ::kill(child, SIGKILL);
    int status = 0;
    ASSERT_EQ(::waitpid(child, &status, 0), child);
    ASSERT_TRUE(WIFSIGNALED(status));
  }

  std::unique_ptr<NetNamespace> m_gateway;
  std::unique_ptr<NetNamespace> m_client;
};

TEST_F(JournalRoutesTest, ReplayRemovesExactlyTheRoutesAKilledProcessAdded) {
  ScratchDir dir;
  const std::string path = dir / "undo.journal";
  // Someone else's routes: one that the child's list also names (the kernel refuses the child's
  // add), one another program of the machine has.
  m_client->ip({"route", "add", "198.51.100.0/24", "via", "192.0.2.1", "dev", "veth0", "proto", "static"});
  const std::string before = table();

  runAndKill(path, [](Journal& journal) {
    ApplyRouteText(
        "add 10.1.0.0 mask 255.255.0.0 default METRIC default IF default\r\n"
        "add 10.2.0.0 mask 255.255.0.0 192.0.2.1 METRIC 30 IF default\r\n"
        "add 10.3.0.0 mask 255.255.0.0 default METRIC default IF default\r\n"
        "add 198.51.100.0 mask 255.255.255.0 default METRIC 0 IF default",
        "test add", &journal);
    ApplyRouteText("delete 10.3.0.0 mask 255.255.0.0 default METRIC default IF default", "test delete", &journal);
    ServerRoutePin pin("203.0.113.9", &journal);
    (void)new ServerRoutePin("203.0.113.10", &journal);  // killed while pinned: never released
  });
  // After the child's delete, 10.3.0.0/16 is the route of another program (same values).
  m_client->ip({"route", "add", "10.3.0.0/16", "via", "192.0.2.1", "dev", "veth0", "metric", "7", "proto", "static"});
  const std::string during = table();
  for (const char* left : {"10.1.0.0/16", "10.2.0.0/16", "203.0.113.10"})
    EXPECT_NE(during.find(left), std::string::npos) << left << " is in the table after the kill:\n" << during;

  auto journal = openJournal(path);
  ASSERT_TRUE(journal);
  EXPECT_EQ(journal->live().size(), 3u) << "refused, deleted and released routes are no longer live";
  JournalReplayReport report;
  {
    NetNamespace::Enter inside(*m_client);
    report = journal->replay();
  }
  EXPECT_EQ(report.routesRemoved, 3);
  EXPECT_EQ(report.routesFailed, 0);
  const std::string after = table();
  EXPECT_EQ(after.find("10.1.0.0"), std::string::npos) << after;
  EXPECT_EQ(after.find("10.2.0.0"), std::string::npos) << after;
  EXPECT_EQ(after.find("203.0.113"), std::string::npos) << after;
  EXPECT_NE(after.find("10.3.0.0/16"), std::string::npos) << "another program's route stays:\n" << after;
  EXPECT_NE(after.find("198.51.100.0/24"), std::string::npos) << after;
  std::istringstream lines(after);
  std::string withoutTheOtherProgram;
  for (std::string line; std::getline(lines, line);)
    if (line.find("10.3.0.0/16") == std::string::npos) withoutTheOtherProgram += line + "\n";
  EXPECT_EQ(withoutTheOtherProgram, before);
  EXPECT_TRUE(journal->live().empty());

  // A second replay (a repair asked for later) finds nothing to do.
  NetNamespace::Enter inside(*m_client);
  EXPECT_TRUE(journal->replay().empty());
}

TEST_F(JournalRoutesTest, RoutesWhoseInterfaceWentAreGoneNotFailed) {
  ScratchDir dir;
  const std::string path = dir / "undo.journal";
  m_client->ip({"tuntap", "add", "dev", "jtun7", "mode", "tun"});
  m_client->ip({"addr", "add", "10.77.0.1", "peer", "10.77.0.2", "dev", "jtun7"});
  m_client->ip({"link", "set", "jtun7", "up"});
  runAndKill(path, [](Journal& journal) {
    const std::string index = std::to_string(::if_nametoindex("jtun7"));
    ApplyRouteText("add 10.9.0.0 mask 255.255.0.0 10.77.0.2 METRIC 5 IF " + index, "test add", &journal);
  });
  EXPECT_NE(table().find("10.9.0.0/16"), std::string::npos) << table();
  m_client->ip({"link", "del", "jtun7"});
  auto journal = openJournal(path);
  ASSERT_TRUE(journal);
  NetNamespace::Enter inside(*m_client);
  const JournalReplayReport report = journal->replay();
  EXPECT_EQ(report.routesGone, 1);
  EXPECT_EQ(report.routesFailed, 0);
}

// A recorded tunnel interface is deleted only when it still is the XFRM interface that was made:
// an interface of that name of another kind (a PPP link's, here a TUN) belongs to someone else.
TEST_F(JournalRoutesTest, AnInterfaceOfAnotherKindIsLeftAlone) {
  ScratchDir dir;
  const std::string path = dir / "undo.journal";
  m_client->ip({"tuntap", "add", "dev", "lanshu", "mode", "tun"});
  runAndKill(path, [](Journal& journal) {
    ASSERT_TRUE(journal.record(JournalInterface{"lanshu", 0x6c73}).isOk());
    ASSERT_TRUE(journal.record(JournalInterface{"jgone", 0x6c73}).isOk());
  });
  auto journal = openJournal(path);
  ASSERT_TRUE(journal);
  NetNamespace::Enter inside(*m_client);
  const JournalReplayReport report = journal->replay();
  EXPECT_EQ(report.interfacesGone, 2);
  EXPECT_EQ(report.interfacesRemoved + report.interfacesFailed, 0);
  EXPECT_NE(::if_nametoindex("lanshu"), 0u) << "the TUN interface stays";
  EXPECT_TRUE(journal->live().empty());
}

}  // namespace
}  // namespace lanshu::platform
