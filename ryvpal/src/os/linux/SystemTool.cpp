#include "os/linux/SystemTool.h"

#include "ryvpal/Strings.h"
#include "ryvpal/fs/Ops.h"
#include "ryvpal/fs/Path.h"

namespace ryv::systemtool {

std::string findOnSearchPath(const std::string& name, const std::string& searchPath) {
  std::vector<std::string> directories;
  split(searchPath, ':', directories);
  for (const std::string& directory : directories) {
    fs::Path candidate(directory);
    candidate.strip();
    candidate = candidate / name;
    if (fs::isExecutable(candidate)) return candidate.str();
  }
  return std::string();
}

bool succeeded(const proc::Result& result) {
  return result.finished && !result.killed() && result.code() == 0;
}

}  // namespace ryv::systemtool
