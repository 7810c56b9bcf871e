/*
 * Builds the tar-based installer on the privilege frame and opens its "installer" text domain.
 */
#include "TarInstaller.h"

namespace ryv {

TarInstaller::TarInstaller(int argc, char** argv)
    : PrivilegeApp(argc, argv), installerDomain("installer") {}

}  // namespace ryv
