#pragma once

#include <cstdint>
#include <string>
#include <vector>
#include "app/Refusal.h"

namespace ryv {

// One member of a backup archive, as tar's verbose listing with numeric
// owners and C quoting (`tar -tv -P --numeric-owner --quoting-style=c`)
// shows it: names of owners could hold a quote and mislead the parsing.
struct BackupMember {
  // The listing's type letter: '-' file, 'd' directory, 'l' symbolic link,
  // 'h' hard link, 'c' and 'b' devices, 'p' FIFO.
  char type = 0;
  std::string name;
  // What a link points to.
  std::string target;
  // The contents' size; 0 for devices.
  std::uint64_t size = 0;
};

// Parses one line of the listing; false when it is none: mode, owner,
// size, date, time, then the quoted name and for links its target.
bool parseListingLine(const std::string& line, BackupMember& member);

// Why `member` must not be restored when the product root is `root` (its
// components below "/"); nothing when it may. A member is the product root or
// lies below it, or is a regular file directly below etc/ whose name begins
// with "ryv" (the maker's shared files); its name is relative, without "."
// or ".."; a hard link points inside the product root; only files,
// directories and links are restored.
MaybeRefusal memberRefusal(const BackupMember& member, const std::vector<std::string>& root);

}  // namespace ryv
