#pragma once

#include <cstddef>
#include <string>

#include "ryvpal/fs/StreamFile.h"
#include "ryvpal/proc/Child.h"

namespace ryv::aux {

// An external program run as a child with a choice per standard stream:
// a pipe to or from this process, the null device, a descriptor the caller
// set, or this process's own stream. Runs are started by hand (create, then
// writeIn/readOut, then wait) or by one of the ready-made ways: pipe,
// assureCall and pipeTo. One object may run several programs in turn.
class ChildComm : public proc::Child {
 public:
  // Stream selection flags of create; for each stream the first that
  // applies wins: pipe, null device, keep; otherwise the parent's stream.
  enum Flags {
    PIPE_IN = 0x001,
    PIPE_OUT = 0x002,
    PIPE_ERR = 0x004,
    NULL_IN = 0x008,
    NULL_OUT = 0x010,
    NULL_ERR = 0x020,
    // With PIPE_OUT and PIPE_ERR: standard error into the output pipe.
    ERR_TO_OUT = 0x040,
    KEEP_OUT = 0x080,
    KEEP_ERR = 0x100,
    KEEP_IN = 0x200,
  };

  // This process's ends of the pipes; closed when not in use.
  fs::StreamFile in;
  fs::StreamFile out;
  fs::StreamFile err;

  ChildComm() { args.emplace_back(); }

  // Starts the program with the selected streams. Descriptor fields that
  // the run set to pipe ends are -1 again afterwards.
  void create(int flags);
  // Waits for the end of the child and closes the streams; true when it
  // exited with code 0.
  bool wait();
  // Lets the child see the end of its input.
  void closeIn() { in.close(); }
  // Writes all of `data` to the child's standard input.
  std::size_t writeIn(const void* data, std::size_t length);
  // Reads from standard output (or error) into `buffer`; once, or when
  // `whole` until the buffer is full or the stream ends.
  std::size_t readOut(void* buffer, std::size_t room, bool whole, bool fromOut = true);

  // Runs the program to its end with strings as its streams; a null string
  // means the null device. The same string for output and error collects
  // both through one pipe. Returns the result of wait.
  bool pipe(const std::string* input, std::string* output, std::string* error);
  // Runs the program to its end; unless it exits with code 0 raises a
  // DynError carrying the program's error output.
  void assureCall(int flags);
  // Runs this program with its standard output piped into `other`'s input;
  // true when both exit with code 0.
  bool pipeTo(ChildComm& other);

  // Searches `name` on PATH and makes it the program; false (and no
  // program) when not found.
  bool setProgram(const std::string& name);
  // Makes `path` the program when it exists, else searches its last
  // component; raises DynError when that fails and `throwIfMissing`.
  bool tryProgram(const std::string& path, bool throwIfMissing);
  // The arguments joined by blanks, unquoted.
  std::string commandLine() const;

  // The result of the last run; not finished before the first one ends.
  const proc::Result& result() const { return result_; }

 private:
  void setProgramSlot(const std::string& program);

  proc::Result result_;
};

// Binds the auxiliary library's text domain to the catalogue directory in
// use; false when there is none.
bool bindCatalogue();

}  // namespace ryv::aux
