/*
 * Turns protocol messages into single JSON lines and back. Encoding builds an nlohmann object
 * headed by the version, converts GBK texts to UTF-8 with wire, and dumps it compactly with a line
 * end. Decoding runs parseLine, then reads each field through small checking readers that throw
 * Refusal at the first wrong shape. decoded catches that, or a library exception, and returns a
 * failed Result carrying an ErrorCode. Enums travel as names through the pair tables: nameOf
 * writes them and valueOf reads them, so the table order and names are shared by both directions.
 */
#include <nlohmann/json.hpp>

#include <cstdint>
#include <functional>
#include <optional>

#include "protocol/messages.h"
#include "text/gbk.h"

namespace lanshu::protocol {
namespace {

using json = nlohmann::json;
using session::GamePage;
using session::GameSessionState;
using session::NetworkSessionState;
using tunnel::NetworkButton;

// The codec's one way out of a malformed message: thrown inside, turned into an error value at
// the two decode entry points.
struct Refusal {
  // The ErrorCode the failed Result carries, as an int, with detail as its message.
  ErrorCode code;
  std::string detail;
};

// Never returns, so valueOf, requestOf and the decode lambdas can end on it without a return
// statement.
[[noreturn]] void refuse(ErrorCode code, std::string detail) { throw Refusal{code, std::move(detail)}; }

std::string wire(const std::string& gbk) { return text::gbkToUtf8(gbk); }

// A missing key is refused as Malformed and named, e.g. "missing field node"; a key present with
// null is returned, which is how page and elapsed_s are tested for emptiness.
const json& field(const json& object, const char* key) {
  const auto it = object.find(key);
  if (it == object.end()) refuse(ErrorCode::Malformed, std::string("missing field ") + key);
  return *it;
}
// Only a JSON string passes, and it comes back converted to GBK; a number or null under the key is
// refused, not converted.
std::string text(const json& object, const char* key) {
  const json& v = field(object, key);
  if (!v.is_string()) refuse(ErrorCode::Malformed, std::string(key) + " is not a text");
  return text::utf8ToGbk(v.get<std::string>());
}
// Signed and unsigned JSON integers pass, floats do not, and the bounds are inclusive: with
// 0..100, 100 is kept and 101 is refused as out of range.
std::int64_t integer(const json& object, const char* key, std::int64_t low, std::int64_t high) {
  const json& v = field(object, key);
  if (!v.is_number_integer()) refuse(ErrorCode::Malformed, std::string(key) + " is not an integer");
  const auto n = v.get<std::int64_t>();
  if (n < low || n > high) refuse(ErrorCode::Malformed, std::string(key) + " is out of range");
  return n;
}
std::uint64_t counter(const json& object, const char* key) {
  const json& v = field(object, key);
  if (!v.is_number_unsigned()) refuse(ErrorCode::Malformed, std::string(key) + " is not a count");
  return v.get<std::uint64_t>();
}
bool flag(const json& object, const char* key) {
  const json& v = field(object, key);
  if (!v.is_boolean()) refuse(ErrorCode::Malformed, std::string(key) + " is not true or false");
  return v.get<bool>();
}
int smallInt(const json& object, const char* key, int low, int high) {
  return static_cast<int>(integer(object, key, low, high));
}

// One message: its size checked, parsed, an object with the protocol's version.
json parseLine(std::string_view line) {
  if (!line.empty() && line.back() == '\n') line.remove_suffix(1);
  // The trailing newline is dropped first and then counted back by the plus one: with
  // kMaxMessageBytes at 65536, a 65535-byte object passes (65536 is not above 65536) and a
  // 65536-byte one is TooLarge.
  if (line.size() + 1 > kMaxMessageBytes) refuse(ErrorCode::TooLarge, "message too large");
  // Parsing without exceptions yields a discarded value on bad JSON; that, an array or a scalar is
  // then refused as Malformed.
  json message = json::parse(line, nullptr, /*allow_exceptions=*/false);
  if (message.is_discarded() || !message.is_object()) refuse(ErrorCode::Malformed, "not a JSON object");
  // The version is range-checked before it is compared: "v": 2 gives Version, while a missing,
  // text or negative v gives Malformed.
  if (integer(message, "v", 0, 1 << 20) != kVersion) refuse(ErrorCode::Version, "unknown protocol version");
  return message;
}

std::string dump(const json& message) {
  // Indent -1 keeps the message on one line, since newlines inside strings are escaped; the
  // replace handler substitutes invalid UTF-8 instead of throwing, so encoding does not fail on
  // bad text.
  return message.dump(-1, ' ', false, json::error_handler_t::replace) + "\n";
}

// A linear search by value; a value absent from the table is written as the table's first name, so
// an unlisted button would go out as "start".
template <typename Enum, std::size_t N>
const char* nameOf(Enum value, const std::pair<Enum, const char*> (&names)[N]) {
  for (const auto& [e, name] : names)
    if (e == value) return name;
  return names[0].second;
}
template <typename Enum, std::size_t N>
Enum valueOf(const json& object, const char* key, const std::pair<Enum, const char*> (&names)[N]) {
  // The field is read to GBK by text and turned back into UTF-8 before it is compared with the
  // names; no match is refused as Malformed, e.g. "unknown state".
  const std::string shown = text::gbkToUtf8(text(object, key));
  for (const auto& [e, name] : names)
    if (shown == name) return e;
  refuse(ErrorCode::Malformed, std::string("unknown ") + key);
}

// Each table serves both nameOf and valueOf, so its names must stay distinct and agree with what
// the peer reads and writes.
constexpr std::pair<GameSessionState, const char*> kGameStates[] = {
    {GameSessionState::NotAccelerating, "not-accelerating"},
    {GameSessionState::Preparing, "preparing"},
    {GameSessionState::Dialling, "dialling"},
    {GameSessionState::Optimising, "optimising"},
    {GameSessionState::Accelerated, "accelerated"},
    {GameSessionState::Error, "error"}};
constexpr std::pair<GamePage, const char*> kPages[] = {
    {GamePage::SingleGame, "single-game"}, {GamePage::Accelerating, "accelerating"}, {GamePage::Success, "success"}};
constexpr std::pair<NetworkSessionState, const char*> kNetworkStates[] = {{NetworkSessionState::Off, "off"},
                                                                          {NetworkSessionState::Starting, "starting"},
                                                                          {NetworkSessionState::On, "on"},
                                                                          {NetworkSessionState::Stopping, "stopping"}};
constexpr std::pair<NetworkButton, const char*> kButtons[] = {
    {NetworkButton::Start, "start"}, {NetworkButton::Busy, "busy"}, {NetworkButton::Stop, "stop"}};

json noticeJson(const session::SessionNotice& n) {
  return {{"id", n.id}, {"text", wire(n.text)}, {"title", wire(n.title)}};
}
// The notice must be an object whose id is an unsigned count and whose text and title are strings.
session::SessionNotice noticeOf(const json& object) {
  const json& n = field(object, "notice");
  if (!n.is_object()) refuse(ErrorCode::Malformed, "notice is not an object");
  return {counter(n, "id"), text(n, "text"), text(n, "title")};
}

json qualityJson(const session::LinkQuality& q) {
  return {{"last_minute_ms", q.lastMinuteMs},
          {"jitter_ms", q.jitterMs},
          {"loss_percent", q.lossPercent},
          {"samples", q.samples}};
}
// At most 60 latencies, each an integer from 0 to 2^30; jitter, loss (0 to 100) and the sample
// count are checked after the series.
session::LinkQuality qualityOf(const json& object) {
  const json& q = field(object, "quality");
  if (!q.is_object()) refuse(ErrorCode::Malformed, "quality is not an object");
  session::LinkQuality v;
  const json& series = field(q, "last_minute_ms");
  if (!series.is_array() || series.size() > 60) refuse(ErrorCode::Malformed, "last_minute_ms is not a minute");
  for (const json& n : series) {
    if (!n.is_number_integer()) refuse(ErrorCode::Malformed, "a latency is not a figure");
    const auto ms = n.get<std::int64_t>();
    if (ms < 0 || ms > (1 << 30)) refuse(ErrorCode::Malformed, "a latency is out of range");
    v.lastMinuteMs.push_back(static_cast<int>(ms));
  }
  v.jitterMs = smallInt(q, "jitter_ms", 0, 1 << 30);
  v.lossPercent = smallInt(q, "loss_percent", 0, 100);
  v.samples = smallInt(q, "samples", 0, 1 << 20);
  return v;
}

// An empty page or elapsed time goes out as JSON null, which gameViewOf reads back as empty;
// status lines go as objects of text and colour.
json gameViewJson(const session::GameSessionView& v) {
  json status = json::array();
  for (const auto& line : v.status) status.push_back({{"text", wire(line.text)}, {"colour", line.colour}});
  return {{"state", nameOf(v.state, kGameStates)},
          {"page", v.page ? json(nameOf(*v.page, kPages)) : json(nullptr)},
          {"status", status},
          {"error", wire(v.errorText)},
          {"animating", v.animating},
          {"return_caption", wire(v.returnCaption)},
          {"return_visible", v.returnVisible},
          {"return_enabled", v.returnEnabled},
          {"repair_offered", v.repairOffered},
          {"node", wire(v.nodeName)},
          {"mode", wire(v.modeText)},
          {"latency_ms", v.latencyMs},
          {"bars", v.bars},
          {"quality", qualityJson(v.quality)},
          {"elapsed_s", v.elapsedSeconds ? json(*v.elapsedSeconds) : json(nullptr)},
          {"tray_tip", wire(v.trayTip)},
          {"notice", noticeJson(v.notice)}};
}

// Fields are read in a fixed order, and the first bad one decides the refusal's detail.
session::GameSessionView gameViewOf(const json& o) {
  session::GameSessionView v;
  v.state = valueOf(o, "state", kGameStates);
  // The key itself is required: only an explicit null leaves v.page empty, and leaving the key out
  // is refused.
  if (!field(o, "page").is_null()) v.page = valueOf(o, "page", kPages);
  const json& status = field(o, "status");
  // Exactly three status lines: two or four are refused alike, and each colour must fit 0xRRGGBB.
  if (!status.is_array() || status.size() != 3) refuse(ErrorCode::Malformed, "status is not three lines");
  for (std::size_t i = 0; i < 3; ++i) {
    if (!status[i].is_object()) refuse(ErrorCode::Malformed, "a status line is not an object");
    v.status[i].text = text(status[i], "text");
    v.status[i].colour = static_cast<std::uint32_t>(integer(status[i], "colour", 0, 0xFFFFFF));
  }
  v.errorText = text(o, "error");
  v.animating = flag(o, "animating");
  v.returnCaption = text(o, "return_caption");
  v.returnVisible = flag(o, "return_visible");
  v.returnEnabled = flag(o, "return_enabled");
  v.repairOffered = flag(o, "repair_offered");
  v.nodeName = text(o, "node");
  v.modeText = text(o, "mode");
  v.latencyMs = smallInt(o, "latency_ms", 0, 1 << 30);
  const json& bars = field(o, "bars");
  // Exactly three bars, each 0 to 100.
  if (!bars.is_array() || bars.size() != 3) refuse(ErrorCode::Malformed, "bars is not three figures");
  for (std::size_t i = 0; i < 3; ++i) {
    if (!bars[i].is_number_integer()) refuse(ErrorCode::Malformed, "a bar is not a figure");
    const auto n = bars[i].get<std::int64_t>();
    if (n < 0 || n > 100) refuse(ErrorCode::Malformed, "a bar is out of range");
    v.bars[i] = static_cast<int>(n);
  }
  v.quality = qualityOf(o);
  // Null leaves the time empty; otherwise the bound of INT32_MAX keeps the cast to int32 exact.
  if (!field(o, "elapsed_s").is_null()) {
    v.elapsedSeconds = static_cast<std::int32_t>(integer(o, "elapsed_s", 0, INT32_MAX));
  }
  v.trayTip = text(o, "tray_tip");
  v.notice = noticeOf(o);
  return v;
}

// networkViewOf reads status_id and node_id back as unsigned counts, so they round-trip only as
// non-negative numbers.
json networkViewJson(const session::NetworkSessionView& v) {
  return {{"state", nameOf(v.state, kNetworkStates)},
          {"button", nameOf(v.button, kButtons)},
          {"stop_faces", v.stopFaces},
          {"status", wire(v.statusText)},
          {"status_id", v.statusId},
          {"node", wire(v.nodeName)},
          {"node_id", v.nodeId},
          {"latency_ms", v.latencyMs},
          {"tray_tip", wire(v.trayTip)},
          {"notice", noticeJson(v.notice)}};
}

session::NetworkSessionView networkViewOf(const json& o) {
  session::NetworkSessionView v;
  v.state = valueOf(o, "state", kNetworkStates);
  v.button = valueOf(o, "button", kButtons);
  v.stopFaces = flag(o, "stop_faces");
  v.statusText = text(o, "status");
  v.statusId = counter(o, "status_id");
  v.nodeName = text(o, "node");
  v.nodeId = counter(o, "node_id");
  v.latencyMs = smallInt(o, "latency_ms", 0, 1 << 30);
  v.trayTip = text(o, "tray_tip");
  v.notice = noticeOf(o);
  return v;
}

// Visitor used by EncodeRequest: m already holds "v" and "id", and each overload adds the type and
// fields of the alternative held. In the Hello overload the comma operator runs both assignments.
struct RequestEncoder {
  json& m;
  void operator()(const Hello& r) const { m["type"] = "hello", m["version"] = r.version; }
  void operator()(const Status&) const { m["type"] = "status"; }
  void operator()(const Subscribe&) const { m["type"] = "subscribe"; }
  void operator()(const StartGame& r) const {
    m["type"] = "start-game";
    // Server addresses go out unconverted; on the way in requestOf checks them with address.
    m["node"] = {{"name", wire(r.nodeName)}, {"server", r.serverAddress}, {"user", wire(r.userName)},
                 {"key", wire(r.key)}};
    m["route_list"] = wire(r.routeList);
  }
  void operator()(const StartNetwork& r) const {
    m["type"] = "start-network";
    m["node"] = {{"name", wire(r.nodeName)}, {"server", r.serverAddress}, {"user", wire(r.userName)},
                 {"password", wire(r.password)}};
    m["foreign"] = r.foreign;
    m["strategy"] = r.strategy;
    json nodes = json::array();
    for (const DialupNode& n : r.nodes) {
      nodes.push_back({{"name", wire(n.name)}, {"server", n.serverAddress}, {"user", wire(n.userName)},
                       {"password", wire(n.password)}});
    }
    m["nodes"] = nodes;
    m["change_minutes"] = wire(r.changeMinutes);
  }
  void operator()(const Stop&) const { m["type"] = "stop"; }
  void operator()(const Repair&) const { m["type"] = "repair"; }
  void operator()(const Return&) const { m["type"] = "return"; }
  void operator()(const RepairNetwork&) const { m["type"] = "repair-network"; }
  void operator()(const Probe& r) const {
    m["type"] = "probe";
    m["addresses"] = r.addresses;
  }
};

// A server address or a probe target: a dotted IPv4 address or a host name, nothing that could
// be read as an option or a path by whoever uses it.
std::string address(const json& object, const char* key) {
  std::string a = text(object, key);
  const bool fine = !a.empty() && a.size() <= 253 && a.front() != '-' && a.find_first_not_of(
      "abcdefghijklmnopqrstuvwxyzABCDEFGHIJKLMNOPQRSTUVWXYZ0123456789.-") == std::string::npos;
  if (!fine) refuse(ErrorCode::Malformed, std::string(key) + " is not an address");
  return a;
}

// Extra keys are ignored; only the keys each type reads are checked.
Request requestOf(const json& m) {
  const std::string type = text(m, "type");
  if (type == "hello") return Hello{smallInt(m, "version", 0, 1 << 20)};
  if (type == "status") return Status{};
  if (type == "subscribe") return Subscribe{};
  if (type == "stop") return Stop{};
  if (type == "repair") return Repair{};
  if (type == "return") return Return{};
  if (type == "repair-network") return RepairNetwork{};
  // Both starts need node to be an object. Braced initialisers are evaluated left to right, so the
  // first failing field (name, then server, and so on) is the one reported.
  if (type == "start-game" || type == "start-network") {
    const json& node = field(m, "node");
    if (!node.is_object()) refuse(ErrorCode::Malformed, "node is not an object");
    if (type == "start-game") {
      return StartGame{text(node, "name"), address(node, "server"), text(node, "user"), text(node, "key"),
                       text(m, "route_list")};
    }
    StartNetwork start{text(node, "name"), address(node, "server"), text(node, "user"), text(node, "password"),
                       flag(m, "foreign"), static_cast<std::int32_t>(integer(m, "strategy", 0, 10)), {}, {}};
    const json& nodes = field(m, "nodes");
    // At most kMaxDialupNodes entries; an empty list passes. Every node's server goes through
    // address.
    if (!nodes.is_array() || nodes.size() > kMaxDialupNodes) refuse(ErrorCode::Malformed, "nodes is not a list");
    for (const json& n : nodes) {
      if (!n.is_object()) refuse(ErrorCode::Malformed, "a node is not an object");
      start.nodes.push_back({text(n, "name"), address(n, "server"), text(n, "user"), text(n, "password")});
    }
    start.changeMinutes = text(m, "change_minutes");
    return start;
  }
  if (type == "probe") {
    const json& list = field(m, "addresses");
    if (!list.is_array() || list.size() > kMaxProbeAddresses) refuse(ErrorCode::Malformed, "addresses is not a list");
    Probe probe;
    for (const json& a : list) {
      // Each element is wrapped in a one-key object so that address, which reads by key, can check
      // it; a non-string element is refused as "a is not a text".
      const json wrapped = {{"a", a}};
      probe.addresses.push_back(address(wrapped, "a"));
    }
    return probe;
  }
  // A string type no branch knows is UnknownRequest; a type that is not a string was already
  // Malformed at the top.
  refuse(ErrorCode::UnknownRequest, "unknown request " + type);
}

// A Refusal keeps its code and detail; any nlohmann exception, such as a get of the wrong type,
// becomes Malformed with a fixed detail. Other exceptions are not caught here.
template <typename T>
Result<T> decoded(const std::function<T()>& decode) {
  try {
    return decode();
  } catch (const Refusal& r) {
    return Result<T>::failure(static_cast<int>(r.code), r.detail);
  } catch (const json::exception&) {
    return Result<T>::failure(static_cast<int>(ErrorCode::Malformed), "malformed message");
  }
}

}  // namespace

std::string EncodeRequest(const RequestMessage& message) {
  json m = {{"v", kVersion}, {"id", message.id}};
  std::visit(RequestEncoder{m}, message.request);
  return dump(m);
}

// Only an Answer carries an id. error and message are written only for a failed answer and
// latencies only when non-empty, matching what DecodeServiceMessage treats as optional; message is
// written unconverted.
std::string EncodeServiceMessage(const ServiceMessage& message) {
  json m = {{"v", kVersion}};
  if (const auto* a = std::get_if<Answer>(&message)) {
    m["type"] = "answer";
    m["id"] = a->id;
    m["ok"] = a->ok;
    if (!a->ok) {
      m["error"] = static_cast<int>(a->error);
      m["message"] = a->message;
    }
    if (!a->latencies.empty()) m["latencies"] = a->latencies;
  } else if (const auto* g = std::get_if<GameViewEvent>(&message)) {
    m["type"] = "game-view";
    m["view"] = gameViewJson(g->view);
  } else if (const auto* n = std::get_if<NetworkViewEvent>(&message)) {
    m["type"] = "network-view";
    m["view"] = networkViewJson(n->view);
  }
  return dump(m);
}

Result<RequestMessage> DecodeRequest(std::string_view line) {
  return decoded<RequestMessage>([&] {
    const json m = parseLine(line);
    return RequestMessage{counter(m, "id"), requestOf(m)};
  });
}

// The size and shape checks of parseLine are repeated without throwing and without the version
// test, so a line refused for its version or type can still be answered by id: {"v":9,"id":7}
// gives 7, {"id":-7} gives 0.
std::uint64_t RefusedRequestId(std::string_view line) {
  if (!line.empty() && line.back() == '\n') line.remove_suffix(1);
  if (line.size() + 1 > kMaxMessageBytes) return 0;
  const json message = json::parse(line, nullptr, /*allow_exceptions=*/false);
  if (message.is_discarded() || !message.is_object()) return 0;
  const auto it = message.find("id");
  return it != message.end() && it->is_number_unsigned() ? it->get<std::uint64_t>() : 0;
}

Result<ServiceMessage> DecodeServiceMessage(std::string_view line) {
  return decoded<ServiceMessage>([&]() -> ServiceMessage {
    const json m = parseLine(line);
    const std::string type = text(m, "type");
    if (type == "answer") {
      Answer a;
      a.id = counter(m, "id");
      a.ok = flag(m, "ok");
      if (!a.ok) {
        // The range 1..7 covers exactly the ErrorCode values, so the cast always lands on a listed
        // code; 0 or 8 is refused.
        a.error = static_cast<ErrorCode>(smallInt(m, "error", 1, 7));
        const json& said = field(m, "message");
        // message is kept as UTF-8, without the GBK conversion text would apply.
        if (!said.is_string()) refuse(ErrorCode::Malformed, "message is not a text");
        a.message = said.get<std::string>();
      }
      // Optional; when present, at most kMaxProbeAddresses values, each 0 to 60000.
      if (m.contains("latencies")) {
        const json& list = m["latencies"];
        if (!list.is_array() || list.size() > kMaxProbeAddresses) refuse(ErrorCode::Malformed, "latencies");
        for (const json& l : list) {
          if (!l.is_number_integer() || l.get<std::int64_t>() < 0 || l.get<std::int64_t>() > 60000)
            refuse(ErrorCode::Malformed, "a latency is out of range");
          a.latencies.push_back(l.get<int>());
        }
      }
      return a;
    }
    // view is required before the type is compared, so an unknown type without a view is refused
    // as Malformed (missing field view) rather than UnknownRequest.
    const json& view = field(m, "view");
    if (!view.is_object()) refuse(ErrorCode::Malformed, "view is not an object");
    if (type == "game-view") return GameViewEvent{gameViewOf(view)};
    if (type == "network-view") return NetworkViewEvent{networkViewOf(view)};
    refuse(ErrorCode::UnknownRequest, "unknown message " + type);
  });
}

}  // namespace lanshu::protocol
