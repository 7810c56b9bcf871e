#include "pack/GlibcNeed.h"

#include <elf.h>

#include <cstring>
#include <vector>

#include "ryvpal/Strings.h"

namespace ryv {

namespace {

// The numbers of a version "2.36.1"; nothing for a name that is none
// ("PRIVATE").
std::vector<unsigned> versionNumbers(const std::string& version) {
  std::vector<std::string> parts;
  split(version, '.', parts, true);
  std::vector<unsigned> numbers;
  for (const std::string& part : parts) {
    if (part.empty() || part.size() > 6 || part.find_first_not_of("0123456789") != std::string::npos)
      return {};
    numbers.push_back(static_cast<unsigned>(std::stoul(part)));
  }
  return numbers;
}

// Reads an `Entry` at `at` of `bytes`; false when it does not fit.
template <typename Entry>
bool readAt(const std::string& bytes, std::size_t at, Entry& entry) {
  if (at > bytes.size() || bytes.size() - at < sizeof entry) return false;
  std::memcpy(&entry, bytes.data() + at, sizeof entry);
  return true;
}

}  // namespace

std::string newestGlibc(const SectionTable& table) {
  const std::string prefix = "GLIBC_";
  std::string newest;
  std::vector<unsigned> newestNumbers;
  const std::vector<Section>& sections = table.sections();
  for (const Section& section : sections) {
    if (section.header.sh_type != SHT_GNU_verneed || section.header.sh_link >= sections.size())
      continue;
    const std::string needs = table.contents(section);
    const std::string names = table.contents(sections[section.header.sh_link]);
    // Each needed file's entry leads to its versions; both lists are
    // chained by offsets and ended by a zero one.
    Elf64_Verneed need;
    for (std::size_t at = 0; readAt(needs, at, need); at += need.vn_next) {
      Elf64_Vernaux version;
      std::size_t versionAt = at + need.vn_aux;
      for (unsigned i = 0; i < need.vn_cnt && readAt(needs, versionAt, version); ++i) {
        if (version.vna_name < names.size()) {
          const std::string name = names.c_str() + version.vna_name;
          const std::vector<unsigned> numbers =
              name.compare(0, prefix.size(), prefix) == 0 ? versionNumbers(name.substr(prefix.size()))
                                                          : std::vector<unsigned>();
          if (!numbers.empty() && numbers > newestNumbers) {
            newestNumbers = numbers;
            newest = name.substr(prefix.size());
          }
        }
        if (version.vna_next == 0) break;
        versionAt += version.vna_next;
      }
      if (need.vn_next == 0) break;
    }
  }
  return newest;
}

}  // namespace ryv
