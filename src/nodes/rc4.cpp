/*
 * Applies RC4 to a copy of the data. The key schedule permutes a 256-entry state, reading the key
 * bytes cyclically, and each data byte is then XORed with the next keystream byte, so applying it
 * twice with the same key gives the data back.
 */
#include "nodes/rc4.h"

#include <array>
#include <cstdint>
#include <utility>

namespace lanshu::nodes {

std::string Rc4(std::string_view key, std::string_view data) {
  std::string out(data);
  if (key.empty()) return out;  // no key schedule exists for an empty key; leave the bytes alone
  std::array<std::uint8_t, 256> s{};
  for (std::size_t i = 0; i < s.size(); ++i) s[i] = static_cast<std::uint8_t>(i);
  std::uint8_t j = 0;
  for (std::size_t i = 0; i < s.size(); ++i) {
    // The uint8_t casts make every index wrap modulo 256 (250 + 10 gives 4), and the empty-key
    // return above also keeps this i % key.size() from dividing by zero.
    j = static_cast<std::uint8_t>(j + s[i] + static_cast<std::uint8_t>(key[i % key.size()]));
    std::swap(s[i], s[j]);
  }
  std::uint8_t i = 0;
  j = 0;
  for (char& c : out) {
    i = static_cast<std::uint8_t>(i + 1);
    j = static_cast<std::uint8_t>(j + s[i]);
    std::swap(s[i], s[j]);
    c = static_cast<char>(static_cast<std::uint8_t>(c) ^ s[static_cast<std::uint8_t>(s[i] + s[j])]);
  }
  return out;
}

}  // namespace lanshu::nodes
