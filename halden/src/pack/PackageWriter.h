#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "product/PackageHeader.h"
#include "product/PackedSections.h"
#include "product/SectionTable.h"
#include "ryvpal/fs/File.h"

namespace ryv {

// A section that the packing adds after the runtime, outside its loaded image.
struct AddedSection {
  std::string name;
  std::string contents;
};

// Bytes of an open file that become the payload section.
struct PayloadSource {
  int fd = -1;
  std::uint64_t offset = 0;
  std::uint64_t size = 0;
};

// An installer or runtime file opened for repacking.
class PackageInput {
 public:
  // Opens `path`; raises PackError when it is no complete ELF file or its
  // packed sections do not follow its runtime as the packing leaves them
  // (a tool that rewrites the file can reorder them).
  explicit PackageInput(const std::string& path);

  const std::string& path() const { return path_; }
  int fd() const { return file_.fd(); }
  const SectionTable& table() const { return *table_; }
  // Where the runtime's own bytes end.
  std::uint64_t runtimeEnd() const { return runtimeEnd_; }
  // The contents of a packed section, if present.
  std::optional<std::string> packed(const char* name) const;
  // Whether the file carries the runtime's note: a runtime or an
  // installer packed onto one.
  bool isRuntime() const;
  // The payload, if present.
  std::optional<PayloadSource> payload() const;
  // The file's permission bits.
  unsigned mode() const { return mode_; }

 private:
  std::string path_;
  fs::File file_;
  std::optional<SectionTable> table_;
  std::uint64_t runtimeEnd_ = 0;
  unsigned mode_ = 0;
};

// Writes to `out` (open, empty) the runtime part of `input`, then
// `sections` (named as kPackedSections, any of them), the section names and
// table, and last the payload: whatever is appended to the file later
// cannot shift it, and a reader of the payload reads to the file's end.
void writePackage(const PackageInput& input, const std::vector<AddedSection>& sections,
                  const PayloadSource& payload, int out);

// Writes all of `data` to `fd`; raises PackError naming `what` on failure.
void writeAll(int fd, const void* data, std::size_t size, const char* what);

// Copies `size` bytes of `in` from `offset` on to the end of `out`.
void copyRange(int in, std::uint64_t offset, std::uint64_t size, int out);

// A file written beside its final name and renamed onto it when complete;
// destroyed before, it is removed.
class ReplacingFile {
 public:
  explicit ReplacingFile(const std::string& path);
  ~ReplacingFile();
  ReplacingFile(const ReplacingFile&) = delete;
  ReplacingFile& operator=(const ReplacingFile&) = delete;

  int fd() const { return file_.fd(); }
  // Gives the file `mode`, writes it out and renames it onto the final name.
  void commit(unsigned mode);

 private:
  std::string path_;
  std::string temporary_;
  fs::File file_;
};

}  // namespace ryv
