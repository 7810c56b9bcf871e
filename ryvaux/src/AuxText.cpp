/*
 * Defines auxFormat for the "ryvaux" message domain.
 */
#include "AuxText.h"

#include "ryvpal/Format.h"

namespace ryv {

RYV_DEFINE_DOMAIN_FORMAT(auxFormat, "ryvaux")

}  // namespace ryv
