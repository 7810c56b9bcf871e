#pragma once

#include <ostream>
#include <string>
#include <vector>

namespace ryv::fs {

// The null device, input and output for children that get none.
inline constexpr const char* NULLDEV = "/dev/null";

// A path held as text. Nothing is resolved unless an operation says so.
class Path {
 public:
  Path() = default;
  Path(std::string text) : text_(std::move(text)) {}
  Path(const char* text) : text_(text) {}

  const std::string& str() const { return text_; }
  const char* c_str() const { return text_.c_str(); }
  bool empty() const { return text_.empty(); }

  // Removes trailing "/" while the text is longer than one character.
  Path& strip();
  bool isAbsolute() const { return !text_.empty() && text_.front() == '/'; }
  // "/" for an absolute path, else empty.
  std::string root() const { return isAbsolute() ? "/" : ""; }
  // The non-empty components, in order.
  std::vector<std::string> split() const;
  static Path join(const std::vector<std::string>& components, bool absolute);
  // The text after the last "/".
  std::string leaf() const;
  // "." without a "/", "/" for "/", else the text before the last "/".
  Path parent() const;
  // Removes the last component and its "/" `count` times.
  Path& up(std::size_t count = 1);
  // What follows the first (or last) "." of the leaf.
  std::string extension(bool first = false) const;
  // The first non-empty piece of the leaf split at ".".
  std::string stem() const;
  // The leading components both share, when both are absolute or both relative.
  static Path commonPrefix(const Path& a, const Path& b);
  // Collapses runs of "/"; a relative path gets the working directory in front.
  Path& makeAbsolute();
  // Becomes the resolved form of `path` (realpath).
  Path& assignCanonical(const Path& path);

  // This path with "/" and `name` appended.
  Path operator/(const std::string& name) const;

  friend bool operator==(const Path& a, const Path& b) { return a.text_ == b.text_; }
  friend bool operator!=(const Path& a, const Path& b) { return a.text_ != b.text_; }
  friend std::ostream& operator<<(std::ostream& os, const Path& p) { return os << p.text_; }

 private:
  std::string text_;
};

}  // namespace ryv::fs
