#pragma once

#include <cstdint>
#include <memory>
#include <string>

struct Elf;

namespace ryv {

// A named section of an ELF file, such as one added after the build outside
// the loaded image. Its contents stay valid for the life of this object.
class ElfSection {
 public:
  enum class Found { Absent, Present, Unreadable };

  ElfSection() = default;
  ElfSection(const ElfSection&) = delete;
  ElfSection& operator=(const ElfSection&) = delete;

  // Reads the section `name` from `executable`. Problems with the file
  // itself are reported on standard error and count as absent; a section
  // whose contents cannot be read is Unreadable. Reading never fails.
  Found read(const std::string& executable, const char* name);

  // Null unless the section is present.
  const unsigned char* data() const { return data_; }
  std::uint64_t size() const { return size_; }

 private:
  Found walkSections(std::size_t namesIndex, const char* name);

  // Ends the libelf handle, which holds the section data.
  struct ElfEnd {
    void operator()(Elf* elf) const;
  };

  std::unique_ptr<Elf, ElfEnd> elf_;
  const unsigned char* data_ = nullptr;
  std::uint64_t size_ = 0;
};

}  // namespace ryv
