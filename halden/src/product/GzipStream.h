#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>
#include <limits>
#include <string>

#include "ryvpal/Errors.h"

namespace ryv {

// Receives the inflated bytes piece by piece.
using InflatedSink = std::function<void(const unsigned char* data, std::size_t size)>;
// Told after each piece how many bytes of the compressed stream are read.
using ConsumedHook = std::function<void(std::uint64_t consumed)>;

// The whole stream rather than a leading part of it.
inline constexpr std::uint64_t kWholeStream = std::numeric_limits<std::uint64_t>::max();

// The installer's archive is damaged: its gzip header, its compressed data,
// or an inflated length other than its package header records. The message
// is a phrase for "is damaged: ...".
class ArchiveDamage : public DynError {
 public:
  explicit ArchiveDamage(const std::string& text) : DynError(text, nullptr) {}
  RYV_EXCEPTION_COPIES(ArchiveDamage)
};

// What is wrong with the gzip header at the start of the `size` bytes at
// `data`, as gzip -t judges it (magic, method, reserved flag bits), as a
// phrase for "is damaged: ..."; empty when it is sound or `size` holds less
// than a header, which inflating then finds cut short.
std::string gzipHeaderDamage(const unsigned char* data, std::uint64_t size);

// Inflates the gzip stream of `size` bytes at `data` and hands the output to
// `sink`: its first `limit` bytes, reading the stream no further than those
// need, or with kWholeStream all of it, which must then fill `size` exactly.
// Raises ArchiveDamage when the stream is damaged, ends early or has
// trailing bytes.
void inflateGzip(const unsigned char* data, std::uint64_t size, std::uint64_t limit,
                 const InflatedSink& sink, const ConsumedHook& consumed = {});

// How long the whole inflated stream must be.
enum class StreamLength {
  Exact,    // exactly the bound
  AtMost,   // the bound or less
};

// Inflates the whole stream as inflateGzip does with kWholeStream, but never
// hands `sink` more than `bound` bytes: a stream that would go beyond, or
// with StreamLength::Exact one that ends short of it, raises
// ArchiveDamage, as other damage does.
void inflateGzipWithin(const unsigned char* data, std::uint64_t size, std::uint64_t bound,
                       StreamLength length, const InflatedSink& sink,
                       const ConsumedHook& consumed = {});

}  // namespace ryv
