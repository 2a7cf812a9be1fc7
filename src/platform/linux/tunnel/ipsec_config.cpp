#include "platform/linux/tunnel/ipsec_config.h"

#include <arpa/inet.h>

#include <algorithm>
#include <cstdio>

#include "platform/linux/tunnel/pppd_options.h"

namespace lanshu::platform::ipsec {
namespace {

std::string hexOf(const std::string& secret) {
  static const char digits[] = "0123456789abcdef";
  std::string out = "0x";
  for (const unsigned char c : secret) {
    out += digits[c >> 4];
    out += digits[c & 0xf];
  }
  return out;
}

// A quoted string of strongSwan's settings syntax.
std::string quoted(const std::string& text) {
  std::string out = "\"";
  for (const char c : text) {
    if (c == '"' || c == '\\') out += '\\';
    out += c;
  }
  return out + "\"";
}

bool hasControlBytes(const std::string& text) {
  for (const unsigned char c : text)
    if (c < 0x20 || c == 0x7f) return true;
  return false;
}

bool contains(const std::string& text, const char* part) { return text.find(part) != std::string::npos; }

// The game page cuts the node list at each LF alone, so a game node's key (the line's last field)
// arrives with the CR of the list's CR LF line end. No server's key ends in a line end: IKE gets
// the key without it, or no L2TP/IPsec dial of a game node could ever agree on the key.
std::string withoutLineEnd(std::string key) {
  while (!key.empty() && (key.back() == '\r' || key.back() == '\n')) key.pop_back();
  return key;
}

}  // namespace

Result<std::string> SwanctlConfText(const ConfigInput& in) {
  const std::string preSharedKey = withoutLineEnd(in.preSharedKey);
  if (!pppd::IsUsableEntryName(in.name)) return Result<std::string>::failure(123, "unusable entry name");
  if (!pppd::IsUsableServerAddress(in.serverAddress))
    return Result<std::string>::failure(868, "the server address is not a host name or IPv4 address");
  if (in.ikev2 && (in.userName.empty() || hasControlBytes(in.userName)))
    return Result<std::string>::failure(691, "no usable user name for EAP");
  if (!in.ikev2 && preSharedKey.empty()) return Result<std::string>::failure(789, "no pre-shared key for L2TP/IPsec");
  const std::string& n = in.name;
  std::string t;
  t += "# One dial of lanshu; removed when the dial ends.\n";
  t += "connections {\n  " + n + " {\n";
  t += "    remote_addrs = " + in.serverAddress + "\n";
  t += "    keyingtries = 1\n    rekey_time = 0\n    dpd_delay = 10s\n";
  if (in.ikev2) {
    t += "    version = 2\n    vips = 0.0.0.0\n";
    t += "    local {\n      auth = eap-mschapv2\n      eap_id = " + quoted(in.userName) + "\n    }\n";
    // The server proves itself with a certificate that a trusted authority signed for its name.
    t += "    remote {\n      auth = pubkey\n      id = " + in.serverAddress + "\n    }\n";
    t += "    children {\n      " + n + " {\n";
    t += "        remote_ts = 0.0.0.0/0\n";
    // Route-based: the policy for everything applies only to what the routes send into our
    // interface, so the routes (the server's own, the domestic blocks) decide what is encrypted.
    const std::string id = std::to_string(in.interfaceId);
    t += "        if_id_in = " + id + "\n        if_id_out = " + id + "\n";
    t += "        start_action = none\n      }\n    }\n";
  } else {
    t += "    version = 1\n";
    std::string ike = "aes256-sha256-modp2048,aes128-sha256-modp2048,aes256-sha384-ecp384,aes128-sha256-ecp256";
    std::string esp = "aes256-sha256,aes128-sha256,aes256gcm16,aes128gcm16";
    if (in.legacyCiphers) {
      ike += ",aes256-sha1-modp2048,aes128-sha1-modp2048,aes256-sha1-modp1024,aes128-sha1-modp1024,3des-sha1-modp1024";
      esp += ",aes256-sha1,aes128-sha1,3des-sha1";
    }
    t += "    proposals = " + ike + "\n";
    t += "    local {\n      auth = psk\n    }\n    remote {\n      auth = psk\n    }\n";
    t += "    children {\n      " + n + " {\n        mode = transport\n";
    t += "        local_ts = dynamic[udp/1701]\n        remote_ts = dynamic[udp/1701]\n";
    t += "        esp_proposals = " + esp + "\n      }\n    }\n";
  }
  t += "  }\n}\nsecrets {\n";
  if (in.ikev2) {
    t += "  eap-" + n + " {\n    id = " + quoted(in.userName) + "\n    secret = " + hexOf(in.password) + "\n  }\n";
  } else {
    t += "  ike-" + n + " {\n    id = " + in.serverAddress + "\n    secret = " + hexOf(preSharedKey) + "\n  }\n";
  }
  t += "}\n";
  return t;
}

std::string CharonConfText(int retransmitTries, double retransmitTimeoutSeconds) {
  char timers[128];
  std::snprintf(timers, sizeof timers,
                "  retransmit_tries = %d\n  retransmit_timeout = %.1f\n  retransmit_base = 1.4\n", retransmitTries,
                retransmitTimeoutSeconds);
  // The system's settings first; ours after them, so that ours win.
  return std::string(
             "# strongSwan settings of the charon that lanshu starts.\n"
             "include /etc/strongswan.d/*.conf\n"
             "charon {\n"
             "  load_modular = yes\n"
             "  install_dns = no\n"
             "  install_virtual_ip = no\n"
             "  install_routes = no\n") +
         timers +
         "  plugins {\n"
         "    include /etc/strongswan.d/charon/*.conf\n"
         "    resolve {\n      load = no\n    }\n"
         "    kernel-libipsec {\n      load = no\n    }\n"
         "  }\n"
         "}\n";
}

std::string Xl2tpdConfText(const std::string& name, const std::string& server, const std::string& pppOptionsPath) {
  return "; One dial of lanshu.\n"
         "[lac " +
         name +
         "]\n"
         "lns = " +
         server +
         "\n"
         "pppoptfile = " +
         pppOptionsPath +
         "\n"
         "autodial = no\n"
         "redial = no\n"
         "length bit = yes\n";
}

namespace {

std::vector<std::string> linesOf(const std::string& text) {
  std::vector<std::string> lines;
  for (std::size_t start = 0; start < text.size();) {
    std::size_t end = text.find('\n', start);
    if (end == std::string::npos) end = text.size();
    lines.push_back(text.substr(start, end - start));
    start = end + 1;
  }
  return lines;
}

std::vector<std::string> wordsOf(std::string text) {
  for (char& c : text)
    if (c == ',') c = ' ';
  std::vector<std::string> words;
  for (std::size_t w = 0; w < text.size();) {
    std::size_t e = text.find(' ', w);
    if (e == std::string::npos) e = text.size();
    if (e > w) words.push_back(text.substr(w, e - w));
    w = e + 1;
  }
  return words;
}

std::optional<std::uint32_t> ipv4(const std::string& text) {
  in_addr address{};
  if (::inet_pton(AF_INET, text.c_str(), &address) != 1) return std::nullopt;
  return ntohl(address.s_addr);
}

}  // namespace

std::vector<Ipv4Block> RemoteBlocksOf(const std::string& output) {
  std::vector<Ipv4Block> blocks;
  for (const std::string& line : linesOf(output)) {
    if (line.rfind("    remote ", 0) != 0) continue;  // a child's; the IKE SA's has two spaces
    for (const std::string& word : wordsOf(line.substr(11))) {
      const std::size_t slash = word.find('/');
      if (slash == std::string::npos) continue;
      const auto network = ipv4(word.substr(0, slash));
      const std::string prefix = word.substr(slash + 1);
      if (!network || prefix.empty() || prefix.size() > 2 ||
          prefix.find_first_not_of("0123456789") != std::string::npos)
        continue;
      const int length = std::stoi(prefix);
      if (length > 32) continue;
      const Ipv4Block block{*network, length};
      if (std::find(blocks.begin(), blocks.end(), block) == blocks.end()) blocks.push_back(block);
    }
  }
  return blocks;
}

std::optional<std::uint32_t> VirtualAddressOf(const std::string& output) {
  // The IKE SA's line "  local  'ID' @ HOST[PORT] [VIP ...]": the identity may hold anything, so
  // the search starts after its last " @ ".
  for (const std::string& line : linesOf(output)) {
    if (line.rfind("  local  '", 0) != 0) continue;
    const std::size_t at = line.rfind(" @ ");
    if (at == std::string::npos) continue;
    const std::size_t open = line.find("] [", at);
    if (open == std::string::npos) continue;
    const std::size_t close = line.find(']', open + 3);
    const std::string vips = line.substr(open + 3, close == std::string::npos ? std::string::npos : close - open - 3);
    for (const std::string& word : wordsOf(vips))
      if (const auto address = ipv4(word)) return address;
  }
  return std::nullopt;
}

int InitiateFailureCode(const std::string& output, bool ikev2) {
  if (contains(output, "EAP-MS-CHAPv2 failed") || contains(output, "EAP method EAP_MSCHAPV2 failed")) return 691;
  if (contains(output, "AUTHENTICATION_FAILED")) return 13801;
  // Packets came back but the keys did not fit, no proposal was chosen or the SA could not be
  // installed: the IPsec negotiation failed.
  if (contains(output, "invalid HASH_V1") || contains(output, "decryption failed") ||
      contains(output, "NO_PROPOSAL_CHOSEN") || contains(output, "unable to install"))
    return ikev2 ? 13806 : 789;
  if (contains(output, "peer not responding") || contains(output, "giving up after")) return 809;
  return ikev2 ? 809 : 789;
}

}  // namespace lanshu::platform::ipsec
