#pragma once

#include <zlib.h>

#include <cstddef>
#include <vector>

namespace ryv {

// The input of one block; the last block may be shorter.
constexpr std::size_t kDeflateBlockSize = 128 * 1024;
// Deflate refers back no further than this, so a block needs no more of the
// input before it.
constexpr std::size_t kDeflateWindowSize = 32 * 1024;

// One block of input and, once compressed, its raw deflate data.
struct DeflateBlock {
  // Room for the dictionary, then the block's own input.
  std::vector<unsigned char> buffer =
      std::vector<unsigned char>(kDeflateWindowSize + kDeflateBlockSize);
  std::size_t dictionarySize = 0;
  std::size_t size = 0;
  bool last = false;

  // Set by compressing the block.
  std::vector<unsigned char> output;
  std::size_t outputSize = 0;
  uLong crc = 0;

  unsigned char* data() { return buffer.data() + kDeflateWindowSize; }
  const unsigned char* data() const { return buffer.data() + kDeflateWindowSize; }
  const unsigned char* dictionary() const { return data() - dictionarySize; }
};

// A raw deflate stream at one level, reset for each block it compresses.
// Throws std::runtime_error when zlib fails.
class BlockDeflater {
 public:
  explicit BlockDeflater(int level);
  ~BlockDeflater();
  BlockDeflater(const BlockDeflater&) = delete;
  BlockDeflater& operator=(const BlockDeflater&) = delete;

  // Sets the block's output and the CRC-32 of its input: the output ends on
  // a byte boundary with a sync flush, or as the final deflate block if the
  // block is the last. It depends on the block alone.
  void compress(DeflateBlock& block);

 private:
  void check(const char* call, int result);

  z_stream stream_{};
};

}  // namespace ryv
