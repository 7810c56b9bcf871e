// File system operations composed of other operations.
#include "ryvpal/fs/Ops.h"

#include <sys/stat.h>
#include <unistd.h>

#include <cstdlib>
#include <vector>

#include "ryvpal/Errors.h"
#include "ryvpal/Strings.h"
#include "ryvpal/fs/Info.h"
#include "ryvpal/fs/Trust.h"

namespace ryv::fs {

void makedirs(const Path& path, const std::optional<Access>& access) {
  const std::string text = Path(path).strip().str();
  // Positions of the "/" cut off so far, the shortest prefix last.
  std::vector<std::size_t> cuts;
  const auto prefix = [&] { return text.substr(0, cuts.empty() ? text.size() : cuts.back()); };
  for (;;) {
    try {
      mkdir(prefix(), access);
      break;
    } catch (const NoSuchFileError&) {
      const std::size_t length = cuts.empty() ? text.size() : cuts.back();
      const auto slash = length == 0 ? std::string::npos : text.rfind('/', length - 1);
      if (slash == std::string::npos) RYV_RAISE(FsError(path), "makedirs");
      cuts.push_back(slash);
    }
  }
  while (!cuts.empty()) {
    cuts.pop_back();
    mkdir(prefix(), access);
  }
}

void moveEntry(const Path& from, const Path& to, bool overwrite, char* buffer, std::size_t size) {
  try {
    rawMove(from, to, overwrite);
    return;
  } catch (const NotSameDeviceError&) {
  }
  copy(from, to, overwrite, buffer, size, true);
  try {
    remove(from);
  } catch (const Exception&) {
    // Leave only the source rather than two copies.
    try {
      remove(to);
    } catch (const Exception&) {
    }
    throw;
  }
}

bool isExecutable(const Path& path) {
  // Most candidates of a search do not exist: asked without an exception.
  struct stat status;
  if (::stat(path.c_str(), &status) != 0) return false;
  const Info info(status);
  if (!info.isRegular()) return false;
  const int mode = info.mode();
  return (mode & 0001) || (::geteuid() == info.owner() && (mode & 0100)) ||
         (::getegid() == info.group() && (mode & 0010));
}

std::string findProgram(const std::string& name, bool directoryOnly) {
  Path program(name);
  program.strip();
  if (program.str().find('/') != std::string::npos) {
    if (!isExecutable(program)) return std::string();
    return directoryOnly ? program.parent().str() : program.str();
  }
  const char* searchPath = std::getenv("PATH");
  const std::string found = searchPath ? findProgramOn(program.str(), searchPath) : std::string();
  return directoryOnly && !found.empty() ? Path(found).parent().str() : found;
}

std::string findProgramOn(const std::string& name, const std::string& searchPath) {
  std::vector<std::string> directories;
  split(searchPath, ':', directories);
  for (const std::string& directory : directories) {
    // A relative entry depends on the working directory, where another
    // account may have placed a program of the same name; like sudo's
    // secure_path, only absolute directories count.
    if (directory.empty() || directory.front() != '/') continue;
    Path place(directory);
    place.strip();
    const Path candidate = place / name;
    if (!isExecutable(candidate)) continue;
    // A program that root runs must lie where only root can change it.
    if (::geteuid() == 0 && untrustedPlace(place, TrustRule::of(0))) continue;
    return candidate.str();
  }
  return std::string();
}

}  // namespace ryv::fs
