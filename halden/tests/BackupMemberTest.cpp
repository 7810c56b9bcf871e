/*
 * Tests that ryv::parseListingLine turns one line of a C-quoted verbose tar listing into a
 * BackupMember's type, name, link target and size, and refuses lines it cannot read. The cases
 * cover escaped quotes, newlines and octal bytes in names, symbolic and hard link targets, a
 * device whose size column holds "1,3", a size beyond 32 bits, and refused lines: tar's own
 * notices, unterminated names, empty lines, quotes outside the name and sizes too large to hold.
 */
#include "app/restore/BackupMember.h"

#include <string>

#include <gtest/gtest.h>

namespace {

// Lines as GNU tar's `-tv --quoting-style=c` writes them.
TEST(BackupMember, ParsesTheVerboseListing) {
  // When parsed is false, the remaining fields are never compared. The device case expects size 0
  // although its column shows "1,3".
  const struct {
    const char* line;
    bool parsed;
    char type;
    const char* name;
    const char* target;
    std::uint64_t size;
  } cases[] = {
      {"-rw-r--r-- root/root 5 2026-12-13 07:04 \"opt/p/zdm/share/README\"", true, '-',
       "opt/p/zdm/share/README", "", 5},
      {"drwxr-xr-x root/root 0 2026-12-13 07:04 \"opt/p/zdm/\"", true, 'd', "opt/p/zdm/", "", 0},
      {"lrwxrwxrwx root/root 0 2026-12-13 07:04 \"opt/p/zdm/bin/sl\" -> \"/etc/passwd\"", true, 'l',
       "opt/p/zdm/bin/sl", "/etc/passwd", 0},
      {"hrw-r--r-- root/root 0 2026-12-13 07:04 \"opt/a \\\"q\\\" b\" link to \"opt/hl\"", true,
       'h', "opt/a \"q\" b", "opt/hl", 0},
      {"-rw-r--r-- 0/0 1 2026-12-13 07:04 \"opt/line\\nbreak\\\\\\303\\244\"", true, '-',
       "opt/line\nbreak\\\xc3\xa4", "", 1},
      {"prw-r--r-- root/root 0 2026-12-13 07:04 \"opt/p/zdm/f\"", true, 'p', "opt/p/zdm/f", "", 0},
      {"tar: Removing leading `/' from member names", false, 0, "", "", 0},
      {"-rw-r--r-- root/root 5 2026-12-13 07:04 \"unterminated", false, 0, "", "", 0},
      {"", false, 0, "", "", 0},
      {"crw-r--r-- 0/0 1,3 2026-12-13 07:04 \"opt/p/zdm/null\"", true, 'c', "opt/p/zdm/null", "",
       0},
      {"-rw-r--r-- 0/0 4294967296000 2026-12-13 07:04 \"opt/big\"", true, '-', "opt/big", "",
       4294967296000},
      // An owner's name can hold a quote; the listing shows numbers instead.
      {"-rw-r--r-- x \"opt/fake\" y/root 3 2026-12-13 07:04 \"opt/f\"", false, 0, "", "", 0},
      {"-rw-r--r-- 0/0 99999999999999999999999 2026-12-13 07:04 \"opt/f\"", false, 0, "", "", 0},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.line);
    ryv::BackupMember member;
    // ASSERT ends the whole test on the first wrong verdict, and the trace names the line that
    // caused it.
    ASSERT_EQ(c.parsed, ryv::parseListingLine(c.line, member));
    // A refused line leaves member unchecked, so nothing is promised about its fields after a
    // refusal.
    if (!c.parsed) continue;
    EXPECT_EQ(c.type, member.type);
    EXPECT_EQ(c.name, member.name);
    EXPECT_EQ(c.target, member.target);
    EXPECT_EQ(c.size, member.size);
  }
}

}  // namespace
