/*
 * Loads kernel modules by running modprobe, or insmod when no modprobe is known, as a child
 * process. lookUpTools must run first: it fills the two static program paths that load reads, and
 * load reports kNoLoader when both are empty.
 */
#include "ryvpal/KernelModule.h"

#include "os/linux/SystemTool.h"
#include "ryvpal/Errors.h"
#include "ryvpal/fs/Ops.h"
#include "ryvpal/fs/StreamFile.h"
#include "ryvpal/proc/Child.h"

namespace ryv {

std::string KernelModule::m_insmod;
std::string KernelModule::m_modprobe;

namespace {

// The first line of `file`, without its line end.
std::string firstLine(fs::StreamFile& file) {
  std::string line;
  char buffer[256];
  // Reads in chunks until a newline appears; a file without one is returned whole.
  while (std::size_t got = file.read(buffer, sizeof buffer)) {
    line.append(buffer, got);
    const std::size_t end = line.find('\n');
    if (end != std::string::npos) return line.erase(end);
  }
  return line;
}

bool isModuleName(const std::string& name) {
  // A leading '-' would be taken as an option by the loader, and a slash would let the insmod path
  // reach outside the flat modules directory.
  return !name.empty() && name.front() != '-' && name.find('/') == std::string::npos;
}

}  // namespace

void KernelModule::lookUpTools(const std::string& searchPath, const fs::Path& loaderFile) {
  m_insmod = fs::findProgramOn("insmod", searchPath);
  fs::StreamFile loaderNames;
  try {
    // A readable loader file names the modprobe to run in its first line; when it cannot be
    // opened, modprobe is searched on searchPath instead.
    loaderNames.open(loaderFile, fs::File::ReadOnly);
  } catch (const FsError&) {
    m_modprobe = fs::findProgramOn("modprobe", searchPath);
    return;
  }
  m_modprobe = firstLine(loaderNames);
}

int KernelModule::load(const std::string& name) {
  if (!isModuleName(name)) RYV_RAISE(UsageError("Not a kernel module name"), "load");
  proc::Child loader;
  if (!m_modprobe.empty()) {
    loader.args = {m_modprobe, name};
  } else if (!m_insmod.empty()) {
    loader.args = {m_insmod, "/system/lib/modules/" + name + ".ko"};
  } else {
    // With neither tool known nothing is started.
    return kNoLoader;
  }
  loader.create();
  return systemtool::succeeded(loader.wait()) ? kLoaded : kLoadFailed;
}

}  // namespace ryv
