#pragma once

#include <cstddef>

namespace ryv {

// What the catalogue members below "ryvinst/i18n" may be, checked by
// ryv-pack and again by the installer before it writes them: generous for
// real catalogues (<language>/LC_MESSAGES/<domain>.mo, a few dozen files),
// and small enough that writing and removing them stays quick.
// Components below "ryvinst/i18n".
constexpr std::size_t kMaxCatalogueDepth = 8;
// Bytes of a member's whole name in the archive.
constexpr std::size_t kMaxCatalogueName = 256;
// Members below "ryvinst/i18n", directories included.
constexpr std::size_t kMaxCatalogueMembers = 1024;

}  // namespace ryv
