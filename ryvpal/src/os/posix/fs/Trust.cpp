#include "ryvpal/fs/Trust.h"

#include <limits.h>
#include <sys/stat.h>
#include <unistd.h>

#include <deque>
#include <vector>

#include "ryvpal/Errors.h"

namespace ryv::fs {

namespace {

// As many links as the system follows in one path before ELOOP.
constexpr int kMaxLinks = 40;

UntrustedPlace refusedBy(const Path& place, int error) {
  return {place, OsError(error).errorText()};
}

// The text of the link at `path`, or the error that kept it from being read.
int readLink(const Path& path, std::string& text) {
  char buffer[PATH_MAX];
  const ssize_t length = ::readlink(path.c_str(), buffer, sizeof buffer);
  if (length < 0) return errno;
  if (static_cast<std::size_t>(length) == sizeof buffer) return ENAMETOOLONG;
  text.assign(buffer, static_cast<std::size_t>(length));
  return 0;
}

// What cannot be made below the last existing entry `walked` names: a name
// or path longer than the system takes.
UntrustedPlace nameTooLong(std::vector<std::string> walked, std::deque<std::string> pending) {
  for (;;) {
    const Path place = Path::join(walked, true);
    if (walked.back().size() > NAME_MAX || place.str().size() >= PATH_MAX)
      return refusedBy(place, ENAMETOOLONG);
    if (pending.empty()) return {};
    walked.push_back(std::move(pending.front()));
    pending.pop_front();
  }
}

}  // namespace

bool onlyOwnerChanges(const Info& info, uid_t owner) {
  return info.owner() == owner && (info.mode() & (S_IWGRP | S_IWOTH)) == 0;
}

UntrustedPlace untrustedPlace(const Path& target, const TrustRule& rule) {
  // The components still to walk; a link puts what it leads to in front.
  const std::vector<std::string> given = target.split();
  std::deque<std::string> pending(given.begin(), given.end());
  // The directories walked so far, each trusted.
  std::vector<std::string> walked;
  int links = 0;
  // Whether the place `walked` names is still to be looked at: the target
  // is looked at again as such when a link or ".." ends the walk on a
  // directory that was looked at as a parent.
  bool look = true;
  for (;;) {
    if (!look) {
      if (pending.empty()) return {};
      std::string name = std::move(pending.front());
      pending.pop_front();
      if (name == "." || name == "..") {
        // Its directory was walked already; the one above it too.
        if (name == ".." && !walked.empty()) walked.pop_back();
        look = pending.empty();
        continue;
      }
      walked.push_back(std::move(name));
    }
    look = false;
    const Path place = Path::join(walked, true);
    struct stat status;
    if (::lstat(place.c_str(), &status) != 0) {
      if (errno == ENOENT) return nameTooLong(walked, pending);
      return refusedBy(place, errno);
    }
    const Info info(status);
    // A link can be pointed elsewhere by its owner.
    const bool trustedOwner = info.owner() == 0 || info.owner() == rule.account;
    if (info.isSymlink()) {
      if (!trustedOwner) return {place, ""};
      if (++links > kMaxLinks) return refusedBy(place, ELOOP);
      std::string text;
      if (const int error = readLink(place, text)) return refusedBy(place, error);
      walked.pop_back();
      if (!text.empty() && text.front() == '/') walked.clear();
      const std::vector<std::string> leadsTo = Path(std::move(text)).split();
      pending.insert(pending.begin(), leadsTo.begin(), leadsTo.end());
      look = pending.empty();
      continue;
    }
    const bool isTarget = pending.empty();
    const bool othersWrite = (info.mode() & (S_IWGRP | S_IWOTH)) != 0;
    const bool sharedParent = !isTarget && rule.stickyParents && (info.mode() & S_ISVTX) != 0;
    const bool ownerFits =
        isTarget ? info.owner() == rule.account || info.owner() == rule.targetOwner : trustedOwner;
    if (!ownerFits || (othersWrite && !sharedParent)) return {place, ""};
    if (!isTarget && !info.isDirectory()) return refusedBy(place, ENOTDIR);
  }
}

}  // namespace ryv::fs
