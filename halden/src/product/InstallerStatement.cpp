/*
 * Writes a statement as the text that is signed, a form line followed by "<field> <value>" lines,
 * and reads such texts back. firstDifference names the first field whose line differs,
 * statementField finds one field's value, and splitSignatureSection separates a section into the
 * statement and the armored signature that follows it.
 */
#include "product/InstallerStatement.h"

#include <sstream>

namespace ryv {

namespace {

constexpr const char* kHeader = "RYV installer statement 3";
// The form with an expiry date; installers signed without one keep form 3.
constexpr const char* kHeaderWithExpiry = "RYV installer statement 4";
constexpr const char* kArmorStart = "-----BEGIN PGP SIGNATURE-----\n";

// The field a statement line names: its first word; the first line is the
// statement's form.
std::string fieldOf(const std::string& line, bool first) {
  // A line without a space is its own field name, since find gives npos and substr takes the whole
  // line.
  return first ? "form" : line.substr(0, line.find(' '));
}

}  // namespace

std::string InstallerStatement::text() const {
  std::ostringstream text;
  text << (expires.empty() ? kHeader : kHeaderWithExpiry) << '\n'
       << "product " << product << '\n'
       << "payload-sha256 " << payloadDigest << '\n'
       << "payload-size " << payloadSize << '\n'
       << "catalogue-sha256 " << catalogueDigest << '\n'
       << "header-sha256 " << headerDigest << '\n'
       << "executable-sha256 " << executableDigest << '\n';
  if (!expires.empty()) text << "expires " << expires << '\n';
  return text.str();
}

std::string firstDifference(const std::string& statement, const std::string& other) {
  std::istringstream first(statement);
  std::istringstream second(other);
  std::string a, b;
  for (bool header = true;; header = false) {
    const bool moreA = static_cast<bool>(std::getline(first, a));
    const bool moreB = static_cast<bool>(std::getline(second, b));
    if (!moreA && !moreB) return "";
    // When one text has more lines, the field of its extra line is named; differing first lines
    // are named "form".
    if (!moreA || !moreB || a != b) return fieldOf(moreA ? a : b, header);
  }
}

std::string statementField(const std::string& statement, const std::string& field) {
  std::istringstream lines(statement);
  std::string line;
  for (bool header = true; std::getline(lines, line); header = false) {
    // The form line is skipped, and a bare field name without a value does not match; "product x"
    // gives "x".
    if (!header && fieldOf(line, false) == field && line.size() > field.size())
      return line.substr(field.size() + 1);
  }
  return "";
}

bool splitSignatureSection(const std::string& section, SignatureSection& parts) {
  // The armor must start a line; "a\n-----BEGIN..." gives start 1, then 2, so the statement keeps
  // its final newline "a\n".
  std::size_t start = section.find(std::string("\n") + kArmorStart);
  if (start != std::string::npos) {
    ++start;
  } else if (section.compare(0, std::char_traits<char>::length(kArmorStart), kArmorStart) == 0) {
    start = 0;
  } else {
    return false;
  }
  parts.statement = section.substr(0, start);
  parts.signature = section.substr(start);
  return true;
}

}  // namespace ryv
