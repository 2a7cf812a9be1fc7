#pragma once
// RC4, the published stream cipher: key scheduling over the key bytes, then the keystream XORed
// onto the data. The node lists are served enciphered with it under the node-list key
// (service configuration). Enciphering and deciphering are the same operation.

#include <string>
#include <string_view>

namespace lanshu::nodes {

std::string Rc4(std::string_view key, std::string_view data);

}  // namespace lanshu::nodes
