#pragma once

#include <string>
#include <string_view>

namespace ryv {

// Writes the members of the tar archive `archive` below "ryvinst/i18n" into
// the directory `dir` without those two leading components, as
// `tar -x --strip-components=2 ryvinst/i18n` would: catalogues are
// directories and files, a hard link becomes a copy of the file it names.
// Writes through descriptors of the directories it made and follows no link.
// Raises DynError for another kind of member there or a name with "..",
// FsError when an entry cannot be made.
void writeCatalogueFiles(std::string_view archive, const std::string& dir);

}  // namespace ryv
