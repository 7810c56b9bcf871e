/*
 * Judges a waited-for child successful only when it finished, was not killed and exited with code
 * 0.
 */
#include "os/linux/SystemTool.h"

namespace ryv::systemtool {

bool succeeded(const proc::Result& result) {
  return result.finished && !result.killed() && result.code() == 0;
}

}  // namespace ryv::systemtool
