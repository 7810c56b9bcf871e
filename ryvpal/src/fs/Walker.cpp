#include "ryvpal/fs/Walker.h"

#include <algorithm>
#include <cerrno>
#include <functional>
#include <optional>

#include "ryvpal/Errors.h"

namespace ryv::fs {

std::size_t Walker::DirIdHash::operator()(const DirId& id) const {
  return std::hash<ino_t>()(id.inode) * 31 + std::hash<dev_t>()(id.device);
}

int Walker::run() {
  if (!visitor_) RYV_RAISE(UsageError("No visitor set"), "run");

  // The walk state points into the frames; drop it however the walk ends,
  // a throwing visitor included.
  struct StateReset {
    Walker& walker;
    ~StateReset() {
      walker.info = nullptr;
      walker.depth = 0;
      walker.parentFd_ = walker.rootParentFd_;
      walker.frames_.clear();
      walker.ancestors_.clear();
      walker.openCount_ = 0;
      walker.closeFrom_ = 0;
    }
  } stateReset{*this};

  path_ = root_.str();
  const auto slash = path_.rfind('/');
  nameStart = slash == std::string::npos ? 0 : slash + 1;
  depth = 0;
  info = nullptr;
  state = 0;
  error.reset();
  parentFd_ = rootParentFd_;
  frames_.clear();
  ancestors_.clear();
  openCount_ = 0;
  closeFrom_ = 0;

  // Without FollowLinks the root itself must not be a link either.
  auto dir = std::make_unique<Dir>();
  if (rootParentFd_ != -1) {
    dir->openAt(rootParentFd_, rootName_, root_);
  } else {
    dir->open(root_, (options_ & FollowLinks) != 0);
  }
  const Info status = dir->dirInfo();
  if (options_ & VisitBefore) {
    info = &status;
    if (const int result = call()) {
      dir->close();
      return result & Stop;
    }
  }
  enter(std::move(dir), status, false);

  for (;;) {
    Frame& top = frames_.back();
    int result;
    if (!top.lost && !top.skipRest && nextEntry(top)) {
      if (!visitEntry(result)) continue;
    } else {
      result = leave();
      if (frames_.empty()) return result & Stop;
    }
    // An entry of the innermost directory is done.
    Frame& holder = frames_.back();
    path_.resize(holder.pathLength);
    nameStart = holder.nameStart;
    state = 0;
    error.reset();
    if (result & Stop) return Stop;
    if (result & SkipRest) holder.skipRest = true;
  }
}

int Walker::parentFd() const {
  return parentFd_;
}

std::string Walker::entryName() const {
  return path_.substr(nameStart);
}

void Walker::enter(std::unique_ptr<Dir> dir, const Info& status, bool throughLink) {
  frames_.emplace_back(std::move(dir), status, path_.size(), nameStart, throughLink);
  ancestors_.insert(idOf(status));
  ++openCount_;
}

bool Walker::nextEntry(Frame& frame) {
  if (!frame.readAhead) return frame.dir->nextEntry();
  if (frame.nextName < frame.names.size()) {
    frame.dir->selectEntry(std::move(frame.names[frame.nextName++]));
    return true;
  }
  // A failure met while reading ahead ends the directory where it ended the read.
  if (frame.readError) frame.readError->throwCopy();
  return false;
}

bool Walker::visitEntry(int& result) {
  // The Dir lives on the heap: the reference outlasts frames_ growing.
  Dir& dir = *frames_.back().dir;
  const bool followLinks = options_ & FollowLinks;
  std::optional<Info> entry;
  try {
    entry.emplace(dir.entryInfo(followLinks));
    info = &*entry;
  } catch (const Exception& e) {
    state |= StatusUnknown;
    info = nullptr;
    error = e.clone();
  }

  nameStart = path_.size() + 1;
  path_ += '/';
  path_ += dir.entryName();
  depth = frames_.size();
  parentFd_ = dir.fd();

  if (!entry || !entry->isDirectory()) {
    result = call();
    return true;
  }

  makeRoom();
  auto subdir = std::make_unique<Dir>();
  try {
    if (ancestors_.count(idOf(*entry))) RYV_RAISE(FsError(path_, ELOOP), "walk");
    // Without following links, a directory swapped for a link since its
    // status was read is refused here rather than entered.
    dir.entryDir(*subdir, followLinks);
  } catch (const Exception& e) {
    state |= DirUnreadable;
    error = e.clone();
  }

  if (options_ & VisitBefore) {
    info = &*entry;
    result = call();
    if (result) return true;
  }
  if (state & DirUnreadable) {
    result = 0;
    if (options_ & VisitAfter) {
      info = &*entry;
      state |= AfterContents;
      result = call();
    }
    return true;
  }

  // ".." of a directory reached through a link is not the one holding the
  // link; a status that cannot be read counts as a link.
  bool throughLink = false;
  if (followLinks) {
    try {
      throughLink = dir.entryInfo(false).isSymlink();
    } catch (const Exception&) {
      throughLink = true;
    }
  }
  enter(std::move(subdir), *entry, throughLink);
  return false;
}

int Walker::leave() {
  const std::size_t index = frames_.size() - 1;
  // Its visit after its contents names it relative to the directory holding it.
  const bool holderOpen = index == 0 || frames_[index - 1].dir->isOpen() || reopenParent();
  Frame& frame = frames_[index];
  path_.resize(frame.pathLength);
  nameStart = frame.nameStart;
  depth = index;
  ancestors_.erase(idOf(frame.status));
  parentFd_ = index == 0 ? rootParentFd_ : holderOpen ? frames_[index - 1].dir->fd() : -1;
  info = &frame.status;

  int result = 0;
  if (frame.lost) {
    if (options_ & (VisitBefore | VisitAfter)) {
      state = DirUnreadable | AfterContents;
      error = frame.lost->clone();
      result = call();
    }
  } else if (holderOpen && (options_ & VisitAfter)) {
    state = AfterContents;
    result = call();
  }

  if (frame.dir->isOpen()) {
    --openCount_;
    frame.dir->close();
  }
  frames_.pop_back();
  if (!frames_.empty()) closeFrom_ = std::min(closeFrom_, frames_.size() - 1);
  return result;
}

bool Walker::reopenParent() {
  const std::size_t index = frames_.size() - 1;
  Frame& frame = frames_[index];
  Frame& holder = frames_[index - 1];
  const Path holderPath(path_.substr(0, holder.pathLength));
  auto reopened = std::make_unique<Dir>();
  try {
    // A lost directory has no ".." to follow.
    if (frame.lost) RYV_RAISE(FsError(holderPath, ESTALE), "walk");
    reopened->openAt(frame.dir->fd(), "..", holderPath);
    const Info found = reopened->dirInfo();
    if (!(idOf(found) == idOf(holder.status))) RYV_RAISE(FsError(holderPath, ESTALE), "walk");
  } catch (const Exception& e) {
    holder.lost = e.clone();
    return false;
  }
  holder.dir = std::move(reopened);
  ++openCount_;
  closeFrom_ = std::min(closeFrom_, index - 1);
  return true;
}

void Walker::makeRoom() {
  // The innermost directory, whose entry is about to be opened, stays open.
  while (openCount_ >= kOpenLevels && closeFrom_ + 1 < frames_.size()) {
    Frame& frame = frames_[closeFrom_++];
    if (!frame.dir->isOpen() || frames_[closeFrom_].throughLink) continue;
    if (!frame.readAhead) {
      // The stream's position is lost on closing: keep what it has left.
      frame.readAhead = true;
      try {
        while (frame.dir->nextEntry())
          frame.names.push_back(frame.dir->entryName());
      } catch (const Exception& e) {
        frame.readError = e.clone();
      }
    }
    --openCount_;
    frame.dir->close();
  }
}

int Walker::call() {
  const Path current(path_);
  if (state & (StatusUnknown | DirUnreadable)) return visitor_->nodeError(current, *this);
  return visitor_->visit(current, *this);
}

}  // namespace ryv::fs
