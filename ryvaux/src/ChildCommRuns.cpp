// The ready-made ways of running a ChildComm to its end.
#include <cerrno>
#include <string>

#include "AuxText.h"
#include "ChildComm.h"
#include "ryvpal/Errors.h"
#include "ryvpal/Format.h"
#include "ryvpal/Strings.h"
#include "ryvpal/net/Select.h"

namespace ryv::aux {

namespace {

// One read, at most as much as a pipe holds; the end of the stream closes it.
void collect(fs::StreamFile& stream, std::string& text) {
  char buffer[4096];
  const std::size_t got = stream.read(buffer, sizeof buffer);
  if (got == 0) {
    stream.close();
  } else {
    text.append(buffer, got);
  }
}

// One write of at most one pipe buffer: select promises room for that much,
// and a larger write would block while the child waits for its output to be
// read. A child that closed its input ends the feeding.
void feed(fs::StreamFile& stream, const std::string& input, std::size_t& position) {
  const std::size_t chunk = std::min<std::size_t>(input.size() - position, 4096);
  try {
    if (chunk > 0) position += stream.write(input.data() + position, chunk);
  } catch (const OsError& e) {
    if (e.errorCode() != EPIPE) throw;
    position = input.size();
  }
  if (position == input.size()) stream.close();
}

std::string readToEnd(fs::StreamFile& source) {
  fs::StreamFile reader(source.release());
  std::string text;
  char buffer[8192];
  while (const std::size_t got = reader.read(buffer, sizeof buffer))
    text.append(buffer, got);
  return text;
}

}  // namespace

bool ChildComm::pipe(const std::string* input, std::string* output, std::string* error) {
  if (input && (input == output || input == error)) {
    RYV_RAISE(
        UsageError(auxText("Passed the same string object for stdin as for stdout and/or stderr")),
        "pipe");
  }
  int flags =
      (input ? PIPE_IN : NULL_IN) | (output ? PIPE_OUT : NULL_OUT) | (error ? PIPE_ERR : NULL_ERR);
  if (output && output == error) flags |= ERR_TO_OUT;
  create(flags);
  if (out.isOpen()) output->clear();
  if (err.isOpen()) error->clear();

  // A stream is watched while it is open.
  std::size_t position = 0;
  while (out.isOpen() || err.isOpen() || in.isOpen()) {
    net::FdSet readable, writable;
    if (out.isOpen()) readable.add(out.fd());
    if (err.isOpen()) readable.add(err.fd());
    if (in.isOpen()) writable.add(in.fd());
    net::select(&readable, &writable, nullptr);
    if (out.isOpen() && readable.contains(out.fd())) collect(out, *output);
    if (err.isOpen() && readable.contains(err.fd())) collect(err, *error);
    if (in.isOpen() && writable.contains(in.fd())) feed(in, *input, position);
  }
  return wait();
}

void ChildComm::assureCall(int flags) {
  create(flags | PIPE_ERR);
  std::string errorOutput = readToEnd(err.isOpen() ? err : out);
  if (wait()) return;
  RYV_RAISE(
      DynError(auxFormat("'%1$s' failed (%2$d):", commandLine().c_str(), result_.code()), nullptr)
          << "\n\n"
          << trim(errorOutput),
      "assureCall");
}

bool ChildComm::pipeTo(ChildComm& other) {
  create(PIPE_OUT);
  other.inFd = out.fd();
  try {
    other.create(KEEP_IN);
  } catch (...) {
    // This child sees its reader gone and ends; it must not stay unreaped.
    other.inFd = -1;
    out.close();
    wait();
    throw;
  }
  other.inFd = -1;
  out.close();
  const bool thisSucceeded = wait();
  const bool otherSucceeded = other.wait();
  return thisSucceeded && otherSucceeded;
}

}  // namespace ryv::aux
