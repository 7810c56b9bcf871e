#include "pack/ParallelGzip.h"

#include <zlib.h>

#include <algorithm>
#include <condition_variable>
#include <cstdint>
#include <cstring>
#include <deque>
#include <exception>
#include <memory>
#include <mutex>
#include <stdexcept>
#include <string>
#include <thread>
#include <vector>

namespace ryv {

namespace {

constexpr std::size_t kBlockSize = 128 * 1024;
// Deflate refers back no further than this, so a block needs no more of the
// input before it.
constexpr std::size_t kWindowSize = 32 * 1024;
constexpr int kMemLevel = 8;
// Room beyond deflateBound() for the empty stored block a sync flush ends
// with: up to 3 + 7 bits of header and padding and 4 bytes of lengths.
constexpr std::size_t kFlushRoom = 16;

// One block of input and, once compressed, its raw deflate data.
struct Block {
  // Room for the dictionary, then the block's own input.
  std::vector<unsigned char> buffer = std::vector<unsigned char>(kWindowSize + kBlockSize);
  std::size_t dictionarySize = 0;
  std::size_t size = 0;
  bool last = false;
  bool done = false;  // guarded by the pipeline's mutex

  // Set by the worker that compresses the block.
  std::vector<unsigned char> output;
  std::size_t outputSize = 0;
  uLong crc = 0;
  std::exception_ptr error;

  unsigned char* data() { return buffer.data() + kWindowSize; }
  const unsigned char* data() const { return buffer.data() + kWindowSize; }
  const unsigned char* dictionary() const { return data() - dictionarySize; }
};

[[noreturn]] void throwZlibError(const char* call, int result, const z_stream& stream) {
  std::string message = std::string("Cannot compress: zlib's ") + call + " failed with code " +
                        std::to_string(result);
  if (stream.msg != nullptr) message += std::string(" (") + stream.msg + ")";
  throw std::runtime_error(message);
}

// A raw deflate stream, reset for each block it compresses.
class Deflater {
 public:
  explicit Deflater(int level) {
    const int result =
        deflateInit2(&stream_, level, Z_DEFLATED, -MAX_WBITS, kMemLevel, Z_DEFAULT_STRATEGY);
    if (result != Z_OK) throwZlibError("deflateInit2", result, stream_);
  }
  ~Deflater() { deflateEnd(&stream_); }
  Deflater(const Deflater&) = delete;
  Deflater& operator=(const Deflater&) = delete;

  // Sets the block's output: the block ends on a byte boundary with a sync
  // flush, or as the final deflate block if it is the last.
  void compress(Block& block) {
    check("deflateReset", deflateReset(&stream_));
    if (block.dictionarySize > 0) {
      check("deflateSetDictionary", deflateSetDictionary(&stream_, block.dictionary(),
                                                         static_cast<uInt>(block.dictionarySize)));
    }
    stream_.next_in = block.data();
    stream_.avail_in = static_cast<uInt>(block.size);
    // The room follows from the input alone, never from the buffer's
    // earlier use: where deflate has to stop for room can change its output.
    std::size_t room = deflateBound(&stream_, static_cast<uLong>(block.size)) + kFlushRoom;
    std::size_t produced = 0;
    const int flush = block.last ? Z_FINISH : Z_SYNC_FLUSH;
    for (;;) {
      if (block.output.size() < room) block.output.resize(room);
      stream_.next_out = block.output.data() + produced;
      stream_.avail_out = static_cast<uInt>(room - produced);
      const int result = deflate(&stream_, flush);
      produced = room - stream_.avail_out;
      if (result == Z_STREAM_END) break;
      if (result != Z_OK) throwZlibError("deflate", result, stream_);
      // A flush is complete only when deflate leaves room unused.
      if (!block.last && stream_.avail_out != 0) break;
      if (stream_.avail_out == 0) room *= 2;
    }
    block.outputSize = produced;
  }

 private:
  void check(const char* call, int result) {
    if (result != Z_OK) throwZlibError(call, result, stream_);
  }

  z_stream stream_{};
};

// Compresses blocks on worker threads. The calling thread submits blocks and
// takes them back in the same order; only it touches the queue of blocks in
// flight and the spare ones.
class BlockPipeline {
 public:
  BlockPipeline(int level, unsigned threads) : level_(level), threads_(threads) {}
  ~BlockPipeline() {
    {
      std::lock_guard<std::mutex> lock(mutex_);
      stopping_ = true;
    }
    workReady_.notify_all();
    for (std::thread& worker : workers_)
      worker.join();
  }
  BlockPipeline(const BlockPipeline&) = delete;
  BlockPipeline& operator=(const BlockPipeline&) = delete;

  std::unique_ptr<Block> newBlock() {
    if (spare_.empty()) return std::make_unique<Block>();
    std::unique_ptr<Block> block = std::move(spare_.back());
    spare_.pop_back();
    return block;
  }
  void recycle(std::unique_ptr<Block> block) { spare_.push_back(std::move(block)); }

  std::size_t inFlight() const { return inFlight_.size(); }

  void submit(std::unique_ptr<Block> block) {
    // Workers start with the first blocks, so that a short input starts no
    // more of them than it has blocks.
    if (workers_.size() < threads_) workers_.emplace_back([this] { work(); });
    Block* job = block.get();
    inFlight_.push_back(std::move(block));
    {
      std::lock_guard<std::mutex> lock(mutex_);
      job->done = false;
      job->error = nullptr;
      jobs_.push_back(job);
    }
    workReady_.notify_one();
  }

  // The oldest block in flight once it is compressed, waiting for it if
  // `wait` is set; null if there is none or, without `wait`, it is not done.
  // Rethrows what compressing it raised.
  std::unique_ptr<Block> takeFinished(bool wait) {
    if (inFlight_.empty()) return nullptr;
    Block& oldest = *inFlight_.front();
    {
      std::unique_lock<std::mutex> lock(mutex_);
      if (wait) {
        blockDone_.wait(lock, [&oldest] { return oldest.done; });
      } else if (!oldest.done) {
        return nullptr;
      }
    }
    std::unique_ptr<Block> block = std::move(inFlight_.front());
    inFlight_.pop_front();
    if (block->error) std::rethrow_exception(block->error);
    return block;
  }

 private:
  void work() {
    std::unique_ptr<Deflater> deflater;
    while (Block* block = nextJob()) {
      try {
        if (!deflater) deflater = std::make_unique<Deflater>(level_);
        block->crc = crc32(crc32(0L, Z_NULL, 0), block->data(), static_cast<uInt>(block->size));
        deflater->compress(*block);
      } catch (...) {
        block->error = std::current_exception();
        deflater.reset();
      }
      {
        std::lock_guard<std::mutex> lock(mutex_);
        block->done = true;
      }
      blockDone_.notify_one();
    }
  }

  // The next block to compress, or null once stopping.
  Block* nextJob() {
    std::unique_lock<std::mutex> lock(mutex_);
    workReady_.wait(lock, [this] { return stopping_ || !jobs_.empty(); });
    if (stopping_) return nullptr;
    Block* job = jobs_.front();
    jobs_.pop_front();
    return job;
  }

  const int level_;
  const unsigned threads_;
  std::deque<std::unique_ptr<Block>> inFlight_;
  std::vector<std::unique_ptr<Block>> spare_;

  std::mutex mutex_;
  std::condition_variable workReady_;
  std::condition_variable blockDone_;
  std::deque<Block*> jobs_;
  bool stopping_ = false;
  std::vector<std::thread> workers_;
};

// Reads the input block by block, each after the end of the one before as
// its dictionary.
class BlockReader {
 public:
  explicit BlockReader(const ReadFn& read) : read_(read) {}

  bool atEnd() const { return atEnd_; }

  // Fills `block` up to its full size unless the input ends first.
  void fill(Block& block, const Block* previous) {
    block.dictionarySize = previous != nullptr ? std::min(previous->size, kWindowSize) : 0;
    if (block.dictionarySize > 0) {
      std::memcpy(block.data() - block.dictionarySize,
                  previous->data() + previous->size - block.dictionarySize, block.dictionarySize);
    }
    block.size = 0;
    while (block.size < kBlockSize && !atEnd_) {
      const std::size_t room = kBlockSize - block.size;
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

void writeTrailer(const WriteFn& write, uLong crc, std::uint64_t size) {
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
  const std::size_t maxInFlight = 2 * static_cast<std::size_t>(threads) + 2;

  writeHeader(write, options.level);
  uLong crc = crc32(0L, Z_NULL, 0);
  std::uint64_t size = 0;
  BlockPipeline pipeline(options.level, threads);
  // Writes the compressed blocks in order, waiting while `limit` or more are
  // in flight.
  const auto writeFinished = [&](std::size_t limit) {
    while (std::unique_ptr<Block> block = pipeline.takeFinished(pipeline.inFlight() >= limit)) {
      write(block->output.data(), block->outputSize);
      crc = crc32_combine(crc, block->crc, static_cast<z_off_t>(block->size));
      size += block->size;
      pipeline.recycle(std::move(block));
    }
  };

  BlockReader reader(read);
  std::unique_ptr<Block> block = pipeline.newBlock();
  reader.fill(*block, nullptr);
  for (;;) {
    // Whether a block is the last shows only on reading after it.
    std::unique_ptr<Block> next;
    if (!reader.atEnd()) {
      next = pipeline.newBlock();
      reader.fill(*next, block.get());
      if (next->size == 0) pipeline.recycle(std::move(next));
    }
    block->last = next == nullptr;
    pipeline.submit(std::move(block));
    writeFinished(maxInFlight);
    if (next == nullptr) break;
    block = std::move(next);
  }
  writeFinished(1);
  writeTrailer(write, crc, size);
}

}  // namespace ryv
