#include "openpgp/Armor.h"

#include <sstream>

namespace ryv::openpgp {

namespace {

// The value of a base64 digit, or -1.
int base64Digit(char c) {
  if (c >= 'A' && c <= 'Z') return c - 'A';
  if (c >= 'a' && c <= 'z') return c - 'a' + 26;
  if (c >= '0' && c <= '9') return c - '0' + 52;
  if (c == '+') return 62;
  if (c == '/') return 63;
  return -1;
}

// Appends the bytes `line` encodes; false when it is no base64.
bool decodeBase64(const std::string& line, std::string& out, unsigned& bits, int& count) {
  for (const char c : line) {
    if (c == '=') return true;
    const int digit = base64Digit(c);
    if (digit < 0) return false;
    bits = (bits << 6) | static_cast<unsigned>(digit);
    count += 6;
    if (count >= 8) {
      count -= 8;
      out.push_back(static_cast<char>((bits >> count) & 0xff));
    }
  }
  return true;
}

}  // namespace

std::optional<std::string> dearmor(const std::string& text) {
  std::istringstream lines(text);
  std::string line;
  const auto next = [&] {
    if (!std::getline(lines, line)) return false;
    if (!line.empty() && line.back() == '\r') line.pop_back();
    return true;
  };
  while (next()) {
    if (line.rfind("-----BEGIN PGP ", 0) == 0) break;
  }
  if (!lines) return std::nullopt;
  // Armor headers ("Key: value") end at the first blank line.
  while (next() && !line.empty()) {
    if (line.find(": ") == std::string::npos) break;
  }
  if (!lines) return std::nullopt;
  std::string bytes;
  unsigned bits = 0;
  int count = 0;
  // The line after the headers is the first data line unless it was blank.
  bool pending = !line.empty();
  while (pending || next()) {
    pending = false;
    if (line.rfind("-----END PGP ", 0) == 0) return bytes;
    if (line.empty()) continue;
    if (line.front() == '=') {
      // The checksum; the end line follows.
      return next() && line.rfind("-----END PGP ", 0) == 0 ? std::optional<std::string>(bytes)
                                                           : std::nullopt;
    }
    if (!decodeBase64(line, bytes, bits, count)) return std::nullopt;
  }
  return std::nullopt;
}

}  // namespace ryv::openpgp
