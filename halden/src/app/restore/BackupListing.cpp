// The listing of a backup archive by tar: every member, the product's
// sentinel and the shared files below /etc.
#include "app/restore/BackupListing.h"

#include "app/restore/BackupArchive.h"
#include "app/restore/RestoreSupport.h"
#include "ryvpal/fs/Path.h"

namespace ryv {

bool RootInstaller::listBackup(const BackupArchive& archive, const std::string& root,
                               BackupListing& listing) {
  const std::string sentinelName = product.codeName() + "-sentinel";
  const std::vector<std::string> wanted = fs::Path(root + "/bin/" + sentinelName).split();
  // Verbose, with names as stored and C-quoted and owners as numbers:
  // types, sizes, link targets and any name can be told.
  child.args.insert(child.args.end(),
                    {"-t", "-v", "-P", "--numeric-owner", "--quoting-style=c", "-f", "-"});
  const std::string& compression = archive.compressionSwitch();
  if (!compression.empty()) child.args.push_back(compression);
  child.inFd = archive.fd();
  restore::inCLocale(child.env);
  child.create(aux::ChildComm::PIPE_OUT | aux::ChildComm::KEEP_IN);
  std::string output;
  char buffer[4096];
  while (const std::size_t got = child.readOut(buffer, sizeof buffer, false))
    output.append(buffer, got);
  std::string::size_type start = 0;
  while (start < output.size()) {
    std::string::size_type end = output.find('\n', start);
    if (end == std::string::npos) end = output.size();
    const std::string line = output.substr(start, end - start);
    start = end + 1;
    if (line.empty()) continue;
    // Every line is a member: one that cannot be read cannot be checked.
    BackupMember parsed;
    if (!parseListingLine(line, parsed)) {
      child.wait();
      return false;
    }
    listing.members.push_back(parsed);
    std::string member = parsed.name;
    while (!member.empty() && member.back() == '/')
      member.pop_back();
    const std::vector<std::string> components = fs::Path(member).split();
    if (!components.empty() && components.back() == sentinelName &&
        (listing.sentinel.empty() || components == wanted))
      listing.sentinel = components;
    if (components.size() == 2 && components.front() == "etc")
      listing.sharedMembers.push_back(member);
  }
  return child.wait();
}

}  // namespace ryv
