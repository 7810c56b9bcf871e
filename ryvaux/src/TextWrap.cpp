#include "TextWrap.h"

#include <algorithm>
#include <vector>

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

// Whether `c` may follow the quote that closes a name.
bool endsName(char c) {
  return c == ' ' || c == '.' || c == ',' || c == ':' || c == ';' || c == ')' || c == '?' ||
         c == '!';
}

// For each position of `line`, whether it lies inside a quoted name: a "'"
// at the start or after a blank or "(" up to the next "'" that the end, a
// blank or punctuation follows. An apostrophe inside a word ("can't")
// opens none.
std::vector<bool> insideNames(const std::string& line) {
  std::vector<bool> inside(line.size(), false);
  for (std::size_t open = 0; open < line.size(); ++open) {
    if (line[open] != '\'' || (open > 0 && line[open - 1] != ' ' && line[open - 1] != '('))
      continue;
    for (std::size_t close = open + 1; close < line.size(); ++close) {
      if (line[close] == '\'' && (close + 1 == line.size() || endsName(line[close + 1]))) {
        std::fill(inside.begin() + static_cast<std::ptrdiff_t>(open),
                  inside.begin() + static_cast<std::ptrdiff_t>(close), true);
        open = close;
        break;
      }
    }
  }
  return inside;
}

// Wraps one line of text that holds no "\n"; `lineStart` is the indent. A
// quoted name is never broken: a file name must be copied whole.
std::string wrapLine(const std::string& line, std::size_t width, const std::string& breakCharacters,
                     const std::string& separator, const std::string& lineStart) {
  const std::vector<bool> inside = insideNames(line);
  std::string wrapped = lineStart;
  std::size_t used = 0;
  std::size_t begin = 0;
  while (begin < line.size()) {
    std::size_t breakAt = line.find_first_of(breakCharacters, begin);
    while (breakAt != std::string::npos && inside[breakAt])
      breakAt = line.find_first_of(breakCharacters, breakAt + 1);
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
