#pragma once

#include <string>
#include <vector>

#include "ryvpal/proc/Child.h"

// Helpers for the system programs the platform layer drives.
namespace ryv::systemtool {

// The first executable `name` in the directories of `searchPath` (separated
// by ":"; empty entries are skipped); empty when there is none.
std::string findOnSearchPath(const std::string& name, const std::string& searchPath);

// Whether a waited-for child ended normally with exit status 0.
bool succeeded(const proc::Result& result);

}  // namespace ryv::systemtool
