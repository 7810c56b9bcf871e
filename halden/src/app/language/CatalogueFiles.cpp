/*
 * Extracts the catalogue part of a tar stream into a directory. writeCatalogueFiles passes each
 * member from forEachTarMember to a CatalogueWriter. The writer keeps a member only when its path
 * lies below ryvinst/i18n and checks it against the count, name-length and depth bounds. Then it
 * makes the member's directories or writes its file. Every entry is made relative to one
 * descriptor of the target directory, one component at a time and without following links.
 * Contents are remembered by member name so that a later hard link can be written as a copy.
 */
#include "app/language/CatalogueFiles.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <map>
#include <optional>
#include <vector>

#include "product/CatalogueBounds.h"
#include "product/TarMembers.h"
#include "ryvpal/Eintr.h"
#include "ryvpal/Errors.h"
#include "ryvpal/Strings.h"
#include "ryvpal/fs/File.h"
#include "ryvpal/fs/Path.h"

namespace ryv {

namespace {

// The components of `name` below ryvinst/i18n; nothing when it lies
// elsewhere.
std::optional<std::vector<std::string>> belowCatalogueRoot(const std::string& name) {
  // Empty and "." components are dropped, so "./ryvinst//i18n/de" yields ryvinst, i18n, de.
  std::vector<std::string> split;
  ryv::split(name, '/', split);
  std::vector<std::string> parts;
  for (std::string& part : split) {
    if (part.empty() || part == ".") continue;
    parts.push_back(std::move(part));
  }
  if (parts.size() < 2 || parts[0] != "ryvinst" || parts[1] != "i18n") return std::nullopt;
  parts.erase(parts.begin(), parts.begin() + 2);
  // ".." is looked for only after the root is stripped, so "ryvinst/i18n/../x" raises rather than
  // being skipped.
  for (const std::string& part : parts) {
    if (part == "..")
      RYV_RAISE(DynError("The catalogue member '", nullptr) << name << "' leads upwards",
                "writeCatalogueFiles");
  }
  return parts;
}

class CatalogueWriter {
 public:
  explicit CatalogueWriter(const std::string& dir)
      : dir_(dir), root_(::open(dir.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC)) {
    if (!root_.isOpen()) RYV_RAISE(FsError(dir_), "open");
  }

  void add(const TarMember& member) {
    const std::optional<std::vector<std::string>> parts = belowCatalogueRoot(member.name);
    // A member naming ryvinst/i18n itself leaves no components; it is skipped and does not count
    // against the bounds.
    if (!parts || parts->empty()) return;
    checkBounds(member.name, *parts);
    // Type '5' is a directory, '0', NUL and '7' become regular files, and '1' is a hard link;
    // every other type raises.
    switch (member.type) {
      case '5':
        directory(*parts, parts->size());
        return;
      case '0':
      case '\0':
      case '7':
        write(*parts, member.contents);
        files_[member.name] = member.contents;
        return;
      case '1': {
        // The target is looked up by the exact member name recorded earlier, so it must be spelled
        // the same and must come before the link.
        const auto first = files_.find(member.linkTarget);
        if (first == files_.end())
          RYV_RAISE(DynError("The catalogue member '", nullptr)
                        << member.name << "' links to no file before it",
                    "writeCatalogueFiles");
        write(*parts, first->second);
        files_[member.name] = first->second;
        return;
      }
      default:
        RYV_RAISE(DynError("The catalogue member '", nullptr)
                      << member.name << "' is neither a directory nor a file",
                  "writeCatalogueFiles");
    }
  }

 private:
  // Refuses what no real catalogue has, before anything of it is written.
  void checkBounds(const std::string& name, const std::vector<std::string>& parts) {
    // Every member that gets this far counts, directories included.
    if (++members_ > kMaxCatalogueMembers)
      RYV_RAISE(DynError("There are more than ", nullptr)
                    << kMaxCatalogueMembers << " catalogue members",
                "writeCatalogueFiles");
    // A directory's name may end in "/" in the archive; ryv-pack counts
    // without it.
    std::size_t length = name.size();
    // For example, "ryvinst/i18n/de/" has 16 bytes and is measured as 15.
    while (length > 0 && name[length - 1] == '/')
      --length;
    if (length > kMaxCatalogueName)
      RYV_RAISE(DynError("A catalogue member's name is longer than ", nullptr)
                    << kMaxCatalogueName << " bytes",
                "writeCatalogueFiles");
    // Depth counts only the components after ryvinst/i18n, so "ryvinst/i18n/de/LC_MESSAGES/x.mo"
    // is 3 deep.
    if (parts.size() > kMaxCatalogueDepth)
      RYV_RAISE(DynError("The catalogue member '", nullptr)
                    << name << "' lies more than " << kMaxCatalogueDepth << " levels deep",
                "writeCatalogueFiles");
  }

  // The first `count` components of `parts` below the root as an open
  // directory, made where missing; an entry of that name that is no
  // directory is refused, a link too.
  fs::File directory(const std::vector<std::string>& parts, std::size_t count) {
    // A fresh descriptor of the root, so replacing current in the loop never closes root_.
    fs::File current(
        checkCall(::openat(root_.fd(), ".", O_RDONLY | O_DIRECTORY | O_CLOEXEC), "openat"));
    fs::Path path(dir_);
    for (std::size_t i = 0; i < count; ++i) {
      path = path / parts[i];
      // EEXIST is accepted; the O_NOFOLLOW openat after it then refuses an existing entry that is
      // a link or not a directory.
      if (::mkdirat(current.fd(), parts[i].c_str(), 0700) != 0 && errno != EEXIST)
        RYV_RAISE(FsError(path), "mkdirat");
      const int next =
          ::openat(current.fd(), parts[i].c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
      if (next < 0) RYV_RAISE(FsError(path), "openat");
      current = fs::File(next);
    }
    return current;
  }

  void write(const std::vector<std::string>& parts, std::string_view contents) {
    // Every component but the last is a directory, made where missing, so a file needs no
    // directory member before it.
    const fs::File parent = directory(parts, parts.size() - 1);
    // Used only to name the file in errors.
    const fs::Path path = fs::Path(dir_) / fs::Path::join(parts, false).str();
    // A later member of the same name replaces the earlier, as with tar.
    fs::File file(::openat(parent.fd(), parts.back().c_str(),
                           O_WRONLY | O_CREAT | O_TRUNC | O_NOFOLLOW | O_CLOEXEC, 0600));
    if (!file.isOpen()) RYV_RAISE(FsError(path), "openat");
    // write may take fewer bytes than asked; the loop goes on from where it stopped and retries on
    // EINTR.
    while (!contents.empty()) {
      const ssize_t written =
          posix::retryOnIntr([&] { return ::write(file.fd(), contents.data(), contents.size()); });
      if (written < 0) RYV_RAISE(FsError(path), "write");
      contents.remove_prefix(static_cast<std::size_t>(written));
    }
    file.close();
  }

  std::string dir_;
  fs::File root_;
  std::size_t members_ = 0;
  // The files written so far by member name, for the hard links after them.
  std::map<std::string, std::string_view> files_;
};

}  // namespace

void writeCatalogueFiles(std::string_view archive, const std::string& dir) {
  CatalogueWriter writer(dir);
  forEachTarMember(archive, [&](const TarMember& member) { writer.add(member); });
}

}  // namespace ryv
