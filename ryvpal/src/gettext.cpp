/*
 * Constructing a Gettext binds its domain and, only when binding succeeds, makes that domain the
 * process's default for message lookups.
 */
#include "ryvpal/Gettext.h"

#include <libintl.h>

#include <utility>

#include "ryvpal/Errors.h"
#include "ryvpal/Locale.h"

namespace ryv {

Gettext::Gettext(std::string domain) : domain_(std::move(domain)) {
  if (!Locale::bindDomain(domain_)) return;
  if (::textdomain(domain_.c_str()) == nullptr) RYV_RAISE(OsError(), "Gettext");
}

}  // namespace ryv
