#pragma once
// Starting a game's executable.

#include <string>

namespace lanshu::platform {

// Starts `path` (GBK, as stored in the settings file) as one program without arguments: the whole
// text is the program's path, never a command line to split, and no shell sees it. The program
// runs detached in its own session and inherits the current directory; the client does not wait
// for it. False, with the reason logged, when it could not be started.
bool LaunchProgram(const std::string& path);

}  // namespace lanshu::platform
