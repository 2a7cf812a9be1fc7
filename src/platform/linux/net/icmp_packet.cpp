/*
 * Builds and parses IPv4 ICMP packets byte by byte. ParseEchoRequest checks a packet and records
 * its addresses and header length. EchoReply and HostUnreachable then build answers from that same
 * packet, both through Ipv4Icmp, which fills the ICMP checksum and puts a 20-byte header with its
 * own checksum in front. Addresses are copied as raw bytes and never swapped.
 */
#include "platform/linux/net/icmp_packet.h"

#include <cstring>

namespace lanshu::platform::icmp {
namespace {

void putChecksum(unsigned char* field, std::uint16_t sum) {
  field[0] = static_cast<unsigned char>(sum >> 8);
  field[1] = static_cast<unsigned char>(sum & 0xff);
}

}  // namespace

std::uint16_t Checksum(const unsigned char* data, std::size_t size) {
  std::uint32_t sum = 0;
  // Sums big-endian 16-bit words; an odd last byte counts as the high half of a word. For bytes 01
  // 02 03: 0x0102 + 0x0300 = 0x0402, folded and inverted to 0xFBFD.
  for (std::size_t i = 0; i + 1 < size; i += 2) sum += static_cast<std::uint32_t>(data[i] << 8 | data[i + 1]);
  if (size % 2) sum += static_cast<std::uint32_t>(data[size - 1] << 8);
  while (sum >> 16) sum = (sum & 0xffff) + (sum >> 16);
  return static_cast<std::uint16_t>(~sum);
}

std::vector<unsigned char> Ipv4Icmp(std::uint32_t source, std::uint32_t destination,
                                    std::vector<unsigned char> message) {
  // Short messages are padded with zeros so the checksum field exists. The field must be zero
  // while the checksum is computed.
  if (message.size() < 4) message.resize(4);
  message[2] = message[3] = 0;
  putChecksum(&message[2], Checksum(message.data(), message.size()));
  std::vector<unsigned char> packet(20);
  const std::size_t total = 20 + message.size();
  // 0x45 means version 4 with a five-word (20-byte) header. Identification, flags and fragment
  // offset stay zero.
  packet[0] = 0x45;
  packet[2] = static_cast<unsigned char>(total >> 8);
  packet[3] = static_cast<unsigned char>(total & 0xff);
  packet[8] = 64;  // TTL
  packet[9] = 1;   // ICMP
  std::memcpy(&packet[12], &source, 4);
  std::memcpy(&packet[16], &destination, 4);
  putChecksum(&packet[10], Checksum(packet.data(), 20));
  packet.insert(packet.end(), message.begin(), message.end());
  return packet;
}

std::optional<EchoRequest> ParseEchoRequest(const unsigned char* packet, std::size_t size) {
  // 28 bytes is the smallest packet with a 20-byte header plus an 8-byte ICMP header.
  if (size < 28 || (packet[0] >> 4) != 4 || packet[9] != 1) return std::nullopt;
  EchoRequest request;
  request.headerSize = static_cast<std::size_t>(packet[0] & 0x0f) * 4;
  // The header length is counted in 4-byte words. An IHL of 6 gives 24 bytes, which then needs at
  // least 32 bytes in all.
  if (request.headerSize < 20 || request.headerSize + 8 > size) return std::nullopt;
  if (packet[request.headerSize] != 8) return std::nullopt;  // echo requests only
  std::memcpy(&request.source, &packet[12], 4);
  std::memcpy(&request.destination, &packet[16], 4);
  return request;
}

std::vector<unsigned char> EchoReply(const unsigned char* packet, std::size_t size, const EchoRequest& request) {
  // Copies the whole ICMP message and changes only its type. Code, identifier, sequence and
  // payload are kept, and Ipv4Icmp recomputes the checksum.
  std::vector<unsigned char> reply(packet + request.headerSize, packet + size);
  reply[0] = 0;  // echo reply
  return Ipv4Icmp(request.destination, request.source, std::move(reply));
}

std::vector<unsigned char> HostUnreachable(const unsigned char* packet, const EchoRequest& request) {
  // Type 3 code 1, then four unused zero bytes, then the quoted header and first 8 bytes of the
  // request.
  std::vector<unsigned char> error = {3, 1, 0, 0, 0, 0, 0, 0};
  error.insert(error.end(), packet, packet + request.headerSize + 8);
  return Ipv4Icmp(request.destination, request.source, std::move(error));
}

}  // namespace lanshu::platform::icmp
