#pragma once

#include <sys/types.h>

#include <cstddef>
#include <memory>
#include <string>
#include <unordered_set>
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
//
// The walk keeps its place in each directory on the heap, not on the call
// stack, so any depth works, and holds at most kOpenLevels directories open
// (one more while it reopens one). A directory further up has the rest of its
// entries read and is closed; on the way back it is opened again through ".."
// of the directory being left and must be the same directory (device and
// inode) as before. When it is not (the tree was moved meanwhile) or cannot
// be opened, the walk has lost its way back: the directory being left gets
// no visit after its contents, as the directory holding it is not at hand,
// and the lost directory and the closed ones holding it, up to one still
// open, get nodeError instead of that visit (also without VisitAfter, if
// directories are visited at all) with DirUnreadable and AfterContents, an
// FsError naming the directory (ESTALE when another one was found) and
// parentFd() -1 when the directory holding it is closed too. With FollowLinks
// a directory stays open while the walk is inside one reached through a link
// in it, whose ".." leads elsewhere.
class Walker {
 public:
  // Walk state bits.
  enum State { StatusUnknown = 1, DirUnreadable = 2, AfterContents = 4 };
  // Option bits.
  enum Options { VisitAfter = 2, FollowLinks = 4, VisitBefore = 8 };
  // Visitor result bits.
  enum Command { Stop = 1, SkipRest = 4 };

  // The most directories of the walk open at a time, besides the one being
  // reopened and those kept open for links.
  static constexpr std::size_t kOpenLevels = 64;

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
        rootName_(std::move(name)), parentFd_(parentFd) {}

  // Walks the tree; returns Stop when the visitor stopped it, else 0.
  int run();

  // The descriptor of the directory holding the current entry (borrowed) and
  // the entry's name there, so a visitor can act on the entry relative to its
  // directory without following links in the path. For the root itself -1,
  // or the descriptor it was given; -1 for a lost directory (see above) whose
  // holder is closed.
  int parentFd() const;
  std::string entryName() const;

 private:
  static_assert(kOpenLevels >= 2, "the directory being read and its parent stay open");

  // A directory the walk is inside.
  struct Frame {
    Frame(std::unique_ptr<Dir> dir, const Info& status, std::size_t pathLength,
          std::size_t nameStart, bool throughLink)
        : dir(std::move(dir)),
          status(status),
          pathLength(pathLength),
          nameStart(nameStart),
          throughLink(throughLink) {}

    std::unique_ptr<Dir> dir;  // closed while the directory is out of the window
    Info status;               // its own status, for its visit after its contents
    std::size_t pathLength;    // its path is this much of the walk's path
    std::size_t nameStart;     // where its name begins there
    bool throughLink;          // entered through a symbolic link
    bool skipRest = false;     // the visitor asked to leave it
    // Once the directory was closed, its entries not yet walked, and what
    // ended reading them early.
    bool readAhead = false;
    std::vector<std::string> names;
    std::size_t nextName = 0;
    std::unique_ptr<Exception> readError;
    // Why the walk cannot get back into it; null while it can.
    std::unique_ptr<Exception> lost;
  };

  struct DirId {
    dev_t device;
    ino_t inode;
    bool operator==(const DirId& other) const {
      return device == other.device && inode == other.inode;
    }
  };
  struct DirIdHash {
    std::size_t operator()(const DirId& id) const;
  };
  static DirId idOf(const Info& status) { return {status.device(), status.inode()}; }

  // Pushes a frame for the open directory `dir` the walk enters.
  void enter(std::unique_ptr<Dir> dir, const Info& status, bool throughLink);
  // Moves the directory of `frame` to its next entry; false at its end.
  bool nextEntry(Frame& frame);
  // Walks the innermost directory's current entry and sets `result` to what
  // its visits returned; false when it was a directory the walk entered.
  bool visitEntry(int& result);
  // Visits the innermost directory after its contents and pops it; returns
  // what the visit returned.
  int leave();
  // Opens again the directory holding the innermost one, which was closed;
  // false, with the holder marked lost, when the way back is gone.
  bool reopenParent();
  // Closes the outermost open directories that can be reopened later until
  // one more can be opened within kOpenLevels.
  void makeRoom();
  // Calls nodeError or visit for the current path, as `state` asks.
  int call();

  int options_;
  Path root_;
  Visitor* visitor_;
  int rootParentFd_ = -1;
  std::string rootName_;
  int parentFd_ = -1;  // what parentFd() returns
  std::string path_;   // the current path
  // The directories being walked, outermost first, and their devices and inodes.
  std::vector<Frame> frames_;
  std::unordered_set<DirId, DirIdHash> ancestors_;
  std::size_t openCount_ = 0;  // frames with an open directory
  // Frames below this one are closed or must stay open.
  std::size_t closeFrom_ = 0;
};

}  // namespace ryv::fs
