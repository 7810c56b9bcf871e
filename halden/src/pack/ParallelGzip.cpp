#include "pack/ParallelGzip.h"

#include <zlib.h>

#include <algorithm>
#include <cstdint>
#include <cstring>
#include <memory>
#include <stdexcept>
#include <string>
#include <thread>

#include "pack/BlockPipeline.h"
#include "pack/DeflateBlock.h"

namespace ryv {

namespace {

// Reads the input block by block, each after the end of the one before as
// its dictionary.
class BlockReader {
 public:
  explicit BlockReader(const ReadFn& read) : read_(read) {}

  bool atEnd() const { return atEnd_; }

  // Fills `block` up to its full size unless the input ends first.
  void fill(DeflateBlock& block, const DeflateBlock* previous) {
    block.dictionarySize = previous != nullptr ? std::min(previous->size, kDeflateWindowSize) : 0;
    if (block.dictionarySize > 0) {
      std::memcpy(block.data() - block.dictionarySize,
                  previous->data() + previous->size - block.dictionarySize, block.dictionarySize);
    }
    block.size = 0;
    while (block.size < kDeflateBlockSize && !atEnd_) {
      const std::size_t room = kDeflateBlockSize - block.size;
      const std::size_t filled = read_(block.data() + block.size, room);
      if (filled > room) {
        throw std::runtime_error("Cannot compress: the input gave " + std::to_string(filled) +
                                 " bytes for room of " + std::to_string(room));
      }
      atEnd_ = filled == 0;
      block.size += filled;
    }
  }

 private:
  const ReadFn& read_;
  bool atEnd_ = false;
};

// Reads the whole input into blocks and submits them, the last one marked;
// an empty input makes one empty block.
void readBlocks(const ReadFn& read, BlockPipeline& pipeline) {
  BlockReader reader(read);
  std::unique_ptr<DeflateBlock> block = pipeline.newBlock();
  reader.fill(*block, nullptr);
  for (;;) {
    // Whether a block is the last shows only on reading after it.
    std::unique_ptr<DeflateBlock> next;
    if (!reader.atEnd()) {
      next = pipeline.newBlock();
      reader.fill(*next, block.get());
      if (next->size == 0) pipeline.recycle(std::move(next));
    }
    block->last = next == nullptr;
    pipeline.submit(std::move(block));
    if (next == nullptr) return;
    block = std::move(next);
  }
}

void putLittleEndian32(unsigned char* out, std::uint32_t value) {
  for (int i = 0; i < 4; ++i)
    out[i] = static_cast<unsigned char>(value >> (8 * i));
}

void writeHeader(const WriteFn& write, int level) {
  // No name, no modification time; XFL 2 marks the slowest level, OS 3 Unix.
  const unsigned char header[10] = {
      0x1f, 0x8b, Z_DEFLATED, 0, 0, 0, 0, 0, static_cast<unsigned char>(level == 9 ? 2 : 0), 3};
  write(header, sizeof header);
}

// Writes the compressed blocks in order up to the last, then the trailer
// with the CRC-32 and length of the input.
void writeBlocks(const WriteFn& write, BlockPipeline& pipeline) {
  uLong crc = crc32(0L, Z_NULL, 0);
  std::uint64_t size = 0;
  for (bool last = false; !last;) {
    std::unique_ptr<DeflateBlock> block = pipeline.takeFinished();
    write(block->output.data(), block->outputSize);
    crc = crc32_combine(crc, block->crc, static_cast<z_off_t>(block->size));
    size += block->size;
    last = block->last;
    pipeline.recycle(std::move(block));
  }
  unsigned char trailer[8];
  putLittleEndian32(trailer, static_cast<std::uint32_t>(crc));
  putLittleEndian32(trailer + 4, static_cast<std::uint32_t>(size));
  write(trailer, sizeof trailer);
}

unsigned threadsFor(const GzipOptions& options) {
  if (options.threads != 0) return options.threads;
  return std::max(1U, std::thread::hardware_concurrency());
}

}  // namespace

void compressGzip(const ReadFn& read, const WriteFn& write, const GzipOptions& options) {
  if (options.level < 0 || options.level > 9) {
    throw std::invalid_argument("Cannot compress: level " + std::to_string(options.level) +
                                " is not one of 0 to 9");
  }
  const unsigned threads = threadsFor(options);
  writeHeader(write, options.level);
  // Two blocks per compressing thread, the two the reader holds, and one
  // being written.
  BlockPipeline pipeline(options.level, threads, 2 * static_cast<std::size_t>(threads) + 3);
  pipeline.run([&read](BlockPipeline& stages) { readBlocks(read, stages); },
               [&write](BlockPipeline& stages) { writeBlocks(write, stages); });
}

}  // namespace ryv
