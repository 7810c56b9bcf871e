#include "distro/ReleaseText.h"

#include <sys/types.h>

#include <cstdio>
#include <sstream>

#include "ryvpal/Exception.h"
#include "ryvpal/Strings.h"
#include "ryvpal/fs/Ops.h"

namespace ryv::release {

namespace {

// Release files hold a few lines; the limit keeps a file that never ends (a
// link to a device) from exhausting memory.
constexpr std::size_t kMaxReleaseText = 64 * 1024;

// Only a regular file counts: a FIFO or device in its place is no release
// file and must not stall the start-up.
std::string readText(const fs::Path& file) {
  std::string text;
  // A longer file is read up to the limit: its first lines name the release.
  fs::readRegularFile(file, kMaxReleaseText, text);
  return text;
}

}  // namespace

std::vector<std::string> readLines(const fs::Path& file) {
  const std::string text = readText(file);
  std::vector<std::string> lines;
  std::size_t start = 0;
  while (start < text.size()) {
    std::size_t end = text.find('\n', start);
    if (end == std::string::npos) end = text.size();
    lines.push_back(text.substr(start, end - start));
    start = end + 1;
  }
  return lines;
}

std::string firstLine(const fs::Path& file) {
  std::vector<std::string> lines = readLines(file);
  return lines.empty() ? std::string() : std::move(lines.front());
}

bool splitSetting(const std::string& line, std::string& key, std::string& value) {
  std::vector<std::string> pieces;
  split(line, '=', pieces, false, true);
  if (pieces.size() < 2) return false;
  key = pieces[0];
  value = pieces[1];
  return true;
}

std::vector<std::string> words(const std::string& line) {
  std::vector<std::string> result;
  split(line, ' ', result);
  return result;
}

std::string unquoted(const std::string& value) {
  const bool quoted = value.size() >= 2 && (value.front() == '"' || value.front() == '\'') &&
                      value.back() == value.front();
  return quoted ? value.substr(1, value.size() - 2) : value;
}

void scanNumbers(const std::string& text, const char* format,
                 std::initializer_list<std::uint64_t*> fields) {
  ssize_t numbers[3] = {-1, -1, -1};
  const int got = std::sscanf(text.c_str(), format, &numbers[0], &numbers[1], &numbers[2]);
  int index = 0;
  for (std::uint64_t* field : fields) {
    if (index < got && numbers[index] >= 0) *field = static_cast<std::uint64_t>(numbers[index]);
    ++index;
  }
}

void extractNumber(const std::string& text, std::uint64_t& field) {
  std::istringstream input(text);
  long long number = 0;
  if (input >> number && number >= 0) field = static_cast<std::uint64_t>(number);
}

}  // namespace ryv::release
