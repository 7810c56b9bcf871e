#pragma once

#include <set>
#include <string>

// Facts about the running process, taken from the Linux process file system.
namespace ryv::proc {

// Absolute path of the running executable (links resolved by the kernel).
std::string exe();
// Directory that holds the running executable.
std::string ownDir();
// File name of the running executable up to its first ".".
std::string ownName();
// Ids of all processes whose kernel short name is exactly `name`, ascending.
std::set<int> processesByName(const std::string& name);

}  // namespace ryv::proc
