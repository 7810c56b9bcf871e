#pragma once

#include <array>
#include <cstdint>
#include <string>
#include <vector>

#include "pack/PayloadMembers.h"
#include "product/Sha256.h"
#include "product/UnpackedSize.h"
#include "ryvpal/fs/File.h"

namespace ryv {

// A GNU tar archive of payload members, produced as it is read: members
// owned by 0/0 with numeric owners, one fixed time, long names in GNU's
// extra records, and the archive padded to whole records of 10240 bytes, as
// `tar --format=gnu` writes it. While producing it, it records where the
// catalogues end, their digest, and the room the members take unpacked.
class TarStream {
 public:
  // The time every member carries: 2000-01-01 00:00:00 UTC.
  static constexpr std::uint64_t kMemberTime = 946684800;

  explicit TarStream(std::vector<PayloadMember> members);

  // Fills up to `size` bytes of `buffer`; 0 at the end of the archive.
  // Raises PackError when a member cannot be read or changed (size, times)
  // between its listing and the end of its reading.
  std::size_t read(unsigned char* buffer, std::size_t size);

  // Known at the end of the archive: the offset of the first header after
  // the catalogues (or of the archive's end), and the digest of the bytes
  // before it.
  std::uint64_t catalogueEnd() const { return catalogueEnd_; }
  const std::string& catalogueDigest() const { return catalogueDigest_; }
  std::uint64_t unpackedBytes() const { return unpackedBytes_; }
  // The length of the whole stream.
  std::uint64_t streamBytes() const { return offset_; }
  std::uint64_t unpackedEntries() const { return members_.size(); }
  const std::array<std::uint64_t, UnpackedSize::kBlockSizes>& unpackedSpace() const {
    return unpackedSpace_;
  }

 private:
  // Queues the headers of the next member, opens its contents, or the
  // archive's end; false when nothing is left.
  bool startNext();
  void queueHeader(const PayloadMember& member);
  void countRoom(const PayloadMember& member);
  void passed(const unsigned char* data, std::size_t size);

  std::vector<PayloadMember> members_;
  std::size_t next_ = 0;
  // Headers and padding waiting to be read.
  std::string pending_;
  std::size_t pendingAt_ = 0;
  // Raises PackError when the file being read is no longer the one listed.
  void checkUnchanged() const;

  // The member whose contents are being read.
  const PayloadMember* contentsMember_ = nullptr;
  fs::File contents_;
  std::string contentsName_;
  std::uint64_t contentsLeft_ = 0;
  std::uint64_t contentsPadding_ = 0;
  bool ended_ = false;

  std::uint64_t offset_ = 0;
  bool catalogueEndKnown_ = false;
  std::uint64_t catalogueEnd_ = 0;
  Sha256 catalogueHash_;
  std::string catalogueDigest_;
  std::uint64_t unpackedBytes_ = 0;
  std::array<std::uint64_t, UnpackedSize::kBlockSizes> unpackedSpace_{};
};

}  // namespace ryv
