#pragma once

#include <dirent.h>
#include <fcntl.h>
#include <unistd.h>

#include <cstddef>
#include <string>

namespace ryv::test {

// Opens a directory of a deep chain: never through a link.
constexpr int kChainOpen = O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC;

// Removes what is left of a chain of directories "a", each inside the one
// before, in `root` (the root stays): goes down through "a" by descriptor,
// then up through "..", removing each level's other entries and then its
// emptied "a". Works at depths whose paths are too long to be used, where
// removeTree gives up.
inline void removeChain(const std::string& root) {
  int fd = ::open(root.c_str(), kChainOpen);
  if (fd == -1) return;
  std::size_t levels = 0;
  for (int next; (next = ::openat(fd, "a", kChainOpen)) != -1; ++levels) {
    ::close(fd);
    fd = next;
  }
  for (;;) {
    if (DIR* dir = ::fdopendir(::dup(fd))) {
      while (const dirent* entry = ::readdir(dir)) {
        if (entry->d_type != DT_DIR) ::unlinkat(fd, entry->d_name, 0);
      }
      ::closedir(dir);
    }
    ::unlinkat(fd, "a", AT_REMOVEDIR);
    if (levels-- == 0) break;
    const int up = ::openat(fd, "..", kChainOpen);
    ::close(fd);
    if (up == -1) return;
    fd = up;
  }
  ::close(fd);
}

// Removes whatever a test left of a chain in `root`.
struct ChainCleanup {
  std::string root;
  ~ChainCleanup() { removeChain(root); }
};

}  // namespace ryv::test
