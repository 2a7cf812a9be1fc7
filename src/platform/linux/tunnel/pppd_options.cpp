#include "platform/linux/tunnel/pppd_options.h"

#include <cctype>

namespace lanshu::platform::pppd {
namespace {

bool hasControlBytes(const std::string& text) {
  for (const unsigned char c : text)
    if (c < 0x20 || c == 0x7f) return true;
  return false;
}

}  // namespace

bool IsUsableEntryName(const std::string& name) {
  if (name.empty() || name.size() > 15) return false;  // IFNAMSIZ - 1
  for (const unsigned char c : name)
    if (!std::isalnum(c) && c != '_' && c != '-' && c != '.') return false;
  return name != "." && name != "..";
}

bool IsUsableServerAddress(const std::string& server) {
  if (server.empty() || server.size() > 128 || server.front() == '-' || server.front() == '.') return false;
  for (const unsigned char c : server)
    if (!std::isalnum(c) && c != '-' && c != '.') return false;
  return true;
}

std::string Quote(const std::string& text) {
  std::string out = "\"";
  for (const char c : text) {
    if (c == '"' || c == '\\') out += '\\';  // also the second byte of a GBK character that is '\'
    out += c;
  }
  return out + "\"";
}

Result<std::string> OptionsText(const OptionsInput& in) {
  if (!IsUsableEntryName(in.entryName))
    return Result<std::string>::failure(123, "the entry name cannot name a network interface");
  if (!in.l2tp && !IsUsableServerAddress(in.serverAddress))
    return Result<std::string>::failure(868, "the server address is not a host name or IPv4 address");
  if (hasControlBytes(in.userName) || hasControlBytes(in.password))
    return Result<std::string>::failure(691, "the user name or password holds control characters");
  if (in.pluginPath.empty() || hasControlBytes(in.pluginPath))
    return Result<std::string>::failure(633, "the state-report plugin is missing");
  std::string t;
  auto line = [&t](const std::string& s) { t += s + "\n"; };
  line("# One dial of lanshu; removed as soon as pppd has read it.");
  line("nodetach");
  line("noauth");     // Debian's /etc/ppp/options asks the peer to authenticate; a VPN server does not
  line("maxfail 1");  // one run is one attempt: redials are the client's
  line("ifname " + in.entryName);
  line("linkname " + in.entryName);
  line("ipparam " + in.entryName);
  line("noipdefault");
  line("name " + Quote(in.userName));
  if (in.passwordFd >= 0) {
    // The password arrives through a pipe that ends with the dial: no file ever holds it.
    line("plugin passwordfd.so");
    line("passwordfd " + std::to_string(in.passwordFd));
  } else {
    line("password " + Quote(in.password));
  }
  line("plugin " + Quote(in.pluginPath));
  if (in.reportPath.empty()) {
    line("lanshu-report-fd " + std::to_string(in.reportFd));
  } else {
    if (hasControlBytes(in.reportPath)) return Result<std::string>::failure(633, "unusable report path");
    line("lanshu-report-path " + Quote(in.reportPath));
  }
  line("lcp-echo-interval 10");
  line("lcp-echo-failure 3");
  if (!in.l2tp) {
    line("pty " +
         Quote(in.pptpPath + " " + in.serverAddress + " --nolaunchpppd" + (in.pptpHostRoute ? "" : " --nohostroute")));
    // Encryption optional or required: pppd has no "optional MPPE", and servers require it.
    line("require-mppe-128");
  }
  if (in.defaultRoute) {
    line("defaultroute");
    line("replacedefaultroute");
  }
  if (!in.compression) {
    line("nobsdcomp");  // never noccp: that would switch MPPE off as well
    line("nodeflate");
  }
  if (!in.headerCompression) {
    line("novj");
    line("novjccomp");
  }
  if (in.eapOnly) {
    line("refuse-pap");
    line("refuse-chap");
    line("refuse-mschap");
    line("refuse-mschap-v2");
  } else {  // an encrypted password: MS-CHAP (v2) or CHAP, never PAP in the clear
    line("refuse-pap");
    line("refuse-eap");
  }
  return t;
}

}  // namespace lanshu::platform::pppd
