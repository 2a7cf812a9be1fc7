#pragma once
// What the running kernel offers the tunnel facility, found without changing anything.

#include <string>

namespace lanshu::platform {

// True when the kernel can carry ESP for IPv4 in its own IPsec (XFRM): esp4 is loaded, built in,
// or a module the kernel can load on demand. `root` is the file system root ("/" on a machine;
// tests give a folder laid out like one).
bool KernelHasEsp(const std::string& root = "/");

}  // namespace lanshu::platform
