#include <cstdint>

#include <gtest/gtest.h>

#include "product/UnpackedSize.h"

namespace {

// The recorded block sizes give their own figure; any other size a bound
// of one block per member beyond the contents.
TEST(UnpackedSize, SpaceOnFollowsTheRecordForItsBlockSizes) {
  static const std::uint64_t space[ryv::UnpackedSize::kBlockSizes] = {11, 12, 13, 14,
                                                                      15, 16, 17, 18};
  const ryv::UnpackedSize recorded{1000, 5, space};
  const ryv::UnpackedSize unrecorded{1000, 5, nullptr};
  const ryv::UnpackedSize hugeContents{~std::uint64_t{0} - 10, 5, nullptr};
  const ryv::UnpackedSize hugeCount{1000, std::uint64_t{1} << 60, nullptr};
  const struct {
    const ryv::UnpackedSize& size;
    std::uint64_t blockSize;
    std::uint64_t expected;
  } cases[] = {
      {recorded, 512, 11},
      {recorded, 4096, 14},
      {recorded, 65536, 18},
      {recorded, 3000, 1000 + 5 * 3000},
      {recorded, 131072, 1000 + 5 * 131072},
      {recorded, 256, 1000 + 5 * 256},
      {unrecorded, 4096, 1000 + 5 * 4096},
      // Absurd records saturate instead of wrapping round to a small figure.
      {hugeContents, 4096, ~std::uint64_t{0}},
      {hugeCount, 4096, ~std::uint64_t{0}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.blockSize);
    EXPECT_EQ(c.expected, c.size.spaceOn(c.blockSize));
  }
}

}  // namespace
