#pragma once

#include <cstdint>
#include <string>

#include "product/ElfSection.h"

namespace ryv {

// The configuration attached to an executable as its ELF section "ryv".
// Its contents stay valid for the life of this object.
class AttachedConfig {
 public:
  // Reads the section from `executable`. Problems are reported on standard
  // error and leave the configuration absent; reading never fails.
  void read(const std::string& executable = "/proc/self/exe");

  // Null when there is no attached configuration.
  const unsigned char* data() const { return section_.data(); }
  std::uint64_t size() const { return section_.size(); }

 private:
  ElfSection section_;
};

}  // namespace ryv
