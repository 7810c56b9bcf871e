/*
 * Purely textual operations on the string a Path holds: nothing here touches the file system, so
 * "." and ".." stay ordinary components and links are never resolved.
 */
#include "ryvpal/fs/Path.h"

#include <algorithm>

namespace ryv::fs {

Path& Path::strip() {
  // Trailing slashes are dropped, but a lone "/" stays as the root.
  while (text_.size() > 1 && text_.back() == '/')
    text_.pop_back();
  return *this;
}

std::vector<std::string> Path::split() const {
  std::vector<std::string> components;
  std::size_t start = 0;
  // Empty components from repeated, leading or trailing slashes are skipped: "/a//b/" splits into
  // {"a", "b"}.
  while (start <= text_.size()) {
    auto end = text_.find('/', start);
    if (end == std::string::npos) end = text_.size();
    if (end > start) components.emplace_back(text_, start, end - start);
    start = end + 1;
  }
  return components;
}

Path Path::join(const std::vector<std::string>& components, bool absolute) {
  std::string text = absolute ? "/" : "";
  for (std::size_t i = 0; i < components.size(); ++i) {
    if (i > 0) text += '/';
    text += components[i];
  }
  return Path(std::move(text));
}

std::string Path::leaf() const {
  const auto slash = text_.rfind('/');
  return slash == std::string::npos ? text_ : text_.substr(slash + 1);
}

Path Path::parent() const {
  if (text_ == "/") return Path("/");
  const auto slash = text_.rfind('/');
  // A name without any slash has the current directory as its parent.
  if (slash == std::string::npos) return Path(".");
  return Path(text_.substr(0, slash));
}

Path& Path::up(std::size_t count) {
  for (; count > 0; --count) {
    const auto slash = text_.rfind('/');
    // Each step removes the last slash and what follows it; with no slash left the text is
    // cleared, so "a/b" taken up 2 levels becomes empty.
    if (slash == std::string::npos) {
      text_.clear();
      break;
    }
    text_.erase(slash);
  }
  return *this;
}

std::string Path::extension(bool first) const {
  const std::string name = leaf();
  // For "x.tar.gz", first gives "tar.gz" and otherwise "gz"; a leaf without a dot gives an empty
  // string.
  const auto dot = first ? name.find('.') : name.rfind('.');
  return dot == std::string::npos ? std::string() : name.substr(dot + 1);
}

std::string Path::stem() const {
  const std::string name = leaf();
  std::size_t start = 0;
  // Returns the first non-empty piece between dots, so ".bashrc" gives "bashrc" and "a.b.c" gives
  // "a".
  while (start < name.size()) {
    auto end = name.find('.', start);
    if (end == std::string::npos) end = name.size();
    if (end > start) return name.substr(start, end - start);
    start = end + 1;
  }
  return std::string();
}

Path Path::commonPrefix(const Path& a, const Path& b) {
  // An absolute and a relative path share nothing; otherwise the common leading components are
  // joined back, so "/a/b/c" and "/a/b/d" give "/a/b".
  if (a.isAbsolute() != b.isAbsolute()) return Path();
  const auto left = a.split();
  const auto right = b.split();
  const auto differ = std::mismatch(left.begin(), left.end(), right.begin(), right.end());
  return join(std::vector<std::string>(left.begin(), differ.first), a.isAbsolute());
}

Path Path::operator/(const std::string& name) const {
  return Path(text_ + "/" + name);
}

}  // namespace ryv::fs
