#pragma once

#include <sys/stat.h>

#include <cstdint>
#include <string>
#include <vector>

namespace ryv {

// One member of a payload archive and where its contents come from.
struct PayloadMember {
  // HardLink: a file whose contents an earlier member carries
  // (`linkTarget` names it).
  enum class Type { Directory, File, Link, HardLink };

  std::string name;  // in the archive, without a trailing "/"
  Type type = Type::Directory;
  std::string source;  // the file on disk; empty for a directory
  std::uint64_t size = 0;
  unsigned mode = 0755;
  std::string linkTarget;
  // A file's modification and status change times when it was listed: a
  // file rewritten while it is packed shows a change in them or its size.
  timespec modified{};
  timespec changed{};
  // The file's identity, for telling its other names among the members.
  dev_t device = 0;
  ino_t inode = 0;
  nlink_t names = 1;
};

// Whether the file whose status `now` is still is the one `member` listed:
// a regular file of the same size, modification and status change times.
bool unchangedSince(const PayloadMember& member, const struct stat& now);

// Whether `name` belongs to the catalogues that lead the archive:
// "ryvinst", "ryvinst/i18n" and below.
bool isCatalogueMember(const std::string& name);

// The members of the payload archive of `payloadDir` with the runtime's
// catalogues of `catalogueDir` (<lang>/LC_MESSAGES/<domain>.mo) below
// "ryvinst/i18n", in the order the installer reads them: "ryvinst", the
// catalogue tree, then the rest, each group sorted byte-wise. Modes do not
// depend on the packing machine's umask: directories and files executable
// by their owner 0755, other files 0644. A file with several names among the
// members is carried once, by its first name; its other names are hard
// links to that one. Raises PackError for a payload
// without its installation routine, with a "ryvinst/install/ryv.info" of
// its own, with anything but files, directories and symbolic links, with
// a catalogue file that the runtime's catalogues provide, or that the
// installer would refuse to unpack: an entry beside "ryvinst", or a link or
// file where "ryvinst", "ryvinst/install" or "ryvinst/i18n" must be a
// directory and "ryvinst/install/coreinstall" a file.
std::vector<PayloadMember> payloadMembers(const std::string& payloadDir,
                                          const std::string& catalogueDir);

// The languages of the catalogues among `members`, sorted, joined by ":".
std::string catalogueLanguages(const std::vector<PayloadMember>& members);

}  // namespace ryv
