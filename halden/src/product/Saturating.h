#pragma once

#include <cstdint>
#include <limits>

// Sizes read from a package file can be anything: arithmetic on them
// saturates at the largest value instead of wrapping, so that absurd values
// read as "more than there is".
namespace ryv {

inline std::uint64_t saturatingAdd(std::uint64_t a, std::uint64_t b) {
  std::uint64_t sum;
  return __builtin_add_overflow(a, b, &sum) ? std::numeric_limits<std::uint64_t>::max() : sum;
}

inline std::uint64_t saturatingMul(std::uint64_t a, std::uint64_t b) {
  std::uint64_t product;
  return __builtin_mul_overflow(a, b, &product) ? std::numeric_limits<std::uint64_t>::max()
                                                : product;
}

}  // namespace ryv
