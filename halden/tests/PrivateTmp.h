#pragma once

// Shell script pieces that run a copy of an installer in a /tmp of its own:
// an empty file system mounted in a mount namespace of the script's own
// (run the script through "unshare -m --propagation private"), so that
// nothing the installer finds there comes from elsewhere and everything it
// leaves there shows.

namespace ryv::test {

// Copies the installer "$1" to /tmp/run/installer and shifts it away; with
// TOOLS set (program names), PATH holds those programs alone, and with
// TAR_STUB set also a "tar" script of that text. The shell
// outlives an interrupt from its terminal to report; the installer gets the
// default action of SIGINT.
constexpr const char* kPrivateTmpSetup =
    "trap : INT\n"
    "exec 3<\"$1\"; shift\n"
    "mount -t tmpfs tmpfs /tmp || exit 97\n"
    "mkdir -p /tmp/run/tools || exit 97\n"
    "cat <&3 >/tmp/run/installer && chmod 755 /tmp/run/installer || exit 97\n"
    "exec 3<&-\n"
    "for tool in $TOOLS; do ln -s \"$(command -v \"$tool\")\" /tmp/run/tools/ || exit 97; done\n"
    "if [ -n \"$TAR_STUB\" ]; then\n"
    "  printf '%s\\n' \"$TAR_STUB\" >/tmp/run/tools/tar && chmod 755 /tmp/run/tools/tar || exit "
    "97\n"
    "fi\n"
    "[ -z \"$TOOLS\" ] || PATH=/tmp/run/tools\n"
    "cd /\n";

// Lists, one a line, what the run left in /tmp.
constexpr const char* kPrivateTmpLeftovers = "/bin/rm -r /tmp/run && /bin/ls -A /tmp\n";

}  // namespace ryv::test
