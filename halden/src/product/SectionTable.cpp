#include "product/SectionTable.h"

#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>

#include "product/Saturating.h"
#include "ryvpal/Errors.h"

namespace ryv {

namespace {

// `offset` + `count` × `entrySize`, saturating: absurd values read as "more
// than the file has".
std::uint64_t tableEnd(std::uint64_t offset, std::uint64_t count, std::uint64_t entrySize) {
  return saturatingAdd(offset, saturatingMul(count, entrySize));
}

}  // namespace

void readExactlyAt(int fd, std::uint64_t offset, void* buffer, std::size_t size) {
  auto* bytes = static_cast<char*>(buffer);
  while (size > 0) {
    const ssize_t got = ::pread(fd, bytes, size, static_cast<off_t>(offset));
    if (got < 0) {
      if (errno == EINTR) continue;
      RYV_RAISE(OsError(), "pread");
    }
    if (got == 0) RYV_RAISE(RuntimeError("The file ends before the range that is read"), "pread");
    bytes += got;
    offset += static_cast<std::uint64_t>(got);
    size -= static_cast<std::size_t>(got);
  }
}

std::uint64_t Section::end() const {
  return header.sh_type == SHT_NOBITS ? header.sh_offset
                                      : tableEnd(header.sh_offset, 1, header.sh_size);
}

SectionTable::SectionTable(int fd, std::uint64_t fileSize) : fd_(fd), fileSize_(fileSize) {
  neededSize_ = sizeof elfHeader_;
  if (fileSize_ < sizeof elfHeader_) return;
  readExactlyAt(fd_, 0, &elfHeader_, sizeof elfHeader_);
  if (std::memcmp(elfHeader_.e_ident, ELFMAG, SELFMAG) != 0 ||
      elfHeader_.e_ident[EI_CLASS] != ELFCLASS64 || elfHeader_.e_ident[EI_DATA] != ELFDATA2LSB ||
      (elfHeader_.e_phnum != 0 && elfHeader_.e_phentsize < sizeof(Elf64_Phdr)) ||
      (elfHeader_.e_shoff != 0 && elfHeader_.e_shentsize < sizeof(Elf64_Shdr))) {
    RYV_RAISE(RuntimeError("The executable is no 64-bit little-endian ELF file"), "SectionTable");
  }

  // The loader has mapped the segments of a running program; a copy cut
  // inside them is as incomplete as one cut later.
  const std::uint64_t programEnd =
      tableEnd(elfHeader_.e_phoff, elfHeader_.e_phnum, elfHeader_.e_phentsize);
  neededSize_ = std::max(neededSize_, programEnd);
  if (programEnd > fileSize_) return;
  for (std::size_t i = 0; i < elfHeader_.e_phnum; ++i) {
    Elf64_Phdr segment;
    readExactlyAt(fd_, elfHeader_.e_phoff + i * elfHeader_.e_phentsize, &segment, sizeof segment);
    if (segment.p_type == PT_LOAD)
      neededSize_ = std::max(neededSize_, tableEnd(segment.p_offset, 1, segment.p_filesz));
  }
  if (elfHeader_.e_shoff != 0) readSections();
}

void SectionTable::readSections() {
  // With more sections than the header's fields hold, the first entry holds
  // the count and the names' index.
  std::uint64_t count = elfHeader_.e_shnum;
  namesIndex_ = elfHeader_.e_shstrndx;
  if (count == 0 || namesIndex_ == SHN_XINDEX) {
    neededSize_ = std::max(neededSize_, tableEnd(elfHeader_.e_shoff, 1, elfHeader_.e_shentsize));
    if (neededSize_ > fileSize_) return;
    Elf64_Shdr first;
    readExactlyAt(fd_, elfHeader_.e_shoff, &first, sizeof first);
    if (count == 0) count = first.sh_size;
    if (namesIndex_ == SHN_XINDEX) namesIndex_ = first.sh_link;
  }
  neededSize_ = std::max(neededSize_, tableEnd(elfHeader_.e_shoff, count, elfHeader_.e_shentsize));
  if (neededSize_ > fileSize_) return;

  std::vector<Section> sections(static_cast<std::size_t>(count));
  for (std::size_t i = 0; i < sections.size(); ++i) {
    readExactlyAt(fd_, elfHeader_.e_shoff + i * elfHeader_.e_shentsize, &sections[i].header,
                  sizeof sections[i].header);
    neededSize_ = std::max(neededSize_, sections[i].end());
  }
  if (neededSize_ > fileSize_) return;
  if (namesIndex_ >= sections.size() || sections[namesIndex_].header.sh_type != SHT_STRTAB) {
    RYV_RAISE(RuntimeError("The executable's section names cannot be found"), "SectionTable");
  }
  sections_ = std::move(sections);
  const std::string names = contents(sections_[namesIndex_]);
  for (Section& section : sections_) {
    const std::size_t at = section.header.sh_name;
    if (at >= names.size())
      RYV_RAISE(RuntimeError("A section name lies outside the names' table"), "SectionTable");
    section.name = names.c_str() + at;
  }
}

const Section* SectionTable::find(const std::string& name) const {
  const auto found = std::find_if(sections_.rbegin(), sections_.rend(),
                                  [&](const Section& section) { return section.name == name; });
  return found == sections_.rend() ? nullptr : &*found;
}

std::string SectionTable::contents(const Section& section) const {
  if (section.header.sh_type == SHT_NOBITS) return {};
  std::string bytes(static_cast<std::size_t>(section.size()), '\0');
  readExactlyAt(fd_, section.offset(), bytes.data(), bytes.size());
  return bytes;
}

}  // namespace ryv
