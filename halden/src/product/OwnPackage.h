#pragma once

#include <cstdint>
#include <optional>
#include <string>

#include "product/MappedRange.h"
#include "product/PackageHeader.h"
#include "product/Payload.h"
#include "product/SectionTable.h"
#include "ryvpal/NoCopy.h"
#include "ryvpal/fs/File.h"

namespace ryv {

// The product packed into an installer's own file: its header and its
// payload archive, mapped read-only from the file, so that only the pages a
// run reads become resident, and the sections packed beside them.
class OwnPackage : private NoCopy {
 public:
  enum class State {
    Ready,
    // The file is shorter than its own tables say: a download cut short.
    Incomplete,
    // The file carries no package: the runtime itself.
    NoPackage,
    // The tables, the package header or the sections it records are
    // damaged; damage() says what.
    Damaged,
  };

  // Opens and checks `executable`. Raises RuntimeError when it is no ELF
  // file and OsError when it cannot be read.
  explicit OwnPackage(const std::string& executable);

  State state() const { return state_; }
  std::uint64_t fileSize() const { return fileSize_; }
  // The size the file's tables need; beyond fileSize() when incomplete.
  std::uint64_t neededSize() const { return neededSize_; }
  // What is damaged, as a phrase; valid when Damaged.
  const std::string& damage() const { return damage_; }
  // Valid when Ready, for the life of this object.
  const Payload& payload() const { return payload_; }
  const PackageHeader& header() const { return header_; }

 private:
  fs::File file_;
  State state_ = State::NoPackage;
  std::uint64_t fileSize_ = 0;
  std::uint64_t neededSize_ = 0;
  std::string damage_ = "its package header cannot be read";
  PackageHeader header_;
  unsigned char digest_[32] = {};
  std::optional<SectionTable> table_;
  std::optional<MappedRange> mapping_;
  Payload payload_;
};

// The message for an installer that cannot run its package (state not
// Ready), naming it as `name`; untranslated, since no catalogue is bound yet.
std::string packageStateMessage(const OwnPackage& package, const std::string& name);

// The message for the installer `name` that is damaged as `damage` says,
// in the words every damaged file is reported with.
std::string damagedFileMessage(const std::string& name, const std::string& damage);

// The running installer's own file as the administrator knows it: its
// path, or `argv0` where the system cannot tell.
std::string ownFileName(const char* argv0);

}  // namespace ryv
