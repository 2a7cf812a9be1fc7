#pragma once
// The front ends' end of the service's Unix stream socket (the service's own end is service_socket.h).

#include <memory>
#include <string>

#include "base/byte_stream.h"
#include "base/result.h"

namespace lanshu::platform {

// The socket the service listens on: $LANSHU_SOCKET when set and not empty, else
// /run/lanshu/lanshud.sock.
std::string ServiceSocketPath();

// Connects to the socket at `path`. On failure the error's code is the errno of the attempt
// (ENOENT: no such socket, ECONNREFUSED: nobody listens, EACCES: this user may not open it) and
// its detail one line naming the path.
Result<std::unique_ptr<ByteStream>> ConnectServiceSocket(const std::string& path);

// A stream over a connected socket that it then owns (tests give one end of a socket pair).
std::unique_ptr<ByteStream> StreamOverSocket(int fd);

}  // namespace lanshu::platform
