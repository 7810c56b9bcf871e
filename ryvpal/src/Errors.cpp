/*
 * Builds the detail text that each error class appends after the common exception header.
 * StaticError adds a category line and its fixed text. DynError keeps its text in an owned string
 * stream, which copying and assignment duplicate so that no two errors share one. OsError turns
 * its error code into the C library's message and the number. FsError reuses DynError's category
 * line with the location and adds the system reason when its code is set.
 */
#include "ryvpal/Errors.h"

#include <cstring>

namespace ryv {

void StaticError::appendDetails(std::string& text) const {
  text += "\n\n";
  if (category_) {
    text += category_;
    text += palText(" error occured.");
  } else {
    text += palText("error occured.");
  }
  if (text_) {
    text += ' ';
    text += text_;
  }
}

DynError::DynError(const std::string& text, const char* category) : category_(category) {
  try {
    stream_ = std::make_unique<std::ostringstream>();
    *stream_ << text;
  } catch (...) {
    stream_.reset();  // still usable: the text then shows only the category line
  }
}

namespace {

// A new stream holding the same text, positioned to append.
std::unique_ptr<std::ostringstream> copyStream(const std::ostringstream* stream) {
  if (!stream) return nullptr;
  // Opening with ios_base::ate puts the write position at the end, so later insertions append to
  // the copied text instead of overwriting it from the start.
  return std::make_unique<std::ostringstream>(stream->str(), std::ios_base::ate);
}

}  // namespace

// Each copy gets a stream of its own; a null stream, left by a failed construction, stays null in
// the copy.
DynError::DynError(const DynError& other)
    : Exception(other), stream_(copyStream(other.stream_.get())), category_(other.category_) {}

DynError& DynError::operator=(const DynError& other) {
  if (this != &other) {
    Exception::operator=(other);
    stream_ = copyStream(other.stream_.get());
    category_ = other.category_;
  }
  return *this;
}

// Unlike StaticError, the space follows only the category, so without a category the stream's text
// starts right after the blank line.
void DynError::appendDetails(std::string& text) const {
  text += "\n\n";
  if (category_) {
    text += category_;
    text += palText(" error occured.");
    text += ' ';
  }
  if (stream_) text += stream_->str();
}

std::string OsError::errorText() const {
  char buffer[128];
  // The result is copied into the returned string before the local buffer goes out of scope.
  return ::strerror_r(errorCode_, buffer, sizeof buffer);
}

void OsError::appendDetails(std::string& text) const {
  text += "\n\nSystem/Library call error: ";
  text += errorText();
  text += " (";
  text += std::to_string(errorCode_);
  text += ')';
}

FsError::FsError(const fs::Path& location, int error, Resolved)
    : DynError(std::string(palText("At location: \"")) + location.str() + '"',
               palText("File system")),
      os_(error),
      location_(location) {}

void FsError::appendDetails(std::string& text) const {
  DynError::appendDetails(text);
  // A code of 0 carries no system reason, so the "Reason:" line is left out.
  if (os_.errorCode() != 0) {
    text += '\n';
    text += palText("Reason: ");
    text += os_.errorText();
    text += '.';
  }
}

}  // namespace ryv
