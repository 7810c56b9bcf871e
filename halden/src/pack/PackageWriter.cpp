/*
 * Reads an ELF runtime or installer and writes a new installer from it. PackageInput opens the
 * file and checks through SectionTable that the runtime's own sections lie before the packed ones,
 * recording where they end. writePackage copies those bytes unchanged, then appends the packed
 * sections, a rebuilt names table, the section header table and, last, the payload. It then
 * rewrites the ELF header to point at the new table. copyRange and writeAll move the bytes, and
 * ReplacingFile holds the output under a temporary name until commit renames it onto the real one.
 */
#include "pack/PackageWriter.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <iterator>
#include <optional>
#include <vector>

#include "pack/PackError.h"
#include "ryvpal/Eintr.h"
#include "ryvpal/Exception.h"

namespace ryv {

namespace {

// Each added section, the names table and the section header table start on a multiple of this;
// the padding comes from kZeros, so a gap never exceeds its size.
constexpr std::uint64_t kAlignment = 8;

// True for the payload section or any name in kPackedSections; every other section belongs to the
// runtime and keeps its place.
bool isPacked(const std::string& name) {
  return name == kPayloadSection ||
         std::find(std::begin(kPackedSections), std::end(kPackedSections), name) !=
             std::end(kPackedSections);
}

// Pads the file open as `fd`, `position` bytes long, to the alignment.
std::uint64_t align(int fd, std::uint64_t position) {
  // Worked: position 13 gives (8 - 5) % 8 = 3 and returns 16; position 16 gives (8 - 0) % 8 = 0,
  // so nothing is written.
  const std::uint64_t gap = (kAlignment - position % kAlignment) % kAlignment;
  static const char kZeros[kAlignment] = {};
  writeAll(fd, kZeros, static_cast<std::size_t>(gap), "the installer");
  return position + gap;
}

}  // namespace

// Loops because write may store fewer bytes than asked; each pass advances by what was written
// until size reaches zero, and a zero size writes nothing.
void writeAll(int fd, const void* data, std::size_t size, const char* what) {
  const auto* bytes = static_cast<const char*>(data);
  while (size > 0) {
    // The call is wrapped in posix::retryOnIntr; a negative result that reaches the check ends the
    // write with errno's text.
    const ssize_t written = posix::retryOnIntr([&] { return ::write(fd, bytes, size); });
    if (written < 0) throw systemError(std::string("cannot write ") + what);
    bytes += written;
    size -= static_cast<std::size_t>(written);
  }
}

PackageInput::PackageInput(const std::string& path) : path_(path) {
  try {
    file_.open(path, fs::File::ReadOnly);
  } catch (const Exception&) {
    // Any fs::File failure becomes a PackError that names the path.
    throw systemError("cannot open '" + path + "'");
  }
  struct stat status;
  // A failed fstat and anything but a regular file are refused alike; st_size is the length the
  // SectionTable reads against.
  if (::fstat(file_.fd(), &status) != 0 || !S_ISREG(status.st_mode))
    throw PackError("'" + path + "' is no regular file");
  // Keeps the permission, set-id and sticky bits, which replacePackedSection gives the rewritten
  // file.
  mode_ = status.st_mode & 07777;
  try {
    table_.emplace(file_.fd(), static_cast<std::uint64_t>(status.st_size));
  } catch (const Exception&) {
    throw PackError("'" + path + "' is no 64-bit ELF executable");
  }
  // A table that parsed but recorded damage is refused with its own text, before completeness is
  // checked.
  if (!table_->damage().empty()) throw PackError("'" + path + "' is damaged: " + table_->damage());
  if (!table_->complete() || table_->sections().empty())
    throw PackError("'" + path + "' is incomplete or has no sections");

  // Starts at the file's size, so a file without packed sections counts wholly as runtime;
  // otherwise it becomes the lowest offset of any packed section.
  runtimeEnd_ = table_->fileSize();
  for (const Section& section : table_->sections()) {
    if (isPacked(section.name)) runtimeEnd_ = std::min(runtimeEnd_, section.offset());
  }
  // The runtime's own sections lie before the packed ones; only the names'
  // table moves behind them.
  for (std::size_t i = 0; i < table_->sections().size(); ++i) {
    const Section& section = table_->sections()[i];
    // The names table is exempt because writePackage writes it anew behind the added sections.
    if (isPacked(section.name) || i == table_->namesIndex()) continue;
    if (section.end() > runtimeEnd_) {
      throw PackError("'" + path +
                      "' was rewritten after it was packed (its sections are out of order); pack "
                      "the product again");
    }
  }
}

std::optional<std::string> PackageInput::packed(const char* name) const {
  const Section* section = table_->find(name);
  if (!section) return std::nullopt;
  return table_->contents(*section);
}

bool PackageInput::isRuntime() const {
  const Section* note = table_->find(kRuntimeNoteSection);
  if (!note || note->header.sh_type != SHT_NOTE) return false;
  Elf64_Nhdr header;
  // Both strings include their terminating NUL, matching the sizes the note header must record.
  const std::string name(kRuntimeNoteName, std::strlen(kRuntimeNoteName) + 1);
  const std::string text(kRuntimeNoteText, std::strlen(kRuntimeNoteText) + 1);
  // Checked before the memcpy so that the header, name and text all lie within the note; name and
  // text are compared as placed directly after the header.
  if (note->size() < sizeof header + name.size() + text.size()) return false;
  const std::string bytes = table_->contents(*note);
  std::memcpy(&header, bytes.data(), sizeof header);
  return header.n_namesz == name.size() && header.n_descsz == text.size() &&
         header.n_type == kRuntimeNoteType &&
         bytes.compare(sizeof header, name.size(), name) == 0 &&
         bytes.compare(sizeof header + name.size(), text.size(), text) == 0;
}

std::optional<PayloadSource> PackageInput::payload() const {
  const Section* section = table_->find(kPayloadSection);
  if (!section) return std::nullopt;
  // Refers to this input's open descriptor, so the source is usable only while the PackageInput
  // lives.
  return PayloadSource{file_.fd(), section->offset(), section->size()};
}

void writePackage(const PackageInput& input, const std::vector<AddedSection>& sections,
                  const PayloadSource& payload, int out) {
  const SectionTable& table = input.table();
  // The runtime bytes, ELF header included, are copied as they stand; the header at offset 0 is
  // overwritten once the new layout is known.
  copyRange(input.fd(), 0, input.runtimeEnd(), out);
  std::uint64_t position = input.runtimeEnd();

  // The runtime's sections keep their places and order; the names' table
  // keeps its entry, whose index moves when packed sections stood before it.
  std::vector<Section> written;
  // Stays empty when no kept section sits at the table's names index; such an input is refused
  // below.
  std::optional<std::size_t> namesIndex;
  for (std::size_t i = 0; i < table.sections().size(); ++i) {
    const Section& section = table.sections()[i];
    if (isPacked(section.name)) continue;
    if (i == table.namesIndex()) namesIndex = written.size();
    written.push_back(section);
  }
  if (!namesIndex) throw PackError("'" + input.path() + "' has no table of section names");
  // Walking kPackedSections in the outer loop fixes the on-disk order whatever the order of
  // `sections`; an added section whose name is not listed is not written.
  for (const char* name : kPackedSections) {
    for (const AddedSection& added : sections) {
      if (added.name != name) continue;
      position = align(out, position);
      Section section;
      section.name = added.name;
      section.header.sh_type = SHT_PROGBITS;
      section.header.sh_offset = position;
      section.header.sh_size = added.contents.size();
      section.header.sh_addralign = 1;
      writeAll(out, added.contents.data(), added.contents.size(), "the installer");
      position += added.contents.size();
      written.push_back(section);
    }
  }
  // Its offset depends on the size of the header table, so it is set further down; it is pushed
  // last so that written.back() finds it.
  Section payloadSection;
  payloadSection.name = kPayloadSection;
  payloadSection.header.sh_type = SHT_PROGBITS;
  payloadSection.header.sh_addralign = 1;
  payloadSection.header.sh_size = payload.size;
  written.push_back(payloadSection);

  // Offset 0 holds the empty string that unnamed sections such as the null entry use; each other
  // name gets the current length, so names "a" then "bc" get 1 and 3.
  std::string names(1, '\0');
  for (Section& section : written) {
    if (section.name.empty()) {
      section.header.sh_name = 0;
      continue;
    }
    section.header.sh_name = static_cast<Elf64_Word>(names.size());
    names.append(section.name).push_back('\0');
  }
  // A reference into written: no element is added after this point, so it stays valid.
  Elf64_Shdr& namesHeader = written[*namesIndex].header;
  namesHeader.sh_offset = position;
  namesHeader.sh_size = names.size();
  writeAll(out, names.data(), names.size(), "the installer");
  position = align(out, position + names.size());

  // From SHN_LORESERVE on, ELF reserves section indexes, and e_shnum would need the extended form,
  // which this writer does not produce.
  if (written.size() >= SHN_LORESERVE) throw PackError("the installer has too many sections");
  const std::uint64_t tableOffset = position;
  // Worked: 10 sections of 64 bytes put the payload 640 bytes after tableOffset, which is
  // 8-aligned by the align call above.
  position += written.size() * sizeof(Elf64_Shdr);
  written.back().header.sh_offset = position;
  for (const Section& section : written)
    writeAll(out, &section.header, sizeof section.header, "the installer");
  copyRange(payload.fd, payload.offset, payload.size, out);

  Elf64_Ehdr elfHeader = table.elfHeader();
  elfHeader.e_shoff = tableOffset;
  elfHeader.e_shentsize = sizeof(Elf64_Shdr);
  elfHeader.e_shnum = static_cast<Elf64_Half>(written.size());
  elfHeader.e_shstrndx = static_cast<Elf64_Half>(*namesIndex);
  // pwrite leaves the file position alone; a short write also counts as failure.
  if (::pwrite(out, &elfHeader, sizeof elfHeader, 0) != static_cast<ssize_t>(sizeof elfHeader))
    throw systemError("cannot write the installer");
}

// Copies in chunks of at most 1 GiB and advances `from` itself, so `in`'s file position is
// untouched while `out` is appended at its own position.
void copyRange(int in, std::uint64_t offset, std::uint64_t size, int out) {
  auto from = static_cast<loff_t>(offset);
  while (size > 0) {
    const ssize_t copied = posix::retryOnIntr([&] {
      return ::copy_file_range(
          in, &from, out, nullptr,
          static_cast<std::size_t>(std::min<std::uint64_t>(size, std::uint64_t{1} << 30)), 0);
    });
    // For these errors the kernel cannot copy between this pair of files; the rest, from wherever
    // `from` has reached, goes through a 1 MiB buffer.
    if (copied < 0 &&
        (errno == EXDEV || errno == ENOSYS || errno == EINVAL || errno == EOPNOTSUPP)) {
      // Across file systems on older kernels: through a buffer.
      std::vector<char> buffer(1 << 20);
      while (size > 0) {
        const std::size_t want =
            static_cast<std::size_t>(std::min<std::uint64_t>(size, buffer.size()));
        readExactlyAt(in, static_cast<std::uint64_t>(from), buffer.data(), want);
        writeAll(out, buffer.data(), want, "the installer");
        from += static_cast<loff_t>(want);
        size -= want;
      }
      return;
    }
    if (copied < 0) throw systemError("cannot copy into the installer");
    // Zero means `in` ended before `size` bytes were copied; looping on it would never finish.
    if (copied == 0) throw PackError("a file ended before the range that is copied");
    size -= static_cast<std::uint64_t>(copied);
  }
}

// mkostemp replaces the six X's of temporary_ in place, so it then holds the created name in the
// same directory as `path`.
ReplacingFile::ReplacingFile(const std::string& path) : path_(path), temporary_(path + ".XXXXXX") {
  const int fd = ::mkostemp(temporary_.data(), O_CLOEXEC);
  if (fd < 0) throw systemError("cannot create a file beside '" + path + "'");
  file_ = fs::File(fd);
}

ReplacingFile::~ReplacingFile() {
  // commit clears the name, so only an uncommitted file is removed, including one whose commit
  // threw.
  if (!temporary_.empty()) ::unlink(temporary_.c_str());
}

void ReplacingFile::commit(unsigned mode) {
  // The fsync comes before the rename so that the final name never points at unwritten data; the
  // file is closed before the rename.
  if (::fchmod(file_.fd(), mode) != 0 || ::fsync(file_.fd()) != 0)
    throw systemError("cannot write '" + temporary_ + "'");
  file_.close();
  if (::rename(temporary_.c_str(), path_.c_str()) != 0)
    throw systemError("cannot rename '" + temporary_ + "' to '" + path_ + "'");
  temporary_.clear();
}

}  // namespace ryv
