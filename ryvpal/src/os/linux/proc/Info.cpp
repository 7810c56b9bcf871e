#include "ryvpal/proc/Info.h"

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <string>
#include <vector>

#include "ryvpal/Eintr.h"
#include "ryvpal/Errors.h"
#include "ryvpal/Strings.h"
#include "ryvpal/fs/Dir.h"
#include "ryvpal/fs/File.h"
#include "ryvpal/fs/Path.h"

namespace ryv::proc {

namespace {

fs::Path strippedExe() {
  fs::Path path(exe());
  path.strip();
  return path;
}

// The whole text of a small file; empty when it cannot be opened, and cut
// short where reading fails (the process it describes may end meanwhile).
std::string readSmallFile(const fs::Path& path) {
  fs::File file(posix::retryOnIntr([&] { return ::open(path.c_str(), O_RDONLY | O_CLOEXEC); }));
  std::string text;
  if (!file.isOpen()) return text;
  char buffer[4096];
  for (;;) {
    const ssize_t got =
        posix::retryOnIntr([&] { return ::read(file.fd(), buffer, sizeof buffer); });
    if (got <= 0) break;
    text.append(buffer, static_cast<std::size_t>(got));
  }
  return text;
}

// Whether the status text has a line "Name:" whose value is exactly `name`.
bool statusNames(const std::string& status, const std::string& name) {
  std::vector<std::string> fields;
  std::size_t start = 0;
  while (start < status.size()) {
    auto end = status.find('\n', start);
    if (end == std::string::npos) end = status.size();
    split(status.substr(start, end - start), ':', fields, false, true);
    if (fields.size() == 2 && fields[0] == "Name" && fields[1] == name) return true;
    start = end + 1;
  }
  return false;
}

}  // namespace

std::string exe() {
  char buffer[4096];
  const ssize_t length = checkCall(::readlink("/proc/self/exe", buffer, sizeof buffer), "exe");
  // A full buffer may hold a cut path; no valid path fills it.
  if (static_cast<std::size_t>(length) == sizeof buffer) RYV_RAISE(OsError(ENAMETOOLONG), "exe");
  return std::string(buffer, static_cast<std::size_t>(length));
}

std::string ownDir() {
  return strippedExe().parent().str();
}

std::string ownName() {
  const std::string leaf = strippedExe().leaf();
  return leaf.substr(0, leaf.find('.'));
}

std::set<int> processesByName(const std::string& name) {
  const fs::Path proc = fs::Path("/proc").strip();
  std::set<int> ids;
  fs::Dir dir(proc);
  while (dir.nextEntry()) {
    const std::string& entry = dir.entryName();
    if (entry.empty() || entry[0] < '0' || entry[0] > '9') continue;
    if (statusNames(readSmallFile(proc / entry / "status"), name)) ids.insert(std::stoi(entry));
  }
  return ids;
}

}  // namespace ryv::proc
