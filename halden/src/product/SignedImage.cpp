/*
 * Copies the file from its start to the end of the last loaded segment and zeroes the ELF header's
 * section-table fields in that copy; the first check keeps those fields inside the copy.
 */
#include "product/SignedImage.h"

#include <elf.h>

#include <algorithm>
#include <cstddef>

#include "ryvpal/Errors.h"

namespace ryv {

std::string signedImage(const SectionTable& file) {
  const std::uint64_t end = file.loadedEnd();
  if (end < sizeof(Elf64_Ehdr))
    RYV_RAISE(RuntimeError("The executable's loaded image ends inside its header"), "signedImage");
  if (end > file.fileSize())
    RYV_RAISE(RuntimeError("The executable ends before its loaded image"), "signedImage");
  std::string bytes = file.range(0, end);
  // The section table's place, count and names' index.
  std::fill_n(&bytes[offsetof(Elf64_Ehdr, e_shoff)], sizeof(Elf64_Ehdr::e_shoff), '\0');
  // e_shnum is directly followed by e_shstrndx in Elf64_Ehdr, so one fill clears both.
  std::fill_n(&bytes[offsetof(Elf64_Ehdr, e_shnum)],
              sizeof(Elf64_Ehdr::e_shnum) + sizeof(Elf64_Ehdr::e_shstrndx), '\0');
  return bytes;
}

}  // namespace ryv
