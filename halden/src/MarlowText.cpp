/*
 * Defines marlowFormat, the printf-style formatter for texts of the "marlow" domain.
 */
#include "MarlowText.h"

#include "ryvpal/Format.h"

namespace ryv {

RYV_DEFINE_DOMAIN_FORMAT(marlowFormat, "marlow")

}  // namespace ryv
