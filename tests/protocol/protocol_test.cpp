// The service protocol's codec: every request and event survives the trip over the wire with its
// GBK texts intact, and whatever else comes in is refused with the right code instead of being
// half understood.
#include <gtest/gtest.h>

#include <string>

#include "protocol/messages.h"
#include "text/gbk.h"

namespace lanshu::protocol {
namespace {

using text::gbk;

// Encodes the request with id 42, checks that the encoding is a single line ending in a newline,
// and decodes it. It then checks the id and the request alternative and returns the decoded value
// so that callers can compare fields. On any failure it returns a default T, so a broken round
// trip ends in failed expectations rather than a crash.
template <typename T>
T roundTripRequest(const T& request) {
  const std::string line = EncodeRequest({42, request});
  EXPECT_EQ(line.back(), '\n');
  EXPECT_EQ(line.find('\n'), line.size() - 1) << "one message, one line";
  const auto decoded = DecodeRequest(line);
  EXPECT_TRUE(decoded.isOk()) << decoded.error().detail << "\n" << line;
  if (!decoded) return T{};
  EXPECT_EQ(decoded->id, 42u);
  const T* back = std::get_if<T>(&decoded->request);
  EXPECT_NE(back, nullptr);
  return back ? *back : T{};
}

// Requests without fields only have to come back as the same alternative; requests with fields are
// then compared field by field.
TEST(Protocol, RequestsSurviveTheWire) {
  EXPECT_EQ(roundTripRequest(Hello{1}).version, 1);
  roundTripRequest(Status{});
  roundTripRequest(Subscribe{});
  roundTripRequest(Stop{});
  roundTripRequest(Repair{});
  roundTripRequest(Return{});
  roundTripRequest(RepairNetwork{});

  // The route list contains "\r\n", yet the one-line check in roundTripRequest passes, so the
  // encoder has to escape line breaks inside texts.
  const StartGame game{gbk("香港一线"), "127.0.0.11", gbk("玩家"), "node-key", gbk("add 1.2.3.0 mask 255.255.255.0 IP METRIC default IF IFZ\r\n")};
  const StartGame g = roundTripRequest(game);
  EXPECT_EQ(g.nodeName, game.nodeName);
  EXPECT_EQ(g.serverAddress, game.serverAddress);
  EXPECT_EQ(g.userName, game.userName);
  EXPECT_EQ(g.key, game.key);
  EXPECT_EQ(g.routeList, game.routeList);

  // Two dial-up lines, foreign set, strategy 7, and an interval held as text with a full-width
  // first digit.
  const StartNetwork network{gbk("北京1"), "vpn.example.test", "nu", "np", true, 7,
                              {{gbk("北京1"), "vpn.example.test", "nu", "np"}, {gbk("上海2"), "10.1.2.3", "u2", "p2"}},
                              gbk("１5")};
  const StartNetwork n = roundTripRequest(network);
  EXPECT_EQ(n.nodeName, network.nodeName);
  EXPECT_EQ(n.serverAddress, network.serverAddress);
  EXPECT_EQ(n.password, network.password);
  EXPECT_TRUE(n.foreign);
  EXPECT_EQ(n.strategy, 7);
  EXPECT_EQ(n.nodes, network.nodes);
  EXPECT_EQ(n.changeMinutes, network.changeMinutes) << "the box's text as typed, full-width digits included";

  // The probe addresses must come back in the order they were given.
  EXPECT_EQ(roundTripRequest(Probe{{"127.0.0.11", "127.0.0.12"}}).addresses,
            (std::vector<std::string>{"127.0.0.11", "127.0.0.12"}));
}

TEST(Protocol, ViewsAndAnswersSurviveTheWire) {
  session::GameSessionView game;
  game.state = session::GameSessionState::Accelerated;
  game.page = session::GamePage::Success;
  game.status = {session::StatusLine{gbk("完成 准备高速通道"), session::colours::kDone},
                 session::StatusLine{gbk("完成 建立高速连接"), session::colours::kDone},
                 session::StatusLine{gbk("正在 执行数据优化..."), session::colours::kWorking}};
  game.returnCaption = gbk("修复789错误");
  game.repairOffered = true;
  game.nodeName = gbk("香港一线");
  game.modeText = gbk("模式二");
  game.latencyMs = 35;
  game.bars = {90, 95, 99};
  // The encoded object appears below with its keys in the order jitter_ms, last_minute_ms,
  // loss_percent, samples; the refusals depend on that exact text.
  game.quality = {{35, 0, 41, 38}, 4, 25, 4};
  game.elapsedSeconds = 3665;
  game.trayTip = gbk("加速成功！ 加速线路：香港一线");
  game.notice = {3, gbk("修复完成"), gbk("提醒")};
  // GameViewEvent views are compared whole, so every field set above must survive the round trip.
  const auto g = DecodeServiceMessage(EncodeServiceMessage(GameViewEvent{game}));
  ASSERT_TRUE(g.isOk()) << g.error().detail;
  ASSERT_TRUE(std::holds_alternative<GameViewEvent>(*g));
  EXPECT_EQ(std::get<GameViewEvent>(*g).view, game);

  // A peer's link figures are taken only within their bounds.
  const std::string encoded = EncodeServiceMessage(GameViewEvent{game});
  const std::string quality =
      R"("quality":{"jitter_ms":4,"last_minute_ms":[35,0,41,38],"loss_percent":25,"samples":4})";
  // The refusals below splice into this exact substring; if the encoding changed form, this
  // assertion fails before them.
  ASSERT_NE(encoded.find(quality), std::string::npos) << encoded;
  std::string sixtyOne = "1";
  // "1" plus sixty ",1" gives 61 entries, which must be refused as more than a minute.
  for (int i = 1; i < 61; ++i) sixtyOne += ",1";
  struct Refused {
    const char* what;
    std::string quality;
  };
  const Refused refused[] = {
      {"loss over 100", R"("quality":{"jitter_ms":4,"last_minute_ms":[],"loss_percent":101,"samples":4})"},
      {"a negative latency", R"("quality":{"jitter_ms":4,"last_minute_ms":[-1],"loss_percent":0,"samples":4})"},
      {"a latency that is a text", R"("quality":{"jitter_ms":4,"last_minute_ms":["35"],"loss_percent":0,"samples":4})"},
      {"more than a minute",
       R"("quality":{"jitter_ms":4,"last_minute_ms":[)" + sixtyOne + R"(],"loss_percent":0,"samples":4})"},
      {"no quality", ""},
  };
  for (const Refused& r : refused) {
    SCOPED_TRACE(r.what);
    std::string line = encoded;
    // For the empty case the cut also takes the one character after the object, so the key
    // disappears without leaving its separator behind.
    line.replace(line.find(quality), quality.size() + (r.quality.empty() ? 1 : 0), r.quality);
    EXPECT_FALSE(DecodeServiceMessage(line).isOk()) << line;
  }

  session::NetworkSessionView network;
  network.state = session::NetworkSessionState::On;
  network.button = tunnel::NetworkButton::Stop;
  network.stopFaces = true;
  network.statusText = gbk("加速成功！ 延迟：42");
  network.statusId = 9;
  network.latencyMs = 42;
  const auto n = DecodeServiceMessage(EncodeServiceMessage(NetworkViewEvent{network}));
  ASSERT_TRUE(n.isOk()) << n.error().detail;
  EXPECT_EQ(std::get<NetworkViewEvent>(*n).view, network);

  // An answer with id 7 and ok set to false must keep its error code and its message.
  const auto a = DecodeServiceMessage(EncodeServiceMessage(Answer{7, false, ErrorCode::Refused, "not admitted", {}}));
  ASSERT_TRUE(a.isOk());
  EXPECT_FALSE(std::get<Answer>(*a).ok);
  EXPECT_EQ(std::get<Answer>(*a).error, ErrorCode::Refused);
  EXPECT_EQ(std::get<Answer>(*a).message, "not admitted");
}

TEST(Protocol, WhatIsNotAKnownMessageIsRefusedWithItsCode) {
  struct Case {
    const char* what;
    std::string line;
    ErrorCode code;
  };
  const std::string node = R"("node":{"name":"n","server":"127.0.0.1","user":"u","key":"k"})";
  // A missing version is Malformed but version 2 is Version, an unknown type is UnknownRequest,
  // and wrong types, bad servers and bounds failures inside known requests are Malformed.
  const Case cases[] = {
      {"not JSON", "hello\n", ErrorCode::Malformed},
      {"not an object", "[1,2]\n", ErrorCode::Malformed},
      {"no version", R"({"id":1,"type":"status"})", ErrorCode::Malformed},
      {"a later version", R"({"v":2,"id":1,"type":"status"})", ErrorCode::Version},
      {"unknown type", R"({"v":1,"id":1,"type":"run","command":"/bin/sh"})", ErrorCode::UnknownRequest},
      {"no id", R"({"v":1,"type":"status"})", ErrorCode::Malformed},
      {"negative id", R"({"v":1,"id":-1,"type":"status"})", ErrorCode::Malformed},
      {"a text that is a number", R"({"v":1,"id":1,"type":"start-game","node":{"name":1,"server":"127.0.0.1","user":"u","key":"k"},"route_list":""})",
       ErrorCode::Malformed},
      {"a server that is an option", R"({"v":1,"id":1,"type":"start-game","node":{"name":"n","server":"-oProxyCommand=x","user":"u","key":"k"},"route_list":""})",
       ErrorCode::Malformed},
      {"a server that is a path", R"({"v":1,"id":1,"type":"start-game","node":{"name":"n","server":"../../etc/passwd","user":"u","key":"k"},"route_list":""})",
       ErrorCode::Malformed},
      {"a strategy out of range", R"({"v":1,"id":1,"type":"start-network","node":{"name":"n","server":"1.2.3.4","user":"u","password":"p"},"foreign":true,"strategy":99})",
       ErrorCode::Malformed},
      {"no dial-up lines", R"({"v":1,"id":1,"type":"start-network","node":{"name":"n","server":"1.2.3.4","user":"u","password":"p"},"foreign":true,"strategy":1,"change_minutes":"0"})",
       ErrorCode::Malformed},
      {"a dial-up line's server that is an option", R"({"v":1,"id":1,"type":"start-network","node":{"name":"n","server":"1.2.3.4","user":"u","password":"p"},"foreign":true,"strategy":1,"nodes":[{"name":"n","server":"-x","user":"u","password":"p"}],"change_minutes":"0"})",
       ErrorCode::Malformed},
      {"an interval that is a number", R"({"v":1,"id":1,"type":"start-network","node":{"name":"n","server":"1.2.3.4","user":"u","password":"p"},"foreign":true,"strategy":1,"nodes":[],"change_minutes":5})",
       ErrorCode::Malformed},
      {"no route list", R"({"v":1,"id":1,"type":"start-game",)" + node + "}", ErrorCode::Malformed},
      {"too large", R"({"v":1,"id":1,"type":"status","pad":")" + std::string(kMaxMessageBytes, 'x') + "\"}",
       ErrorCode::TooLarge},
      {"invalid UTF-8", "{\"v\":1,\"id\":1,\"type\":\"st\xff\"}", ErrorCode::Malformed},
  };
  // error().code is an int, so each expected ErrorCode is cast before the comparison.
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    const auto decoded = DecodeRequest(c.line);
    ASSERT_FALSE(decoded.isOk());
    EXPECT_EQ(decoded.error().code, static_cast<int>(c.code)) << decoded.error().detail;
  }
  std::vector<std::string> many(kMaxProbeAddresses + 1, "127.0.0.1");
  // EncodeRequest produces the oversized list without complaint; the bound is enforced only when
  // decoding.
  EXPECT_FALSE(DecodeRequest(EncodeRequest({1, Probe{many}})).isOk()) << "a probe list is bounded";
  StartNetwork crowded;
  crowded.serverAddress = "10.0.0.1";
  // Likewise, one dial-up line over kMaxDialupNodes encodes but does not decode.
  crowded.nodes.assign(kMaxDialupNodes + 1, DialupNode{"n", "10.0.0.1", "u", "p"});
  EXPECT_FALSE(DecodeRequest(EncodeRequest({1, crowded})).isOk()) << "the dial-up lines are bounded";
}

// The error answer to a refused request names it whenever the line says which one it was.
TEST(Protocol, RefusedRequestsAreNamedWhenTheLineSays) {
  // An id comes back when the line is a JSON object with a non-negative numeric id, even with a
  // wrong version, an unknown type, missing fields or a trailing newline. A negative id, an id
  // given as text, a non-object, non-JSON, invalid UTF-8 and an oversized line all give 0, even
  // when the id is present.
  const std::pair<std::string, std::uint64_t> cases[] = {
      {R"({"v":1,"id":7,"type":"run"})", 7},
      {R"({"v":2,"id":8,"type":"status"})" "\n", 8},
      {R"({"v":1,"id":9,"type":"start-game"})", 9},
      {R"({"v":1,"id":-1,"type":"status"})", 0},
      {R"({"v":1,"id":"10","type":"status"})", 0},
      {"[1]", 0},
      {"not json", 0},
      {"{\"id\":11,\"type\":\"st\xff\"}", 0},
      {R"({"v":1,"id":12,"pad":")" + std::string(kMaxMessageBytes, 'x') + "\"}", 0},
  };
  // Each line must both fail to decode and give its expected id from RefusedRequestId.
  for (const auto& [line, id] : cases) {
    EXPECT_FALSE(DecodeRequest(line).isOk()) << line.substr(0, 60);
    EXPECT_EQ(RefusedRequestId(line), id) << line.substr(0, 60);
  }
}

}  // namespace
}  // namespace lanshu::protocol
