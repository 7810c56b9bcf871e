#pragma once

#include <string>

#include "ryvpal/fs/Path.h"

namespace ryv {

// Loads kernel modules with the system's module loader.
class KernelModule {
 public:
  // Results of load().
  static constexpr int kLoaded = 0;
  static constexpr int kLoadFailed = 4;
  static constexpr int kNoLoader = 5;

  // The file in which the kernel names its module loader.
  static constexpr const char* kLoaderFile = "/proc/sys/kernel/modprobe";

  // Full path of insmod; empty when there is none.
  static std::string m_insmod;
  // The module loader; empty when there is none.
  static std::string m_modprobe;

  // Start-up look-up: insmod on `searchPath` (directories separated by ":");
  // the first line of `loaderFile` when it can be opened, else modprobe on
  // `searchPath`.
  static void lookUpTools(const std::string& searchPath, const fs::Path& loaderFile);

  // Runs the module loader for `name` (or insmod with
  // "/system/lib/modules/<name>.ko" when there is no loader) and waits for
  // it. A name that is empty, starts with "-" or contains "/" raises
  // UsageError before anything runs, since the tools would take it for an
  // option or a path outside the module directory.
  static int load(const std::string& name);
};

}  // namespace ryv
