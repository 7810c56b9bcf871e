#pragma once

#include "ryvpal/proc/Child.h"

// Helpers for the system programs the platform layer drives.
namespace ryv::systemtool {

// Whether a waited-for child ended normally with exit status 0.
bool succeeded(const proc::Result& result);

}  // namespace ryv::systemtool
