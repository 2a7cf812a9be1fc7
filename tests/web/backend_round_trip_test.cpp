// The substitute back end end to end: publish the demo sources, serve the tree on loopback, read
// it back with HttpGet and with `lanshu-cli get`; malformed sources are refused with file and line.
#include <fcntl.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>

#include "nodes/rc4.h"
#include "platform/http_transport.h"
#include "support/backend_process.h"
#include "support/netns.h"
#include "text/gbk.h"
#include "web/http_get.h"

extern char** environ;

namespace lanshu::web {
namespace {
namespace fs = std::filesystem;

const std::string kBackend = testing::kBackendProgram;
const std::string kCli = testing::kCliProgram;
const std::string kDemo = LANSHU_SOURCE_DIR "/backend/demo";
const std::string kKey = "round-trip-test-key";

// Reads the whole file in binary mode, so CR LF ends and image bytes compare exactly; a file that
// cannot be opened yields an empty string.
std::string readAll(const fs::path& path) {
  std::ifstream in(path, std::ios::binary);
  std::ostringstream out;
  out << in.rdbuf();
  return out.str();
}

// A unique scratch folder made with mkdtemp and removed with everything in it on destruction, with
// errors ignored; if creation fails the path stays empty, which SetUp asserts against.
class TempDir {
 public:
  TempDir() {
    std::string pattern = (fs::temp_directory_path() / "lanshu-backend-XXXXXX").string();
    // mkdtemp rewrites the trailing XXXXXX in place, so on success the pattern string holds the
    // name of the folder it made.
    if (::mkdtemp(pattern.data())) m_path = pattern;
  }
  ~TempDir() {
    std::error_code ec;
    if (!m_path.empty()) fs::remove_all(m_path, ec);
  }
  const fs::path& path() const { return m_path; }

 private:
  fs::path m_path;
};

using testing::ServeProcess;

// The demo's node source as the client should read it: comment lines gone, GBK, CR LF ends.
std::string expectedNodeText(const fs::path& source) {
  // Mirrors what publish does to a node list: empty and # lines are dropped, and each remaining
  // line becomes GBK plus CR LF, so "a\n#x\nb" gives "a\r\nb\r\n".
  std::istringstream in(readAll(source));
  std::string line, out;
  while (std::getline(in, line)) {
    if (line.empty() || line[0] == '#') continue;
    out += text::gbk(line) + "\r\n";
  }
  return out;
}

class BackendTest : public ::testing::Test {
 protected:
  // The program's GET through this test's stack.
  std::string HttpGet(const std::string& url) { return web::HttpGet(*m_http, url); }
  std::shared_ptr<HttpTransport> m_http = platform::MakeHttpTransport();
  void SetUp() override {
    if (!fs::exists(kBackend) || !fs::exists(kCli)) GTEST_SKIP() << "build lanshu-backend and lanshu-cli first";
    ASSERT_FALSE(m_work.path().empty());
    // The key file holds the key and a newline; the last check of the round trip makes sure
    // exactly these bytes cannot be fetched through the server.
    std::ofstream(m_work.path() / "key") << kKey << "\n";
  }
  int publish(const fs::path& src, const fs::path& dst, std::string* output = nullptr) {
    return testing::runCommand({kBackend, "publish", src.string(), dst.string(), "--key-file",
                                (m_work.path() / "key").string(), "--base-url", "http://127.0.0.1:18080"},
                               output);
  }
  TempDir m_work;
};

TEST_F(BackendTest, PublishedDemoServesWhatTheClientReads) {
  const fs::path tree = m_work.path() / "tree";
  ASSERT_EQ(publish(kDemo, tree), 0);
  ServeProcess server(tree.string());
  ASSERT_FALSE(server.base().empty());

  const std::string catalogue = HttpGet(server.base() + "/m/gamelist.txt");
  EXPECT_EQ(catalogue.rfind(text::gbk("1||星海远征||http://127.0.0.1:18080/m/route/xinghai.txt||") +
                                "http://127.0.0.1:18080/m/icon/xinghai.png||1\n",
                            0),
            0u);
  // The catalogue has eight newline-ended lines.
  EXPECT_EQ(std::count(catalogue.begin(), catalogue.end(), '\n'), 8);

  for (const auto& [path, source] : {std::pair{"/m/line/guowailist.txt", "nodes/guowai.txt"},
                                     std::pair{"/m/line/chinalist.txt", "nodes/china.txt"}}) {
    const std::string body = HttpGet(server.base() + path);
    const std::string expected = expectedNodeText(fs::path(kDemo) / source);
    // RC4 is symmetric, so the same call with the key that was used for publishing turns the wire
    // bytes back into the expected text.
    EXPECT_NE(body, expected);  // enciphered on the wire
    EXPECT_EQ(nodes::Rc4(kKey, body), expected) << path;
  }
  for (const char* icon : {"xinghai.png", "longyu.jpg", "fengbao.bmp", "jianying.ico", "huangye.gif"}) {
    EXPECT_EQ(HttpGet(server.base() + "/m/icon/" + icon), readAll(fs::path(kDemo) / "icons" / icon)) << icon;
  }
  // Route lines end in CR LF, but the last one has no line end.
  EXPECT_EQ(HttpGet(server.base() + "/m/route/mori.txt"),
            "add 127.0.80.0 mask 255.255.255.0 IP METRIC default IF IFZ\r\n"
            "add 127.0.81.0 mask 255.255.255.0 IP METRIC default IF IFZ\r\n"
            "add 127.0.82.128 mask 255.255.255.128 IP METRIC default IF IFZ");
  const std::string info = HttpGet(server.base() + "/m/appinfo.txt");
  EXPECT_EQ(info.rfind("version=v3.0\r\ndownload=http://127.0.0.1:18080/download/lanshu-setup.txt\r\n\r\n", 0), 0u);
  EXPECT_EQ(HttpGet(server.base() + "/online.txt"), "ok\n");
  EXPECT_FALSE(HttpGet(server.base() + "/updatelog.txt").empty());

  // The command-line client prints exactly the body bytes.
  std::string printed;
  // The CLI output has to match the HttpGet body byte for byte, so it prints nothing of its own
  // around the body.
  ASSERT_EQ(testing::runCommand({kCli, "get", server.base() + "/m/line/chinalist.txt"}, &printed), 0);
  EXPECT_EQ(printed, HttpGet(server.base() + "/m/line/chinalist.txt"));
  // The connectivity test of the command-line client against the configured test page.
  const fs::path config = m_work.path() / "config";
  fs::create_directories(config / "lanshu");
  // The variable is saved so it can be restored afterwards, because it points the CLI at the
  // temporary service.ini and would otherwise leak into later tests in this process.
  const char* savedConfig = std::getenv("XDG_CONFIG_HOME");
  const std::string saved = savedConfig ? savedConfig : "";
  ::setenv("XDG_CONFIG_HOME", config.c_str(), 1);
  std::ofstream(config / "lanshu" / "service.ini") << "[service]\ntestpage=" << server.base() << "/online.txt\n";
  // The online command exits 0 when the configured test page answers.
  EXPECT_EQ(testing::runCommand({kCli, "online"}), 0);
  // ofstream truncates by default, so the file is rewritten with an empty testpage, and online
  // then exits 1.
  std::ofstream(config / "lanshu" / "service.ini") << "[service]\ntestpage=\n";
  EXPECT_EQ(testing::runCommand({kCli, "online"}), 1);
  if (savedConfig) {
    ::setenv("XDG_CONFIG_HOME", saved.c_str(), 1);
  } else {
    ::unsetenv("XDG_CONFIG_HOME");
  }
  // Outside the tree there is nothing to get.
  EXPECT_NE(HttpGet(server.base() + "/../key"), kKey + "\n");
}

TEST_F(BackendTest, MalformedSourcesAreRefusedWithFileAndLine) {
  // Each case appends one bad line to a fresh copy of the demo; `where` is the file and number of
  // that appended line that the refusal has to name.
  struct Case {
    std::string file;
    std::string append;
    std::string where;
  } cases[] = {
      {"games.txt", "9||缺字段||routes/mori.txt||icons/mori.gif\n", "games.txt:11:"},
      {"games.txt", "10||跳号||routes/mori.txt||icons/mori.gif||1\n", "games.txt:11:"},
      {"nodes/china.txt", "坏节点||127.0.0.9||u||p||99999\n", "nodes/china.txt:10:"},
      {"routes/mori.txt", "add 127.0.0.0 255.0.0.0 IP METRIC default IF IFZ\n", "routes/mori.txt:5:"},
      // What the client would refuse is refused here already.
      {"routes/mori.txt", "add 127.0.0.0 mask 255.0.0.0 IP METRIC default IF 0\n", "routes/mori.txt:5:"},
      {"routes/mori.txt", "add 127.0.0.0 mask 255.0.0.0 IP METRIC 10000 IF IFZ\n", "routes/mori.txt:5:"},
      {"routes/mori.txt", "add 127.0.0.0 mask 255.0.255.0 IP METRIC default IF IFZ\n", "routes/mori.txt:5:"},
      {"games.txt", "9||绝对路径||routes/mori.txt||/etc/passwd||1\n", "games.txt:11:"},
      {"games.txt", "9||同名图标||routes/mori.txt||static/mori.gif||1\n", "games.txt:11:"},
      {"games.txt", "9||同名路由||static/mori.txt||icons/mori.gif||1\n", "games.txt:11:"},
      {"info.txt", "colour: blue\n", "info.txt:10:"},
  };
  for (const auto& c : cases) {
    const fs::path src = m_work.path() / "src";
    // Starting from a removed folder makes each case see the demo with only its own bad line.
    fs::remove_all(src);
    fs::copy(kDemo, src, fs::copy_options::recursive);
    std::ofstream(src / c.file, std::ios::app) << c.append;
    // The copies in static give files the same names as the icon and route but from another
    // folder, which the name-clash cases rely on.
    fs::copy_file(src / "icons/mori.gif", src / "static/mori.gif");  // same file names, other sources
    fs::copy_file(src / "routes/mori.txt", src / "static/mori.txt");
    std::string output;
    EXPECT_NE(publish(src, m_work.path() / "bad", &output), 0) << c.file;
    EXPECT_NE(output.find(c.where), std::string::npos) << output;
    // A refused publish leaves no destination at all, not even a partial tree.
    EXPECT_FALSE(fs::exists(m_work.path() / "bad")) << "nothing is written from malformed sources";
  }
}

}  // namespace
}  // namespace lanshu::web
