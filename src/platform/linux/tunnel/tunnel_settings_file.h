#pragma once
// The tunnel settings file (tunnel.ini in the config folder): read at each dial, replaced whole.

#include <string>

#include "base/result.h"
#include "tunnel/tunnel_settings.h"

namespace lanshu::platform {

// The settings in the file; the defaults when the path is empty or the file is missing or
// unreadable (logged, never fatal: a dial goes on with the defaults).
tunnel::TunnelSettings LoadTunnelSettings(const std::string& path);

// Replaces the file atomically with the text of these settings; the same settings always leave
// the same bytes.
Status StoreTunnelSettings(const std::string& path, const tunnel::TunnelSettings& settings);

}  // namespace lanshu::platform
