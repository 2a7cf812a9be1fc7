#pragma once

#include <optional>
#include <string>

namespace lanshu::platform {

// The message (GBK) for a remote-access code that the Linux facility reports; nullopt for others.
std::optional<std::string> TunnelErrorString(int code);

}  // namespace lanshu::platform
