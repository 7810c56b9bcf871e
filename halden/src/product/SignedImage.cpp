#include "product/SignedImage.h"

#include <elf.h>

#include <algorithm>
#include <cstring>

#include "product/Saturating.h"
#include "ryvpal/Errors.h"
#include "ryvpal/fs/Info.h"
#include "ryvpal/fs/StreamFile.h"

namespace ryv {

namespace {

// Appends `count` bytes of `file` from `offset` on to `bytes`.
void appendRange(fs::StreamFile& file, std::uint64_t offset, std::uint64_t count,
                 std::string& bytes) {
  off_t position = static_cast<off_t>(offset);
  file.seek(position, fs::StreamFile::FromStart);
  const std::size_t start = bytes.size();
  bytes.resize(start + count);
  for (std::size_t done = 0; done < count;) {
    const std::size_t got = file.read(&bytes[start + done], count - done);
    if (got == 0) RYV_RAISE(RuntimeError("The executable ends before its loaded image"), "read");
    done += got;
  }
}

// The end of the last loaded segment's file contents.
std::uint64_t loadedEnd(fs::StreamFile& file, const Elf64_Ehdr& header) {
  std::string table;
  appendRange(file, header.e_phoff, static_cast<std::uint64_t>(header.e_phnum) * header.e_phentsize,
              table);
  std::uint64_t end = 0;
  for (std::size_t i = 0; i < header.e_phnum; ++i) {
    Elf64_Phdr segment;
    std::memcpy(&segment, table.data() + i * header.e_phentsize, sizeof segment);
    if (segment.p_type == PT_LOAD)
      end = std::max(end, saturatingAdd(segment.p_offset, segment.p_filesz));
  }
  return end;
}

}  // namespace

std::string signedImage(const std::string& executable) {
  fs::StreamFile file;
  file.open(executable, fs::File::ReadOnly);
  std::string bytes;
  appendRange(file, 0, sizeof(Elf64_Ehdr), bytes);
  Elf64_Ehdr header;
  std::memcpy(&header, bytes.data(), sizeof header);
  if (std::memcmp(header.e_ident, ELFMAG, SELFMAG) != 0 || header.e_ident[EI_CLASS] != ELFCLASS64 ||
      header.e_ident[EI_DATA] != ELFDATA2LSB || header.e_phentsize < sizeof(Elf64_Phdr)) {
    RYV_RAISE(RuntimeError("The executable is no 64-bit little-endian ELF file"), "signedImage");
  }
  const std::uint64_t end = loadedEnd(file, header);
  if (end < sizeof header)
    RYV_RAISE(RuntimeError("The executable's loaded image ends inside its header"), "signedImage");
  // Checked before the image is read into memory.
  if (end > static_cast<std::uint64_t>(fs::Info(file.fd()).size()))
    RYV_RAISE(RuntimeError("The executable ends before its loaded image"), "signedImage");
  appendRange(file, sizeof header, end - sizeof header, bytes);
  // The section table's place, count and names' index.
  std::fill_n(&bytes[offsetof(Elf64_Ehdr, e_shoff)], sizeof header.e_shoff, '\0');
  std::fill_n(&bytes[offsetof(Elf64_Ehdr, e_shnum)],
              sizeof header.e_shnum + sizeof header.e_shstrndx, '\0');
  return bytes;
}

}  // namespace ryv
