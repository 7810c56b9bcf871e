#pragma once

#include <map>
#include <string>
#include <vector>

#include "ryvpal/fs/Path.h"
#include "ryvpal/fs/StreamFile.h"

namespace ryv::aux {

// A file of "key value" lines with comment lines, kept as a sorted table and
// written in a fixed layout: the header, an empty line, then every key in
// byte order, each after the comment lines that belong to it.
class PlainCfg {
 public:
  // The value of a key that is not present.
  static const std::string m_invalid;

  // Inserts or replaces. A key is one word and a value one line: anything
  // else would come back as other settings, so it raises UsageError.
  void set(const std::string& key, const std::string& value);
  // The value, or m_invalid.
  const std::string& get(const std::string& key) const;

  // Comment lines written directly before `key`'s line.
  void setComments(const std::string& key, const std::vector<std::string>& lines);
  // Comment lines at the top of the file.
  void setHeader(const std::vector<std::string>& lines) { header_ = lines; }

  // What write does with a file already at its path.
  enum class Existing { Replace, Refuse };
  // Writes the file, replacing an existing one's contents or refusing it
  // (EEXIST); a symbolic link at `path` is never followed. A
  // failure to open, write or close it raises FsError for `path`.
  void write(const fs::Path& path, Existing existing = Existing::Replace) const;
  // Writes the file into `file`, open for writing, and closes it; failures
  // raise FsError for `path`.
  void write(fs::StreamFile& file, const fs::Path& path) const;
  // The file's contents.
  std::string text() const;

 private:
  std::map<std::string, std::string> values_;
  std::map<std::string, std::vector<std::string>> comments_;
  std::vector<std::string> header_;
};

}  // namespace ryv::aux
