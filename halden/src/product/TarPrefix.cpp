#include "product/TarPrefix.h"

#include <zlib.h>

#include <algorithm>
#include <limits>

#include "ryvpal/Errors.h"

namespace ryv {

namespace {

constexpr std::size_t kChunk = 64 * 1024;
// zlib counts a call's input in 32 bits.
constexpr std::uint64_t kMaxFeed = std::numeric_limits<uInt>::max();

// A zlib stream that inflates gzip data, ended with its owner.
class GzipInflater {
 public:
  GzipInflater() {
    // 16 + 15: a gzip header and trailer around a window of 32 KiB.
    if (inflateInit2(&stream_, 16 + 15) != Z_OK) {
      RYV_RAISE(DynError("Cannot start inflating: ", nullptr) << message(), "inflatePrefix");
    }
  }
  ~GzipInflater() { inflateEnd(&stream_); }
  GzipInflater(const GzipInflater&) = delete;
  GzipInflater& operator=(const GzipInflater&) = delete;

  z_stream& stream() { return stream_; }
  const char* message() const { return stream_.msg != nullptr ? stream_.msg : "unknown error"; }

 private:
  z_stream stream_{};
};

}  // namespace

void inflatePrefix(const unsigned char* data, std::uint64_t size, std::uint64_t length,
                   const InflatedSink& sink) {
  GzipInflater inflater;
  z_stream& stream = inflater.stream();
  unsigned char out[kChunk];
  std::uint64_t remainingIn = size;
  std::uint64_t remainingOut = length;
  while (remainingOut > 0) {
    if (stream.avail_in == 0) {
      // zlib reads no further than the output room asks for; feeding the
      // whole rest is no more than offering it.
      const std::uint64_t feed = std::min(remainingIn, kMaxFeed);
      stream.next_in = const_cast<unsigned char*>(data + (size - remainingIn));
      stream.avail_in = static_cast<uInt>(feed);
      remainingIn -= feed;
    }
    const std::size_t room =
        static_cast<std::size_t>(std::min<std::uint64_t>(remainingOut, kChunk));
    stream.next_out = out;
    stream.avail_out = static_cast<uInt>(room);
    const int result = inflate(&stream, Z_NO_FLUSH);
    const std::size_t produced = room - stream.avail_out;
    if (produced > 0) sink(out, produced);
    remainingOut -= produced;
    if (remainingOut == 0) break;
    // Without progress zlib wants more input: there is more to feed, or
    // the archive is cut short.
    const bool wantsInput = result == Z_BUF_ERROR && stream.avail_in == 0;
    if (wantsInput && remainingIn > 0) continue;
    if (result == Z_STREAM_END || wantsInput) {
      RYV_RAISE(DynError("The archive ends ", nullptr)
                    << remainingOut << " bytes before the end of its catalogues",
                "inflatePrefix");
    }
    if (result != Z_OK) {
      RYV_RAISE(DynError("Damaged archive: ", nullptr) << inflater.message(), "inflatePrefix");
    }
  }
}

}  // namespace ryv
