#pragma once
// IPv4 ICMP packets as they pass through a TUN device: recognising an echo request and building
// the answers (echo reply, ICMP errors). Shared by the demo tunnel and the ICMP responder of the
// tests. Addresses are in network byte order, as they stand in the packet.

#include <cstddef>
#include <cstdint>
#include <optional>
#include <vector>

namespace lanshu::platform::icmp {

// The Internet checksum (RFC 1071) of `size` bytes.
std::uint16_t Checksum(const unsigned char* data, std::size_t size);

// An IPv4 packet (TTL 64, no options) from `source` to `destination` carrying the ICMP message
// `message`, whose checksum is filled in here.
std::vector<unsigned char> Ipv4Icmp(std::uint32_t source, std::uint32_t destination,
                                    std::vector<unsigned char> message);

struct EchoRequest {
  std::uint32_t source = 0;
  std::uint32_t destination = 0;
  std::size_t headerSize = 0;  // of the IPv4 header: the ICMP message starts there
};

// The echo request that `packet` carries; nullopt for anything else (other protocols, IPv6,
// truncated or malformed packets).
std::optional<EchoRequest> ParseEchoRequest(const unsigned char* packet, std::size_t size);

// The echo reply to a request parsed from `packet`: same identifier, sequence and payload, from
// the address that was asked to the asker.
std::vector<unsigned char> EchoReply(const unsigned char* packet, std::size_t size, const EchoRequest& request);

// "Destination host unreachable" for the request, quoting its header and first 8 bytes.
std::vector<unsigned char> HostUnreachable(const unsigned char* packet, const EchoRequest& request);

}  // namespace lanshu::platform::icmp
