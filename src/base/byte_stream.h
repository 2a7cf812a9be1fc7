#pragma once
// A connected byte stream (a local socket to the service, a test's socket pair): what the logic
// that speaks over one needs of it, so that it stays free of the operating system's calls.
//
// Threads: one reader and one writer at a time may use it at once; shutdown() from any thread.

#include <cstddef>
#include <string>
#include <string_view>

#include "base/result.h"

namespace lanshu {

class ByteStream {
 public:
  // Error codes of readSome besides the system's: the wait ran out.
  static constexpr int kTimedOut = -1;

  virtual ~ByteStream() = default;
  // Writes all of `bytes`, or fails (the peer has gone, the stream was shut down).
  virtual Status writeAll(std::string_view bytes) = 0;
  // Waits up to `timeoutMs` (negative: without end) for bytes and appends at most `max` of them to
  // `out`. Returns how many; 0 is the end of the stream (the peer closed it, or shutdown()).
  virtual Result<std::size_t> readSome(std::string& out, std::size_t max, int timeoutMs) = 0;
  // Ends both directions: a blocked readSome returns the end, later writes fail.
  virtual void shutdown() = 0;
};

}  // namespace lanshu
