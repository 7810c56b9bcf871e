#pragma once

#include <elf.h>

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

namespace ryv {

// One entry of an ELF file's section table with its name.
struct Section {
  std::string name;
  Elf64_Shdr header{};

  std::uint64_t offset() const { return header.sh_offset; }
  std::uint64_t size() const { return header.sh_size; }
  // Where its contents end in the file (a section without contents, NOBITS
  // or the null entry, ends where it starts).
  std::uint64_t end() const;
};

// The ELF header and section table of a 64-bit little-endian ELF file read
// without trusting its size: a file cut short, as an interrupted download
// leaves it, is told apart from a complete one before any section is used,
// and both from a damaged one, whose tables cannot describe an installer.
// Every reader of installer files (the runtime, ryv-pack, the signature
// checks) reads them through it.
class SectionTable {
 public:
  // Reads the file open as `fd`, `fileSize` bytes long. Raises RuntimeError
  // when it is no ELF file and OsError when it cannot be read; an ELF file
  // whose identification names no 64-bit little-endian program is damaged. A file too short for its
  // own plausible tables reads as incomplete; tables that are not plausible make it damaged.
  SectionTable(int fd, std::uint64_t fileSize);

  // What makes the tables unusable (entry sizes, counts or places no
  // installer has, no table of names), as a phrase for "is damaged: ...";
  // empty when they are plausible.
  const std::string& damage() const { return damage_; }
  // Whether the file holds its program headers, its loaded segments, its
  // section table and every section's contents; meaningful when the tables
  // are not damaged.
  bool complete() const { return neededSize_ <= fileSize_; }
  // The size those need, as far as the file tells.
  std::uint64_t neededSize() const { return neededSize_; }
  std::uint64_t fileSize() const { return fileSize_; }

  const Elf64_Ehdr& elfHeader() const { return elfHeader_; }
  // Empty when the table is incomplete.
  const std::vector<Section>& sections() const { return sections_; }
  // The index of the sections' names' table.
  std::size_t namesIndex() const { return namesIndex_; }
  // The last section named `name`, or null. The packed sections, when
  // present, have contents in the file, uncompressed and of a size that is
  // read whole; otherwise the tables are damaged.
  const Section* find(const std::string& name) const;
  // The contents of `section`, read from the file.
  std::string contents(const Section& section) const;
  // The contents of the last section named `name`, read now; none when
  // there is no such section.
  std::optional<std::string> contentsOf(const char* name) const;
  // `size` bytes of the file from `offset` on.
  std::string range(std::uint64_t offset, std::uint64_t size) const;
  // Where the last loaded segment's contents end in the file.
  std::uint64_t loadedEnd() const { return loadedEnd_; }

 private:
  void readSections();
  // Whether the sections' contents lie apart from each other and from the
  // ELF header and the section table; records the damage if not.
  bool apart(const std::vector<Section>& sections);
  // Records damage when the packed section `name` cannot be read as one.
  void checkPacked(const char* name);
  // Records the first damage found; false, for returning at once.
  bool damaged(std::string what);
  // Hands `visit(index, entry)` the entries of a table until it returns false.
  template <typename Entry, typename Visit>
  void readEntries(std::uint64_t offset, std::uint64_t count, std::size_t entrySize,
                   Visit visit) const;
  // Whether `end` lies within what any installer file could be.
  bool plausibleEnd(std::uint64_t end, const std::string& what);

  int fd_;
  std::uint64_t fileSize_;
  std::uint64_t neededSize_ = 0;
  std::uint64_t loadedEnd_ = 0;
  Elf64_Ehdr elfHeader_{};
  std::vector<Section> sections_;
  std::size_t namesIndex_ = 0;
  std::string damage_;
};

// Reads `size` bytes of the file open as `fd` from `offset` on into `buffer`;
// raises OsError when reading fails and RuntimeError when the file ends first.
void readExactlyAt(int fd, std::uint64_t offset, void* buffer, std::size_t size);

}  // namespace ryv
