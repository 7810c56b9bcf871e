#pragma once

#include <string>

#include "product/SectionTable.h"

namespace ryv {

// The bytes of an installer executable that its vendor's signature covers
// besides the package: the loaded image of its runtime, from the file's start
// to the end of the last loaded segment's file contents, with the ELF
// header's section-table fields (e_shoff, e_shnum, e_shstrndx) as zero, since
// the sections packed after the runtime (the package, an attached
// configuration, the signature itself) change only those. Raises OsError
// when the file cannot be read and RuntimeError when its loaded image ends
// inside its header or beyond the file.
std::string signedImage(const SectionTable& file);

}  // namespace ryv
