#include "product/ElfSection.h"

#include <gelf.h>
#include <libelf.h>

#include <cstring>
#include <iostream>

#include "InstallerText.h"
#include "ryvpal/Exception.h"
#include "ryvpal/fs/File.h"

namespace ryv {

namespace {

void report(const char* text) {
  std::cerr << text << '\n';
}

}  // namespace

void ElfSection::ElfEnd::operator()(Elf* elf) const {
  ::elf_end(elf);
}

ElfSection::Found ElfSection::read(const std::string& executable, const char* name) {
  elf_.reset();
  data_ = nullptr;
  size_ = 0;
  if (::elf_version(EV_CURRENT) == EV_NONE) {
    report(installerText("Cannot initialize libelf. No file attachment support."));
    return Found::Absent;
  }
  // libelf reads what it needs while the handle is made and the sections are
  // walked; the descriptor is not needed afterwards.
  fs::File file;
  try {
    file.open(executable, fs::File::ReadOnly);
  } catch (const Exception&) {
    report(installerText("Cannot open my own ELF executable."));
    return Found::Absent;
  }
  elf_.reset(::elf_begin(file.fd(), ELF_C_READ, nullptr));
  if (!elf_) {
    report(installerText("Cannot open my own ELF executable."));
    return Found::Absent;
  }
  Found found = Found::Absent;
  std::size_t namesIndex = 0;
  if (::elf_getshdrstrndx(elf_.get(), &namesIndex) != 0) {
    report(installerText("Error getting string table index."));
  } else {
    found = walkSections(namesIndex, name);
  }
  // What was read stays with the handle; it must not read the closed file.
  ::elf_cntl(elf_.get(), ELF_C_FDDONE);
  return found;
}

ElfSection::Found ElfSection::walkSections(std::size_t namesIndex, const char* name) {
  Found found = Found::Absent;
  for (Elf_Scn* section = ::elf_nextscn(elf_.get(), nullptr); section;
       section = ::elf_nextscn(elf_.get(), section)) {
    GElf_Shdr header;
    if (::gelf_getshdr(section, &header) != &header) {
      report(installerText("Cannot get section header."));
      return found;
    }
    const char* sectionName = ::elf_strptr(elf_.get(), namesIndex, header.sh_name);
    if (!sectionName) {
      report(installerText("Cannot get section name."));
      return found;
    }
    if (std::strcmp(sectionName, name) != 0) continue;
    // A section whose contents lie outside the file (a damaged or badly
    // attached executable) has no data block.
    const Elf_Data* block = ::elf_getdata(section, nullptr);
    if (!block) {
      data_ = nullptr;
      size_ = 0;
      return Found::Unreadable;
    }
    data_ = static_cast<const unsigned char*>(block->d_buf);
    size_ = data_ ? block->d_size : 0;
    found = Found::Present;
  }
  return found;
}

}  // namespace ryv
