#pragma once

#include <functional>
#include <string>
#include <string_view>

namespace ryv {

// One member of a tar archive held in memory.
struct TarMember {
  std::string name;
  // The header's type flag: '0' or '\0' a file, '1' a hard link, '2' a
  // symbolic link, '5' a directory, others as tar knows them.
  char type = '0';
  // What a link leads to.
  std::string linkTarget;
  // A file's contents, inside the archive.
  std::string_view contents;
};

// Hands `visit` the members of `archive` in order, up to a zero block or the
// end of `archive` where a header would start. Reads what GNU tar writes:
// ustar and GNU headers, long names in GNU's extra records or pax headers;
// global pax headers are passed over. Raises DynError on a header whose
// checksum does not match, a size that is no octal number, or a member that
// runs past the end of `archive`.
void forEachTarMember(std::string_view archive, const std::function<void(const TarMember&)>& visit);

}  // namespace ryv
