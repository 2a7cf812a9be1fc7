// lanshu-proxy-tool: serves the proxy-tool channel for the user who runs it. It accepts the
// client's messages on a Unix socket (the line format is in proxy/proxy_message.h), checks that
// wParam fits the sender and the descriptor, acknowledges on the socket ("2"), keeps the programs
// and the proxy line it was given and prints every command (passwords masked).
// Actual per-program SOCKS5 redirection is not done here: see README.md beside this file.
//
//   lanshu-proxy-tool [--socket PATH] [--no-ack] [--no-answer]
//     --no-ack     answer every message without acknowledging it (tests)
//     --no-answer  never answer a message (tests of the client's bound)
#include <poll.h>
#include <signal.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include "platform/paths.h"
#include "platform/proxy_tool_socket.h"
#include "proxy/proxy_message.h"
#include "text/gbk.h"
#include "text/split_text.h"

namespace {

using namespace lanshu;

volatile sig_atomic_t g_stop = 0;
void onSignal(int) { g_stop = 1; }

struct Options {
  std::string socketPath;
  bool acknowledge = true;
  bool answer = true;
};

struct ToolState {
  std::vector<std::string> programs;  // GBK paths, in the order they were added
  std::string user, password, address, port;
};

void say(const std::string& utf8) {
  std::printf("%s\n", utf8.c_str());
  std::fflush(stdout);
}

void carryOut(const std::string& command, ToolState& state) {
  const std::vector<std::string> fields = text::SplitText(command, "|");
  const std::string verb = fields.empty() ? std::string() : fields[0];
  if (verb == text::gbk("添加路径") && fields.size() >= 2) {
    state.programs.push_back(fields[1]);
  } else if (verb == text::gbk("添加代理") && fields.size() >= 5) {
    state.user = fields[1];
    state.password = fields[2];
    state.address = fields[3];
    state.port = fields[4];
  } else if (verb == text::gbk("获取数据")) {
    std::string programs;
    for (const auto& p : state.programs) programs += (programs.empty() ? "" : ", ") + text::gbkToUtf8(p);
    say("state: proxy " +
        (state.address.empty()
             ? std::string("none")
             : text::gbkToUtf8(state.user) + "@" + text::gbkToUtf8(state.address) + ":" + text::gbkToUtf8(state.port)) +
        "; " + std::to_string(state.programs.size()) + " programs" + (programs.empty() ? "" : ": " + programs));
  }
}

// Reads one message line from a client, bounded in size and time.
bool readLine(int fd, std::string& line) {
  while (line.find('\n') == std::string::npos) {
    pollfd p{fd, POLLIN, 0};
    if (::poll(&p, 1, 5000) <= 0) return false;
    char buffer[4096];
    const ssize_t n = ::recv(fd, buffer, sizeof(buffer), 0);
    if (n <= 0) return false;
    line.append(buffer, static_cast<std::size_t>(n));
    if (line.size() > proxy::kMaxMessageLineBytes + 1) return false;
  }
  return true;
}

void serveOne(int fd, const Options& options, ToolState& state) {
  ucred peer{};
  socklen_t length = sizeof(peer);
  if (::getsockopt(fd, SOL_SOCKET, SO_PEERCRED, &peer, &length) != 0 || peer.uid != ::geteuid()) {
    say("refused: a client of uid " + std::to_string(peer.uid));
    return;
  }
  std::string line;
  if (!readLine(fd, line)) return;
  const auto message = proxy::ParseMessageLine(line);
  if (!message) {
    say("refused: not a message of the channel");
    return;
  }
  // wParam is the sender's own account of its process id and of the descriptor: it must agree
  // with the socket's credentials and with the descriptor that came with it.
  const auto fields = proxy::DecodeWParam(message->wParam, std::to_string(peer.pid));
  if (!fields || fields->processIdText != std::to_string(peer.pid) ||
      fields->descriptorLength != message->descriptor.size()) {
    say("refused: wParam " + std::to_string(message->wParam) + " does not fit the sender");
    return;
  }
  const std::string& command = message->command;
  say("command: " + text::gbkToUtf8(proxy::MaskedCommand(command)) + " (" + std::to_string(command.size()) + " bytes)");
  carryOut(command, state);
  if (!options.answer) {
    // Hold the connection until the client gives up.
    pollfd p{fd, POLLIN, 0};
    while (!g_stop && ::poll(&p, 1, 200) == 0) {
    }
    return;
  }
  const std::string answer =
      proxy::AnswerLine(options.acknowledge ? proxy::kReplyAcknowledged : proxy::kReplyUnanswered);
  ::send(fd, answer.data(), answer.size(), MSG_NOSIGNAL);
}

int usage() {
  std::fprintf(stderr, "usage: lanshu-proxy-tool [--socket PATH] [--no-ack] [--no-answer]\n");
  return 2;
}

}  // namespace

// Runs on the main thread: one client at a time, as window messages are handled one at a time.
int main(int argc, char** argv) {
  Options options;
  for (int i = 1; i < argc; ++i) {
    const std::string a = argv[i];
    if (a == "--socket" && i + 1 < argc) {
      options.socketPath = argv[++i];
    } else if (a == "--no-ack") {
      options.acknowledge = false;
    } else if (a == "--no-answer") {
      options.answer = false;
    } else {
      return usage();
    }
  }
  if (options.socketPath.empty()) {
    // The client's private temporary folder, made and checked as the client does (or its fallback).
    const std::string computed = platform::ComputePaths().tempDir;
    const Result<std::string> folder = platform::PrepareTempFolder(computed);
    options.socketPath = platform::ProxyToolSocketPath(folder ? folder.value() : computed);
  }

  sockaddr_un address{};
  address.sun_family = AF_UNIX;
  if (options.socketPath.size() >= sizeof(address.sun_path)) {
    std::fprintf(stderr, "lanshu-proxy-tool: socket path too long\n");
    return 1;
  }
  std::memcpy(address.sun_path, options.socketPath.c_str(), options.socketPath.size() + 1);

  // A socket left by an earlier run of ours is replaced; anything else at that path is not touched.
  struct stat st {};
  if (::lstat(options.socketPath.c_str(), &st) == 0) {
    if (!S_ISSOCK(st.st_mode) || st.st_uid != ::geteuid()) {
      std::fprintf(stderr, "lanshu-proxy-tool: %s exists and is not our socket\n", options.socketPath.c_str());
      return 1;
    }
    ::unlink(options.socketPath.c_str());
  }
  const int listener = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
  const mode_t oldMask = ::umask(0177);
  const bool bound = ::bind(listener, reinterpret_cast<const sockaddr*>(&address), sizeof(address)) == 0;
  ::umask(oldMask);
  if (listener < 0 || !bound || ::listen(listener, 8) != 0) {
    std::fprintf(stderr, "lanshu-proxy-tool: cannot listen on %s: %s\n", options.socketPath.c_str(),
                 std::strerror(errno));
    return 1;
  }
  struct sigaction action {};
  action.sa_handler = onSignal;
  sigaction(SIGINT, &action, nullptr);
  sigaction(SIGTERM, &action, nullptr);
  say("listening on " + options.socketPath);

  ToolState state;
  while (!g_stop) {
    pollfd p{listener, POLLIN, 0};
    if (::poll(&p, 1, 200) <= 0) continue;
    const int client = ::accept4(listener, nullptr, nullptr, SOCK_CLOEXEC);
    if (client < 0) continue;
    serveOne(client, options, state);
    ::close(client);
  }
  ::close(listener);
  ::unlink(options.socketPath.c_str());
  say("stopped");
  return 0;
}
