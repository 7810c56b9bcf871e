/*
 * Splits raw OpenPGP bytes into packets, and a signature's subpacket area into subpackets, reading
 * new-format lengths through readNewLength. Packet bodies and subpacket data are views into the
 * input, so the input must outlive them. Any malformed header, refused partial length or length
 * running past the end makes the whole split return nothing instead of a partial list.
 */
#include "openpgp/Packets.h"

namespace ryv::openpgp {

namespace {

// Reads a length in the form new packet headers and subpackets write it at
// `at`, moving past it; false when it is cut short or partial.
bool readNewLength(std::string_view bytes, std::size_t& at, std::uint64_t& length) {
  if (at >= bytes.size()) return false;
  const unsigned first = static_cast<unsigned char>(bytes[at]);
  if (first < 192) {
    length = first;
    at += 1;
  } else if (first < 224) {
    if (at + 2 > bytes.size()) return false;
    // Two-byte form: a first byte of 192 and second of 0 give 192, while 223 and 255 give
    // 31*256+255+192 = 8383.
    length = ((first - 192) << 8) + static_cast<unsigned char>(bytes[at + 1]) + 192;
    at += 2;
  } else if (first == 255) {
    if (at + 5 > bytes.size()) return false;
    length = bigEndian(bytes, at + 1, 4);
    at += 5;
  } else {
    // First bytes 224 to 254 mark partial lengths, which are refused.
    return false;
  }
  return true;
}

}  // namespace

std::uint64_t bigEndian(std::string_view bytes, std::size_t at, std::size_t size) {
  std::uint64_t value = 0;
  for (std::size_t i = 0; i < size; ++i)
    value = (value << 8) | static_cast<unsigned char>(bytes[at + i]);
  return value;
}

std::optional<std::vector<Packet>> splitPackets(std::string_view data) {
  std::vector<Packet> packets;
  std::size_t at = 0;
  while (at < data.size()) {
    const unsigned header = static_cast<unsigned char>(data[at++]);
    // Every packet header has its top bit set; a byte without it ends the split with nothing.
    if (!(header & 0x80)) return std::nullopt;
    Packet packet;
    std::uint64_t length = 0;
    // Bit 6 selects the new format with a six-bit tag. The old format keeps the tag in bits 2 to 5
    // and the size of its length field in the low two bits.
    if (header & 0x40) {
      packet.tag = static_cast<int>(header & 0x3f);
      if (!readNewLength(data, at, length)) return std::nullopt;
    } else {
      packet.tag = static_cast<int>((header >> 2) & 0x0f);
      static constexpr std::size_t kLengthSizes[] = {1, 2, 4};
      const unsigned type = header & 3;
      if (type == 3) {
        // Old length type 3 states no length, so the body runs to the end of the data.
        length = data.size() - at;
      } else {
        if (at + kLengthSizes[type] > data.size()) return std::nullopt;
        length = bigEndian(data, at, kLengthSizes[type]);
        at += kLengthSizes[type];
      }
    }
    if (length > data.size() - at) return std::nullopt;
    packet.body = data.substr(at, length);
    at += length;
    packets.push_back(packet);
  }
  // Empty input gives nothing, so a caller that gets a list may read its front().
  if (packets.empty()) return std::nullopt;
  return packets;
}

std::optional<std::vector<Subpacket>> splitSubpackets(std::string_view area) {
  std::vector<Subpacket> subpackets;
  std::size_t at = 0;
  while (at < area.size()) {
    std::uint64_t length = 0;
    // A subpacket's length counts its type byte too, so zero is refused and the data is the length
    // - 1 bytes after the type.
    if (!readNewLength(area, at, length) || length == 0 || length > area.size() - at)
      return std::nullopt;
    Subpacket subpacket;
    subpacket.type = static_cast<unsigned char>(area[at]) & 0x7f;
    subpacket.data = area.substr(at + 1, length - 1);
    at += length;
    subpackets.push_back(subpacket);
  }
  return subpackets;
}

}  // namespace ryv::openpgp
