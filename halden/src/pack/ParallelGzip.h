#pragma once

#include <cstddef>
#include <functional>

namespace ryv {

struct GzipOptions {
  // zlib's compression level, 0 to 9.
  int level = 9;
  // Threads that compress; 0 takes one per core.
  unsigned threads = 0;
};

// Fills at most `size` bytes at `buffer` and returns how many it filled; 0
// only at the end of the input. May throw.
using ReadFn = std::function<std::size_t(unsigned char* buffer, std::size_t size)>;
// Takes the next `size` bytes of output. May throw.
using WriteFn = std::function<void(const unsigned char* data, std::size_t size)>;

// Writes the input read through `read` as one gzip member through `write`,
// compressing blocks of 128 KiB on `options.threads` threads; the output does
// not depend on the number of threads. `read` is called on a thread of its
// own, which reads ahead of the compressing; `write` on the calling thread.
// Only a few blocks per thread are held at a time. Throws
// std::invalid_argument for a level out of range before reading or writing
// anything, and std::runtime_error when zlib fails; that or an exception
// from `read` or `write` reaches the caller once every thread has ended,
// and the first of them stops the others.
void compressGzip(const ReadFn& read, const WriteFn& write, const GzipOptions& options = {});

}  // namespace ryv
