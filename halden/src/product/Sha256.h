#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <string>

namespace ryv {

// SHA-256 of a byte stream fed in pieces of any size.
class Sha256 {
 public:
  // The code that digests whole 64-byte blocks. Fastest takes the
  // processor's SHA instructions where it has them and Portable otherwise.
  enum class Engine { Fastest, Portable };

  Sha256();
  explicit Sha256(Engine engine);

  // Whether Engine::Fastest uses the processor's SHA instructions here.
  static bool hasShaInstructions();

  void update(const void* data, std::size_t size);
  // The digest's 32 bytes; the object is spent afterwards.
  std::array<unsigned char, 32> finish();
  // The digest in lower-case hexadecimal.
  std::string finishHex();

 private:
  using BlockFunction = void (*)(std::uint32_t* state, const unsigned char* blocks,
                                 std::size_t count);

  BlockFunction blocks_;
  std::uint32_t state_[8];
  unsigned char buffer_[64];
  std::size_t buffered_ = 0;
  std::uint64_t length_ = 0;
  bool finished_ = false;
};

// The SHA-256 of `size` bytes at `data` in lower-case hexadecimal.
std::string sha256Hex(const void* data, std::size_t size);

}  // namespace ryv
