#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>

namespace ryv {

// Receives the inflated bytes piece by piece.
using InflatedSink = std::function<void(const unsigned char* data, std::size_t size)>;

// Inflates the first `length` bytes of the gzip stream of `size` bytes at
// `data` and hands them to `sink`, reading the stream no further than those
// bytes need. Raises DynError when the stream is damaged or ends before.
void inflatePrefix(const unsigned char* data, std::uint64_t size, std::uint64_t length,
                   const InflatedSink& sink);

}  // namespace ryv
