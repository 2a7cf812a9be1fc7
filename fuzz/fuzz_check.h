#pragma once
// Property checks of the fuzz targets: a broken property stops the run like a crash does, with
// the property named, so that libFuzzer keeps the input that shows it.

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <string_view>
#include <vector>

#define FUZZ_CHECK(condition, what)                                                    \
  do {                                                                                 \
    if (!(condition)) {                                                                \
      std::fprintf(stderr, "property broken: %s (%s:%d)\n", what, __FILE__, __LINE__); \
      std::abort();                                                                    \
    }                                                                                  \
  } while (false)

namespace lanshu::fuzz {

// The input cut into parts at each "\n\x01\n": one seed file gives several texts to a target
// (a section name, a key, a value, a file text, ...). Missing parts are empty.
inline std::vector<std::string> Parts(const std::uint8_t* data, std::size_t size, std::size_t count) {
  std::string_view all(reinterpret_cast<const char*>(data), size);
  std::vector<std::string> parts;
  while (parts.size() + 1 < count) {
    const std::size_t cut = all.find("\n\x01\n");
    if (cut == std::string_view::npos) break;
    parts.emplace_back(all.substr(0, cut));
    all.remove_prefix(cut + 3);
  }
  parts.emplace_back(all);
  parts.resize(count);
  return parts;
}

inline std::string_view Bytes(const std::uint8_t* data, std::size_t size) {
  return {reinterpret_cast<const char*>(data), size};
}

}  // namespace lanshu::fuzz
