// The generated pppd options and strongSwan configuration texts. Whatever the user name,
// password, pre-shared key or EAP identity hold, the text has the structure it has for plain
// values (no added line, option, key or section), and a quoted value reads back as given; a
// password that travels by descriptor is not in the text at all.
#include <cctype>

#include "fuzz_check.h"
#include "platform/linux/tunnel/ipsec_config.h"
#include "platform/linux/tunnel/pppd_options.h"

namespace {

// The text with every quoted string emptied (backslash escapes as both writers use them) and
// every hex secret shortened to "0x": what is left is the structure.
std::string skeleton(const std::string& text) {
  std::string out;
  for (std::size_t i = 0; i < text.size(); ++i) {
    if (text[i] == '"') {
      out += "\"\"";
      for (++i; i < text.size() && text[i] != '"'; ++i) {
        if (text[i] == '\\') ++i;
      }
      continue;
    }
    if (text.compare(i, 2, "0x") == 0) {
      out += "0x";
      for (i += 2; i < text.size() && std::isxdigit(static_cast<unsigned char>(text[i])); ++i) {
      }
      --i;
      continue;
    }
    out += text[i];
  }
  return out;
}

// The value of the first quoted string after `prefix` at a line start, unescaped.
std::string quotedAfter(const std::string& text, const std::string& prefix) {
  const std::size_t at = text.find("\n" + prefix + "\"");
  if (at == std::string::npos) return "<none>";
  std::string out;
  for (std::size_t i = at + 1 + prefix.size() + 1; i < text.size() && text[i] != '"'; ++i) {
    if (text[i] == '\\') ++i;
    if (i < text.size()) out += text[i];
  }
  return out;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  using namespace lanshu::platform;
  const auto p = lanshu::fuzz::Parts(data, size, 4);
  const std::string &flags = p[0], &user = p[1], &secret = p[2], &key = p[3];

  pppd::OptionsInput in;
  const unsigned char bits = flags.empty() ? 0 : static_cast<unsigned char>(flags[0]);
  in.defaultRoute = (bits & 2) != 0;
  in.eapOnly = (bits & 8) != 0;
  in.compression = (bits & 16) == 0;
  in.headerCompression = (bits & 32) == 0;
  in.pptpHostRoute = (bits & 64) == 0;
  in.l2tp = !flags.empty() && (flags[0] & 1);
  in.passwordFd = !flags.empty() && (flags[0] & 4) ? 4 : -1;
  in.entryName = "lanshu";
  in.serverAddress = "vpn.example.test";
  in.pluginPath = "/usr/lib/lanshu/lanshu-report.so";
  in.userName = "user";
  in.password = "password";
  const auto plain = pppd::OptionsText(in);
  FUZZ_CHECK(plain.isOk(), "plain values are accepted");
  in.userName = user;
  in.password = secret;
  if (const auto text = pppd::OptionsText(in)) {
    FUZZ_CHECK(skeleton(text.value()) == skeleton(plain.value()), "names and secrets never change the options");
    FUZZ_CHECK(quotedAfter(text.value(), "name ") == user, "the user name reads back");
    if (in.passwordFd >= 0) {
      FUZZ_CHECK(text.value().find("\npassword ") == std::string::npos, "a password by descriptor is not in the file");
    } else {
      FUZZ_CHECK(quotedAfter(text.value(), "password ") == secret, "the password reads back");
    }
  }

  ipsec::ConfigInput ike;
  ike.name = "lanshu";
  ike.serverAddress = "vpn.example.test";
  ike.ikev2 = !flags.empty() && (flags[0] & 2);
  ike.userName = "user";
  ike.password = "password";
  ike.preSharedKey = "key";
  const auto plainIke = ipsec::SwanctlConfText(ike);
  FUZZ_CHECK(plainIke.isOk(), "plain values are accepted");
  ike.userName = user;
  ike.password = secret;
  ike.preSharedKey = key;
  if (const auto text = ipsec::SwanctlConfText(ike)) {
    FUZZ_CHECK(skeleton(text.value()) == skeleton(plainIke.value()), "names and secrets never change the IKE file");
    if (ike.ikev2) FUZZ_CHECK(quotedAfter(text.value(), "      eap_id = ") == user, "the EAP identity reads back");
  }
  (void)ipsec::InitiateFailureCode(secret, ike.ikev2);
  return 0;
}
