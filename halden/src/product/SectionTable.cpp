#include "product/SectionTable.h"

#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>

#include "product/PackedSections.h"
#include "product/Saturating.h"
#include "ryvpal/Eintr.h"
#include "ryvpal/Errors.h"

namespace ryv {

namespace {

// No installer has more sections or ends beyond 1 TiB: tables that say so
// are damaged, not a download cut short.
constexpr std::uint64_t kMaxSections = 1 << 16;
constexpr std::uint64_t kMaxPlausibleEnd = std::uint64_t{1} << 40;
// The names are read whole; an installer's take a few hundred bytes.
constexpr std::uint64_t kMaxNames = 1 << 20;

// `offset` + `count` × `entrySize`, saturating: absurd values read as "more
// than the file has".
std::uint64_t tableEnd(std::uint64_t offset, std::uint64_t count, std::uint64_t entrySize) {
  return saturatingAdd(offset, saturatingMul(count, entrySize));
}

// A table is read this many bytes at a time, at least one entry.
constexpr std::size_t kTableChunk = 64 * 1024;

}  // namespace

void readExactlyAt(int fd, std::uint64_t offset, void* buffer, std::size_t size) {
  auto* bytes = static_cast<char*>(buffer);
  while (size > 0) {
    const ssize_t got =
        posix::retryOnIntr([&] { return ::pread(fd, bytes, size, static_cast<off_t>(offset)); });
    if (got < 0) RYV_RAISE(OsError(), "pread");
    if (got == 0) RYV_RAISE(RuntimeError("The file ends before the range that is read"), "pread");
    bytes += got;
    offset += static_cast<std::uint64_t>(got);
    size -= static_cast<std::size_t>(got);
  }
}

std::uint64_t Section::end() const {
  // The null entry's size may hold the count of sections instead.
  return header.sh_type == SHT_NOBITS || header.sh_type == SHT_NULL
             ? header.sh_offset
             : tableEnd(header.sh_offset, 1, header.sh_size);
}

SectionTable::SectionTable(int fd, std::uint64_t fileSize) : fd_(fd), fileSize_(fileSize) {
  neededSize_ = sizeof elfHeader_;
  if (fileSize_ < sizeof elfHeader_) return;
  readExactlyAt(fd_, 0, &elfHeader_, sizeof elfHeader_);
  if (std::memcmp(elfHeader_.e_ident, ELFMAG, SELFMAG) != 0)
    RYV_RAISE(RuntimeError("The executable is no ELF file"), "SectionTable");
  // The kernel runs a file whose identification bytes are changed: for an
  // ELF file that reached us, that is damage.
  if (elfHeader_.e_ident[EI_CLASS] != ELFCLASS64 || elfHeader_.e_ident[EI_DATA] != ELFDATA2LSB) {
    damaged("its ELF identification names no 64-bit little-endian program");
    return;
  }
  if (elfHeader_.e_phnum != 0 && elfHeader_.e_phentsize < sizeof(Elf64_Phdr)) {
    damaged("its program headers have entries of " + std::to_string(elfHeader_.e_phentsize) +
            " bytes");
    return;
  }
  if (elfHeader_.e_shoff != 0 && elfHeader_.e_shentsize < sizeof(Elf64_Shdr)) {
    damaged("its section table has entries of " + std::to_string(elfHeader_.e_shentsize) +
            " bytes");
    return;
  }

  // The loader has mapped the segments of a running program; a copy cut
  // inside them is as incomplete as one cut later.
  const std::uint64_t programEnd =
      tableEnd(elfHeader_.e_phoff, elfHeader_.e_phnum, elfHeader_.e_phentsize);
  if (!plausibleEnd(programEnd, "its program headers")) return;
  neededSize_ = std::max(neededSize_, programEnd);
  if (programEnd > fileSize_) return;
  bool plausible = true;
  readEntries<Elf64_Phdr>(elfHeader_.e_phoff, elfHeader_.e_phnum, elfHeader_.e_phentsize,
                          [&](std::size_t, const Elf64_Phdr& segment) {
                            if (segment.p_type != PT_LOAD) return true;
                            const std::uint64_t end =
                                tableEnd(segment.p_offset, 1, segment.p_filesz);
                            plausible = plausibleEnd(end, "a loaded segment");
                            if (plausible) loadedEnd_ = std::max(loadedEnd_, end);
                            return plausible;
                          });
  if (!plausible) return;
  neededSize_ = std::max(neededSize_, loadedEnd_);
  if (elfHeader_.e_shoff != 0) readSections();
}

template <typename Entry, typename Visit>
void SectionTable::readEntries(std::uint64_t offset, std::uint64_t count, std::size_t entrySize,
                               Visit visit) const {
  // A few large reads instead of one per entry: the tables are read at
  // every start.
  const std::size_t perRead = std::max<std::size_t>(1, kTableChunk / entrySize);
  std::vector<char> buffer;
  for (std::uint64_t first = 0; first < count; first += perRead) {
    const std::size_t entries =
        static_cast<std::size_t>(std::min<std::uint64_t>(perRead, count - first));
    // Of the last entry only the bytes of `Entry` are read; the file may end
    // right after them.
    buffer.resize((entries - 1) * entrySize + sizeof(Entry));
    readExactlyAt(fd_, offset + first * entrySize, buffer.data(), buffer.size());
    for (std::size_t i = 0; i < entries; ++i) {
      Entry entry;
      std::memcpy(&entry, buffer.data() + i * entrySize, sizeof entry);
      if (!visit(static_cast<std::size_t>(first + i), entry)) return;
    }
  }
}

bool SectionTable::damaged(std::string what) {
  if (damage_.empty()) damage_ = std::move(what);
  return false;
}

bool SectionTable::plausibleEnd(std::uint64_t end, const std::string& what) {
  return end <= kMaxPlausibleEnd || damaged(what + " would end beyond any installer's size");
}

void SectionTable::readSections() {
  // With more sections than the header's fields hold, the first entry holds
  // the count and the names' index.
  std::uint64_t count = elfHeader_.e_shnum;
  namesIndex_ = elfHeader_.e_shstrndx;
  if (count == 0 || namesIndex_ == SHN_XINDEX) {
    const std::uint64_t firstEnd = tableEnd(elfHeader_.e_shoff, 1, elfHeader_.e_shentsize);
    if (!plausibleEnd(firstEnd, "its section table")) return;
    neededSize_ = std::max(neededSize_, firstEnd);
    if (neededSize_ > fileSize_) return;
    Elf64_Shdr first;
    readExactlyAt(fd_, elfHeader_.e_shoff, &first, sizeof first);
    if (count == 0) count = first.sh_size;
    if (namesIndex_ == SHN_XINDEX) namesIndex_ = first.sh_link;
  }
  // The first entry is the null section: an installer has its names' table
  // and its packed sections besides.
  if (count < 2) {
    damaged("its section table holds no sections");
    return;
  }
  if (count > kMaxSections) {
    damaged("its section table claims " + std::to_string(count) + " sections");
    return;
  }
  const std::uint64_t end = tableEnd(elfHeader_.e_shoff, count, elfHeader_.e_shentsize);
  if (!plausibleEnd(end, "its section table")) return;
  neededSize_ = std::max(neededSize_, end);
  if (neededSize_ > fileSize_) return;

  std::vector<Section> sections(static_cast<std::size_t>(count));
  bool plausible = true;
  readEntries<Elf64_Shdr>(elfHeader_.e_shoff, count, elfHeader_.e_shentsize,
                          [&](std::size_t i, const Elf64_Shdr& header) {
                            sections[i].header = header;
                            plausible =
                                plausibleEnd(sections[i].end(), "section " + std::to_string(i));
                            if (plausible) neededSize_ = std::max(neededSize_, sections[i].end());
                            return plausible;
                          });
  if (!plausible) return;
  if (!apart(sections)) return;
  if (neededSize_ > fileSize_) return;
  if (namesIndex_ >= sections.size() || sections[namesIndex_].header.sh_type != SHT_STRTAB ||
      (sections[namesIndex_].header.sh_flags & SHF_COMPRESSED) != 0) {
    damaged("its table of section names cannot be found");
    return;
  }
  if (sections[namesIndex_].size() > kMaxNames) {
    damaged("its table of section names is larger than " + std::to_string(kMaxNames) + " bytes");
    return;
  }
  sections_ = std::move(sections);
  const std::string names = contents(sections_[namesIndex_]);
  for (Section& section : sections_) {
    const std::size_t at = section.header.sh_name;
    if (at >= names.size()) {
      sections_.clear();
      damaged("a section's name lies outside the table of names");
      return;
    }
    section.name = names.c_str() + at;
  }
  for (const char* name : kPackedSections)
    checkPacked(name);
  checkPacked(kPayloadSection);
  if (!damage_.empty()) sections_.clear();
}

bool SectionTable::apart(const std::vector<Section>& sections) {
  // The ELF header and the section table, then every section with contents
  // in the file, by offset: each must end before the next begins.
  struct Range {
    std::uint64_t offset;
    std::uint64_t end;
    std::string what;
  };
  std::vector<Range> ranges = {
      {0, sizeof elfHeader_, "the ELF header"},
      {elfHeader_.e_shoff, tableEnd(elfHeader_.e_shoff, sections.size(), elfHeader_.e_shentsize),
       "the section table"}};
  for (std::size_t i = 0; i < sections.size(); ++i) {
    if (sections[i].end() > sections[i].offset())
      ranges.push_back({sections[i].offset(), sections[i].end(), "section " + std::to_string(i)});
  }
  std::stable_sort(ranges.begin(), ranges.end(),
                   [](const Range& a, const Range& b) { return a.offset < b.offset; });
  for (std::size_t i = 1; i < ranges.size(); ++i) {
    if (ranges[i].offset < ranges[i - 1].end)
      return damaged(ranges[i - 1].what + " and " + ranges[i].what + " overlap");
  }
  return true;
}

void SectionTable::checkPacked(const char* name) {
  const Section* section = find(name);
  if (!section) return;
  const std::string quoted = std::string("its section '") + name + "'";
  if (section->header.sh_type != SHT_PROGBITS)
    damaged(quoted + " has no contents in the file");
  else if ((section->header.sh_flags & SHF_COMPRESSED) != 0)
    damaged(quoted + " is compressed");
  else if (section->size() > kMaxPackedSection && name != std::string(kPayloadSection))
    damaged(quoted + " is larger than " + std::to_string(kMaxPackedSection) + " bytes");
}

const Section* SectionTable::find(const std::string& name) const {
  const auto found = std::find_if(sections_.rbegin(), sections_.rend(),
                                  [&](const Section& section) { return section.name == name; });
  return found == sections_.rend() ? nullptr : &*found;
}

std::string SectionTable::contents(const Section& section) const {
  if (section.header.sh_type == SHT_NOBITS) return {};
  return range(section.offset(), section.size());
}

std::optional<std::string> SectionTable::contentsOf(const char* name) const {
  const Section* section = find(name);
  if (!section) return std::nullopt;
  return contents(*section);
}

std::string SectionTable::range(std::uint64_t offset, std::uint64_t size) const {
  std::string bytes(static_cast<std::size_t>(size), '\0');
  readExactlyAt(fd_, offset, bytes.data(), bytes.size());
  return bytes;
}

}  // namespace ryv
