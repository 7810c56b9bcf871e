#pragma once

#include <cstdint>
#include <optional>
#include <string_view>
#include <vector>

namespace ryv::openpgp {

// Packet tags the installer reads.
enum PacketTag : int {
  kSignatureTag = 2,
  kPublicKeyTag = 6,
  kUserIdTag = 13,
  kPublicSubkeyTag = 14,
};

// One OpenPGP packet: its tag and its body, which points into the bytes it
// was read from.
struct Packet {
  int tag = 0;
  std::string_view body;
};

// `data` as a sequence of packets (old and new headers; partial lengths,
// which no key or signature uses, are refused); nothing when it is none.
std::optional<std::vector<Packet>> splitPackets(std::string_view data);

// One subpacket of a signature's hashed or unhashed area, its critical bit
// cleared from its type.
struct Subpacket {
  int type = 0;
  std::string_view data;
};

std::optional<std::vector<Subpacket>> splitSubpackets(std::string_view area);

// The big-endian number in the `size` bytes at `at` of `bytes` (which must
// hold them).
std::uint64_t bigEndian(std::string_view bytes, std::size_t at, std::size_t size);

}  // namespace ryv::openpgp
