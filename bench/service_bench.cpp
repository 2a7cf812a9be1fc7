// The service's costs as the front ends see them, with lanshud (the demo facility) in a network
// namespace of its own (needs root):
// - StatusRoundTrip: one `status` request over the socket to its answer, from a connected client;
//   the summary prints the median and the 99th percentile.
// - ClickToSuccess: a click of the start button to the success view, minus the 1000 ms the success
//   step waits on purpose, for the game session in this process (as the window ran it before the
//   service) and for the same session in lanshud driven through RemoteGameSession; the summary
//   prints both means and their ratio (target: the service within 10 % of in-process).
//
//   build/demo/bench/service_bench

#include <benchmark/benchmark.h>
#include <sys/socket.h>
#include <sys/un.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstring>
#include <map>
#include <string>
#include <vector>

#include "client/remote_game_session.h"
#include "client/service_connection.h"
#include "platform/game_session_platform.h"
#include "platform/http_transport.h"
#include "platform/linux/demo/demo_tunnel_facility.h"
#include "platform/service_client_socket.h"
#include "protocol/messages.h"
#include "session/client_state.h"
#include "session/event_loop.h"
#include "session/game_session.h"
#include "support/http/test_http_server.h"
#include "support/netns.h"
#include "support/scratch_dir.h"
#include "support/service_process.h"

namespace {

using namespace lanshu;
namespace testing = lanshu::testing;

// Microsecond samples from every StatusRoundTrip iteration, read by main after the benchmarks
// finish.
std::vector<double>& statusSamplesUs() {
  static std::vector<double> samples;
  return samples;
}
// Keyed by the names clickToSuccess receives, "in-process" and "service"; main compares only when
// both are present.
std::map<std::string, double>& clickMeansMs() {
  static std::map<std::string, double> means;
  return means;
}

// A blocking client of the socket: one line out, lines in.
class LineClient {
 public:
  // On connect failure the descriptor is closed and set to -1, so ok() is false. strncpy copies at
  // most one byte less than sun_path, leaving the zeroed last byte as the terminator; a longer
  // path is cut short.
  explicit LineClient(const std::string& path) {
    m_fd = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
    sockaddr_un address{};
    address.sun_family = AF_UNIX;
    std::strncpy(address.sun_path, path.c_str(), sizeof address.sun_path - 1);
    if (::connect(m_fd, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0) {
      ::close(m_fd);
      m_fd = -1;
    }
  }
  ~LineClient() {
    if (m_fd >= 0) ::close(m_fd);
  }
  bool ok() const { return m_fd >= 0; }
  // A write that takes only part of the line counts as failure.
  bool send(const std::string& line) { return ::write(m_fd, line.data(), line.size()) == ssize_t(line.size()); }
  // Returns the next line without its '\n' and keeps any bytes after it in m_buffer for the next
  // call. End of stream or a read error gives an empty string, the same result as an empty line.
  std::string readLine() {
    for (;;) {
      const std::size_t end = m_buffer.find('\n');
      if (end != std::string::npos) {
        std::string line = m_buffer.substr(0, end);
        m_buffer.erase(0, end + 1);
        return line;
      }
      char chunk[4096];
      const ssize_t n = ::read(m_fd, chunk, sizeof chunk);
      if (n <= 0) return {};
      m_buffer.append(chunk, static_cast<std::size_t>(n));
    }
  }

 private:
  int m_fd = -1;
  std::string m_buffer;
};

// Members are built in declaration order and destroyed in reverse, so the scratch folder and
// namespace outlive the service process. ok() starts lanshud only once the namespace exists.
struct Rig {
  testing::ScratchDir dir;
  testing::NetNamespace ns{"sbench"};
  std::unique_ptr<testing::ServiceProcess> service;
  bool ok() {
    if (!ns.ok()) return false;
    service = std::make_unique<testing::ServiceProcess>(ns, dir.path());
    return service->ok();
  }
};

// A hello exchange is needed first, and an empty reply counts as failure. Each status request
// brings three lines, the answer and then the two views; those views must be read off so the next
// readLine returns the next answer.
void StatusRoundTrip(benchmark::State& state) {
  if (::geteuid() != 0) {
    state.SkipWithError("needs root for its network namespace");
    return;
  }
  Rig rig;
  if (!rig.ok()) {
    state.SkipWithError("lanshud did not start (is it built?)");
    return;
  }
  LineClient client(rig.service->socketPath());
  std::uint64_t id = 1;
  if (!client.ok() || !client.send(protocol::EncodeRequest({id++, protocol::Hello{}})) || client.readLine().empty()) {
    state.SkipWithError("no hello");
    return;
  }
  auto& samples = statusSamplesUs();
  for (auto _ : state) {
    const auto start = std::chrono::steady_clock::now();
    client.send(protocol::EncodeRequest({id++, protocol::Status{}}));
    const std::string answer = client.readLine();
    // The sample is kept before the answer is checked, so a failed round trip still lands in the
    // percentiles.
    samples.push_back(std::chrono::duration<double, std::micro>(std::chrono::steady_clock::now() - start).count());
    if (answer.find("\"answer\"") == std::string::npos) {
      state.SkipWithError("the status request was not answered first");
      break;
    }
    client.readLine();  // the game view
    client.readLine();  // the network view
  }
}

// The body the test HTTP server returns for every request: two route lines separated by CRLF.
const char* const kRouteList =
    "add 127.0.60.0 mask 255.255.255.0 IP METRIC default IF IFZ\r\n"
    "add 127.0.61.0 mask 255.255.255.0 IP METRIC default IF IFZ";

// Shared by the in-process GameSession and RemoteGameSession, which need only the calls used here.
// The loop runs until Accelerated or Error, for at most 10 s. On the first failure it returns
// false without recording a mean.
template <typename Session>
bool clickToSuccess(benchmark::State& state, session::EventLoop& loop, Session& game,
                    const session::GameSessionTarget& target, const char* name) {
  double total = 0;
  int runs = 0;
  for (auto _ : state) {
    const auto start = std::chrono::steady_clock::now();
    game.startGameAcceleration(target);
    const bool reached =
        loop.runUntil(
            [&] {
              return game.state() == session::GameSessionState::Accelerated ||
                     game.state() == session::GameSessionState::Error;
            },
            std::chrono::seconds(10)) &&
        game.state() == session::GameSessionState::Accelerated;
    const double ms = std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - start).count();
    // The deliberate 1000 ms pause is taken off each sample. For example, 1180 ms from click to
    // success is recorded as 0.18 s.
    state.SetIterationTime((ms - 1000.0) / 1000.0);
    total += ms - 1000.0;
    ++runs;
    if (!reached) {
      state.SkipWithError("the success view was not reached");
      return false;
    }
    game.StopGameAcceleration();
    loop.runUntil([&] { return game.state() == session::GameSessionState::NotAccelerating; }, std::chrono::seconds(5));
    // runUntil with a predicate that is never true simply runs the loop for the full 300 ms.
    loop.runUntil([] { return false; }, std::chrono::milliseconds(300));  // this start's tunnel goes first
  }
  if (runs > 0) clickMeansMs()[name] = total / runs;
  return true;
}

// The namespace is entered before the HTTP server and the facility are created, so the backend,
// the session and its tunnel all live inside it. The tunnel is hung up after the last iteration.
void ClickToSuccessInProcess(benchmark::State& state) {
  if (::geteuid() != 0) {
    state.SkipWithError("needs root for its network namespace");
    return;
  }
  testing::ScratchDir runtime;
  testing::NetNamespace ns("cbench");
  if (!ns.ok()) {
    state.SkipWithError("no network namespace");
    return;
  }
  testing::NetNamespace::Enter inside(ns);
  const auto http = platform::MakeHttpTransport();
  testing::http::TestHttpServer backend(
      [](const std::string&, const std::string&) { return testing::http::Response(200, "OK", kRouteList); });
  const auto facility = platform::MakeDemoTunnelFacility();
  session::ClientState client(*facility);
  session::EventLoop loop;
  session::GameSessionParts parts;
  parts.services = platform::MakeGameTunnelServices("bench-password", runtime.path(), web::HttpFetch(*http));
  parts.host = &loop;
  parts.dialler = &client.dialler;
  parts.acceleration = &client.acceleration;
  session::GameSession game(std::move(parts));
  // The same node, credentials and route path as the service benchmark, so the two means are
  // comparable.
  const session::GameSessionTarget target{"bench node", "127.0.0.11", "demo-hk1", "hkkey11", backend.url("/r.txt"), ""};
  clickToSuccess(state, loop, game, target, "in-process");
  client.dialler.HangUpTunnel();
}

// Enters lanshud's namespace so the HTTP backend that the client-side session fetches from runs
// where the service runs. The session talks to lanshud through ServiceConnection over the Unix
// socket.
void ClickToSuccessThroughTheService(benchmark::State& state) {
  if (::geteuid() != 0) {
    state.SkipWithError("needs root for its network namespace");
    return;
  }
  Rig rig;
  if (!rig.ok()) {
    state.SkipWithError("lanshud did not start (is it built?)");
    return;
  }
  testing::NetNamespace::Enter inside(rig.ns);
  const auto http = platform::MakeHttpTransport();
  testing::http::TestHttpServer backend(
      [](const std::string&, const std::string&) { return testing::http::Response(200, "OK", kRouteList); });
  session::EventLoop loop;
  tunnel::AccelerationState acceleration;
  const std::string path = rig.service->socketPath();
  client::ServiceConnection connection(loop, [path] { return platform::ConnectServiceSocket(path); });
  // A true result from connect() is treated as a refusal.
  if (connection.connect()) {
    state.SkipWithError("the service refused the connection");
    return;
  }
  {
    // The inner block destroys the session, after stopWorkers, while the connection and loop
    // declared before it still exist.
    client::RemoteGameSession game({&loop, &connection, web::HttpFetch(*http), &acceleration});
    const session::GameSessionTarget target{"bench node", "127.0.0.11", "demo-hk1", "hkkey11",
                                            backend.url("/r.txt"), ""};
    clickToSuccess(state, loop, game, target, "service");
    game.stopWorkers();
  }
}

// 2000 samples give the 99th percentile about twenty requests above it.
BENCHMARK(StatusRoundTrip)->Iterations(2000)->UseRealTime()->Unit(benchmark::kMicrosecond);
BENCHMARK(ClickToSuccessInProcess)->Iterations(5)->UseManualTime()->Unit(benchmark::kMillisecond);
BENCHMARK(ClickToSuccessThroughTheService)->Iterations(5)->UseManualTime()->Unit(benchmark::kMillisecond);

// Sorts a copy and takes the floor of p × (n − 1) as the index. For n = 2000, p = 0.99 gives index
// 1979 and p = 0.5 gives index 999. An empty vector must not be passed, which main checks.
double percentile(std::vector<double> samples, double p) {
  std::sort(samples.begin(), samples.end());
  const auto index = static_cast<std::size_t>(p * static_cast<double>(samples.size() - 1));
  return samples[index];
}

}  // namespace

int main(int argc, char** argv) {
  benchmark::Initialize(&argc, argv);
  if (benchmark::ReportUnrecognizedArguments(argc, argv)) return 1;
  benchmark::RunSpecifiedBenchmarks();
  benchmark::Shutdown();
  const auto& samples = statusSamplesUs();
  if (!samples.empty()) {
    std::printf("status round trip over the socket: median %.0f us, 99th percentile %.0f us (%zu requests)\n",
                percentile(samples, 0.5), percentile(samples, 0.99), samples.size());
  }
  const auto& means = clickMeansMs();
  // Printed only when both click benchmarks recorded a mean; a ratio of up to 1.10 meets the 10 %
  // target.
  if (means.count("in-process") && means.count("service")) {
    const double ratio = means.at("service") / means.at("in-process");
    std::printf("click to success (minus the 1000 ms pause): in-process %.0f ms, through lanshud %.0f ms, ratio %.2f "
                "(target within 10 %%: %s)\n",
                means.at("in-process"), means.at("service"), ratio, ratio <= 1.10 ? "met" : "missed");
  }
  return 0;
}
