/*
 * Computes SHA-1 in one pass over a padded copy of the whole input. sha1 appends the padding and
 * the bit length, then feeds each 64-byte block to block, which mixes it into the five-word state.
 * The digest is that state written out big-endian.
 */
#include "openpgp/Sha1.h"

#include <cstdint>
#include <vector>

namespace ryv::openpgp {

namespace {

inline std::uint32_t rotl(std::uint32_t x, int n) {
  return (x << n) | (x >> (32 - n));
}

void block(std::uint32_t* state, const unsigned char* p) {
  std::uint32_t w[80];
  // The first 16 message words are read big-endian from the block.
  for (int t = 0; t < 16; ++t) {
    w[t] = std::uint32_t{p[4 * t]} << 24 | std::uint32_t{p[4 * t + 1]} << 16 |
           std::uint32_t{p[4 * t + 2]} << 8 | std::uint32_t{p[4 * t + 3]};
  }
  // Expands the 16 words to 80, each built from four earlier words and rotated left by one bit.
  for (int t = 16; t < 80; ++t)
    w[t] = rotl(w[t - 3] ^ w[t - 8] ^ w[t - 14] ^ w[t - 16], 1);
  std::uint32_t a = state[0], b = state[1], c = state[2], d = state[3], e = state[4];
  for (int t = 0; t < 80; ++t) {
    std::uint32_t f, k;
    // The 80 rounds run in four stages of 20, and each stage has its own mixing function and
    // constant.
    if (t < 20) {
      f = (b & c) | (~b & d);
      k = 0x5a827999;
    } else if (t < 40) {
      f = b ^ c ^ d;
      k = 0x6ed9eba1;
    } else if (t < 60) {
      f = (b & c) | (b & d) | (c & d);
      k = 0x8f1bbcdc;
    } else {
      f = b ^ c ^ d;
      k = 0xca62c1d6;
    }
    const std::uint32_t next = rotl(a, 5) + f + e + k + w[t];
    e = d;
    d = c;
    c = rotl(b, 30);
    b = a;
    a = next;
  }
  state[0] += a;
  state[1] += b;
  state[2] += c;
  state[3] += d;
  state[4] += e;
}

}  // namespace

std::array<unsigned char, 20> sha1(const void* data, std::size_t size) {
  std::uint32_t state[5] = {0x67452301, 0xefcdab89, 0x98badcfe, 0x10325476, 0xc3d2e1f0};
  // The message, a 0x80 byte, zeros and the length in bits fill whole blocks.
  std::vector<unsigned char> message(static_cast<const unsigned char*>(data),
                                     static_cast<const unsigned char*>(data) + size);
  message.push_back(0x80);
  // Example: 3 input bytes plus 0x80 make 4, which are zero-padded to 56, and the 8 length bytes
  // then fill one 64-byte block. 56 input bytes make 57, which are padded to 120 and end at 128:
  // two blocks.
  while (message.size() % 64 != 56)
    message.push_back(0);
  const std::uint64_t bits = static_cast<std::uint64_t>(size) * 8;
  for (int shift = 56; shift >= 0; shift -= 8)
    message.push_back(static_cast<unsigned char>(bits >> shift));
  for (std::size_t at = 0; at < message.size(); at += 64)
    block(state, message.data() + at);
  std::array<unsigned char, 20> digest;
  for (int i = 0; i < 5; ++i) {
    for (int j = 0; j < 4; ++j)
      digest[4 * i + j] = static_cast<unsigned char>(state[i] >> (24 - 8 * j));
  }
  return digest;
}

}  // namespace ryv::openpgp
