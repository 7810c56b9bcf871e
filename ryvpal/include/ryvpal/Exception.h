#pragma once

#include <exception>
#include <memory>
#include <string>
#include <vector>

namespace ryv {

class Exception;

// Captures the backtrace when asked, without its own frame and the raising
// operation's, and throws a copy of `e`.
[[noreturn, gnu::noinline]] void raiseLocated(Exception& e);

// Root of the error model. An exception remembers where it was raised, may
// carry a backtrace and a chain of causes, and builds its text on the first
// what() from the translations in force at that moment.
class Exception : public std::exception {
 public:
  // Whether raising sites capture a backtrace; set once at platform start-up
  // by configureBacktraces().
  static bool m_gen_backtraces;
  // A file value that suppresses the location in the text (compared by address).
  static const char* const m_off;

  // Switches backtraces on exactly when RYV_BACKTRACE is set (to anything).
  static void configureBacktraces();

  Exception() = default;
  // Copies location, backtrace, fields and (cloned) cause; never the text.
  Exception(const Exception& other);
  Exception& operator=(const Exception& other);
  ~Exception() override;

  const char* what() const noexcept override;
  // Throws a heap-free copy with the most derived type.
  [[noreturn]] virtual void throwCopy() const = 0;
  virtual std::unique_ptr<Exception> clone() const = 0;

  // Stores a copy of `cause` behind this exception, replacing any earlier one.
  Exception& setCause(const Exception& cause);
  const Exception* cause() const { return cause_.get(); }

  // Fills the backtrace, outermost frame first, without this call's own frame.
  [[gnu::noinline]] void captureBacktrace();
  const std::vector<std::string>& backtrace() const { return backtrace_; }

  void setLocation(const char* file, unsigned line, const char* function);
  const char* file() const { return file_; }
  unsigned line() const { return line_; }
  const char* function() const { return function_; }

 protected:
  // Appends the class-specific part of the text.
  virtual void appendDetails(std::string& text) const;

 private:
  friend void raiseLocated(Exception& e);

  std::unique_ptr<Exception> cause_;
  const char* file_ = "<unknown-file>";
  unsigned line_ = 0;
  const char* function_ = "<unknown-function>";
  mutable std::string text_;
  std::vector<std::string> backtrace_;
};

// The numbered report of `e` and its causes, each line indented by a tab.
std::string fullReport(const Exception& e);

// Records the raising site in `e` and raises it. Inlined into the raising
// operation so that the backtrace starts at its caller.
template <class E>
[[noreturn, gnu::always_inline]] inline void raiseAt(E&& e, const char* file, unsigned line,
                                                     const char* function) {
  Exception& located = e;
  located.setLocation(file, line, function);
  raiseLocated(located);
}

}  // namespace ryv

// Raises `exception` (any ryv::Exception, usually a temporary) from the
// operation named `operation`.
#define RYV_RAISE(exception, operation) ::ryv::raiseAt((exception), __FILE__, __LINE__, operation)

// Gives a concrete exception class the copies that keep its dynamic type.
#define RYV_EXCEPTION_COPIES(Class)                          \
  [[noreturn]] void throwCopy() const override {             \
    throw Class(*this);                                      \
  }                                                          \
  std::unique_ptr<::ryv::Exception> clone() const override { \
    return std::make_unique<Class>(*this);                   \
  }
