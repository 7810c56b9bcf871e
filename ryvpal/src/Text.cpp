/*
 * Looks up a message's translation in a named gettext domain.
 */
#include "ryvpal/Text.h"

#include <libintl.h>

namespace ryv {

const char* translate(const char* domain, const char* text) {
  return dgettext(domain, text);
}

}  // namespace ryv
