#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <ostream>
#include <string>
#include <string_view>
#include <vector>

// Small text helpers for console output.
namespace ryv {

// Replaces every `search` by `replacement` (continuing after each inserted
// replacement); returns the number of replacements.
std::size_t replaceAll(std::string& text, const std::string& search,
                       const std::string& replacement);
// Removes leading and trailing `c`, or white space when `c` is 0.
std::string& trim(std::string& text, char c = 0);
// Splits `text` at `delimiter` into `fields` (cleared first). Without
// `keepEmpty` runs of delimiters count as one and empty fields are dropped;
// with `trimFields` each field is trimmed of white space before being judged.
void split(const std::string& text, char delimiter, std::vector<std::string>& fields,
           bool keepEmpty = false, bool trimFields = false);
// Two hex digits per byte, no separators; "<null>" for a null pointer with a length.
std::string hexDump(const void* bytes, std::size_t length, bool upperCase = false);
// The bytes hexadecimal text stands for, two digits a byte (0-9, a-f, A-F);
// nothing when `text` holds another character or an odd number of digits.
std::optional<std::vector<unsigned char>> parseHex(std::string_view text);
// The number decimal text stands for: digits alone, no sign or blank;
// nothing for other text, an empty one or a number beyond 64 bits.
std::optional<std::uint64_t> parseDecimal(std::string_view text);

// Writes bytes as "xx " groups, eight to a line; "nullptr" for a null span.
struct ByteSpan {
  const std::uint8_t* data;
  std::size_t length;
};
std::ostream& operator<<(std::ostream& os, const ByteSpan& span);

}  // namespace ryv
