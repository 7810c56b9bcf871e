#include "TextWrap.h"

namespace ryv::aux {

namespace {

bool isContinuationByte(char c) {
  return (static_cast<unsigned char>(c) & 0xC0) == 0x80;
}

// Characters that take up a column: UTF-8 sequences once, tabs not at all.
std::size_t columns(const std::string& text) {
  std::size_t count = 0;
  for (const char c : text) {
    if (c != '\t' && !isContinuationByte(c)) ++count;
  }
  return count;
}

// Wraps one line of text that holds no "\n"; `lineStart` is the indent.
std::string wrapLine(const std::string& line, std::size_t width, const std::string& breakCharacters,
                     const std::string& separator, const std::string& lineStart) {
  std::string wrapped = lineStart;
  std::size_t used = 0;
  std::size_t begin = 0;
  while (begin < line.size()) {
    const std::size_t breakAt = line.find_first_of(breakCharacters, begin);
    const std::size_t end = breakAt == std::string::npos ? line.size() : breakAt + 1;
    const std::string piece = line.substr(begin, end - begin);
    const std::size_t pieceColumns = columns(piece);
    if (used > 0 && used + pieceColumns > width) {
      wrapped += separator + lineStart;
      used = 0;
    }
    wrapped += piece;
    used += pieceColumns;
    begin = end;
  }
  return wrapped;
}

}  // namespace

std::string bannerBox(const std::string& title) {
  const std::size_t boxWidth = columns(title) + 4;
  const std::string indent(boxWidth < kScreenWidth ? (kScreenWidth - boxWidth) / 2 : 0, ' ');
  const std::string dashes = indent + std::string(boxWidth, '-');
  return dashes + "\n" + indent + "> " + title + " <\n" + dashes;
}

std::string wordWrap(const std::string& text, const WrapStyle& style) {
  const std::string indent(style.indentCount, style.indentCharacter);
  std::string wrapped;
  std::size_t begin = 0;
  while (true) {
    const std::size_t end = text.find('\n', begin);
    const std::string line = text.substr(begin, end == std::string::npos ? end : end - begin);
    if (begin > 0) wrapped += style.separator;
    wrapped += wrapLine(line, style.width, style.breakCharacters, style.separator, indent);
    if (end == std::string::npos) return wrapped;
    begin = end + 1;
  }
}

}  // namespace ryv::aux
