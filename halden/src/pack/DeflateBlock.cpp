#include "pack/DeflateBlock.h"

#include <stdexcept>
#include <string>

namespace ryv {

namespace {

constexpr int kMemLevel = 8;
// Room beyond deflateBound() for the empty stored block a sync flush ends
// with: up to 3 + 7 bits of header and padding and 4 bytes of lengths.
constexpr std::size_t kFlushRoom = 16;

[[noreturn]] void throwZlibError(const char* call, int result, const z_stream& stream) {
  std::string message = std::string("Cannot compress: zlib's ") + call + " failed with code " +
                        std::to_string(result);
  if (stream.msg != nullptr) message += std::string(" (") + stream.msg + ")";
  throw std::runtime_error(message);
}

}  // namespace

BlockDeflater::BlockDeflater(int level) {
  const int result =
      deflateInit2(&stream_, level, Z_DEFLATED, -MAX_WBITS, kMemLevel, Z_DEFAULT_STRATEGY);
  if (result != Z_OK) throwZlibError("deflateInit2", result, stream_);
}

BlockDeflater::~BlockDeflater() {
  deflateEnd(&stream_);
}

void BlockDeflater::compress(DeflateBlock& block) {
  block.crc = crc32(crc32(0L, Z_NULL, 0), block.data(), static_cast<uInt>(block.size));
  check("deflateReset", deflateReset(&stream_));
  if (block.dictionarySize > 0) {
    check("deflateSetDictionary", deflateSetDictionary(&stream_, block.dictionary(),
                                                       static_cast<uInt>(block.dictionarySize)));
  }
  stream_.next_in = block.data();
  stream_.avail_in = static_cast<uInt>(block.size);
  // The room follows from the input alone, never from the buffer's earlier
  // use: where deflate has to stop for room can change its output.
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

void BlockDeflater::check(const char* call, int result) {
  if (result != Z_OK) throwZlibError(call, result, stream_);
}

}  // namespace ryv
