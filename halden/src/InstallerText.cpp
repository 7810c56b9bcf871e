/*
 * Defines installerFormat, the printf-style formatter for the "installer" text domain.
 */
#include "InstallerText.h"

namespace ryv {

RYV_DEFINE_DOMAIN_FORMAT(installerFormat, "installer")

}  // namespace ryv
