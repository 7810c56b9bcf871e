#include "product/AttachedConfig.h"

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

void AttachedConfig::ElfEnd::operator()(Elf* elf) const {
  ::elf_end(elf);
}

void AttachedConfig::read(const std::string& executable) {
  if (::elf_version(EV_CURRENT) == EV_NONE) {
    report(installerText("Cannot initialize libelf. No file attachment support."));
    return;
  }
  // libelf reads what it needs while the handle is made and the sections are
  // walked; the descriptor is not needed afterwards.
  elf_.reset();
  data_ = nullptr;
  size_ = 0;
  fs::File file;
  try {
    file.open(executable, fs::File::ReadOnly);
  } catch (const Exception&) {
    report(installerText("Cannot open my own ELF executable."));
    return;
  }
  elf_.reset(::elf_begin(file.fd(), ELF_C_READ, nullptr));
  if (!elf_) {
    report(installerText("Cannot open my own ELF executable."));
    return;
  }
  std::size_t namesIndex = 0;
  if (::elf_getshdrstrndx(elf_.get(), &namesIndex) != 0) {
    report(installerText("Error getting string table index."));
  } else {
    walkSections(namesIndex);
  }
  // What was read stays with the handle; it must not read the closed file.
  ::elf_cntl(elf_.get(), ELF_C_FDDONE);
}

void AttachedConfig::walkSections(std::size_t namesIndex) {
  for (Elf_Scn* section = ::elf_nextscn(elf_.get(), nullptr); section;
       section = ::elf_nextscn(elf_.get(), section)) {
    GElf_Shdr header;
    if (::gelf_getshdr(section, &header) != &header) {
      report(installerText("Cannot get section header."));
      return;
    }
    const char* name = ::elf_strptr(elf_.get(), namesIndex, header.sh_name);
    if (!name) {
      report(installerText("Cannot get section name."));
      return;
    }
    if (std::strcmp(name, "ryv") != 0) continue;
    // A section whose contents lie outside the file (a damaged or badly
    // attached executable) has no data block.
    const Elf_Data* block = ::elf_getdata(section, nullptr);
    if (!block) {
      data_ = nullptr;
      size_ = 0;
      report(installerText("Cannot read the contents of the attached configuration."));
      return;
    }
    data_ = static_cast<const unsigned char*>(block->d_buf);
    size_ = data_ ? block->d_size : 0;
  }
}

}  // namespace ryv
