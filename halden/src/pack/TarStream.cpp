/*
 * Produces the tar bytes on demand. read drains queued headers, then a member's file contents,
 * then its zero padding, and calls startNext to queue the next member or the archive's end. Every
 * byte handed out goes through passed, which advances the offset and hashes the bytes up to
 * catalogueEnd_. startNext sets catalogueEnd_ at the first member outside "ryvinst" and the
 * catalogue tree. countRoom adds each member to the unpacked totals as it starts, so those totals,
 * like the digest, are complete only once the stream is read to its end.
 */
#include "pack/TarStream.h"

#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstring>

#include "pack/PackError.h"
#include "ryvpal/Eintr.h"

namespace ryv {

namespace {

constexpr std::size_t kBlock = 512;
constexpr std::size_t kRecord = 20 * kBlock;
constexpr std::size_t kNameField = 100;

// A 512-byte header block being filled.
struct HeaderBlock {
  char bytes[kBlock] = {};

  void put(std::size_t at, std::size_t width, const std::string& text) {
    // A text exactly as long as the field fills it with no NUL; a longer one is cut, and queueLong
    // makes up for that.
    std::memcpy(bytes + at, text.data(), std::min(width, text.size()));
  }
  // `value` in octal, `width` - 1 digits and a NUL; sizes beyond that in
  // GNU's base-256 form.
  void putNumber(std::size_t at, std::size_t width, std::uint64_t value) {
    char digits[32];
    std::snprintf(digits, sizeof digits, "%0*llo", static_cast<int>(width - 1),
                  static_cast<unsigned long long>(value));
    // The number fits when it needs at most width - 1 digits: mode 0644 in width 8 gives "0000644"
    // and a NUL. A 12-byte size field holds up to 8^11 - 1 bytes.
    if (std::strlen(digits) < width) {
      std::memcpy(bytes + at, digits, width);
      return;
    }
    // In base-256 the high bit of the first byte flags the form, and the value follows big-endian
    // with its lowest byte last.
    bytes[at] = static_cast<char>(0x80);
    for (std::size_t i = width - 1; i > 0; --i, value >>= 8)
      bytes[at + i] = static_cast<char>(value & 0xff);
  }
  void seal() {
    // The checksum is summed with its own field read as eight spaces, then written as six octal
    // digits, a NUL and a space.
    std::memset(bytes + 148, ' ', 8);
    unsigned sum = 0;
    for (unsigned char byte : bytes)
      sum += byte;
    std::snprintf(bytes + 148, 8, "%06o", sum);
    bytes[155] = ' ';
  }
};

HeaderBlock headerBlock(const std::string& name, char type, unsigned mode, std::uint64_t size,
                        const std::string& linkTarget) {
  HeaderBlock header;
  header.put(0, kNameField, name);
  header.putNumber(100, 8, mode);
  header.putNumber(108, 8, 0);
  header.putNumber(116, 8, 0);
  header.putNumber(124, 12, size);
  header.putNumber(136, 12, TarStream::kMemberTime);
  header.bytes[156] = type;
  header.put(157, kNameField, linkTarget);
  // GNU's magic and version, eight bytes including the NUL, unlike POSIX's "ustar\0".
  header.put(257, 8, std::string("ustar  \0", 8));
  header.seal();
  return header;
}

// Counts the bytes up to the next block boundary: 1000 needs 24, and 512 needs 0.
std::uint64_t padding(std::uint64_t size) {
  return (kBlock - size % kBlock) % kBlock;
}

}  // namespace

TarStream::TarStream(std::vector<PayloadMember> members) : members_(std::move(members)) {}

void TarStream::queueHeader(const PayloadMember& member) {
  std::string name = member.name;
  char type = '0';
  if (member.type == PayloadMember::Type::Directory) {
    // The trailing '/' counts toward the 100-byte field, so a 100-byte directory name gets a
    // long-name record.
    name += '/';
    type = '5';
  } else if (member.type == PayloadMember::Type::Link) {
    type = '2';
  } else if (member.type == PayloadMember::Type::HardLink) {
    type = '1';
  }
  // Names and link targets too long for their fields go first, each in a
  // record of its own.
  const auto queueLong = [this](const std::string& text, char longType) {
    if (text.size() <= kNameField) return;
    // The record's size includes the NUL. A 150-byte name is followed by its NUL and 361 zeros of
    // padding, 512 bytes in all.
    const HeaderBlock header = headerBlock("././@LongLink", longType, 0, text.size() + 1, "");
    pending_.append(header.bytes, kBlock);
    pending_.append(text);
    pending_.append(1 + padding(text.size() + 1), '\0');
  };
  queueLong(name, 'L');
  queueLong(member.linkTarget, 'K');
  const HeaderBlock header =
      headerBlock(name, type, member.mode,
                  member.type == PayloadMember::Type::File ? member.size : 0, member.linkTarget);
  pending_.append(header.bytes, kBlock);
}

void TarStream::countRoom(const PayloadMember& member) {
  // Another name of a file takes no room of its own.
  if (member.type == PayloadMember::Type::HardLink) return;
  // Keeps one total per block size, starting at 512 and doubling each step. A 1000-byte file
  // counts 1024 with 512-byte blocks and 4096 with 4096-byte blocks; directories and links count
  // one block.
  for (std::size_t i = 0; i < unpackedSpace_.size(); ++i) {
    const std::uint64_t block = std::uint64_t{512} << i;
    if (member.type == PayloadMember::Type::File)
      unpackedSpace_[i] += (member.size + block - 1) / block * block;
    else
      unpackedSpace_[i] += block;
  }
  if (member.type == PayloadMember::Type::File) unpackedBytes_ += member.size;
}

bool TarStream::startNext() {
  pending_.clear();
  pendingAt_ = 0;
  // The end is queued only once; the call after that returns false, which ends read.
  if (next_ == members_.size()) {
    if (ended_) return false;
    ended_ = true;
    // When every member belongs to the catalogues, they end where the trailer begins.
    if (!catalogueEndKnown_) {
      catalogueEndKnown_ = true;
      catalogueEnd_ = offset_;
    }
    // Two empty blocks end the archive; records are filled up.
    const std::uint64_t end = offset_ + 2 * kBlock;
    // At offset 1024 the end falls at 2048, so 8192 more zeros fill the record to 10240 bytes.
    pending_.assign(2 * kBlock + (kRecord - end % kRecord) % kRecord, '\0');
    return true;
  }
  const PayloadMember& member = members_[next_++];
  // offset_ still lies before this member's headers, which are only queued here.
  if (!catalogueEndKnown_ && !isCatalogueMember(member.name) && member.name != "ryvinst") {
    catalogueEndKnown_ = true;
    catalogueEnd_ = offset_;
  }
  queueHeader(member);
  countRoom(member);
  if (member.type == PayloadMember::Type::File) {
    contents_.open(member.source, fs::File::ReadOnly);
    contentsMember_ = &member;
    contentsName_ = member.source;
    // The check runs right after opening, so a file replaced since its listing is caught before
    // any of it is read.
    checkUnchanged();
    contentsLeft_ = member.size;
    contentsPadding_ = padding(member.size);
  }
  return true;
}

void TarStream::checkUnchanged() const {
  struct stat now;
  if (::fstat(contents_.fd(), &now) != 0) throw systemError("cannot read '" + contentsName_ + "'");
  if (!unchangedSince(*contentsMember_, now))
    throw PackError("'" + contentsName_ + "' changed while it was packed; pack it again");
}

void TarStream::passed(const unsigned char* data, std::size_t size) {
  // Before the end is known, every byte precedes it; after that, only the part before
  // catalogueEnd_ is hashed.
  if (!catalogueEndKnown_) {
    catalogueHash_.update(data, size);
  } else if (offset_ < catalogueEnd_) {
    catalogueHash_.update(
        data, static_cast<std::size_t>(std::min<std::uint64_t>(size, catalogueEnd_ - offset_)));
  }
  offset_ += size;
}

std::size_t TarStream::read(unsigned char* buffer, std::size_t size) {
  std::size_t filled = 0;
  while (filled < size) {
    std::size_t got = 0;
    if (pendingAt_ < pending_.size()) {
      got = std::min(size - filled, pending_.size() - pendingAt_);
      std::memcpy(buffer + filled, pending_.data() + pendingAt_, got);
      pendingAt_ += got;
    } else if (contentsLeft_ > 0) {
      const std::size_t want =
          static_cast<std::size_t>(std::min<std::uint64_t>(size - filled, contentsLeft_));
      const ssize_t read =
          posix::retryOnIntr([&] { return ::read(contents_.fd(), buffer + filled, want); });
      if (read < 0) throw systemError("cannot read '" + contentsName_ + "'");
      // Without this check, a file that ends early would leave the archive short of the size its
      // header gives.
      if (read == 0) throw PackError("'" + contentsName_ + "' became shorter while it was packed");
      got = static_cast<std::size_t>(read);
      contentsLeft_ -= got;
      // What was read is the file as listed only if it did not change meanwhile.
      if (contentsLeft_ == 0) checkUnchanged();
    } else if (contentsPadding_ > 0) {
      got = static_cast<std::size_t>(std::min<std::uint64_t>(size - filled, contentsPadding_));
      std::memset(buffer + filled, 0, got);
      contentsPadding_ -= got;
    } else {
      // The file is closed before startNext, so at most one member's file is open at a time.
      if (contents_.isOpen()) contents_.close();
      if (!startNext()) break;
      continue;
    }
    passed(buffer + filled, got);
    filled += got;
  }
  // The digest is finished after the last trailer byte, and the emptiness test keeps later calls
  // from finishing it again.
  if (ended_ && pendingAt_ == pending_.size() && catalogueDigest_.empty())
    catalogueDigest_ = catalogueHash_.finishHex();
  return filled;
}

}  // namespace ryv
