#pragma once
// The proxy tool's channel on this machine: a Unix stream socket in the user's private runtime
// folder, named after the tool's window class. The peer must run as this user (SO_PEERCRED); it
// gets the whole message on the socket and answers on it, and has no other way into this process.

#include <cstdint>
#include <memory>
#include <string>

#include "proxy/proxy_channel.h"

namespace lanshu::platform {

// <tempDir>KingSockets5.sock
std::string ProxyToolSocketPath(const std::string& tempDir);

// One connection per message, non-blocking throughout: a listener that takes no connection or
// never answers costs the message's deadline and no more.
std::unique_ptr<proxy::ProxyTransport> MakeProxyToolSocket(std::string socketPath);

// This process's id, for ProxyCommandSender.
std::uint64_t CurrentProcessId();

}  // namespace lanshu::platform
