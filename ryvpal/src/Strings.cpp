/*
 * Small string and byte helpers: in-place replacement and trimming, splitting on a delimiter, hex
 * encoding and decoding, strict decimal parsing, and a hex listing of a ByteSpan on a stream. The
 * anonymous helpers support them: isTrimmed decides what trim removes, and FormatRestorer puts
 * back a stream's fill and flags after operator<< has changed them for its hex output.
 */
#include "ryvpal/Strings.h"

#include <cctype>
#include <charconv>
#include <cstdio>
#include <utility>

namespace ryv {

namespace {

// The '0' flag is redundant beside the precision; keeping the formats out of
// the call lets the compiler accept them as they are.
const char* const kHexFormats[] = {"%02.2x", "%02.2X"};

// A zero c stands for any whitespace as std::isspace judges it; the cast to unsigned char keeps
// negative char values out of isspace's range.
bool isTrimmed(char candidate, char c) {
  return c == 0 ? std::isspace(static_cast<unsigned char>(candidate)) != 0 : candidate == c;
}

// Sets a stream's fill character and format flags back when the scope ends.
class FormatRestorer {
 public:
  explicit FormatRestorer(std::ostream& os) : os_(os), fill_(os.fill()), flags_(os.flags()) {}
  ~FormatRestorer() {
    os_.fill(fill_);
    os_.flags(flags_);
  }
  FormatRestorer(const FormatRestorer&) = delete;
  FormatRestorer& operator=(const FormatRestorer&) = delete;

 private:
  std::ostream& os_;
  char fill_;
  std::ios_base::fmtflags flags_;
};

}  // namespace

std::size_t replaceAll(std::string& text, const std::string& search,
                       const std::string& replacement) {
  // An empty search text would match at every position without end.
  if (search.empty()) return 0;
  std::size_t count = 0;
  // The next search starts just past the inserted replacement, so text a replacement produced is
  // never searched again: replacing "a" with "aa" in "aa" gives "aaaa" and a count of 2.
  for (std::size_t at = text.find(search); at != std::string::npos;
       at = text.find(search, at + replacement.size())) {
    text.replace(at, search.size(), replacement);
    ++count;
  }
  return count;
}

std::string& trim(std::string& text, char c) {
  std::size_t end = text.size();
  // Trailing characters are found first so the leading scan can stop at end; text made only of
  // trimmed characters ends up empty, and erasing the tail first keeps begin valid.
  while (end > 0 && isTrimmed(text[end - 1], c))
    --end;
  std::size_t begin = 0;
  while (begin < end && isTrimmed(text[begin], c))
    ++begin;
  text.erase(end);
  text.erase(0, begin);
  return text;
}

void split(const std::string& text, char delimiter, std::vector<std::string>& fields,
           bool keepEmpty, bool trimFields) {
  fields.clear();
  std::size_t begin = 0;
  while (true) {
    const std::size_t end = text.find(delimiter, begin);
    // When no delimiter remains, npos as the length takes the rest of the text, so n delimiters
    // yield n+1 fields before empty ones are dropped.
    std::string field = text.substr(begin, end == std::string::npos ? end : end - begin);
    if (trimFields) trim(field);
    if (keepEmpty || !field.empty()) fields.push_back(std::move(field));
    if (end == std::string::npos) return;
    begin = end + 1;
  }
}

std::string hexDump(const void* bytes, std::size_t length, bool upperCase) {
  // A zero length gives an empty string even for a null pointer; only a null pointer with bytes to
  // read gives "<null>".
  if (length == 0) return std::string();
  if (!bytes) return "<null>";
  const auto* data = static_cast<const unsigned char*>(bytes);
  std::string dump;
  dump.reserve(2 * length);
  char digits[3];
  for (std::size_t i = 0; i < length; ++i) {
    // upperCase used as an index picks the lower- or upper-case format; three chars hold two
    // digits and the terminator.
    std::snprintf(digits, sizeof digits, kHexFormats[upperCase], unsigned{data[i]});
    dump += digits;
  }
  return dump;
}

std::optional<std::uint64_t> parseDecimal(std::string_view text) {
  // Only ASCII digits pass, so signs, spaces and an empty text fail; from_chars then rejects
  // values beyond the uint64 range.
  if (text.empty() || text.find_first_not_of("0123456789") != std::string_view::npos)
    return std::nullopt;
  std::uint64_t value = 0;
  const auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), value);
  if (error != std::errc() || end != text.data() + text.size()) return std::nullopt;
  return value;
}

std::optional<std::vector<unsigned char>> parseHex(std::string_view text) {
  // Two hex digits make each byte, so an odd length fails; "0aFF" gives {0x0a, 0xff}, and any
  // other character fails the whole parse.
  if (text.size() % 2 != 0) return std::nullopt;
  const auto digit = [](char c) {
    if (c >= '0' && c <= '9') return c - '0';
    if (c >= 'a' && c <= 'f') return c - 'a' + 10;
    if (c >= 'A' && c <= 'F') return c - 'A' + 10;
    return -1;
  };
  std::vector<unsigned char> bytes;
  bytes.reserve(text.size() / 2);
  for (std::size_t i = 0; i < text.size(); i += 2) {
    const int high = digit(text[i]);
    const int low = digit(text[i + 1]);
    if (high < 0 || low < 0) return std::nullopt;
    bytes.push_back(static_cast<unsigned char>(high * 16 + low));
  }
  return bytes;
}

std::ostream& operator<<(std::ostream& os, const ByteSpan& span) {
  if (!span.data) return os << "nullptr";
  FormatRestorer restorer(os);
  os.fill('0');
  os.flags(std::ios_base::hex | std::ios_base::right);
  for (std::size_t i = 0; i < span.length; ++i) {
    // Eight bytes go on each line, each printed as two zero-padded hex digits followed by a space.
    if (i > 0 && i % 8 == 0) os << '\n';
    os.width(2);
    os << unsigned{span.data[i]} << ' ';
  }
  return os;
}

}  // namespace ryv
