// lanshu-icmp-responder: answers ICMP echo requests that reach a TUN device, per destination.
//
//   lanshu-icmp-responder --dev TUN ADDR=BEHAVIOUR...
//
// Run it inside the network namespace that holds the (persistent, already configured) TUN device.
// Behaviours, per destination address:
//   MS              answer every request after MS milliseconds (fractions allowed: 0.2)
//   silent          never answer (the default for addresses not listed)
//   from:N:MS       answer from the N-th request to this address on, after MS milliseconds
//   unreach         answer with ICMP destination unreachable (host unreachable) at once
// Prints "ready" on stdout once the device is attached; runs until it is terminated.
// Threads: one, the main thread.

#include <arpa/inet.h>
#include <fcntl.h>
#include <linux/if.h>
#include <linux/if_tun.h>
#include <poll.h>
#include <sys/ioctl.h>
#include <unistd.h>

#include <chrono>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <map>
#include <queue>
#include <string>
#include <vector>

#include "platform/linux/net/icmp_packet.h"

namespace {

using Clock = std::chrono::steady_clock;

struct Behaviour {
  enum class Kind { Answer, Silent, Unreachable } kind = Kind::Silent;
  std::chrono::microseconds delay{0};
  int fromAttempt = 1;
  int seen = 0;
};

struct Pending {
  Clock::time_point due;
  std::vector<unsigned char> packet;
  bool operator>(const Pending& other) const { return due > other.due; }
};

bool parseBehaviour(const std::string& text, Behaviour* out) {
  try {
    if (text == "silent") {
      out->kind = Behaviour::Kind::Silent;
    } else if (text == "unreach") {
      out->kind = Behaviour::Kind::Unreachable;
    } else if (text.rfind("from:", 0) == 0) {
      const size_t colon = text.find(':', 5);
      if (colon == std::string::npos) return false;
      out->kind = Behaviour::Kind::Answer;
      out->fromAttempt = std::stoi(text.substr(5, colon - 5));
      out->delay = std::chrono::microseconds(static_cast<long long>(std::stod(text.substr(colon + 1)) * 1000));
    } else {
      out->kind = Behaviour::Kind::Answer;
      out->delay = std::chrono::microseconds(static_cast<long long>(std::stod(text) * 1000));
    }
  } catch (...) {
    return false;
  }
  return true;
}

int openTun(const std::string& name) {
  const int fd = ::open("/dev/net/tun", O_RDWR | O_CLOEXEC);
  if (fd < 0) return -1;
  ifreq request{};
  request.ifr_flags = IFF_TUN | IFF_NO_PI;
  std::snprintf(request.ifr_name, IFNAMSIZ, "%s", name.c_str());
  if (::ioctl(fd, TUNSETIFF, &request) < 0) {
    ::close(fd);
    return -1;
  }
  return fd;
}

}  // namespace

int main(int argc, char** argv) {
  std::string device;
  std::map<std::uint32_t, Behaviour> behaviours;  // by destination, network byte order
  for (int i = 1; i < argc; ++i) {
    const std::string arg = argv[i];
    if (arg == "--dev" && i + 1 < argc) {
      device = argv[++i];
      continue;
    }
    const size_t equals = arg.find('=');
    in_addr address{};
    Behaviour behaviour;
    if (equals == std::string::npos || ::inet_pton(AF_INET, arg.substr(0, equals).c_str(), &address) != 1 ||
        !parseBehaviour(arg.substr(equals + 1), &behaviour)) {
      std::fprintf(stderr, "lanshu-icmp-responder: bad argument '%s'\n", arg.c_str());
      return 2;
    }
    behaviours[address.s_addr] = behaviour;
  }
  if (device.empty()) {
    std::fprintf(stderr, "usage: lanshu-icmp-responder --dev TUN ADDR=MS|silent|from:N:MS|unreach...\n");
    return 2;
  }
  const int tun = openTun(device);
  if (tun < 0) {
    std::fprintf(stderr, "lanshu-icmp-responder: cannot attach to %s: %s\n", device.c_str(), std::strerror(errno));
    return 1;
  }
  std::printf("ready\n");
  std::fflush(stdout);

  std::priority_queue<Pending, std::vector<Pending>, std::greater<>> pending;
  unsigned char buffer[2048];
  for (;;) {
    int timeoutMs = -1;
    if (!pending.empty()) {
      const auto left = std::chrono::ceil<std::chrono::milliseconds>(pending.top().due - Clock::now()).count();
      timeoutMs = static_cast<int>(left < 0 ? 0 : left);
    }
    pollfd p{tun, POLLIN, 0};
    // Sub-millisecond delays: poll's resolution is a millisecond, so the last stretch is a short spin.
    if (timeoutMs > 0) timeoutMs -= 1;
    const int ready = ::poll(&p, 1, timeoutMs);
    while (!pending.empty() && pending.top().due <= Clock::now()) {
      const auto& packet = pending.top().packet;
      if (::write(tun, packet.data(), packet.size()) < 0) std::perror("lanshu-icmp-responder: write");
      pending.pop();
    }
    if (ready <= 0 || !(p.revents & POLLIN)) continue;
    const ssize_t n = ::read(tun, buffer, sizeof buffer);
    if (n <= 0) continue;
    const size_t size = static_cast<size_t>(n);
    const auto request = lanshu::platform::icmp::ParseEchoRequest(buffer, size);
    if (!request) continue;
    auto found = behaviours.find(request->destination);
    if (found == behaviours.end()) continue;
    Behaviour& b = found->second;
    ++b.seen;
    if (b.kind == Behaviour::Kind::Silent) continue;
    if (b.kind == Behaviour::Kind::Unreachable) {
      pending.push({Clock::now(), lanshu::platform::icmp::HostUnreachable(buffer, *request)});
      continue;
    }
    if (b.seen < b.fromAttempt) continue;
    pending.push({Clock::now() + b.delay, lanshu::platform::icmp::EchoReply(buffer, size, *request)});
  }
}
