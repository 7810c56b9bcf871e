#include <stdlib.h>
#include <zlib.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <mutex>
#include <random>
#include <set>
#include <stdexcept>
#include <string>
#include <thread>
#include <vector>

#include <gtest/gtest.h>

#include "TestSupport.h"
#include "pack/ParallelGzip.h"

namespace {

using Bytes = std::vector<unsigned char>;

constexpr std::size_t kBlock = 128 * 1024;
constexpr std::size_t kMiB = 1024 * 1024;

// What the callbacks of the failure tests throw.
struct ReadFailure : std::runtime_error {
  ReadFailure() : std::runtime_error("read failed") {}
};
struct WriteFailure : std::runtime_error {
  WriteFailure() : std::runtime_error("write failed") {}
};

Bytes randomBytes(std::size_t size, unsigned seed) {
  std::mt19937 random(seed);
  Bytes bytes(size);
  for (unsigned char& byte : bytes)
    byte = static_cast<unsigned char>(random());
  return bytes;
}

Bytes text(std::size_t size, unsigned seed) {
  static const char* const kWords[] = {"installer", "payload", "root",  "sudo",   "tar",
                                       "archive",   "the",     "of",    "block",  "stream",
                                       "Debian",    "config",  "check", "unpack", "\n"};
  std::mt19937 random(seed);
  std::string out;
  while (out.size() < size) {
    out += kWords[random() % (sizeof kWords / sizeof kWords[0])];
    out += ' ';
  }
  return Bytes(out.begin(), out.begin() + static_cast<std::ptrdiff_t>(size));
}

// Random runs, text and copies of bytes up to 32 KiB back, so that blocks
// refer into the blocks before them.
Bytes partlyRepetitive(std::size_t size, unsigned seed) {
  std::mt19937 random(seed);
  Bytes out;
  out.reserve(size);
  while (out.size() < size) {
    const unsigned kind = random() % 3;
    if (kind == 0 || out.size() < 32 * 1024) {
      const Bytes run = randomBytes(1000 + random() % 9000, static_cast<unsigned>(random()));
      out.insert(out.end(), run.begin(), run.end());
    } else if (kind == 1) {
      const Bytes run = text(1000 + random() % 9000, static_cast<unsigned>(random()));
      out.insert(out.end(), run.begin(), run.end());
    } else {
      const std::size_t distance = 1000 + random() % (31 * 1024);
      const std::size_t length = 500 + random() % 8000;
      for (std::size_t i = 0; i < length; ++i)
        out.push_back(out[out.size() - distance]);
    }
  }
  out.resize(size);
  return out;
}

// Compressible input of any length that is never held whole: text that
// repeats every MiB or so. Reading it is far quicker than compressing it.
// One thread reads it; any may ask how much was read.
class GeneratedInput {
 public:
  explicit GeneratedInput(std::uint64_t size) : size_(size) {}

  std::uint64_t size() const { return size_; }
  std::uint64_t read() const { return read_; }

  std::size_t fill(unsigned char* buffer, std::size_t room) {
    const std::size_t n = static_cast<std::size_t>(std::min<std::uint64_t>(room, size_ - read_));
    for (std::size_t done = 0; done < n;) {
      const std::size_t at = static_cast<std::size_t>((read_ + done) % pattern().size());
      const std::size_t piece = std::min(n - done, pattern().size() - at);
      std::memcpy(buffer + done, pattern().data() + at, piece);
      done += piece;
    }
    read_ += n;
    return n;
  }

  // Whether `bytes` is the whole input.
  bool isWhole(const Bytes& bytes) const {
    if (bytes.size() != size_) return false;
    for (std::uint64_t i = 0; i < size_; ++i) {
      if (bytes[i] != pattern()[i % pattern().size()]) return false;
    }
    return true;
  }

 private:
  static const Bytes& pattern() {
    static const Bytes bytes = text(kMiB + 4099, 7);
    return bytes;
  }

  std::uint64_t size_;
  // Advanced by the reading thread, looked at by the writing one.
  std::atomic<std::uint64_t> read_{0};
};

// Compresses `input`, read at most `chunk` bytes at a time.
Bytes gzipOf(const Bytes& input, const ryv::GzipOptions& options, std::size_t chunk = 65536) {
  std::size_t offset = 0;
  Bytes out;
  ryv::compressGzip(
      [&](unsigned char* buffer, std::size_t size) {
        const std::size_t n = std::min({size, chunk, input.size() - offset});
        if (n > 0) std::memcpy(buffer, input.data() + offset, n);
        offset += n;
        return n;
      },
      [&](const unsigned char* data, std::size_t size) {
        out.insert(out.end(), data, data + size);
      },
      options);
  return out;
}

// Inflates one gzip member that must fill `gzip` exactly.
Bytes gunzip(const Bytes& gzip) {
  z_stream stream{};
  if (inflateInit2(&stream, 16 + MAX_WBITS) != Z_OK) {
    ADD_FAILURE() << "inflateInit2 failed";
    return {};
  }
  Bytes out;
  stream.next_in = const_cast<unsigned char*>(gzip.data());
  stream.avail_in = static_cast<uInt>(gzip.size());
  int result = Z_OK;
  while (result == Z_OK) {
    unsigned char chunk[65536];
    stream.next_out = chunk;
    stream.avail_out = sizeof chunk;
    result = inflate(&stream, Z_NO_FLUSH);
    out.insert(out.end(), chunk, chunk + (sizeof chunk - stream.avail_out));
  }
  EXPECT_EQ(Z_STREAM_END, result) << (stream.msg != nullptr ? stream.msg : "");
  EXPECT_EQ(0U, stream.avail_in) << "bytes after the gzip member";
  inflateEnd(&stream);
  return out;
}

std::uint32_t littleEndian32(const unsigned char* bytes) {
  return bytes[0] | bytes[1] << 8 | bytes[2] << 16 | static_cast<std::uint32_t>(bytes[3]) << 24;
}

void appendLittleEndian32(Bytes& out, std::uint32_t value) {
  for (int i = 0; i < 4; ++i)
    out.push_back(static_cast<unsigned char>(value >> (8 * i)));
}

// The gzip member compressGzip makes, made here on one thread with zlib
// alone: each block of 128 KiB deflated with the 32 KiB before it as its
// dictionary, ending on a sync flush, the last one finished.
Bytes sequentialGzip(const Bytes& input, int level) {
  Bytes out{0x1f, 0x8b, 8, 0, 0, 0, 0, 0, static_cast<unsigned char>(level == 9 ? 2 : 0), 3};
  const std::size_t window = 32 * 1024;
  std::size_t at = 0;
  do {
    const std::size_t size = std::min(kBlock, input.size() - at);
    const bool last = at + size == input.size();
    z_stream stream{};
    EXPECT_EQ(Z_OK, deflateInit2(&stream, level, Z_DEFLATED, -MAX_WBITS, 8, Z_DEFAULT_STRATEGY));
    if (at > 0) {
      EXPECT_EQ(Z_OK, deflateSetDictionary(&stream, input.data() + at - window, window));
    }
    Bytes block(2 * size + 1024);
    stream.next_in = const_cast<unsigned char*>(input.data() + at);
    stream.avail_in = static_cast<uInt>(size);
    stream.next_out = block.data();
    stream.avail_out = static_cast<uInt>(block.size());
    EXPECT_EQ(last ? Z_STREAM_END : Z_OK, deflate(&stream, last ? Z_FINISH : Z_SYNC_FLUSH));
    out.insert(out.end(), block.begin(), block.end() - stream.avail_out);
    deflateEnd(&stream);
    at += size;
  } while (at < input.size());
  appendLittleEndian32(out,
                       crc32(crc32(0, Z_NULL, 0), input.data(), static_cast<uInt>(input.size())));
  appendLittleEndian32(out, static_cast<std::uint32_t>(input.size()));
  return out;
}

// The output of `command`, or its exit status as a failure.
Bytes outputOf(const std::string& command) {
  Bytes out;
  FILE* pipe = ::popen(command.c_str(), "r");
  if (pipe == nullptr) {
    ADD_FAILURE() << "cannot run " << command;
    return out;
  }
  unsigned char chunk[65536];
  std::size_t n;
  while ((n = std::fread(chunk, 1, sizeof chunk, pipe)) > 0)
    out.insert(out.end(), chunk, chunk + n);
  EXPECT_EQ(0, ::pclose(pipe)) << command;
  return out;
}

// Lets the gzip program test and decompress `gzip`.
Bytes gunzipWithProgram(const Bytes& gzip) {
  ryv::test::TempDir dir;
  const std::string file = dir / "data.gz";
  ryv::test::writeFile(file, std::string(gzip.begin(), gzip.end()));
  EXPECT_EQ(0, std::system(("gzip -t '" + file + "'").c_str())) << "gzip -t rejects the output";
  return outputOf("gzip -dc '" + file + "'");
}

TEST(ParallelGzip, RoundTripsThroughZlibAndGzip) {
  const struct {
    const char* name;
    Bytes input;
    int level;
  } cases[] = {
      {"empty", {}, 9},
      {"one byte", {'x'}, 9},
      {"one block", text(kBlock, 1), 9},
      {"one block and a byte", text(kBlock + 1, 2), 9},
      {"two blocks", randomBytes(2 * kBlock, 3), 9},
      {"compressible", text(5 * kMiB + 12345, 4), 9},
      {"random", randomBytes(5 * kMiB + 777, 5), 9},
      {"mixed, level 6", partlyRepetitive(2 * kMiB + 3, 6), 6},
      {"mixed, level 1", partlyRepetitive(kMiB + 3, 8), 1},
      {"mixed, stored", partlyRepetitive(kMiB + 5, 7), 0},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    const Bytes gzip = gzipOf(c.input, ryv::GzipOptions{c.level, 3}, 50000);
    ASSERT_GE(gzip.size(), 10U + 2U + 8U);
    const Bytes header(gzip.begin(), gzip.begin() + 10);
    const unsigned char xfl = c.level == 9 ? 2 : 0;
    EXPECT_EQ((Bytes{0x1f, 0x8b, 8, 0, 0, 0, 0, 0, xfl, 3}), header);
    const unsigned char* trailer = gzip.data() + gzip.size() - 8;
    EXPECT_EQ(crc32(crc32(0, Z_NULL, 0), c.input.data(), static_cast<uInt>(c.input.size())),
              littleEndian32(trailer));
    EXPECT_EQ(c.input.size() & 0xffffffffU, littleEndian32(trailer + 4));
    EXPECT_TRUE(gunzip(gzip) == c.input);
    EXPECT_TRUE(gunzipWithProgram(gzip) == c.input);
  }
}

TEST(ParallelGzip, OutputIsTheSequentialDeflateOfItsBlocks) {
  const struct {
    const char* name;
    Bytes input;
  } inputs[] = {
      {"empty", {}},
      {"whole blocks", partlyRepetitive(4 * kBlock, 12)},
      {"mixed", partlyRepetitive(3 * kMiB + 1000, 11)},
  };
  const struct {
    unsigned threads;
    std::size_t chunk;
  } cases[] = {{1, 65536}, {2, 65536}, {3, 65536}, {7, 65536},
               {8, 65536}, {0, 65536}, {3, 4097},  {2, 4 * kMiB}};
  for (const auto& input : inputs) {
    SCOPED_TRACE(input.name);
    const Bytes reference = sequentialGzip(input.input, 9);
    ASSERT_TRUE(gunzipWithProgram(reference) == input.input);
    for (const auto& c : cases) {
      SCOPED_TRACE(testing::Message() << c.threads << " threads, reads of " << c.chunk);
      EXPECT_TRUE(gzipOf(input.input, ryv::GzipOptions{9, c.threads}, c.chunk) == reference);
    }
  }
}

// A random pattern that repeats every 30 KiB costs its literals once when each
// block starts with the last 32 KiB of the block before as its dictionary;
// blocks on their own, or with less of the block before, would pay for them
// in every block.
TEST(ParallelGzip, BlocksReferToTheBlockBefore) {
  const std::size_t period = 30 * 1024;
  const std::size_t blocks = 16;
  const Bytes pattern = randomBytes(period, 21);
  Bytes input;
  while (input.size() < blocks * kBlock)
    input.insert(input.end(), pattern.begin(), pattern.end());
  const Bytes gzip = gzipOf(input, ryv::GzipOptions{6, 4});
  EXPECT_TRUE(gunzip(gzip) == input);
  EXPECT_LT(gzip.size(), 2 * period + blocks * 1024);
}

TEST(ParallelGzip, ReadsOnlyAFewBlocksAhead) {
  GeneratedInput input(16 * kMiB + 99);
  const unsigned threads = 2;
  std::uint64_t writes = 0;
  std::uint64_t mostAhead = 0;
  Bytes gzip;
  ryv::compressGzip(
      [&](unsigned char* buffer, std::size_t room) { return input.fill(buffer, room); },
      [&](const unsigned char* data, std::size_t size) {
        // The first write is the header; each later one counts a block.
        const std::uint64_t blocksWritten = writes++;
        const std::uint64_t read = input.read();
        mostAhead = std::max(mostAhead, read - std::min(read, blocksWritten * kBlock));
        gzip.insert(gzip.end(), data, data + size);
      },
      ryv::GzipOptions{6, threads});
  EXPECT_LE(mostAhead, (4 * threads + 4) * kBlock);
  EXPECT_TRUE(input.isWhole(gunzip(gzip)));
}

TEST(ParallelGzip, WriteFailureReachesTheCaller) {
  for (const int failingCall : {1, 2, 5}) {
    SCOPED_TRACE(failingCall);
    GeneratedInput input(64 * kMiB);
    int writes = 0;
    const auto read = [&](unsigned char* buffer, std::size_t room) {
      return input.fill(buffer, room);
    };
    const auto write = [&](const unsigned char*, std::size_t) {
      if (++writes == failingCall) throw WriteFailure();
    };
    EXPECT_THROW(ryv::compressGzip(read, write, ryv::GzipOptions{6, 4}), WriteFailure);
    EXPECT_EQ(failingCall, writes);
    EXPECT_LT(input.read(), input.size());
  }
}

TEST(ParallelGzip, ReadFailureReachesTheCaller) {
  for (const std::size_t failAt : {std::size_t{0}, kBlock, 3 * kMiB + 5}) {
    SCOPED_TRACE(failAt);
    const Bytes input = text(failAt, 31);
    std::size_t offset = 0;
    int readsAfterFailure = 0;
    bool failed = false;
    const auto read = [&](unsigned char* buffer, std::size_t room) {
      if (failed) ++readsAfterFailure;
      if (offset == input.size()) {
        failed = true;
        throw ReadFailure();
      }
      const std::size_t n = std::min(room, input.size() - offset);
      std::memcpy(buffer, input.data() + offset, n);
      offset += n;
      return n;
    };
    const auto write = [](const unsigned char*, std::size_t) {};
    EXPECT_THROW(ryv::compressGzip(read, write, ryv::GzipOptions{9, 4}), ReadFailure);
    EXPECT_EQ(0, readsAfterFailure);
  }
}

// Marks a failure on one side, just before it throws, to the other side
// waiting in its callback.
class FailureSignal {
 public:
  void raise() {
    {
      std::lock_guard<std::mutex> lock(mutex_);
      raised_ = true;
    }
    raisedChanged_.notify_all();
  }
  // Waits for the other side; a failure after ryv::test::kPatienceMs.
  void await() {
    std::unique_lock<std::mutex> lock(mutex_);
    EXPECT_TRUE(raisedChanged_.wait_for(lock, std::chrono::milliseconds(ryv::test::kPatienceMs),
                                        [this] { return raised_; }))
        << "the other side never failed while this one waited";
  }

 private:
  std::mutex mutex_;
  std::condition_variable raisedChanged_;
  bool raised_ = false;
};

// Counts the callbacks running while it lives.
class InCallback {
 public:
  explicit InCallback(std::atomic<int>& running) : running_(running) { ++running_; }
  ~InCallback() { --running_; }
  InCallback(const InCallback&) = delete;
  InCallback& operator=(const InCallback&) = delete;

 private:
  std::atomic<int>& running_;
};

// One side fails while the other waits in its callback for that failure:
// the failure reaches the caller only after the waiting callback returned.
TEST(ParallelGzip, FailureWaitsForTheOtherSideToLeaveItsCallback) {
  for (const bool readFails : {true, false}) {
    SCOPED_TRACE(readFails ? "the read fails while a write waits"
                           : "a write fails while the read waits");
    GeneratedInput input(64 * kMiB);
    FailureSignal failure;
    std::atomic<int> running{0};
    bool readWaited = false;  // only the reading thread touches it
    int writes = 0;
    const auto read = [&](unsigned char* buffer, std::size_t room) {
      const InCallback inside(running);
      // The read fails in the fourth block; the first is written by then.
      if (readFails && input.read() >= 3 * kBlock) {
        failure.raise();
        throw ReadFailure();
      }
      // The first block is passed on to be written once the second is
      // read, as only then does it show not to be the last.
      if (!readFails && !readWaited && input.read() >= 2 * kBlock) {
        readWaited = true;
        failure.await();
      }
      return input.fill(buffer, room);
    };
    // The first write is the header, the second the first block.
    const auto write = [&](const unsigned char*, std::size_t) {
      const InCallback inside(running);
      if (++writes != 2) return;
      if (readFails) {
        failure.await();
        return;
      }
      failure.raise();
      throw WriteFailure();
    };
    if (readFails) {
      EXPECT_THROW(ryv::compressGzip(read, write, ryv::GzipOptions{6, 2}), ReadFailure);
    } else {
      EXPECT_THROW(ryv::compressGzip(read, write, ryv::GzipOptions{6, 2}), WriteFailure);
      EXPECT_TRUE(readWaited);
    }
    EXPECT_EQ(0, running.load());
    EXPECT_LT(input.read(), input.size());
  }
}

TEST(ParallelGzip, ReadsOnAThreadOfItsOwnAndWritesOnTheCallers) {
  GeneratedInput input(2 * kMiB);
  // Each set is touched by one side only.
  std::set<std::thread::id> readers;
  std::set<std::thread::id> writers;
  Bytes gzip;
  ryv::compressGzip(
      [&](unsigned char* buffer, std::size_t room) {
        readers.insert(std::this_thread::get_id());
        return input.fill(buffer, room);
      },
      [&](const unsigned char* data, std::size_t size) {
        writers.insert(std::this_thread::get_id());
        gzip.insert(gzip.end(), data, data + size);
      },
      ryv::GzipOptions{6, 2});
  EXPECT_EQ(1U, readers.size());
  EXPECT_EQ(0U, readers.count(std::this_thread::get_id()));
  EXPECT_EQ(std::set<std::thread::id>{std::this_thread::get_id()}, writers);
  EXPECT_TRUE(input.isWhole(gunzip(gzip)));
}

TEST(ParallelGzip, ReadGivingMoreThanAskedFails) {
  const auto read = [](unsigned char*, std::size_t room) { return room + 1; };
  const auto write = [](const unsigned char*, std::size_t) {};
  EXPECT_THROW(ryv::compressGzip(read, write, ryv::GzipOptions{6, 2}), std::runtime_error);
}

TEST(ParallelGzip, RejectsLevelsOutOfRangeBeforeReadingOrWriting) {
  for (const int level : {-1, 10}) {
    SCOPED_TRACE(level);
    int calls = 0;
    const auto read = [&](unsigned char*, std::size_t) -> std::size_t {
      ++calls;
      return 0;
    };
    const auto write = [&](const unsigned char*, std::size_t) { ++calls; };
    EXPECT_THROW(ryv::compressGzip(read, write, ryv::GzipOptions{level, 2}), std::invalid_argument);
    EXPECT_EQ(0, calls);
  }
}

}  // namespace
