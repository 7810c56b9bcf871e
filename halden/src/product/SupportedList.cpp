/*
 * Reads and writes a product's list of supported distributions. parseSupportedList goes through
 * the text line by line, turns each line that is not blank or a comment into a SupportedEntry
 * through distroNamed and parseVersion, and stops at the first line it refuses, putting that
 * line's number in `error`. supportedListLine writes the entries in the same field form joined by
 * "; ". supportedListFromLine turns those separators back into line ends and parses the result
 * again.
 */
#include "product/SupportedList.h"

#include <algorithm>

#include "ryvpal/Strings.h"

namespace ryv {

namespace {

// Only these ids can be named in a list; any other id, such as Unknown, is refused as
// unrecognised.
constexpr DistroId kNamed[] = {DistroId::Ubuntu,   DistroId::Debian,    DistroId::CentOS,
                               DistroId::RedHat,   DistroId::ArchLinux, DistroId::Gentoo,
                               DistroId::OpenSuse, DistroId::Sles};

// The name must equal the English display name exactly, so a name that differs only in case
// matches nothing.
std::optional<DistroId> distroNamed(const std::string& name) {
  for (const DistroId id : kNamed) {
    if (displayName(id, Language::English) == name) return id;
  }
  return std::nullopt;
}

// "12", "12.4" or "-" (nothing: no limit); false for anything else.
bool parseVersion(const std::string& text, std::optional<DistroVersion>& version) {
  // Cleared first, so a refused text leaves no version behind and "-" leaves it absent, which
  // means no limit.
  version.reset();
  if (text == "-") return true;
  std::vector<std::string> parts;
  split(text, '.', parts, true);
  if (parts.empty() || parts.size() > 2) return false;
  DistroVersion parsed;
  std::uint64_t* const fields[] = {&parsed.major, &parsed.minor};
  for (std::size_t i = 0; i < parts.size(); ++i) {
    // Six digits at most keep std::stoull in range. Signs, spaces and empty parts are refused.
    // "12" fills only major and gives 12.0.
    if (parts[i].empty() || parts[i].size() > 6 ||
        parts[i].find_first_not_of("0123456789") != std::string::npos)
      return false;
    *fields[i] = std::stoull(parts[i]);
  }
  version = parsed;
  return true;
}

std::string limitText(const std::optional<DistroVersion>& version) {
  return version ? versionText(*version) : "-";
}

}  // namespace

bool operator<(const DistroVersion& a, const DistroVersion& b) {
  // Major is compared first, then minor, so 12.4 < 12.10 because 4 < 10.
  return a.major < b.major || (a.major == b.major && a.minor < b.minor);
}

bool operator==(const DistroVersion& a, const DistroVersion& b) {
  return a.major == b.major && a.minor == b.minor;
}

bool operator==(const SupportedEntry& a, const SupportedEntry& b) {
  return a.id == b.id && a.oldest == b.oldest && a.newest == b.newest && a.supported == b.supported;
}

std::string versionText(const DistroVersion& version) {
  return std::to_string(version.major) + "." + std::to_string(version.minor);
}

std::optional<std::vector<SupportedEntry>> parseSupportedList(const std::string& text,
                                                              std::string& error) {
  std::vector<std::string> lines;
  split(text, '\n', lines, true);
  std::vector<SupportedEntry> entries;
  // Blank and comment lines are counted too, so the number in `error` is the line's place in the
  // text.
  for (std::size_t number = 1; number <= lines.size(); ++number) {
    std::string line = lines[number - 1];
    trim(line);
    if (line.empty() || line[0] == '#') continue;
    // Writes the line number and the reason into `error` and yields nothing, so each check can
    // return at once.
    const auto refuse = [&](const std::string& why) {
      error = "line " + std::to_string(number) + ": " + why;
      return std::nullopt;
    };
    std::vector<std::string> fields;
    split(line, '|', fields, true, true);
    if (fields.size() != 4)
      return refuse("it has " + std::to_string(fields.size()) +
                    " fields; give distribution | oldest | newest | supported or not tested");
    SupportedEntry entry;
    const std::optional<DistroId> id = distroNamed(fields[0]);
    if (!id) return refuse("'" + fields[0] + "' is no distribution the installer recognises");
    entry.id = *id;
    if (std::any_of(entries.begin(), entries.end(),
                    [&](const SupportedEntry& e) { return e.id == entry.id; }))
      return refuse("'" + fields[0] + "' is listed twice");
    if (!parseVersion(fields[1], entry.oldest))
      return refuse("'" + fields[1] + "' is no version (major, major.minor or -)");
    if (!parseVersion(fields[2], entry.newest))
      return refuse("'" + fields[2] + "' is no version (major, major.minor or -)");
    // Checked only when both limits are given; "12.4 | 12" is refused because 12.0 < 12.4.
    if (entry.oldest && entry.newest && *entry.newest < *entry.oldest)
      return refuse("the newest version is older than the oldest");
    if (fields[3] == "supported") {
      entry.supported = true;
    } else if (fields[3] == "not tested") {
      entry.supported = false;
    } else {
      return refuse("'" + fields[3] + "' is neither 'supported' nor 'not tested'");
    }
    entries.push_back(entry);
  }
  if (entries.empty()) {
    error = "it names no distribution";
    return std::nullopt;
  }
  return entries;
}

std::string supportedListLine(const std::vector<SupportedEntry>& entries) {
  std::string line;
  for (const SupportedEntry& entry : entries) {
    if (!line.empty()) line += "; ";
    line += displayName(entry.id, Language::English) + " | " + limitText(entry.oldest) + " | " +
            limitText(entry.newest) + " | " + (entry.supported ? "supported" : "not tested");
  }
  return line;
}

std::optional<std::vector<SupportedEntry>> supportedListFromLine(const std::string& line) {
  std::string text = line;
  // Each entry becomes one line again. The parse error is dropped: a line that does not parse
  // gives nothing.
  std::replace(text.begin(), text.end(), ';', '\n');
  std::string error;
  return parseSupportedList(text, error);
}

}  // namespace ryv
