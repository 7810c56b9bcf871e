#pragma once

#include <condition_variable>
#include <cstddef>
#include <deque>
#include <exception>
#include <functional>
#include <memory>
#include <mutex>
#include <thread>
#include <vector>

#include "pack/DeflateBlock.h"

namespace ryv {

// Compresses blocks on worker threads between a producer, which fills them
// on a thread of its own, and a consumer, which takes them back compressed
// in the order they were submitted on the calling thread. At most
// `capacity` blocks exist at a time.
//
// The first exception of any thread stops the others: blocked there, they
// get BlockPipeline::Stopped, which ends their stage without a failure of
// its own.
class BlockPipeline {
 public:
  // What a stopped pipeline throws from newBlock() and takeFinished().
  struct Stopped {};

  using Stage = std::function<void(BlockPipeline&)>;

  // `capacity` is at least 2: the producer fills a block while it holds
  // the one before.
  BlockPipeline(int level, unsigned threads, std::size_t capacity);
  BlockPipeline(const BlockPipeline&) = delete;
  BlockPipeline& operator=(const BlockPipeline&) = delete;

  // Runs `produce` on a thread of its own and `consume` on the calling
  // thread, until `consume` returns, and returns once every thread has
  // ended, rethrowing the first exception of any of them.
  void run(const Stage& produce, const Stage& consume);

  // For the producer: an empty block, waiting while `capacity` are taken.
  std::unique_ptr<DeflateBlock> newBlock();
  // For the producer: queues `block` for compressing.
  void submit(std::unique_ptr<DeflateBlock> block);
  // For the consumer: the oldest block submitted, waiting until it is
  // compressed.
  std::unique_ptr<DeflateBlock> takeFinished();
  // For either: gives back a block it holds.
  void recycle(std::unique_ptr<DeflateBlock> block);

 private:
  // A submitted block and whether it is compressed.
  struct Slot {
    std::unique_ptr<DeflateBlock> block;
    bool done = false;
  };

  void work();
  // The next slot to compress, or null once stopping.
  Slot* nextJob();
  // Runs `stage`, recording what it throws.
  void guard(const Stage& stage);
  // Records `error` unless one came first, and stops every thread.
  void fail(std::exception_ptr error);
  void stopAndJoin();

  const int level_;
  const unsigned threads_;
  const std::size_t capacity_;

  std::mutex mutex_;
  std::condition_variable spareReady_;
  std::condition_variable workReady_;
  std::condition_variable slotDone_;
  // Blocks given back and not yet taken again, and how many exist.
  std::vector<std::unique_ptr<DeflateBlock>> spare_;
  std::size_t blocks_ = 0;
  // Every submitted block not yet taken, oldest first; `jobs_` points to
  // those not yet being compressed. A deque keeps slots in place.
  std::deque<Slot> submitted_;
  std::deque<Slot*> jobs_;
  bool stopping_ = false;
  std::exception_ptr failure_;
  std::vector<std::thread> running_;
};

}  // namespace ryv
