#pragma once
// The tunnel settings file (tunnel.ini in the config folder): read at each dial, replaced whole.

#include <string>

#include "base/result.h"
#include "tunnel/protocol_choice.h"
#include "tunnel/tunnel_settings.h"

namespace lanshu::platform {

// The settings in the file; the defaults when the path is empty or the file is missing or
// unreadable (logged, never fatal: a dial goes on with the defaults).
tunnel::TunnelSettings LoadTunnelSettings(const std::string& path);

// Replaces the file atomically with the text of these settings; the same settings always leave
// the same bytes.
Status StoreTunnelSettings(const std::string& path, const tunnel::TunnelSettings& settings);

// The protocols that connected the strategy-0 entries (tunnel-choice.ini in the config folder);
// nothing remembered when the path is empty or the file is missing or unreadable (logged).
tunnel::ProtocolChoices LoadProtocolChoices(const std::string& path);

// Records that `protocol` connected the entry: the file is replaced atomically (0600) when that
// changes what it says, and left alone otherwise. Nothing happens for an empty path.
Status RememberAutoProtocol(const std::string& path, const std::string& entryName, tunnel::AutoProtocol protocol);

}  // namespace lanshu::platform
