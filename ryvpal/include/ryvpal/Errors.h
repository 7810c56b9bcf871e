#pragma once

#include <cerrno>
#include <memory>
#include <sstream>
#include <string>
#include <type_traits>
#include <utility>

#include "ryvpal/Exception.h"
#include "ryvpal/Text.h"
#include "ryvpal/fs/Path.h"

namespace ryv {

// An error with a fixed text and category word, both literals of the raising site.
class StaticError : public Exception {
 public:
  StaticError(const char* text, const char* category) : text_(text), category_(category) {}
  RYV_EXCEPTION_COPIES(StaticError)
  const char* text() const { return text_; }

 protected:
  void appendDetails(std::string& text) const override;

 private:
  const char* text_;
  const char* category_;
};

// An impossible state.
class RuntimeError : public StaticError {
 public:
  explicit RuntimeError(const char* text) : StaticError(text, "Runtime") {}
  RYV_EXCEPTION_COPIES(RuntimeError)
};

// Misuse of an interface: wrong calling order, wrong thread.
class UsageError : public StaticError {
 public:
  explicit UsageError(const char* text) : StaticError(text, "Usage") {}
  RYV_EXCEPTION_COPIES(UsageError)
};

// An error whose message is composed at the raising site; more text may be
// streamed in before raising (see operator<< below).
class DynError : public Exception {
 public:
  DynError(const std::string& text, const char* category);
  DynError(const DynError& other);
  DynError& operator=(const DynError& other);
  RYV_EXCEPTION_COPIES(DynError)

  // The message stream, or null when it could not be created.
  std::ostringstream* stream() const { return stream_.get(); }
  std::string message() const { return stream_ ? stream_->str() : std::string(); }

 protected:
  void appendDetails(std::string& text) const override;

 private:
  std::unique_ptr<std::ostringstream> stream_;
  const char* category_;
};

// Appends to a DynError's message while keeping the exception's own type,
// so that `RYV_RAISE(FsError(p) << "...", "op")` raises an FsError.
template <class E, class T,
          class = std::enable_if_t<std::is_base_of_v<DynError, std::remove_reference_t<E>>>>
E&& operator<<(E&& e, const T& value) {
  if (auto* s = e.stream()) *s << value;
  return std::forward<E>(e);
}

// A failed system or library call, with its error number.
class OsError : public Exception {
 public:
  // -1 takes errno as it is now.
  explicit OsError(int error = -1) : errorCode_(error == -1 ? errno : error) {}
  RYV_EXCEPTION_COPIES(OsError)

  int errorCode() const { return errorCode_; }
  // The system's text for the error number.
  std::string errorText() const;

 protected:
  void appendDetails(std::string& text) const override;

 private:
  int errorCode_;
};

// The two return conventions of system calls. Each raises what
// RYV_RAISE(OsError(...), operation) at its caller's line raises, and is
// inlined like it, so that a backtrace starts at the caller.

// For calls that return -1 and set errno: raises `Error` (OsError or a kind
// of it) with errno; else gives the result back.
template <class Error = OsError, class Result>
[[gnu::always_inline]] inline Result checkCall(Result result, const char* operation,
                                               const char* file = __builtin_FILE(),
                                               unsigned line = __builtin_LINE()) {
  if (result == -1) raiseAt(Error(), file, line, operation);
  return result;
}

// For calls that return an error number, 0 for success (the pthread
// functions): raises OsError with that number.
[[gnu::always_inline]] inline void checkErrorNumber(int error, const char* operation,
                                                    const char* file = __builtin_FILE(),
                                                    unsigned line = __builtin_LINE()) {
  if (error != 0) raiseAt(OsError(error), file, line, operation);
}

class NetError : public OsError {
 public:
  using OsError::OsError;
  RYV_EXCEPTION_COPIES(NetError)
};

class NoPeer : public NetError {
 public:
  using NetError::NetError;
  RYV_EXCEPTION_COPIES(NoPeer)
};

class PermissionError : public OsError {
 public:
  using OsError::OsError;
  RYV_EXCEPTION_COPIES(PermissionError)
};

class NoSuchProcessError : public OsError {
 public:
  using OsError::OsError;
  RYV_EXCEPTION_COPIES(NoSuchProcessError)
};

// A failed file system operation at a location.
class FsError : public DynError {
 public:
  // -1 takes errno as it is now, before anything else can change it.
  explicit FsError(const fs::Path& location, int error = -1)
      : FsError(location, error == -1 ? errno : error, Resolved{}) {}
  RYV_EXCEPTION_COPIES(FsError)

  const OsError& osError() const { return os_; }
  int errorCode() const { return os_.errorCode(); }
  const fs::Path& location() const { return location_; }

 protected:
  void appendDetails(std::string& text) const override;

 private:
  struct Resolved {};
  FsError(const fs::Path& location, int error, Resolved);

  OsError os_;
  fs::Path location_;
};

class NoSuchFileError : public FsError {
 public:
  using FsError::FsError;
  RYV_EXCEPTION_COPIES(NoSuchFileError)
};

class FileExistsError : public FsError {
 public:
  using FsError::FsError;
  RYV_EXCEPTION_COPIES(FileExistsError)
};

class FileBusyError : public FsError {
 public:
  using FsError::FsError;
  RYV_EXCEPTION_COPIES(FileBusyError)
};

class NotSameDeviceError : public FsError {
 public:
  using FsError::FsError;
  RYV_EXCEPTION_COPIES(NotSameDeviceError)
};

// A configuration file the parser rejected. `ParseError` is the parser's
// exception (libconfig::ParseException): file, line and error text. The
// category belongs to the product information's text domain "marlow".
class ConfigError : public DynError {
 public:
  // `file` names the text's source when the parser read it from a string.
  template <class ParseError>
  ConfigError(const std::string& text, const ParseError& e, const char* file = nullptr)
      : DynError(text, translate("marlow", "Config Error")) {
    if (file == nullptr) file = e.getFile();  // null when the parser read a string
    *this << "\n" << (file ? file : "") << ":" << e.getLine() << " - " << e.getError();
  }
  RYV_EXCEPTION_COPIES(ConfigError)
};

}  // namespace ryv
