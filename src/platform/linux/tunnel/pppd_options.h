#pragma once
// The options file of one pppd run, made from what the dial asks for.

#include <string>

#include "base/result.h"

namespace lanshu::platform::pppd {

struct OptionsInput {
  bool defaultRoute = false;      // the tunnel takes the default route
  bool eapOnly = false;           // PPP authenticates by EAP only (the IKEv2 strategies dialled as PPTP)
  bool compression = true;        // BSD and deflate compression may be negotiated
  bool headerCompression = true;  // Van Jacobson header compression may be negotiated
  std::string entryName;          // interface name and link name
  std::string serverAddress;      // PPTP only: the pty command dials it
  std::string userName;
  std::string password;
  // The descriptor (in pppd) that carries the password through a pipe (pppd's passwordfd plugin):
  // then the file holds no secret. -1: the password goes into the file (xl2tpd starts pppd, so no
  // descriptor of ours reaches it).
  int passwordFd = -1;
  std::string pluginPath;
  int reportFd = 3;
  std::string reportPath;  // instead of reportFd: a FIFO, when pppd is not our child (xl2tpd starts it)
  std::string pptpPath = "/usr/sbin/pptp";
  // pptp adds a host route to the server (and leaves it behind when its call is refused); false
  // when the facility keeps the server's route itself.
  bool pptpHostRoute = true;
  bool l2tp = false;  // xl2tpd carries the link: no pty, no MPPE (IPsec encrypts)
};

// True for a name that pppd takes as ifname and linkname and that is safe in a file name.
bool IsUsableEntryName(const std::string& name);
// True for a host name or dotted address: the pty command is run by a shell.
bool IsUsableServerAddress(const std::string& server);

// The text of the options file (with passwordFd -1 it holds the password: write it 0600). Refused
// when a text cannot be passed safely.
Result<std::string> OptionsText(const OptionsInput& input);

// "text" with pppd's quoting.
std::string Quote(const std::string& text);

}  // namespace lanshu::platform::pppd
