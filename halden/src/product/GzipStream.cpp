/*
 * Inflates the installer's gzip archive with ISA-L, after checking its gzip header, passing output
 * to a sink in pieces of at most 256 KiB. inflateGzip either stops after a leading part of the
 * output or demands the whole stream with nothing after it. inflateGzipWithin runs the
 * whole-stream form and caps the output at a bound from the package header. Every kind of damage
 * is raised as ArchiveDamage with a phrase that completes "is damaged: ...".
 */
#include "product/GzipStream.h"

#include <igzip_lib.h>

#include <algorithm>
#include <string>
#include <memory>
#include <vector>

#include "ryvpal/Errors.h"

namespace ryv {

namespace {

// Size of the output buffer that each isal_inflate call may fill.
constexpr std::size_t kChunk = 256 * 1024;
// ISA-L counts a call's input in 32 bits.
constexpr std::uint64_t kMaxFeed = 0xffffffff;

// What ISA-L's error codes say of the stream.
const char* damageOf(int result) {
  switch (result) {
    case ISAL_INVALID_BLOCK:
      return "invalid block";
    case ISAL_INVALID_SYMBOL:
      return "invalid code";
    case ISAL_INVALID_LOOKBACK:
      return "invalid distance too far back";
    case ISAL_INVALID_WRAPPER:
      return "incorrect header check";
    case ISAL_UNSUPPORTED_METHOD:
      return "unknown compression method";
    case ISAL_INCORRECT_CHECKSUM:
      return "incorrect data check";
    default:
      return "unknown error";
  }
}

// RFC 1952: magic, method deflate, and flag bits 5 to 7 reserved.
constexpr unsigned char kGzipMagic[2] = {0x1f, 0x8b};
constexpr unsigned char kDeflate = 8;
constexpr unsigned char kReservedFlags = 0xe0;
constexpr std::size_t kGzipHeaderSize = 10;

[[noreturn]] void raiseDamage(const std::string& phrase) {
  RYV_RAISE(ArchiveDamage(phrase), "inflateGzip");
}

}  // namespace

std::string gzipHeaderDamage(const unsigned char* data, std::uint64_t size) {
  // Fewer than 10 bytes are not judged here; inflating finds such a stream cut short.
  if (size < kGzipHeaderSize) return "";
  if (data[0] != kGzipMagic[0] || data[1] != kGzipMagic[1]) return "its archive is no gzip stream";
  if (data[2] != kDeflate) return "its archive's gzip header names an unknown compression method";
  // gzip -t refuses these; ISA-L would pass over them.
  if (data[3] & kReservedFlags) return "its archive's gzip header sets reserved flags";
  return "";
}

void inflateGzip(const unsigned char* data, std::uint64_t size, std::uint64_t limit,
                 const InflatedSink& sink, const ConsumedHook& consumed) {
  // Large (about 40 KiB): on the heap rather than the stack.
  const std::string headerDamage = gzipHeaderDamage(data, size);
  if (!headerDamage.empty()) raiseDamage(headerDamage);
  const auto state = std::make_unique<inflate_state>();
  isal_inflate_init(state.get());
  // Makes ISA-L parse the gzip header and check the trailer's CRC and length.
  state->crc_flag = ISAL_GZIP;
  std::vector<unsigned char> out(kChunk);
  std::uint64_t remainingIn = size;
  std::uint64_t remainingOut = limit;
  // With kWholeStream, remainingOut is never decreased, so the loop ends only by return or by a
  // raise.
  while (remainingOut > 0) {
    if (state->avail_in == 0 && remainingIn > 0) {
      // The inflater reads no further than the output room asks for;
      // feeding the whole rest is no more than offering it.
      const std::uint64_t feed = std::min(remainingIn, kMaxFeed);
      // Input already fed is size - remainingIn bytes, so the next piece starts there.
      state->next_in = const_cast<unsigned char*>(data + (size - remainingIn));
      state->avail_in = static_cast<std::uint32_t>(feed);
      remainingIn -= feed;
    }
    const std::size_t room =
        static_cast<std::size_t>(std::min<std::uint64_t>(remainingOut, kChunk));
    state->next_out = out.data();
    state->avail_out = static_cast<std::uint32_t>(room);
    const int result = isal_inflate(state.get());
    const std::size_t produced = room - state->avail_out;
    if (produced > 0) sink(out.data(), produced);
    // Bytes read so far: size 100, all of it fed, 30 still in avail_in gives 70.
    if (consumed) consumed(size - remainingIn - state->avail_in);
    // Output made before the error has already gone to the sink.
    if (result < 0) raiseDamage(std::string("its archive cannot be inflated: ") + damageOf(result));
    if (limit != kWholeStream) remainingOut -= produced;
    if (remainingOut == 0) break;
    // The stream ended: with a limit, the limit is not reached, so the data ended early.
    if (state->block_state == ISAL_BLOCK_FINISH) {
      if (limit != kWholeStream)
        raiseDamage("its archive ends " + std::to_string(remainingOut) + " bytes early");
      // Both unfed bytes and fed but unread bytes count as trailing data.
      if (remainingIn + state->avail_in > 0) {
        raiseDamage("its archive has " + std::to_string(remainingIn + state->avail_in) +
                    " bytes after the end of its data");
      }
      return;
    }
    // Without output and without input left, the archive is cut short.
    if (produced == 0 && state->avail_in == 0 && remainingIn == 0)
      raiseDamage("its archive is cut short");
  }
}

void inflateGzipWithin(const unsigned char* data, std::uint64_t size, std::uint64_t bound,
                       StreamLength length, const InflatedSink& sink,
                       const ConsumedHook& consumed) {
  std::uint64_t produced = 0;
  inflateGzip(
      data, size, kWholeStream,
      [&](const unsigned char* piece, std::size_t pieceSize) {
        // Written as a subtraction so produced + pieceSize cannot overflow; with bound 100,
        // produced 90 and a piece of 20, 20 > 10 raises.
        if (pieceSize > bound - produced) {
          raiseDamage("its archive holds more than the " + std::to_string(bound) +
                      " bytes its package header records");
        }
        produced += pieceSize;
        sink(piece, pieceSize);
      },
      consumed);
  // AtMost accepts a stream that ends short of the bound.
  if (length == StreamLength::Exact && produced != bound) {
    raiseDamage("its archive holds " + std::to_string(produced) +
                " bytes, its package header records " + std::to_string(bound));
  }
}

}  // namespace ryv
