#include "ChildComm.h"

#include <optional>

#include "AuxText.h"
#include "ryvpal/Errors.h"
#include "ryvpal/Format.h"
#include "ryvpal/Locale.h"
#include "ryvpal/fs/Ops.h"
#include "ryvpal/fs/Pipe.h"

namespace ryv::aux {

namespace {

// A pipe whose two ends are owned files: this process keeps one, the child
// receives the other, which closes here once the child has started (or
// failed to).
struct OwnedPipe {
  fs::File parentEnd;
  fs::File childEnd;

  explicit OwnedPipe(bool parentReads) {
    fs::Pipe pipe;
    parentEnd.open(pipe, parentReads);
    childEnd.open(pipe, !parentReads);
  }
};

int nullFd(const std::unique_ptr<fs::File>& nullFile) {
  if (!nullFile) RYV_RAISE(UsageError("The null files are not open"), "create");
  return nullFile->fd();
}

void takeParentEnd(std::optional<OwnedPipe>& pipe, fs::StreamFile& stream) {
  if (pipe) stream = fs::StreamFile(pipe->parentEnd.release());
}

}  // namespace

void ChildComm::create(int flags) {
  if (pid != -1) RYV_RAISE(UsageError(auxText("A child is still present")), "create");

  std::optional<OwnedPipe> inPipe, outPipe, errPipe;
  if (flags & PIPE_IN) {
    inFd = inPipe.emplace(false).childEnd.fd();
  } else if (flags & NULL_IN) {
    inFd = nullFd(fs::File::m_null_in);
  } else if (!(flags & KEEP_IN)) {
    inFd = -1;
  }

  if (flags & PIPE_OUT) {
    outFd = outPipe.emplace(true).childEnd.fd();
  } else if (flags & NULL_OUT) {
    outFd = nullFd(fs::File::m_null_out);
  } else if (!(flags & KEEP_OUT)) {
    outFd = -1;
  }

  const bool errToOut =
      (flags & (PIPE_OUT | PIPE_ERR | ERR_TO_OUT)) == (PIPE_OUT | PIPE_ERR | ERR_TO_OUT);
  if (flags & PIPE_ERR) {
    errFd = errToOut ? outFd : errPipe.emplace(true).childEnd.fd();
  } else if (flags & NULL_ERR) {
    errFd = nullFd(fs::File::m_null_out);
  } else if (!(flags & KEEP_ERR)) {
    errFd = -1;
  }

  // The child's pipe ends close when this returns; their numbers must not
  // linger in the fields where a later run could pass on a reused number.
  const auto forgetPipeEnds = [&] {
    if (inPipe) inFd = -1;
    if (outPipe) outFd = -1;
    if (errPipe || (outPipe && errToOut)) errFd = -1;
  };
  try {
    Child::create();
  } catch (...) {
    forgetPipeEnds();
    throw;
  }
  forgetPipeEnds();
  takeParentEnd(inPipe, in);
  takeParentEnd(outPipe, out);
  takeParentEnd(errPipe, err);
}

bool ChildComm::wait() {
  // A child reading to the end of its input could never end otherwise.
  in.close();
  result_ = Child::wait();
  out.close();
  err.close();
  return result_.finished && result_.code() == 0;
}

std::size_t ChildComm::writeIn(const void* data, std::size_t length) {
  in.writeAll(data, length);
  return length;
}

std::size_t ChildComm::readOut(void* buffer, std::size_t room, bool whole, bool fromOut) {
  fs::StreamFile& stream = fromOut ? out : err;
  auto* bytes = static_cast<char*>(buffer);
  std::size_t done = 0;
  do {
    const std::size_t got = stream.read(bytes + done, room - done);
    done += got;
    if (got == 0) break;
  } while (whole && done < room);
  return done;
}

bool ChildComm::setProgram(const std::string& name) {
  const std::string found = fs::findProgram(name);
  setProgramSlot(found);
  return !found.empty();
}

bool ChildComm::tryProgram(const std::string& path, bool throwIfMissing) {
  if (fs::exists(path)) {
    setProgramSlot(path);
    return true;
  }
  const std::string name = path.substr(path.rfind('/') + 1);
  const bool found = setProgram(name);
  if (!found && throwIfMissing) {
    RYV_RAISE(DynError(auxFormat("Couldn't find the '%s' program", name.c_str()), nullptr),
              "tryProgram");
  }
  return found;
}

std::string ChildComm::commandLine() const {
  return join(args, " ");
}

void ChildComm::setProgramSlot(const std::string& program) {
  if (args.empty()) {
    args.push_back(program);
  } else {
    args.front() = program;
  }
}

bool bindCatalogue() {
  return Locale::bindDomain("ryvaux");
}

}  // namespace ryv::aux
