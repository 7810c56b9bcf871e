#pragma once

#include <cstdint>
#include <memory>
#include <string>

struct Elf;

namespace ryv {

// The configuration attached to an executable as its ELF section "ryv".
// Its contents stay valid for the life of this object.
class AttachedConfig {
 public:
  AttachedConfig() = default;
  AttachedConfig(const AttachedConfig&) = delete;
  AttachedConfig& operator=(const AttachedConfig&) = delete;

  // Reads the section from `executable`. Problems are reported on standard
  // error and leave the configuration absent; reading never fails.
  void read(const std::string& executable = "/proc/self/exe");

  // Null when there is no attached configuration.
  const unsigned char* data() const { return data_; }
  std::uint64_t size() const { return size_; }

 private:
  void walkSections(std::size_t namesIndex);

  // Ends the libelf handle, which holds the section data.
  struct ElfEnd {
    void operator()(Elf* elf) const;
  };

  std::unique_ptr<Elf, ElfEnd> elf_;
  const unsigned char* data_ = nullptr;
  std::uint64_t size_ = 0;
};

}  // namespace ryv
