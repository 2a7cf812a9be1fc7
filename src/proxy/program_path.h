#pragma once
// Whether a program the user picked can join the program list, and if not, why: the list lives in
// the settings file as GBK text, and the proxy tool starts what it names.

#include <optional>
#include <string>

namespace lanshu::proxy {

// The reason (GBK) a program at `utf8Path` cannot be added, or nullopt when it can: a path that
// GBK cannot hold would be stored damaged and name another file; a file that is not executable is
// no program.
std::optional<std::string> ProgramPathRefusal(const std::string& utf8Path, bool executable);

}  // namespace lanshu::proxy
