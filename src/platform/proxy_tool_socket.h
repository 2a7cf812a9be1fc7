#pragma once
// The proxy tool's channel on this machine: a Unix stream socket in the user's private runtime
// folder, named after the tool's window class. The peer must run as this user; for the length of
// a send it may read this process's memory (Yama's ptrace scope 1 needs that to be said).

#include <chrono>
#include <cstdint>
#include <memory>
#include <string>

#include "proxy/proxy_channel.h"

namespace lanshu::platform {

// <tempDir>KingSockets5.sock
std::string ProxyToolSocketPath(const std::string& tempDir);

// bound: how long a send waits for the tool's answer.
std::unique_ptr<proxy::ProxyTransport> MakeProxyToolSocket(std::string socketPath,
                                                           std::chrono::milliseconds bound = std::chrono::seconds(5));

// This process's id, for ProxyCommandSender.
std::uint64_t CurrentProcessId();

}  // namespace lanshu::platform
