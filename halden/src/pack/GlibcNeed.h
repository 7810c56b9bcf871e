#pragma once

#include <string>

#include "product/SectionTable.h"

namespace ryv {

// The newest glibc version ("2.36") the dynamically linked program whose
// tables `table` holds needs, read from its version needs (GLIBC_x.y);
// empty when it names none. A program starts only where the system's glibc
// is at least that.
std::string newestGlibc(const SectionTable& table);

}  // namespace ryv
