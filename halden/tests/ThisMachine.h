#pragma once

#include <unistd.h>

#include <cinttypes>
#include <cstdint>
#include <cstdio>
#include <string>

#include "TestSupport.h"

namespace ryv::test {

// What this machine's own files say about it, read without the detection
// code, for the tests that compare the detection with the real machine.
struct ThisMachine {
  // /etc/debian_version exists and /etc/lsb-release does not name Ubuntu.
  bool debian = false;
  // The numbers of /etc/debian_version: "12.11" is 12, 11, 0.
  std::uint64_t major = 0;
  std::uint64_t minor = 0;
  std::uint64_t patch = 0;
  // /sbin/init is a symbolic link whose target names systemd.
  bool systemdInit = false;

  // "Debian 12.11.0 ()"; versions 5 to 7 carry their code name.
  std::string description() const {
    const char* const codenames[] = {"lenny", "squeeze", "wheezy"};
    const std::string codename = major >= 5 && major <= 7 ? codenames[major - 5] : "";
    return "Debian " + std::to_string(major) + "." + std::to_string(minor) + "." +
           std::to_string(patch) + " (" + codename + ")";
  }
};

inline ThisMachine readThisMachine() {
  ThisMachine machine;
  const std::string version = readFile("/etc/debian_version");
  machine.debian = version != "<missing>" &&
                   readFile("/etc/lsb-release").find("DISTRIB_ID=Ubuntu") == std::string::npos;
  if (machine.debian) {
    std::sscanf(version.c_str(), "%" SCNu64 ".%" SCNu64 ".%" SCNu64, &machine.major, &machine.minor,
                &machine.patch);
  }
  char target[4096];
  const ssize_t length = ::readlink("/sbin/init", target, sizeof target);
  machine.systemdInit =
      length > 0 &&
      std::string(target, static_cast<std::size_t>(length)).find("systemd") != std::string::npos;
  return machine;
}

}  // namespace ryv::test
