/*
 * Lists the payload directory and the runtime's catalogues as archive members, and refuses trees
 * the installer would not accept. payloadMembers checks the routine and ryv.info on disk first,
 * then walks the payload with addTree into a map keyed by name. It runs checkUnpackable on the
 * payload alone, merges the catalogue files below ryvinst/i18n, and bounds them with
 * checkCatalogueBounds. A stable sort keeps the map's byte-wise order within the three groups of
 * groupOf, and repeated inodes then become hard links to their first name. The sizes and times
 * that memberOf records are what unchangedSince later compares an opened file against.
 */
#include "pack/PayloadMembers.h"

#include <sys/stat.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <filesystem>
#include <map>
#include <set>

#include "pack/PackError.h"
#include "product/CatalogueBounds.h"

namespace ryv {

namespace stdfs = std::filesystem;

namespace {

constexpr const char* kCatalogueRoot = "ryvinst/i18n";

// Ranks a name for the archive order: "ryvinst" is 0, anything at or below "ryvinst/i18n" is 1,
// and the rest is 2. So "ryvinst/install/coreinstall" follows every catalogue.
int groupOf(const std::string& name) {
  if (name == "ryvinst") return 0;
  return isCatalogueMember(name) ? 1 : 2;
}

// The member `name` for the entry `path`, with its type read by lstat.
PayloadMember memberOf(const std::string& name, const std::string& path) {
  // lstat does not follow links, so a link to a file becomes a Link member rather than a copy of
  // its target.
  struct stat status;
  if (::lstat(path.c_str(), &status) != 0) throw systemError("cannot read '" + path + "'");
  PayloadMember member;
  member.name = name;
  // A directory keeps the defaults of Directory type, mode 0755 and no source, so only its header
  // is written.
  if (S_ISDIR(status.st_mode)) return member;
  member.source = path;
  if (S_ISREG(status.st_mode)) {
    member.type = PayloadMember::Type::File;
    member.size = static_cast<std::uint64_t>(status.st_size);
    // Only the owner's execute bit decides the mode: 0700 packs as 0755 and 0600 as 0644.
    member.mode = (status.st_mode & S_IXUSR) ? 0755 : 0644;
    // Times and identity are kept only for regular files. unchangedSince compares the times, and
    // payloadMembers matches equal device and inode pairs into hard links.
    member.modified = status.st_mtim;
    member.changed = status.st_ctim;
    member.device = status.st_dev;
    member.inode = status.st_ino;
    member.names = status.st_nlink;
  } else if (S_ISLNK(status.st_mode)) {
    member.type = PayloadMember::Type::Link;
    member.mode = 0777;
    std::error_code error;
    member.linkTarget = stdfs::read_symlink(path, error).string();
    if (error) throw PackError("cannot read the link '" + path + "': " + error.message());
  } else {
    // Sockets, FIFOs and device nodes stop the packing here.
    throw PackError("'" + path + "' is neither a file, a directory nor a symbolic link");
  }
  return member;
}

// Every entry below `dir`, named relative to it after `prefix`, by name.
void addTree(const std::string& dir, const std::string& prefix,
             std::map<std::string, PayloadMember>& members) {
  std::error_code error;
  // By default the iterator does not descend through links to directories. An error on opening or
  // advancing ends the loop and is raised after it.
  stdfs::recursive_directory_iterator entries(dir, error);
  for (; !error && entries != stdfs::recursive_directory_iterator(); entries.increment(error)) {
    const std::string path = entries->path().string();
    // By the entry's own name: stdfs::relative would follow a link and name
    // the member after what it points to.
    const std::string name = prefix + entries->path().lexically_relative(dir).generic_string();
    PayloadMember member = memberOf(name, path);
    // Only two directories of the same name may meet; any other repeat is refused, so each name
    // has one member.
    const auto [at, added] = members.emplace(name, member);
    if (!added && (at->second.type != PayloadMember::Type::Directory ||
                   member.type != PayloadMember::Type::Directory)) {
      throw PackError("the payload carries its own '" + name +
                      "', which the runtime's catalogues provide");
    }
  }
  if (error) throw PackError("cannot read the directory '" + dir + "': " + error.message());
}

// emplace leaves an existing member in place, so a directory the payload already lists keeps its
// own entry.
void addDirectory(const std::string& name, std::map<std::string, PayloadMember>& members) {
  PayloadMember member;
  member.name = name;
  members.emplace(name, member);
}

}  // namespace

bool unchangedSince(const PayloadMember& member, const struct stat& now) {
  const auto same = [](const timespec& a, const timespec& b) {
    return a.tv_sec == b.tv_sec && a.tv_nsec == b.tv_nsec;
  };
  // Times compare to the nanosecond, so a rewrite within the same second still shows.
  return S_ISREG(now.st_mode) && static_cast<std::uint64_t>(now.st_size) == member.size &&
         same(now.st_mtim, member.modified) && same(now.st_ctim, member.changed);
}

// Matches whole path components: "ryvinst/i18n" and "ryvinst/i18n/de" belong, "ryvinst/i18nx" does
// not.
bool isCatalogueMember(const std::string& name) {
  const std::size_t length = std::strlen(kCatalogueRoot);
  return name.compare(0, length, kCatalogueRoot) == 0 &&
         (name.size() == length || name[length] == '/');
}

namespace {

// Refuses a tree the installer would refuse to unpack or run: it unpacks
// ryvinst alone, reads its catalogues from the directory ryvinst/i18n and
// runs the file ryvinst/install/coreinstall, none of them through a link;
// it writes the catalogues as directories and files.
void checkUnpackable(const std::string& payloadDir,
                     const std::map<std::string, PayloadMember>& members) {
  // Top-level names hold no '/', so a "README" beside "ryvinst" is refused. A link at
  // "ryvinst/i18n" itself passes here and is refused by the directory check below.
  for (const auto& [name, member] : members) {
    if (name.find('/') == std::string::npos && name != "ryvinst")
      throw PackError("'" + payloadDir + "' holds '" + name +
                      "' beside ryvinst: the installer unpacks ryvinst alone");
    if (member.type == PayloadMember::Type::Link && isCatalogueMember(name) &&
        name != kCatalogueRoot)
      throw PackError("'" + payloadDir + "/" + name +
                      "' is a link: the installer writes its catalogues as directories and files");
  }
  // Each of these may be absent, but one that is present must be a directory.
  for (const char* name : {"ryvinst", "ryvinst/install", kCatalogueRoot}) {
    const auto found = members.find(name);
    if (found != members.end() && found->second.type != PayloadMember::Type::Directory)
      throw PackError("'" + payloadDir + "/" + name +
                      "' must be a directory, not a file or a link");
  }
  // The stat check in payloadMembers follows links, so only this lstat-based type tells a link to
  // an executable from the file itself.
  const auto routine = members.find("ryvinst/install/coreinstall");
  if (routine == members.end() || routine->second.type != PayloadMember::Type::File)
    throw PackError("'" + payloadDir + "/ryvinst/install/coreinstall' must be a file, not a link");
}

// Refuses catalogue members beyond the bounds the installer holds them to.
void checkCatalogueBounds(const std::string& payloadDir,
                          const std::map<std::string, PayloadMember>& members) {
  // The trailing '/' leaves the root "ryvinst/i18n" out of the count, the length and the depth
  // checks.
  const std::string prefix = std::string(kCatalogueRoot) + "/";
  std::size_t count = 0;
  for (const auto& [name, member] : members) {
    if (name.compare(0, prefix.size(), prefix) != 0) continue;
    if (++count > kMaxCatalogueMembers)
      throw PackError("'" + payloadDir + "' has more than " + std::to_string(kMaxCatalogueMembers) +
                      " members below " + kCatalogueRoot + ", with the runtime's catalogues");
    if (name.size() > kMaxCatalogueName)
      throw PackError("'" + payloadDir + "/" + name + "' has a name in the archive longer than " +
                      std::to_string(kMaxCatalogueName) + " bytes");
    // Depth counts the components after the prefix. For "ryvinst/i18n/de/LC_MESSAGES/ryv.mo" that
    // leaves "de/LC_MESSAGES/ryv.mo", which has two slashes, so the depth is 3.
    const auto depth = static_cast<std::size_t>(
        std::count(name.begin() + static_cast<std::ptrdiff_t>(prefix.size()), name.end(), '/') + 1);
    if (depth > kMaxCatalogueDepth)
      throw PackError("'" + payloadDir + "/" + name + "' lies more than " +
                      std::to_string(kMaxCatalogueDepth) + " levels below " + kCatalogueRoot);
  }
}

}  // namespace

std::vector<PayloadMember> payloadMembers(const std::string& payloadDir,
                                          const std::string& catalogueDir) {
  struct stat status;
  // stat follows links, so a payload directory given as a link to a directory is accepted.
  if (::stat(payloadDir.c_str(), &status) != 0 || !S_ISDIR(status.st_mode))
    throw PackError("payload directory '" + payloadDir + "' does not exist");
  const std::string routine = payloadDir + "/ryvinst/install/coreinstall";
  // The routine must exist and carry the owner's execute bit; a link to it passes here and
  // checkUnpackable refuses it.
  if (::stat(routine.c_str(), &status) != 0 || !S_ISREG(status.st_mode) ||
      !(status.st_mode & S_IXUSR))
    throw PackError("'" + payloadDir + "' has no executable ryvinst/install/coreinstall");
  const std::string info = payloadDir + "/ryvinst/install/ryv.info";
  // lstat is used, so even a dangling link by that name is refused.
  if (::lstat(info.c_str(), &status) == 0)
    throw PackError("'" + payloadDir +
                    "' must not ship ryvinst/install/ryv.info: the installer writes it");

  std::map<std::string, PayloadMember> members;
  addTree(payloadDir, "", members);
  // This runs before the catalogues are merged, so its rules apply to the payload's own tree only.
  checkUnpackable(payloadDir, members);
  // The catalogue root is listed even when the runtime provides no catalogue files.
  addDirectory(kCatalogueRoot, members);
  std::error_code error;
  // A copied SDK whose catalogues were a link into the tree it came from.
  if (stdfs::is_symlink(stdfs::symlink_status(catalogueDir, error)) &&
      !stdfs::exists(catalogueDir, error)) {
    throw PackError("the catalogue directory '" + catalogueDir + "' is a link to '" +
                    stdfs::read_symlink(catalogueDir, error).string() +
                    "', which does not exist: copy the SDK with its catalogues");
  }
  error.clear();
  // The error code covers only opening catalogueDir. Advancing either iterator, or opening
  // LC_MESSAGES, throws std::filesystem::filesystem_error instead.
  for (const stdfs::directory_entry& language : stdfs::directory_iterator(catalogueDir, error)) {
    const std::string lang = language.path().filename().string();
    const stdfs::path messages = language.path() / "LC_MESSAGES";
    // An entry without an LC_MESSAGES directory, such as a stray file, is skipped and adds no
    // language.
    if (!stdfs::is_directory(messages)) continue;
    const std::string prefix = std::string(kCatalogueRoot) + "/" + lang;
    addDirectory(prefix, members);
    addDirectory(prefix + "/LC_MESSAGES", members);
    for (const stdfs::directory_entry& file : stdfs::directory_iterator(messages)) {
      // Only compiled catalogues are carried; a ".po" file beside them is left out.
      if (file.path().extension() != ".mo") continue;
      const std::string name = prefix + "/LC_MESSAGES/" + file.path().filename().string();
      // The emplace fails when the payload already holds that name, so a payload cannot shadow a
      // runtime catalogue.
      if (!members.emplace(name, memberOf(name, file.path().string())).second) {
        throw PackError("the payload carries its own '" + name +
                        "', which the runtime's catalogues provide");
      }
    }
  }
  if (error)
    throw PackError("cannot read the catalogue directory '" + catalogueDir +
                    "': " + error.message());
  checkCatalogueBounds(payloadDir, members);

  // Moves the members out of the map in key order, which is byte-wise by name.
  std::vector<PayloadMember> ordered;
  ordered.reserve(members.size());
  for (auto& entry : members)
    ordered.push_back(std::move(entry.second));
  // std::string compares byte-wise, as unsigned characters.
  std::stable_sort(ordered.begin(), ordered.end(),
                   [](const PayloadMember& a, const PayloadMember& b) {
                     // The sort is stable, so the byte-wise order survives inside each group.
                     return groupOf(a.name) < groupOf(b.name);
                   });
  // Hard links stay hard links: the first name in the archive's order
  // carries the contents, which tar extracts before the others need them.
  std::map<std::pair<dev_t, ino_t>, std::string> firstNames;
  for (PayloadMember& member : ordered) {
    // `names` counts links on disk, not among the members, so a file whose other names lie outside
    // the walk stays a File.
    if (member.type != PayloadMember::Type::File || member.names < 2) continue;
    const auto [first, added] =
        firstNames.emplace(std::make_pair(member.device, member.inode), member.name);
    if (added) continue;
    // A size of 0 means no contents are written for this name; its header names the first one as
    // the link target.
    member.type = PayloadMember::Type::HardLink;
    member.linkTarget = first->second;
    member.size = 0;
  }
  return ordered;
}

// "ryvinst/i18n/de/LC_MESSAGES/ryv.mo" yields "de", and with a French catalogue too the result is
// "de:fr". Only File members count, so a language with directories alone adds nothing.
std::string catalogueLanguages(const std::vector<PayloadMember>& members) {
  std::set<std::string> languages;
  const std::string prefix = std::string(kCatalogueRoot) + "/";
  for (const PayloadMember& member : members) {
    if (member.type != PayloadMember::Type::File || member.name.compare(0, prefix.size(), prefix))
      continue;
    languages.insert(
        member.name.substr(prefix.size(), member.name.find('/', prefix.size()) - prefix.size()));
  }
  std::string joined;
  for (const std::string& language : languages)
    joined += (joined.empty() ? "" : ":") + language;
  return joined;
}

}  // namespace ryv
