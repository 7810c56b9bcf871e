#pragma once

#include <string>
#include <string_view>

namespace ryv {

// Writes the members of the tar archive `archive` below "ryvinst/i18n" into
// the directory `dir` without those two leading components, as
// `tar -x --strip-components=2 ryvinst/i18n` would: catalogues are
// directories and files, a hard link becomes a copy of the file it names.
// Writes through descriptors of the directories it made and follows no link.
// Each member costs a few system calls for each of its few components, so
// the time grows with the members alone. Raises DynError for another kind of
// member there, a name with "..", or members beyond the bounds of
// CatalogueBounds.h (checked before a member is written); FsError when an
// entry cannot be made.
void writeCatalogueFiles(std::string_view archive, const std::string& dir);

}  // namespace ryv
