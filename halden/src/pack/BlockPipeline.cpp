/*
 * Runs a producer thread, `threads` worker threads and the caller's consumer around one mutex. The
 * producer takes blocks from newBlock and queues them with submit, and workers compress them in
 * any order through nextJob. takeFinished hands them to the consumer strictly in submission order,
 * and recycle returns them for reuse. stopping_ is the single shutdown flag: fail sets it on the
 * first error, stopAndJoin sets it once the consumer returns, and every wait rechecks it.
 */
#include "pack/BlockPipeline.h"

namespace ryv {

BlockPipeline::BlockPipeline(int level, unsigned threads, std::size_t capacity)
    : level_(level), threads_(threads), capacity_(capacity) {}

void BlockPipeline::run(const Stage& produce, const Stage& consume) {
  try {
    for (unsigned i = 0; i < threads_; ++i)
      running_.emplace_back([this] { work(); });
    // produce is captured by reference, which stays valid because run joins every thread before it
    // returns.
    running_.emplace_back([this, &produce] { guard(produce); });
  } catch (...) {
    // A thread that cannot start stops those that did.
    fail(std::current_exception());
  }
  guard(consume);
  // Returning from consume stops the pipeline even while jobs remain queued: workers then get
  // null, and a producer blocked in newBlock gets Stopped.
  stopAndJoin();
  if (failure_) std::rethrow_exception(failure_);
}

std::unique_ptr<DeflateBlock> BlockPipeline::newBlock() {
  {
    std::unique_lock<std::mutex> lock(mutex_);
    // blocks_ only grows, so once capacity_ blocks exist, newBlock waits for a recycle or for
    // stopping.
    spareReady_.wait(lock, [this] { return stopping_ || !spare_.empty() || blocks_ < capacity_; });
    if (stopping_) throw Stopped();
    if (!spare_.empty()) {
      std::unique_ptr<DeflateBlock> block = std::move(spare_.back());
      spare_.pop_back();
      return block;
    }
    ++blocks_;
  }
  return std::make_unique<DeflateBlock>();
}

void BlockPipeline::submit(std::unique_ptr<DeflateBlock> block) {
  {
    std::lock_guard<std::mutex> lock(mutex_);
    submitted_.push_back(Slot{std::move(block)});
    // The pointer stays valid because deque push_back and pop_front leave other elements in place,
    // and a slot leaves submitted_ only after it is done.
    jobs_.push_back(&submitted_.back());
  }
  workReady_.notify_one();
}

std::unique_ptr<DeflateBlock> BlockPipeline::takeFinished() {
  std::unique_lock<std::mutex> lock(mutex_);
  slotDone_.wait(lock,
                 [this] { return stopping_ || (!submitted_.empty() && submitted_.front().done); });
  if (stopping_) throw Stopped();
  std::unique_ptr<DeflateBlock> block = std::move(submitted_.front().block);
  submitted_.pop_front();
  return block;
}

void BlockPipeline::recycle(std::unique_ptr<DeflateBlock> block) {
  {
    std::lock_guard<std::mutex> lock(mutex_);
    spare_.push_back(std::move(block));
  }
  spareReady_.notify_one();
}

void BlockPipeline::work() {
  try {
    // Made with the first job, so that a worker that gets none costs no
    // deflate state.
    std::unique_ptr<BlockDeflater> deflater;
    while (Slot* slot = nextJob()) {
      if (!deflater) deflater = std::make_unique<BlockDeflater>(level_);
      deflater->compress(*slot->block);
      {
        // done is set under the lock so that the predicate in takeFinished's wait reads it
        // consistently.
        std::lock_guard<std::mutex> lock(mutex_);
        slot->done = true;
      }
      slotDone_.notify_one();
    }
  } catch (...) {
    fail(std::current_exception());
  }
}

BlockPipeline::Slot* BlockPipeline::nextJob() {
  std::unique_lock<std::mutex> lock(mutex_);
  workReady_.wait(lock, [this] { return stopping_ || !jobs_.empty(); });
  if (stopping_) return nullptr;
  Slot* slot = jobs_.front();
  jobs_.pop_front();
  return slot;
}

void BlockPipeline::guard(const Stage& stage) {
  try {
    stage(*this);
  } catch (const Stopped&) {
    // Another thread's exception stopped this one; that one is reported.
  } catch (...) {
    fail(std::current_exception());
  }
}

void BlockPipeline::fail(std::exception_ptr error) {
  {
    std::lock_guard<std::mutex> lock(mutex_);
    if (!failure_) failure_ = std::move(error);
    stopping_ = true;
  }
  spareReady_.notify_all();
  workReady_.notify_all();
  slotDone_.notify_all();
}

void BlockPipeline::stopAndJoin() {
  {
    std::lock_guard<std::mutex> lock(mutex_);
    stopping_ = true;
  }
  spareReady_.notify_all();
  workReady_.notify_all();
  slotDone_.notify_all();
  for (std::thread& thread : running_)
    thread.join();
  running_.clear();
}

}  // namespace ryv
