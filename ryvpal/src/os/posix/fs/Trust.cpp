#include "ryvpal/fs/Trust.h"

#include <fcntl.h>
#include <limits.h>
#include <sys/stat.h>
#include <unistd.h>

#include <deque>
#include <vector>

#include "ryvpal/Eintr.h"
#include "ryvpal/Errors.h"

namespace ryv::fs {

namespace {

// As many links as the system follows in one path before ELOOP.
constexpr int kMaxLinks = 40;
// How often a name that vanished between mkdir and open is tried again.
constexpr int kMaxRetries = 8;

UntrustedPlace refusedBy(const Path& place, int error) {
  return {place, OsError(error).errorText(), false};
}

int openPath(int dirFd, const std::string& name) {
  return posix::retryOnIntr(
      [&] { return ::openat(dirFd, name.c_str(), O_PATH | O_NOFOLLOW | O_CLOEXEC); });
}

// The text of the link `name` in `dirFd`, or the error that kept it from
// being read.
int readLinkAt(int dirFd, const std::string& name, std::string& text) {
  char buffer[PATH_MAX];
  const ssize_t length = ::readlinkat(dirFd, name.c_str(), buffer, sizeof buffer);
  if (length < 0) return errno;
  if (static_cast<std::size_t>(length) == sizeof buffer) return ENAMETOOLONG;
  text.assign(buffer, static_cast<std::size_t>(length));
  return 0;
}

bool othersWrite(const Info& info) {
  return (info.mode() & (S_IWGRP | S_IWOTH)) != 0;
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

// One walk from "/" to a target: the directories on the way are held by
// descriptor, each opened relative to the one before.
class TrustWalk {
 public:
  TrustWalk(const TrustRule& rule, MissingEntries missing, mode_t mode)
      : rule_(rule), missing_(missing), mode_(mode) {}

  TrustedPlace run(const Path& target);

 private:
  struct Held {
    File fd;
    Info info;
    // Its name in the directory before it; empty for "/".
    std::string name;
  };

  void startAtRoot();
  Path placeOf(const std::string& name) const;
  bool trustedOwner(const Info& info) const {
    return info.owner() == 0 || info.owner() == rule_.account;
  }
  // A sticky directory that others write to, as the rule lets one lie on
  // the way.
  bool shared(const Info& info) const {
    return !rule_.anyOwner && rule_.stickyParents && (info.mode() & S_ISVTX) != 0 && othersWrite(info);
  }
  // Why the entry `info` at `place` is refused as the target or as a
  // directory on the way; nothing when it may be either. `parent` is the
  // directory that holds it, none for "/".
  UntrustedPlace refusal(const Info& info, const Path& place, bool isTarget,
                         const Info* parent) const;
  // The walk's end: the top of the stack is the target.
  TrustedPlace finish(const Path& target, bool made);
  // Holds the directory `name` just made in `dirFd` as the topmost made.
  void holdTopMade(int dirFd, const std::string& name, const Path& place);

  const TrustRule rule_;
  const MissingEntries missing_;
  const mode_t mode_;
  std::vector<Held> held_;
  HeldDir topMade_;
};

void TrustWalk::holdTopMade(int dirFd, const std::string& name, const Path& place) {
  File made(posix::retryOnIntr([&] {
    return ::openat(dirFd, name.c_str(), O_PATH | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
  }));
  File parent(::fcntl(dirFd, F_DUPFD_CLOEXEC, 0));
  if (!made.isOpen() || !parent.isOpen()) RYV_RAISE(FsError(place), "holdTrusted");
  topMade_ = HeldDir(std::move(made), std::move(parent), name, place);
}

void TrustWalk::startAtRoot() {
  held_.clear();
  File root(posix::retryOnIntr([] { return ::open("/", O_PATH | O_DIRECTORY | O_CLOEXEC); }));
  if (!root.isOpen()) RYV_RAISE(FsError("/"), "holdTrusted");
  const Info info(root.fd());
  held_.push_back({std::move(root), info, ""});
}

Path TrustWalk::placeOf(const std::string& name) const {
  std::vector<std::string> names;
  for (std::size_t i = 1; i < held_.size(); ++i)
    names.push_back(held_[i].name);
  if (!name.empty()) names.push_back(name);
  return Path::join(names, true);
}

UntrustedPlace TrustWalk::refusal(const Info& info, const Path& place, bool isTarget,
                                  const Info* parent) const {
  if (rule_.anyOwner) {
    if (!isTarget && !info.isDirectory() && !info.isSymlink()) return refusedBy(place, ENOTDIR);
    return {};
  }
  // Directly below a shared directory only an entry that is trusted alone
  // stays what it is: another account may take any other name there.
  const bool belowShared = parent && shared(*parent);
  if (belowShared && !trustedOwner(info)) return {place, "", false};
  // A link can be pointed elsewhere only by its owner.
  if (info.isSymlink()) return trustedOwner(info) ? UntrustedPlace{} : UntrustedPlace{place, "", false};
  const bool sticky = (info.mode() & S_ISVTX) != 0;
  if (isTarget) {
    const bool ownerFits = info.owner() == rule_.account || info.owner() == rule_.targetOwner;
    const bool sharedTargetFits = rule_.sharedTarget && sticky && trustedOwner(info) && !belowShared;
    if (!ownerFits || (othersWrite(info) && !sharedTargetFits)) return {place, "", false};
    return {};
  }
  if (!trustedOwner(info) || (othersWrite(info) && (!shared(info) || belowShared)))
    return {place, "", false};
  if (!info.isDirectory()) return refusedBy(place, ENOTDIR);
  return {};
}

TrustedPlace TrustWalk::run(const Path& target) {
  TrustedPlace result;
  const std::vector<std::string> given = target.split();
  std::deque<std::string> pending(given.begin(), given.end());
  startAtRoot();
  int links = 0;
  int retries = 0;
  bool made = false;
  for (;;) {
    if (pending.empty()) {
      // "/", or a link or ".." that ended on a directory walked as a parent.
      const Held& top = held_.back();
      const Info* parent = held_.size() > 1 ? &held_[held_.size() - 2].info : nullptr;
      if ((result.refused = refusal(top.info, placeOf(""), true, parent))) return result;
      return finish(target, made);
    }
    std::string name = std::move(pending.front());
    pending.pop_front();
    if (name == "." || name == "..") {
      if (name == ".." && held_.size() > 1) held_.pop_back();
      continue;
    }
    const Path place = placeOf(name);
    const Held& parent = held_.back();
    File entry(openPath(parent.fd.fd(), name));
    if (!entry.isOpen()) {
      const int error = errno;
      if (error != ENOENT) {
        result.refused = refusedBy(place, error);
        return result;
      }
      std::vector<std::string> walked = place.split();
      if ((result.refused = nameTooLong(walked, pending))) return result;
      if (missing_ == MissingEntries::Allow) {
        if (shared(parent.info)) result.refused = {place, "", true};
        return result;
      }
      if (++retries > kMaxRetries) {
        result.refused = refusedBy(place, ENOENT);
        return result;
      }
      // Made here, or made meanwhile by another process: walked as found.
      if (::mkdirat(parent.fd.fd(), name.c_str(), mode_) == 0) {
        made = pending.empty();
        if (!topMade_.isOpen()) holdTopMade(parent.fd.fd(), name, place);
      } else if (errno != EEXIST) {
        RYV_RAISE(FsError(place), "holdTrusted");
      }
      pending.push_front(std::move(name));
      continue;
    }
    const Info info(entry.fd());
    const bool isTarget = pending.empty();
    if ((result.refused = refusal(info, place, isTarget && !info.isSymlink(), &parent.info)))
      return result;
    if (info.isSymlink()) {
      if (++links > kMaxLinks) {
        result.refused = refusedBy(place, ELOOP);
        return result;
      }
      std::string text;
      if (const int error = readLinkAt(parent.fd.fd(), name, text)) {
        result.refused = refusedBy(place, error);
        return result;
      }
      if (!text.empty() && text.front() == '/') startAtRoot();
      const std::vector<std::string> leadsTo = Path(std::move(text)).split();
      pending.insert(pending.begin(), leadsTo.begin(), leadsTo.end());
      continue;
    }
    held_.push_back({std::move(entry), info, std::move(name)});
    if (isTarget) return finish(target, made);
  }
}

TrustedPlace TrustWalk::finish(const Path& target, bool made) {
  TrustedPlace result;
  result.made = made;
  result.topMade = std::move(topMade_);
  Held top = std::move(held_.back());
  held_.pop_back();
  if (!top.info.isDirectory()) {
    result.file = std::move(top.fd);
    return result;
  }
  File parent;
  if (!held_.empty()) parent = std::move(held_.back().fd);
  result.dir = HeldDir(std::move(top.fd), std::move(parent), std::move(top.name), target);
  return result;
}

}  // namespace

bool onlyOwnerChanges(const Info& info, uid_t owner) {
  return info.owner() == owner && !othersWrite(info);
}

TrustedPlace holdTrusted(const Path& target, const TrustRule& rule, MissingEntries missing,
                         mode_t mode) {
  return TrustWalk(rule, missing, mode).run(target);
}

UntrustedPlace untrustedPlace(const Path& target, const TrustRule& rule) {
  return holdTrusted(target, rule).refused;
}

}  // namespace ryv::fs
