/*
 * Parses lines of tar's verbose, C-quoted listing into BackupMember records and judges each member
 * against the product root's components. parseListingLine takes the type from the first character,
 * the size from the third field, and the name and any link target from quoted strings read by
 * readQuoted. memberRefusal asks memberObjection for a reason and wraps it into the full refusal
 * message.
 */
#include "app/restore/BackupMember.h"

#include <algorithm>
#include <charconv>
#include <sstream>

#include "InstallerText.h"
#include "ryvpal/ShownText.h"
#include "ryvpal/fs/Path.h"

namespace ryv {

namespace {

// Reads the C-quoted string that starts at `at` (a '"'); `at` moves past it.
bool readQuoted(const std::string& line, std::size_t& at, std::string& text) {
  if (at >= line.size() || line[at] != '"') return false;
  text.clear();
  for (++at; at < line.size(); ++at) {
    char c = line[at];
    if (c == '"') {
      ++at;
      return true;
    }
    // A known escape is decoded; any other escaped character, such as a quote or backslash, is
    // kept as it is, so \" does not end the string. A backslash as the last character is added
    // literally and the string then ends unterminated.
    if (c == '\\' && at + 1 < line.size()) {
      c = line[++at];
      switch (c) {
        case 'a':
          c = '\a';
          break;
        case 'b':
          c = '\b';
          break;
        case 'f':
          c = '\f';
          break;
        case 'n':
          c = '\n';
          break;
        case 'r':
          c = '\r';
          break;
        case 't':
          c = '\t';
          break;
        case 'v':
          c = '\v';
          break;
        default:
          if (c >= '0' && c <= '7') {
            int value = 0;
            for (int digits = 0;
                 digits < 3 && at < line.size() && line[at] >= '0' && line[at] <= '7';
                 ++digits, ++at) {
              value = value * 8 + (line[at] - '0');
            }
            // The digit loop leaves at just past the last digit; stepping back lets the outer ++at
            // land there. For example, "\101" adds the character of value 65, and at most three
            // digits are read.
            --at;
            c = static_cast<char>(value);
          }
      }
    }
    text += c;
  }
  return false;
}

bool below(const std::vector<std::string>& components, const std::vector<std::string>& root) {
  // A path equal to the root counts as below it; an empty root holds every path.
  return components.size() >= root.size() &&
         std::equal(root.begin(), root.end(), components.begin());
}

bool plainName(const std::string& name) {
  if (name.empty() || name.front() == '/') return false;
  for (const std::string& component : fs::Path(name).split()) {
    if (component == "." || component == "..") return false;
  }
  return true;
}

}  // namespace

bool parseListingLine(const std::string& line, BackupMember& member) {
  if (line.empty()) return false;
  std::size_t at = line.find('"');
  if (at == std::string::npos) return false;
  std::vector<std::string> fields;
  std::istringstream prefix(line.substr(0, at));
  for (std::string field; prefix >> field;)
    fields.push_back(field);
  // Exactly five fields must precede the name's opening quote, or the line is rejected.
  if (fields.size() != 5) return false;
  member = BackupMember{};
  member.type = line.front();
  const std::string& size = fields[2];
  // Devices show "major,minor" instead.
  if (size.find(',') == std::string::npos) {
    const auto [end, error] = std::from_chars(size.data(), size.data() + size.size(), member.size);
    // The whole field must be digits that fit the size type, so "12k" or an overflowing number
    // fails.
    if (error != std::errc() || end != size.data() + size.size()) return false;
  }
  if (!readQuoted(line, at, member.name)) return false;
  for (const char* arrow : {" -> ", " link to "}) {
    const std::string text(arrow);
    // " -> " introduces a symbolic link's target and " link to " a hard link's; any other text
    // after the name is ignored and the line is accepted.
    if (line.compare(at, text.size(), text) == 0) {
      at += text.size();
      return readQuoted(line, at, member.target);
    }
  }
  return true;
}

namespace {

// Why `member` must not be restored, as a phrase; empty when it may.
std::string memberObjection(const BackupMember& member, const std::vector<std::string>& root) {
  const std::string rootPath = fs::Path::join(root, true).str();
  if (!plainName(member.name))
    return installerText("its name is absolute or holds a '.' or '..' component");
  if (member.type == 'c' || member.type == 'b' || member.type == 'p')
    return installerText("it is a device or a FIFO");
  if (std::string("-dlh").find(member.type) == std::string::npos)
    return installerText("it is no file, directory or link");
  const std::vector<std::string> components = fs::Path(member.name).split();
  // The maker's shared files are /etc/ryv.info and its "ryv..." siblings;
  // anything else below /etc is the machine's, never a backup's to restore.
  const bool shared = components.size() == 2 && components.front() == "etc" &&
                      components.back().rfind("ryv", 0) == 0;
  if (!below(components, root)) {
    if (shared && member.type == '-') return "";
    return installerFormat(
        "it lies outside '%s' and is none of the maker's files directly below /etc (ryv*)",
        shownName(rootPath).c_str());
  }
  // Only hard links have their targets checked here: the target must be a plain name below the
  // root.
  if (member.type == 'h' &&
      (!plainName(member.target) || !below(fs::Path(member.target).split(), root)))
    return installerFormat("it is a hard link to '%s', outside '%s'",
                           shownName(member.target).c_str(), shownName(rootPath).c_str());
  return "";
}

}  // namespace

MaybeRefusal memberRefusal(const BackupMember& member, const std::vector<std::string>& root) {
  const std::string why = memberObjection(member, root);
  if (why.empty()) return std::nullopt;
  return Refusal{installerFormat(
      "Refusing to restore: the backup archive's member '%1$s' is not restored: %2$s. Nothing "
      "was changed.",
      shownName(member.name).c_str(), why.c_str())};
}

}  // namespace ryv
