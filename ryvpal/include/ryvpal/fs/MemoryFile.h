#pragma once

#include <cstddef>
#include <string>

#include "ryvpal/fs/File.h"

namespace ryv::fs {

// A file in memory alone, close-on-exec, named `name` for /proc: a place for
// a child's output that is shown later or never. Raises OsError when the
// system gives none.
File memoryFile(const char* name);

// Up to `limit` bytes of the file open as `file`, read from its start
// whatever its offset. Raises OsError when it cannot be read.
std::string readFromStart(const File& file, std::size_t limit);

}  // namespace ryv::fs
