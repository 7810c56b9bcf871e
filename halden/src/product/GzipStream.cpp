#include "product/GzipStream.h"

#include <zlib.h>

#include <algorithm>
#include <vector>

#include "ryvpal/Errors.h"

namespace ryv {

namespace {

constexpr std::size_t kChunk = 256 * 1024;
// zlib counts a call's input in 32 bits.
constexpr std::uint64_t kMaxFeed = std::numeric_limits<uInt>::max();

// A zlib stream that inflates gzip data, ended with its owner.
class GzipInflater {
 public:
  GzipInflater() {
    // 16 + 15: a gzip header and trailer around a window of 32 KiB.
    if (inflateInit2(&stream_, 16 + 15) != Z_OK) {
      RYV_RAISE(DynError("Cannot start inflating: ", nullptr) << message(), "inflateGzip");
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

void inflateGzip(const unsigned char* data, std::uint64_t size, std::uint64_t limit,
                 const InflatedSink& sink, const ConsumedHook& consumed) {
  GzipInflater inflater;
  z_stream& stream = inflater.stream();
  std::vector<unsigned char> out(kChunk);
  std::uint64_t remainingIn = size;
  std::uint64_t remainingOut = limit;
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
    stream.next_out = out.data();
    stream.avail_out = static_cast<uInt>(room);
    const int result = inflate(&stream, Z_NO_FLUSH);
    const std::size_t produced = room - stream.avail_out;
    if (produced > 0) sink(out.data(), produced);
    if (consumed) consumed(size - remainingIn - stream.avail_in);
    if (limit != kWholeStream) remainingOut -= produced;
    if (remainingOut == 0) break;
    if (result == Z_STREAM_END) {
      if (limit != kWholeStream) {
        RYV_RAISE(DynError("Damaged archive: it ends ", nullptr) << remainingOut << " bytes early",
                  "inflateGzip");
      }
      if (remainingIn + stream.avail_in > 0) {
        RYV_RAISE(DynError("Damaged archive: ", nullptr)
                      << remainingIn + stream.avail_in << " bytes after the end of its data",
                  "inflateGzip");
      }
      return;
    }
    // Without progress zlib wants more input: there is more to feed, or
    // the archive is cut short.
    const bool wantsInput = result == Z_BUF_ERROR && stream.avail_in == 0;
    if (wantsInput && remainingIn > 0) continue;
    if (wantsInput) RYV_RAISE(DynError("Damaged archive: it is cut short", nullptr), "inflateGzip");
    if (result != Z_OK) {
      RYV_RAISE(DynError("Damaged archive: ", nullptr) << inflater.message(), "inflateGzip");
    }
  }
}

}  // namespace ryv
