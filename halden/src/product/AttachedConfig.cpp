/*
 * Reads the executable's "ryv" section through ElfSection and reports only an unreadable section;
 * an absent one stays silent.
 */
#include "product/AttachedConfig.h"

#include <iostream>

#include "InstallerText.h"

namespace ryv {

void AttachedConfig::read(const std::string& executable) {
  if (section_.read(executable, "ryv") == ElfSection::Found::Unreadable) {
    std::cerr << installerText("Cannot read the contents of the attached configuration.") << '\n';
  }
}

}  // namespace ryv
