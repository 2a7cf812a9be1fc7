// The node list over real HTTP from a local server: FetchNodeList with the configured host and
// key, and the automatic choice on what it fetched.
#include <gtest/gtest.h>

#include <string>

#include "config/service_config.h"
#include "nodes/current_nodes.h"
#include "nodes/game_node_choice.h"
#include "nodes/node_list.h"
#include "nodes/rc4.h"
#include "nodes/recording_node_views.h"
#include "platform/http_transport.h"
#include "support/http/test_http_server.h"
#include "text/gbk.h"

namespace lanshu::nodes {
namespace {

TEST(NodeListOverHttp, FetchesTheChosenListAndChoosesFromIt) {
  const auto http = platform::MakeHttpTransport();
  const web::Fetch fetch = web::HttpFetch(*http);
  const std::string key = "list-key-for-this-test-26!";
  const std::string foreignList = text::gbk("东京||10.0.0.1||u1||k1\r\n纽约||10.0.0.2||u2||k2\r\n");
  testing::http::TestHttpServer server([&](const std::string& path, const std::string&) {
    if (path == "/m/line/guowailist.txt") return testing::http::Response(200, "OK", Rc4(key, foreignList));
    return testing::http::Response(404, "Not Found", "");
  });
  ASSERT_TRUE(server.ok());
  const NodeListSource source{"http://127.0.0.1:" + std::to_string(server.port()), key};

  EXPECT_EQ(FetchNodeList(source, true, fetch), foreignList);
  EXPECT_EQ(FetchNodeList(source, false, fetch), "");  // 404: the body is not a list and deciphers to nothing useful

  testing_support::RecordingMainNodeView window;
  CurrentNodes nodes;
  const auto chosen = ChooseGameNode(
      source, true, window, nodes, [](const std::string& address) { return address == "10.0.0.1" ? 30 : 80; }, fetch);
  ASSERT_TRUE(chosen);
  EXPECT_EQ(nodes.currentGameNode(), (GameNode{text::gbk("东京"), "10.0.0.1", "u1", "k1\r"}));
  EXPECT_EQ(window.gameLineUtf8(), "当前节点：东京");
}

}  // namespace
}  // namespace lanshu::nodes
