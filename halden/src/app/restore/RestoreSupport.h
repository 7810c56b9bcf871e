#pragma once

#include <cstddef>
#include <string>
#include <vector>

namespace ryv::restore {

// tar's listing is read by its words (" link to "), and its messages go to
// the administrator with the installer's: tar speaks the C locale, which
// also makes gettext ignore LANGUAGE.
void inCLocale(std::vector<std::string>& env);

// The absolute path of the first `count` of `components`.
std::string absolutePath(const std::vector<std::string>& components, std::size_t count);

}  // namespace ryv::restore
