#include "product/Sha256.h"

#include <algorithm>
#include <cassert>
#include <cstring>

#if defined(__GNUC__) && (defined(__x86_64__) || defined(__i386__))
#include <cpuid.h>
#include <immintrin.h>
#define RYV_SHA256_X86 1
#endif

#include "ryvpal/Strings.h"

namespace ryv {
namespace {

constexpr std::uint32_t kInitialState[8] = {0x6a09e667, 0xbb67ae85, 0x3c6ef372, 0xa54ff53a,
                                            0x510e527f, 0x9b05688c, 0x1f83d9ab, 0x5be0cd19};

constexpr std::uint32_t kRoundConstants[64] = {
    0x428a2f98, 0x71374491, 0xb5c0fbcf, 0xe9b5dba5, 0x3956c25b, 0x59f111f1, 0x923f82a4, 0xab1c5ed5,
    0xd807aa98, 0x12835b01, 0x243185be, 0x550c7dc3, 0x72be5d74, 0x80deb1fe, 0x9bdc06a7, 0xc19bf174,
    0xe49b69c1, 0xefbe4786, 0x0fc19dc6, 0x240ca1cc, 0x2de92c6f, 0x4a7484aa, 0x5cb0a9dc, 0x76f988da,
    0x983e5152, 0xa831c66d, 0xb00327c8, 0xbf597fc7, 0xc6e00bf3, 0xd5a79147, 0x06ca6351, 0x14292967,
    0x27b70a85, 0x2e1b2138, 0x4d2c6dfc, 0x53380d13, 0x650a7354, 0x766a0abb, 0x81c2c92e, 0x92722c85,
    0xa2bfe8a1, 0xa81a664b, 0xc24b8b70, 0xc76c51a3, 0xd192e819, 0xd6990624, 0xf40e3585, 0x106aa070,
    0x19a4c116, 0x1e376c08, 0x2748774c, 0x34b0bcb5, 0x391c0cb3, 0x4ed8aa4a, 0x5b9cca4f, 0x682e6ff3,
    0x748f82ee, 0x78a5636f, 0x84c87814, 0x8cc70208, 0x90befffa, 0xa4506ceb, 0xbef9a3f7, 0xc67178f2};

inline std::uint32_t rotr(std::uint32_t x, int n) {
  return (x >> n) | (x << (32 - n));
}

inline std::uint32_t loadBigEndian(const unsigned char* p) {
  return std::uint32_t{p[0]} << 24 | std::uint32_t{p[1]} << 16 | std::uint32_t{p[2]} << 8 |
         std::uint32_t{p[3]};
}

// One round, with the working variables passed in their rotated order so
// that nothing is shifted: `h` becomes the new a and `d` the new e.
inline void step(std::uint32_t a, std::uint32_t b, std::uint32_t c, std::uint32_t& d,
                 std::uint32_t e, std::uint32_t f, std::uint32_t g, std::uint32_t& h,
                 std::uint32_t wk) {
  const std::uint32_t ch = g ^ (e & (f ^ g));
  const std::uint32_t maj = (a & b) | (c & (a | b));
  const std::uint32_t t1 = h + (rotr(e, 6) ^ rotr(e, 11) ^ rotr(e, 25)) + ch + wk;
  const std::uint32_t t2 = (rotr(a, 2) ^ rotr(a, 13) ^ rotr(a, 22)) + maj;
  d += t1;
  h = t1 + t2;
}

void blocksPortable(std::uint32_t* state, const unsigned char* p, std::size_t count) {
  for (; count != 0; --count, p += 64) {
    std::uint32_t w[64];
    for (int t = 0; t < 16; ++t)
      w[t] = loadBigEndian(p + 4 * t);
    for (int t = 16; t < 64; ++t) {
      const std::uint32_t s0 = rotr(w[t - 15], 7) ^ rotr(w[t - 15], 18) ^ (w[t - 15] >> 3);
      const std::uint32_t s1 = rotr(w[t - 2], 17) ^ rotr(w[t - 2], 19) ^ (w[t - 2] >> 10);
      w[t] = s1 + w[t - 7] + s0 + w[t - 16];
    }
    std::uint32_t a = state[0], b = state[1], c = state[2], d = state[3];
    std::uint32_t e = state[4], f = state[5], g = state[6], h = state[7];
    for (int t = 0; t < 64; t += 8) {
      step(a, b, c, d, e, f, g, h, kRoundConstants[t] + w[t]);
      step(h, a, b, c, d, e, f, g, kRoundConstants[t + 1] + w[t + 1]);
      step(g, h, a, b, c, d, e, f, kRoundConstants[t + 2] + w[t + 2]);
      step(f, g, h, a, b, c, d, e, kRoundConstants[t + 3] + w[t + 3]);
      step(e, f, g, h, a, b, c, d, kRoundConstants[t + 4] + w[t + 4]);
      step(d, e, f, g, h, a, b, c, kRoundConstants[t + 5] + w[t + 5]);
      step(c, d, e, f, g, h, a, b, kRoundConstants[t + 6] + w[t + 6]);
      step(b, c, d, e, f, g, h, a, kRoundConstants[t + 7] + w[t + 7]);
    }
    state[0] += a;
    state[1] += b;
    state[2] += c;
    state[3] += d;
    state[4] += e;
    state[5] += f;
    state[6] += g;
    state[7] += h;
  }
}

#ifdef RYV_SHA256_X86
// The SHA instructions keep the state in two registers, as A B E F and
// C D G H from the highest lane down, and do two rounds at a time. The
// comments on shuffles list the lanes from the lowest up.
__attribute__((target("sha,sse4.1"))) void blocksSha(std::uint32_t* state, const unsigned char* p,
                                                     std::size_t count) {
  // Reverses the bytes of each 32-bit lane: the message words are big-endian.
  const __m128i byteSwap = _mm_set_epi64x(0x0c0d0e0f08090a0bLL, 0x0405060700010203LL);
  const __m128i abcd =
      _mm_shuffle_epi32(_mm_loadu_si128(reinterpret_cast<const __m128i*>(state)), 0xB1);  // b a d c
  const __m128i efgh = _mm_shuffle_epi32(
      _mm_loadu_si128(reinterpret_cast<const __m128i*>(state + 4)), 0x1B);  // h g f e
  __m128i abef = _mm_alignr_epi8(abcd, efgh, 8);
  __m128i cdgh = _mm_blend_epi16(efgh, abcd, 0xF0);

  for (; count != 0; --count, p += 64) {
    const __m128i abefBefore = abef;
    const __m128i cdghBefore = cdgh;
    // The last sixteen message words, four to a register.
    __m128i w[4];
#pragma GCC unroll 16
    for (int group = 0; group < 16; ++group) {
      __m128i& m = w[group & 3];
      if (group < 4) {
        m = _mm_shuffle_epi8(_mm_loadu_si128(reinterpret_cast<const __m128i*>(p + 16 * group)),
                             byteSwap);
      } else {
        const __m128i& previous = w[(group + 3) & 3];
        __m128i x = _mm_sha256msg1_epu32(m, w[(group + 1) & 3]);
        x = _mm_add_epi32(x, _mm_alignr_epi8(previous, w[(group + 2) & 3], 4));
        m = _mm_sha256msg2_epu32(x, previous);
      }
      const __m128i wk = _mm_add_epi32(
          m, _mm_loadu_si128(reinterpret_cast<const __m128i*>(kRoundConstants + 4 * group)));
      // Each call returns the new A B E F; the old one is the new C D G H.
      cdgh = _mm_sha256rnds2_epu32(cdgh, abef, wk);
      abef = _mm_sha256rnds2_epu32(abef, cdgh, _mm_shuffle_epi32(wk, 0x0E));
    }
    abef = _mm_add_epi32(abef, abefBefore);
    cdgh = _mm_add_epi32(cdgh, cdghBefore);
  }

  const __m128i abfe = _mm_shuffle_epi32(abef, 0x1B);  // a b e f
  const __m128i ghcd = _mm_shuffle_epi32(cdgh, 0xB1);  // g h c d
  _mm_storeu_si128(reinterpret_cast<__m128i*>(state), _mm_blend_epi16(abfe, ghcd, 0xF0));
  _mm_storeu_si128(reinterpret_cast<__m128i*>(state + 4), _mm_alignr_epi8(ghcd, abfe, 8));
}
#endif

}  // namespace

Sha256::Sha256() : Sha256(Engine::Fastest) {}

Sha256::Sha256(Engine engine) : blocks_(blocksPortable) {
#ifdef RYV_SHA256_X86
  if (engine == Engine::Fastest && hasShaInstructions()) blocks_ = blocksSha;
#else
  static_cast<void>(engine);
#endif
  std::copy(std::begin(kInitialState), std::end(kInitialState), state_);
}

bool Sha256::hasShaInstructions() {
#ifdef RYV_SHA256_X86
  // Asked of the processor itself: older compilers know no "sha" feature
  // name for __builtin_cpu_supports. SSE4.1 is leaf 1's ECX bit 19, the SHA
  // extensions leaf 7's EBX bit 29.
  unsigned eax = 0, ebx = 0, ecx = 0, edx = 0;
  if (!__get_cpuid(1, &eax, &ebx, &ecx, &edx) || !(ecx & (1u << 19))) return false;
  if (!__get_cpuid_count(7, 0, &eax, &ebx, &ecx, &edx)) return false;
  return (ebx & (1u << 29)) != 0;
#else
  return false;
#endif
}

void Sha256::update(const void* data, std::size_t size) {
  assert(!finished_ && "Sha256 used after finish");
  if (size == 0) return;
  auto* p = static_cast<const unsigned char*>(data);
  length_ += size;
  if (buffered_ != 0) {
    const std::size_t taken = std::min(size, sizeof buffer_ - buffered_);
    std::memcpy(buffer_ + buffered_, p, taken);
    buffered_ += taken;
    p += taken;
    size -= taken;
    if (buffered_ < sizeof buffer_) return;
    blocks_(state_, buffer_, 1);
    buffered_ = 0;
  }
  // Whole blocks are digested where they lie.
  if (size >= 64) {
    blocks_(state_, p, size / 64);
    p += size / 64 * 64;
    size %= 64;
  }
  std::memcpy(buffer_, p, size);
  buffered_ = size;
}

std::array<unsigned char, 32> Sha256::finish() {
  assert(!finished_ && "Sha256 finished twice");
  const std::uint64_t bits = length_ * 8;
  // 0x80, zeros up to 56 bytes into a block, then the length in bits.
  unsigned char padding[72] = {0x80};
  const std::size_t zeros = (buffered_ < 56 ? 56 : 120) - buffered_;
  for (int i = 0; i < 8; ++i)
    padding[zeros + i] = static_cast<unsigned char>(bits >> (56 - 8 * i));
  update(padding, zeros + 8);
  assert(buffered_ == 0);
  finished_ = true;

  std::array<unsigned char, 32> digest;
  for (int i = 0; i < 8; ++i) {
    digest[4 * i] = static_cast<unsigned char>(state_[i] >> 24);
    digest[4 * i + 1] = static_cast<unsigned char>(state_[i] >> 16);
    digest[4 * i + 2] = static_cast<unsigned char>(state_[i] >> 8);
    digest[4 * i + 3] = static_cast<unsigned char>(state_[i]);
  }
  return digest;
}

std::string Sha256::finishHex() {
  const std::array<unsigned char, 32> digest = finish();
  return hexDump(digest.data(), digest.size());
}

std::string sha256Hex(const void* data, std::size_t size) {
  Sha256 sha;
  sha.update(data, size);
  return sha.finishHex();
}

}  // namespace ryv
