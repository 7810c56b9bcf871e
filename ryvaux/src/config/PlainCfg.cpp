/*
 * Implements PlainCfg. set checks keys and values into a sorted map. text renders the header, an
 * empty line, then each key after its comment lines. The path form of write opens the file and
 * passes it to the stream form, and each form turns OS failures into FsError for the path.
 */
#include "config/PlainCfg.h"

#include "ryvpal/Errors.h"
#include "ryvpal/fs/StreamFile.h"

namespace ryv::aux {

const std::string PlainCfg::m_invalid;

void PlainCfg::set(const std::string& key, const std::string& value) {
  // Whitespace inside a key would split it when the line is read back, and a leading '#' would
  // turn the line into a comment.
  if (key.empty() || key.find_first_of(" \t\r\n\v\f") != std::string::npos || key[0] == '#')
    RYV_RAISE(UsageError("a plain configuration key must be one word"), "set");
  if (value.find_first_of("\r\n") != std::string::npos)
    RYV_RAISE(UsageError("a plain configuration value must be one line"), "set");
  values_[key] = value;
}

const std::string& PlainCfg::get(const std::string& key) const {
  const auto value = values_.find(key);
  return value == values_.end() ? m_invalid : value->second;
}

void PlainCfg::setComments(const std::string& key, const std::vector<std::string>& lines) {
  comments_[key] = lines;
}

std::string PlainCfg::text() const {
  std::string text;
  for (const std::string& line : header_)
    text += line + '\n';
  text += '\n';
  for (const auto& [key, value] : values_) {
    // Comments for a key that holds no value are kept but never written.
    const auto comments = comments_.find(key);
    if (comments != comments_.end()) {
      for (const std::string& line : comments->second)
        text += line + '\n';
    }
    text += key + ' ' + value + '\n';
  }
  return text;
}

void PlainCfg::write(const fs::Path& path, Existing existing) const {
  fs::StreamFile file;
  try {
    const int create = existing == Existing::Refuse ? fs::File::CreateExclusive
                                                    : fs::File::Create | fs::File::Truncate;
    // NoFollow keeps a symbolic link at `path` from being opened through. Refuse maps to
    // CreateExclusive, which is what raises EEXIST for an existing file.
    file.open(path, fs::File::WriteOnly, create | fs::File::NoFollow, fs::Access{-1, -1, 0644});
  } catch (const FsError& e) {
    RYV_RAISE(FsError(path, e.errorCode()).setCause(e), "write");
  }
  write(file, path);
}

void PlainCfg::write(fs::StreamFile& file, const fs::Path& path) const {
  const std::string contents = text();
  // A file cut short by a full disk must not pass for the whole one.
  try {
    file.writeAll(contents.data(), contents.size());
    // close sits inside the try, so a failure reported only at close also raises instead of
    // leaving a short file unnoticed.
    file.close();
  } catch (const OsError& e) {
    RYV_RAISE(FsError(path, e.errorCode()).setCause(e), "write");
  }
}

}  // namespace ryv::aux
