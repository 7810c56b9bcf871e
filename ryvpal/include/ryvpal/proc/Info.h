#pragma once

#include <cstdint>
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
// Where the byte at `address` lies in the running executable's file, when
// the executable's file is mapped there; false otherwise.
bool offsetInExe(const void* address, std::uint64_t& offset);
// Ids of all processes whose kernel short name is exactly `name`, ascending.
std::set<int> processesByName(const std::string& name);

}  // namespace ryv::proc
