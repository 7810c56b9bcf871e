#pragma once

#include <cstddef>
#include <optional>
#include <string>

#include "ryvpal/fs/Access.h"
#include "ryvpal/fs/File.h"
#include "ryvpal/fs/Path.h"

// File system operations. Each failure raises the file system exception the
// error number calls for, naming the operation and the location.
namespace ryv::fs {

Path cwd();
void setCWD(const Path& path);
// False when the path (followed through links) does not exist.
bool exists(const Path& path);

// rename; without `overwrite` an existing `to` fails with EEXIST before anything moves.
void rawMove(const Path& from, const Path& to, bool overwrite);
// rawMove, or copy and remove across file systems, leaving exactly one of the two.
void moveEntry(const Path& from, const Path& to, bool overwrite, char* buffer = nullptr,
               std::size_t size = 0);

void removeFile(const Path& path);
// Removes an empty directory.
void removeDir(const Path& path);
// Removes a directory (not followed through links) or any other entry.
void remove(const Path& path);
// Removes the entry `name` of the open directory `dirFd` (borrowed), not
// followed through links: with `directory` an empty directory as removeDir
// does, else any other entry as removeFile does. Failures name `path`.
void removeAt(int dirFd, const std::string& name, bool directory, const Path& path);

std::string readlink(const Path& path);
void symlink(const Path& link, const std::string& target);

// Mode 0700 without an access record.
void mkdir(const Path& path, const std::optional<Access>& access = std::nullopt);
// mkdir with all missing parents; an existing `path` raises FileExistsError.
void makedirs(const Path& path, const std::optional<Access>& access = std::nullopt);
// Creates a private directory from `templ` + six random characters (below
// tempBase() when `templ` has no "/"); `templ` becomes its path.
void tempdir(Path& templ);
void makeFifo(const Path& path, const Access& access);

// Copies the contents of `from` to `to` (exclusively created unless
// `overwrite`). The target gets `access`, or with `keepAccess` the source's
// mode, owner and group. `buffer` may be null: an own 8 KiB one is used.
void copy(const Path& from, const Path& to, bool overwrite, char* buffer = nullptr,
          std::size_t size = 0, bool keepAccess = false,
          const std::optional<Access>& access = std::nullopt);

// The first executable `name` in the absolute directories of PATH (or
// `name` itself when it has a "/"), its directory when `directoryOnly`;
// empty when there is none.
std::string findProgram(const std::string& name, bool directoryOnly = false);
// The first executable `name` in the directories of `searchPath` (separated
// by ":"; empty and relative entries are skipped, and for a process running
// as root every directory that another account could change, or a parent
// of it); empty when there is none.
std::string findProgramOn(const std::string& name, const std::string& searchPath);
// Opens `path` for reading when it is a regular file, without blocking on
// the way (a FIFO put in its place cannot stall the caller); anything else
// (a FIFO, a device, a directory, a missing or unreadable file) leaves `file`
// closed: false.
bool openRegularFile(const Path& path, File& file);
// How readRegularFile ended.
enum class RegularRead {
  Absent,  // no regular, readable file: `text` is empty
  Whole,   // `text` holds the whole file
  Cut,     // the file is larger than the limit: `text` holds its first `limit` bytes
};
// Reads `path` into `text`, at most `limit` bytes of it, when it is a regular
// file; anything else (a FIFO, a device, a directory, a missing or unreadable
// file) counts as absent. Opening never blocks, so a FIFO put in place of a
// system file cannot stall the caller.
RegularRead readRegularFile(const Path& path, std::size_t limit, std::string& text);
// Reads the open file `file` likewise; a read error counts as absent.
RegularRead readOpenFile(const File& file, std::size_t limit, std::string& text);
// A regular file this process may execute by its mode bits.
bool isExecutable(const Path& path);

// TMPDIR when set and existing, else "/tmp".
Path tempBase();

}  // namespace ryv::fs
