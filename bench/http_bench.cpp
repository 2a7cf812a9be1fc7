// HttpGet against the curl command, side by side in one run: both fetch a 1,000,000-byte body from
// a loopback server. Prints the time per fetch of each, their ratio, and the peak memory that one
// HttpGet of that body adds to the process (the resident high-water mark, reset before the call).
//   build/demo/bench/http_bench            (the Google Benchmark runs, then the summary)
#include <benchmark/benchmark.h>
#include <fcntl.h>
#include <malloc.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <fstream>
#include <string>
#include <vector>

#include "platform/http_transport.h"
#include "support/http/test_http_server.h"
#include "web/http_get.h"

extern char** environ;

namespace {

constexpr std::size_t kBodyBytes = 1000000;

// The loopback server runs in a child process, so that its memory and CPU are not the client's.
std::string g_url;
pid_t g_serverPid = -1;

bool startServer() {
  int fds[2];
  if (pipe(fds) != 0) return false;
  g_serverPid = fork();
  if (g_serverPid == 0) {
    close(fds[0]);
    const std::string response = lanshu::testing::http::Response(200, "OK", std::string(kBodyBytes, 'b'));
    lanshu::testing::http::TestHttpServer s([&](const std::string&, const std::string&) { return response; });
    const int port = s.ok() ? s.port() : 0;
    if (write(fds[1], &port, sizeof port) != sizeof port) _exit(1);
    close(fds[1]);
    for (;;) pause();  // until the parent ends it
  }
  close(fds[1]);
  int port = 0;
  const bool ok = g_serverPid > 0 && read(fds[0], &port, sizeof port) == sizeof port && port > 0;
  close(fds[0]);
  g_url = "http://127.0.0.1:" + std::to_string(port) + "/big.bin";
  return ok;
}

void stopServer() {
  if (g_serverPid > 0) {
    kill(g_serverPid, SIGKILL);
    waitpid(g_serverPid, nullptr, 0);
  }
}

std::string url() { return g_url; }

// The curl command as a user runs it: a new process per fetch, body written to /dev/null.
// With count > 1 one curl process fetches the body that many times (its start-up is shared).
bool curlCommand(const std::string& target, int count = 1) {
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  posix_spawn_file_actions_addopen(&actions, 1, "/dev/null", O_WRONLY, 0);
  std::vector<std::string> argv = {"curl", "-s", "--noproxy", "*"};
  for (int i = 0; i < count; ++i) {
    argv.insert(argv.end(), {"-o", "/dev/null", target});
  }
  std::vector<char*> args;
  for (auto& a : argv) args.push_back(a.data());
  args.push_back(nullptr);
  pid_t pid = -1;
  const int rc = posix_spawnp(&pid, "curl", &actions, nullptr, args.data(), environ);
  posix_spawn_file_actions_destroy(&actions);
  if (rc != 0) return false;
  int status = 0;
  waitpid(pid, &status, 0);
  return WIFEXITED(status) && WEXITSTATUS(status) == 0;
}

// The HTTP stack of the whole run.
lanshu::web::HttpTransport& transport() {
  static const std::shared_ptr<lanshu::web::HttpTransport> stack = lanshu::platform::MakeHttpTransport();
  return *stack;
}

void BM_HttpGet(benchmark::State& state) {
  const std::string target = url();
  for (auto _ : state) {
    const std::string body = lanshu::web::HttpGet(transport(), target);
    if (body.size() != kBodyBytes) state.SkipWithError("short body");
    benchmark::DoNotOptimize(body.data());
  }
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * kBodyBytes));
}
BENCHMARK(BM_HttpGet)->Unit(benchmark::kMillisecond);

void BM_CurlCommand(benchmark::State& state) {
  const std::string target = url();
  for (auto _ : state) {
    if (!curlCommand(target)) state.SkipWithError("the curl command failed");
  }
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * kBodyBytes));
}
BENCHMARK(BM_CurlCommand)->Unit(benchmark::kMillisecond);

long statusKb(const char* key) {
  std::ifstream in("/proc/self/status");
  std::string line;
  while (std::getline(in, line)) {
    if (line.rfind(key, 0) == 0) return std::stol(line.substr(std::string(key).size()));
  }
  return -1;
}

template <class F>
double msPerCall(F&& call, int rounds) {
  const auto start = std::chrono::steady_clock::now();
  for (int i = 0; i < rounds; ++i) call();
  return std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - start).count() / rounds;
}

void summary() {
  const std::string target = url();
  constexpr int kRounds = 30;
  lanshu::web::HttpGet(transport(), target);  // warm both paths once
  curlCommand(target);
  // Five rounds, the two alternating, and the best round of each: on a shared machine the other
  // load only ever adds time, so the minimum is the comparable figure.
  double ours = 1e300, theirs = 1e300, batched = 1e300;
  for (int round = 0; round < 5; ++round) {
    ours = std::min(
        ours, msPerCall([&] { benchmark::DoNotOptimize(lanshu::web::HttpGet(transport(), target).size()); }, kRounds));
    batched = std::min(batched, msPerCall([&] { curlCommand(target, kRounds); }, 1) / kRounds);
    if (round < 2) theirs = std::min(theirs, msPerCall([&] { curlCommand(target); }, kRounds));
  }
  std::printf("\n1,000,000-byte body over loopback, %d fetches each, best of 5 rounds:\n", kRounds);
  std::printf("  HttpGet       %8.3f ms per fetch\n", ours);
  std::printf("  curl command  %8.3f ms per fetch\n", theirs);
  std::printf("  ratio HttpGet / curl command = %.2f\n", ours / theirs);
  std::printf("  curl command, %d URLs in one process (start-up shared): %.3f ms per fetch, ratio %.2f\n", kRounds,
              batched, ours / batched);

  // Peak memory of one HttpGet: give freed memory back to the system, reset the high-water mark
  // ("5" to clear_refs), fetch, compare.
  malloc_trim(0);
  std::ofstream("/proc/self/clear_refs") << "5";
  const long before = statusKb("VmRSS:");
  const long hwmBefore = statusKb("VmHWM:");
  std::string body = lanshu::web::HttpGet(transport(), target);
  const long peak = statusKb("VmHWM:");
  if (hwmBefore > before + 64) {
    std::printf("  peak memory: the high-water mark could not be reset here\n");
  } else {
    const double grown = static_cast<double>(peak - before) * 1024.0;
    std::printf("  peak memory added by HttpGet: %.0f bytes = %.2f x the body (body held: %zu bytes)\n", grown,
                grown / static_cast<double>(kBodyBytes), body.size());
  }
}

}  // namespace

int main(int argc, char** argv) {
  // A fixed threshold: large blocks are always mapped and unmapped, so that memory one fetch freed
  // does not hide what the next one needs.
  mallopt(M_MMAP_THRESHOLD, 128 * 1024);
  if (!startServer()) {
    std::fprintf(stderr, "http_bench: cannot listen on loopback\n");
    stopServer();
    return 1;
  }
  benchmark::Initialize(&argc, argv);
  if (benchmark::ReportUnrecognizedArguments(argc, argv)) return 1;
  benchmark::RunSpecifiedBenchmarks();
  benchmark::Shutdown();
  summary();
  stopServer();
  return 0;
}
