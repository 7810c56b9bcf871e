#include "ryvpal/ShownText.h"

#include <cstdint>
#include <cstdio>

namespace ryv {

namespace {

// The length of the UTF-8 sequence at `text` and the character it encodes;
// 0 when it is no well-formed sequence (overlong forms and surrogates
// included).
std::size_t decodeUtf8(std::string_view text, char32_t& character) {
  const auto byte = [&](std::size_t i) { return static_cast<unsigned char>(text[i]); };
  const unsigned char first = byte(0);
  std::size_t length;
  char32_t minimum;
  if (first < 0x80) {
    character = first;
    return 1;
  } else if ((first & 0xe0) == 0xc0) {
    length = 2, minimum = 0x80, character = first & 0x1f;
  } else if ((first & 0xf0) == 0xe0) {
    length = 3, minimum = 0x800, character = first & 0x0f;
  } else if ((first & 0xf8) == 0xf0) {
    length = 4, minimum = 0x10000, character = first & 0x07;
  } else {
    return 0;
  }
  if (text.size() < length) return 0;
  for (std::size_t i = 1; i < length; ++i) {
    if ((byte(i) & 0xc0) != 0x80) return 0;
    character = (character << 6) | (byte(i) & 0x3f);
  }
  if (character < minimum || character > 0x10ffff || (character >= 0xd800 && character <= 0xdfff))
    return 0;
  return length;
}

// C1 controls, and the marks and overrides that reorder what follows them.
bool actedOnInUtf8(char32_t c) {
  return (c >= 0x80 && c <= 0x9f) || c == 0x061c || c == 0x200e || c == 0x200f ||
         (c >= 0x202a && c <= 0x202e) || (c >= 0x2066 && c <= 0x2069);
}

// Appends the escaped form of the character `c` that is `length` bytes of
// `text`; returns how many characters it added.
std::size_t appendShown(std::string& out, std::string_view piece, std::size_t length, char32_t c) {
  char escape[16];
  if (length == 0) {
    std::snprintf(escape, sizeof escape, "\\x%02X", static_cast<unsigned char>(piece[0]));
  } else if (c == '\\') {
    std::snprintf(escape, sizeof escape, "\\\\");
  } else if (c == '\n') {
    std::snprintf(escape, sizeof escape, "\\n");
  } else if (c == '\t') {
    std::snprintf(escape, sizeof escape, "\\t");
  } else if (c == '\r') {
    std::snprintf(escape, sizeof escape, "\\r");
  } else if (c < 0x20 || c == 0x7f) {
    std::snprintf(escape, sizeof escape, "\\x%02X", static_cast<unsigned>(c));
  } else if (actedOnInUtf8(c)) {
    std::snprintf(escape, sizeof escape, "\\u%04X", static_cast<unsigned>(c));
  } else {
    out.append(piece.substr(0, length));
    return 1;
  }
  out += escape;
  return std::string_view(escape).size();
}

std::string shown(std::string_view text, std::size_t limit) {
  std::string out;
  std::size_t characters = 0;
  while (!text.empty()) {
    char32_t c = 0;
    const std::size_t length = decodeUtf8(text, c);
    const std::size_t before = out.size();
    const std::size_t added = appendShown(out, text, length, c);
    if (characters + added > limit) {
      out.resize(before);
      out += "...";
      return out;
    }
    characters += added;
    text.remove_prefix(length == 0 ? 1 : length);
  }
  return out;
}

}  // namespace

std::string shownName(std::string_view name) {
  return shown(name, static_cast<std::size_t>(-1));
}

std::string shownValue(std::string_view value, std::size_t length) {
  return shown(value, length);
}

}  // namespace ryv
