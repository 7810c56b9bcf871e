#include "ryvpal/fs/Walker.h"

#include <cerrno>
#include <optional>

#include "ryvpal/Errors.h"

namespace ryv::fs {

int Walker::run() {
  if (!visitor_) RYV_RAISE(UsageError("No visitor set"), "run");

  // The walk state points into this call's frames; drop it however the walk
  // ends, a throwing visitor included.
  struct StateReset {
    Walker& walker;
    ~StateReset() {
      walker.info = nullptr;
      walker.parent_ = nullptr;
      walker.ancestors_.clear();
    }
  } stateReset{*this};

  path_ = root_.str();
  const auto slash = path_.rfind('/');
  nameStart = slash == std::string::npos ? 0 : slash + 1;
  depth = 0;
  info = nullptr;
  state = 0;
  error.reset();
  parent_ = nullptr;
  ancestors_.clear();

  // Without FollowLinks the root itself must not be a link either.
  Dir dir;
  if (rootParentFd_ != -1) {
    dir.openAt(rootParentFd_, rootName_, root_);
  } else {
    dir.open(root_, (options_ & FollowLinks) != 0);
  }
  const Info status = dir.dirInfo();
  const int result = walk(dir, status);
  dir.close();
  return result & Stop;
}

int Walker::parentFd() const {
  return parent_ ? parent_->fd() : rootParentFd_;
}

std::string Walker::entryName() const {
  return path_.substr(nameStart);
}

int Walker::walk(Dir& dir, const Info& status) {
  if (options_ & VisitBefore) {
    info = &status;
    if (const int result = call()) return result;
  }

  const Dir* const outerParent = parent_;
  const std::size_t ownNameStart = nameStart;
  ++depth;
  ancestors_.push_back(&status);
  parent_ = &dir;
  const bool followLinks = options_ & FollowLinks;
  bool stopped = false;

  while (!(state & DirUnreadable) && dir.nextEntry()) {
    std::optional<Info> entry;
    try {
      entry.emplace(dir.entryInfo(followLinks));
      info = &*entry;
    } catch (const Exception& e) {
      state |= StatusUnknown;
      info = nullptr;
      error = e.clone();
    }

    const std::size_t length = path_.size();
    nameStart = length + 1;
    path_ += '/';
    path_ += dir.entryName();

    int result;
    if (entry && entry->isDirectory()) {
      Dir subdir;
      try {
        if (isAncestor(*entry)) RYV_RAISE(FsError(path_, ELOOP), "walk");
        // Without following links, a directory swapped for a link since its
        // status was read is refused here rather than entered.
        dir.entryDir(subdir, followLinks);
      } catch (const Exception& e) {
        state |= DirUnreadable;
        error = e.clone();
      }
      result = walk(subdir, *entry);
    } else {
      result = call();
    }

    path_.resize(length);
    state = 0;
    nameStart = ownNameStart;
    error.reset();

    if (result & Stop) {
      stopped = true;
      break;
    }
    if (result & SkipRest) break;
  }

  parent_ = outerParent;
  ancestors_.pop_back();
  --depth;
  if (stopped) return Stop;
  if (!(options_ & VisitAfter)) return 0;
  info = &status;
  state |= AfterContents;
  return call();
}

int Walker::call() {
  const Path current(path_);
  if (state & (StatusUnknown | DirUnreadable)) return visitor_->nodeError(current, *this);
  return visitor_->visit(current, *this);
}

bool Walker::isAncestor(const Info& status) const {
  for (const Info* ancestor : ancestors_) {
    if (ancestor->device() == status.device() && ancestor->inode() == status.inode()) return true;
  }
  return false;
}

}  // namespace ryv::fs
