/*
 * Base exception that records where it was raised, an optional call backtrace and an owned clone
 * of its cause. what() builds the text lazily and caches it: the location header or a plain
 * header, the backtrace innermost frame first, then whatever appendDetails adds in a derived
 * class. raiseLocated captures the backtrace when RYV_BACKTRACE enabled it and throws a copy of
 * the dynamic type through throwCopy. fullReport walks the cause chain, numbering one section per
 * exception and indenting each line with a tab.
 */
#include "ryvpal/Exception.h"

#include <cxxabi.h>
#include <execinfo.h>

#include <cstdlib>

#include "ryvpal/Text.h"

namespace ryv {

bool Exception::m_gen_backtraces = false;
// what() compares file_ with this pointer itself, not with its characters, to tell an exception
// without a location.
const char* const Exception::m_off = "";

void Exception::configureBacktraces() {
  // Only the variable's presence counts; any value turns backtraces on.
  m_gen_backtraces = std::getenv("RYV_BACKTRACE") != nullptr;
}

// The cause is cloned so each exception owns its own; the cached text is not copied and is built
// again on demand.
Exception::Exception(const Exception& other)
    : std::exception(other),
      cause_(other.cause_ ? other.cause_->clone() : nullptr),
      file_(other.file_),
      line_(other.line_),
      function_(other.function_),
      backtrace_(other.backtrace_) {}

Exception& Exception::operator=(const Exception& other) {
  if (this != &other) {
    cause_ = other.cause_ ? other.cause_->clone() : nullptr;
    file_ = other.file_;
    line_ = other.line_;
    function_ = other.function_;
    backtrace_ = other.backtrace_;
    // The cached text came from the old fields, so it is dropped and the next what() rebuilds it.
    text_.clear();
  }
  return *this;
}

Exception::~Exception() = default;

const char* Exception::what() const noexcept {
  // After the first successful build the cached text is returned without building it again.
  if (!text_.empty()) return text_.c_str();
  try {
    std::string text;
    if (file_ == m_off) {
      text = palText("Exception occured");
    } else {
      text = palText("Exception occured at");
      text += " \"";
      text += file_;
      text += ':';
      text += std::to_string(line_);
      text += " (";
      text += function_;
      text += ")\"";
    }
    if (!backtrace_.empty()) {
      text += "\n\n";
      text += palText("Function call backtrace:");
      text += "\n\n";
      // backtrace_ is stored outermost frame first, so walking it in reverse prints the innermost
      // frame first.
      for (auto frame = backtrace_.rbegin(); frame != backtrace_.rend(); ++frame) {
        text += *frame;
        text += '\n';
      }
    }
    appendDetails(text);
    text_ = std::move(text);
  } catch (...) {
    // Keeps what() noexcept when building fails; text_ stays empty, so the next call tries again.
    return "Exception occured (its text could not be built)";
  }
  return text_.c_str();
}

void Exception::appendDetails(std::string&) const {}

Exception& Exception::setCause(const Exception& cause) {
  cause_ = cause.clone();
  return *this;
}

void Exception::setLocation(const char* file, unsigned line, const char* function) {
  file_ = file;
  line_ = line;
  function_ = function;
}

namespace {

// Replaces the mangled name between the first "(" and the last "+" of a
// backtrace_symbols line by its demangled form; leaves the line as it is
// when there is none or it does not demangle.
std::string demangleFrame(const char* symbol) {
  std::string line(symbol);
  const auto open = line.find('(');
  const auto plus = line.rfind('+');
  // For "prog(_Z3foov+0x1a) [0x4005d0]", open is at "(" and plus at "+", giving "_Z3foov", which
  // becomes "foo()"; "prog(+0x1a)" has nothing between them and is returned unchanged.
  if (open == std::string::npos || plus == std::string::npos || plus <= open + 1) return line;
  const std::string mangled = line.substr(open + 1, plus - open - 1);
  int status = 0;
  char* demangled = abi::__cxa_demangle(mangled.c_str(), nullptr, nullptr, &status);
  if (status == 0 && demangled) line.replace(open + 1, mangled.size(), demangled);
  // __cxa_demangle returns malloc'd memory; freeing a null pointer after a failed demangle does
  // nothing.
  std::free(demangled);
  return line;
}

}  // namespace

void Exception::captureBacktrace() {
  backtrace_.clear();
  void* frames[128];
  // At most 128 frames are taken; deeper frames are dropped.
  const int count = ::backtrace(frames, 128);
  if (count <= 1) return;
  // Frames before our caller's are this function's own (and, under a
  // sanitizer, its interceptor's).
  int first = 1;
  // The frame holding our return address is the caller's; when none matches, only frame 0 is
  // skipped.
  for (int i = 0; i < count; ++i) {
    if (frames[i] == __builtin_return_address(0)) {
      first = i;
      break;
    }
  }
  char** symbols = ::backtrace_symbols(frames, count);
  if (!symbols) return;
  try {
    // Walking from the last index down stores the outermost frame first and the caller's frame
    // last, which raiseLocated then pops from the back.
    for (int i = count - 1; i >= first; --i) backtrace_.push_back(demangleFrame(symbols[i]));
  } catch (...) {
    // The symbol array is freed before rethrowing so a failing push_back does not leak it.
    std::free(symbols);
    throw;
  }
  std::free(symbols);
}

void raiseLocated(Exception& e) {
  if (Exception::m_gen_backtraces) {
    e.captureBacktrace();
    // The innermost frames are this function and the raising operation,
    // which the location already names.
    for (int frame = 0; frame < 2 && !e.backtrace_.empty(); ++frame)
      e.backtrace_.pop_back();
  }
  e.throwCopy();
  __builtin_unreachable();  // every concrete class's throwCopy throws
}

std::string fullReport(const Exception& e) {
  std::string report;
  unsigned section = 1;
  // An exception with one cause gives sections "#1)" and "#2)".
  for (const Exception* current = &e; current; current = current->cause(), ++section) {
    report += "\n#" + std::to_string(section) + ")\n";
    const std::string text = current->what();
    std::size_t start = 0;
    // Each line of what() is prefixed with a tab; a blank line becomes a lone tab, and a trailing
    // newline adds no extra line.
    while (start < text.size()) {
      auto end = text.find('\n', start);
      if (end == std::string::npos) end = text.size();
      report += '\t';
      report.append(text, start, end - start);
      report += '\n';
      start = end + 1;
    }
  }
  return report;
}

}  // namespace ryv
