#pragma once

#include <cstddef>
#include <memory>
#include <string>
#include <vector>

#include "ryvpal/Exception.h"
#include "ryvpal/fs/Dir.h"
#include "ryvpal/fs/Info.h"
#include "ryvpal/fs/Path.h"

namespace ryv::fs {

// Walks a directory tree, calling a visitor for every entry. Directories are
// visited before their contents (VisitBefore), after them (VisitAfter), both
// or never; everything else exactly once. A directory the walk is already
// inside (reached again through a link or bind mount) is not entered a second
// time but reported like an unreadable one, with ELOOP. Without FollowLinks
// a root that is a symbolic link is refused: run() raises FsError (ELOOP).
class Walker {
 public:
  // Walk state bits.
  enum State { StatusUnknown = 1, DirUnreadable = 2, AfterContents = 4 };
  // Option bits.
  enum Options { VisitAfter = 2, FollowLinks = 4, VisitBefore = 8 };
  // Visitor result bits.
  enum Command { Stop = 1, SkipRest = 4 };

  class Visitor {
   public:
    virtual ~Visitor() = default;
    // Returns a Command; from a visit before a directory's contents any
    // non-zero value skips those contents.
    virtual int visit(const Path& path, Walker& walker) = 0;
    // Called instead of visit when `state` has StatusUnknown or DirUnreadable.
    virtual int nodeError(const Path& path, Walker& walker) { return visit(path, walker); }
  };

  // Walk state, valid during callbacks only.
  std::size_t nameStart = 0;  // where the current entry's name begins in the path
  std::size_t depth = 0;
  const Info* info = nullptr;  // null when the status could not be read
  int state = 0;
  std::unique_ptr<Exception> error;  // behind StatusUnknown or DirUnreadable

  Walker(const Path& root, Visitor* visitor, int options)
      : options_(options), root_(root), visitor_(visitor) {}
  // Walks the directory `name` of the directory `parentFd` (borrowed), never
  // through a link at `name`; `root` names it in paths and ends in `name`.
  // parentFd() is `parentFd` at the root.
  Walker(int parentFd, std::string name, const Path& root, Visitor* visitor, int options)
      : options_(options), root_(root), visitor_(visitor), rootParentFd_(parentFd),
        rootName_(std::move(name)) {}

  // Walks the tree; returns Stop when the visitor stopped it, else 0.
  int run();

  // The descriptor of the directory holding the current entry (borrowed) and
  // the entry's name there, so a visitor can act on the entry relative to its
  // directory without following links in the path. For the root itself -1,
  // or the descriptor it was given.
  int parentFd() const;
  std::string entryName() const;

 private:
  int walk(Dir& dir, const Info& status);
  // Calls nodeError or visit for the current path, as `state` asks.
  int call();
  // Whether a directory with `status` is one the walk is already inside.
  bool isAncestor(const Info& status) const;

  int options_;
  Path root_;
  Visitor* visitor_;
  int rootParentFd_ = -1;
  std::string rootName_;
  std::string path_;                    // the current path
  const Dir* parent_ = nullptr;         // holds the current entry; null at the root
  std::vector<const Info*> ancestors_;  // the directories being walked, outermost first
};

}  // namespace ryv::fs
