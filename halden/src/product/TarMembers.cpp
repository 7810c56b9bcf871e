/*
 * Walks a tar archive held in memory one 512-byte header at a time. For each header it checks the
 * checksum and the octal size, then hands each real member to `visit` with its name, type, link
 * target and a view of its contents. GNU long-name ('L') and long-link ('K') records and pax ('x')
 * records are not handed on. They fill two strings that the next member takes and that are then
 * cleared, so such a record names only the member right after it. Global pax records ('g') are
 * skipped. The contents are views into `archive` and stay valid only while it does.
 */
#include "product/TarMembers.h"

#include <algorithm>
#include <cstdint>
#include <optional>

#include "ryvpal/Errors.h"
#include "ryvpal/Strings.h"

namespace ryv {

namespace {

// Every header takes one block, and each member's contents are padded to whole blocks.
constexpr std::size_t kBlock = 512;

// Header fields: offset and length.
struct Field {
  std::size_t at;
  std::size_t length;
};
constexpr Field kName{0, 100};
constexpr Field kSize{124, 12};
constexpr Field kChecksum{148, 8};
constexpr std::size_t kTypeAt = 156;
constexpr Field kLinkName{157, 100};
constexpr Field kMagic{257, 6};
constexpr Field kPrefix{345, 155};

// Text up to its first NUL.
std::string upToNul(std::string_view text) {
  // With no NUL, find gives npos, and the min keeps the whole text.
  return std::string(text.substr(0, std::min(text.find('\0'), text.size())));
}

std::string textOf(std::string_view header, Field field) {
  return upToNul(header.substr(field.at, field.length));
}

// An octal field, blanks before and NUL or blanks after the digits; nothing
// when it holds anything else.
std::optional<std::uint64_t> octalOf(std::string_view header, Field field) {
  std::string_view raw = header.substr(field.at, field.length);
  // A field of only blanks has no digits and yields nothing.
  const std::size_t first = raw.find_first_not_of(' ');
  if (first == std::string_view::npos) return std::nullopt;
  raw.remove_prefix(first);
  std::uint64_t value = 0;
  std::size_t digits = 0;
  for (; digits < raw.size() && raw[digits] >= '0' && raw[digits] <= '7'; ++digits) {
    // Stops before `value * 8` could overflow 64 bits: below 2^60 the next step stays below 2^63 +
    // 8.
    if (value >> 60) return std::nullopt;
    value = value * 8 + static_cast<std::uint64_t>(raw[digits] - '0');
  }
  // At least one digit is required, and only blanks or NULs may follow. For example, "0000644\0"
  // gives 420, while "12a" or a field starting with a non-digit byte gives nothing.
  if (digits == 0 ||
      raw.substr(digits).find_first_not_of(std::string_view(" \0", 2)) != std::string_view::npos)
    return std::nullopt;
  return value;
}

// The header's checksum counts its own field as blanks; tar has written
// the sum of the bytes as unsigned and as signed characters.
bool checksumMatches(std::string_view header) {
  const std::optional<std::uint64_t> recorded = octalOf(header, kChecksum);
  if (!recorded) return false;
  // Each sum starts with the checksum field's 8 bytes counted as blanks (8 * 32), since the loop
  // skips that field.
  std::int64_t asUnsigned = 8 * ' ';
  std::int64_t asSigned = 8 * ' ';
  for (std::size_t i = 0; i < kBlock; ++i) {
    if (i >= kChecksum.at && i < kChecksum.at + kChecksum.length) continue;
    asUnsigned += static_cast<unsigned char>(header[i]);
    asSigned += static_cast<signed char>(header[i]);
  }
  // Either way of summing is accepted.
  return static_cast<std::int64_t>(*recorded) == asUnsigned ||
         static_cast<std::int64_t>(*recorded) == asSigned;
}

// The "path" and "linkpath" records of a pax header ("<length> key=value\n").
void readPax(std::string_view records, std::string& path, std::string& linkPath) {
  while (!records.empty()) {
    const std::size_t space = records.find(' ');
    const std::optional<std::uint64_t> length =
        space == std::string_view::npos ? std::nullopt : parseDecimal(records.substr(0, space));
    // A record such as "11 path=ab\n" must be exactly `length` bytes and end in a newline. Here
    // space is 2, so the record text is the 7 bytes "path=ab". A length below space + 2 could not
    // hold the space and newline.
    if (!length || *length < space + 2 || *length > records.size() || records[*length - 1] != '\n')
      RYV_RAISE(DynError("Damaged archive: a pax header has a malformed record", nullptr),
                "forEachTarMember");
    const std::string_view record = records.substr(space + 1, *length - space - 2);
    records.remove_prefix(*length);
    const std::size_t equals = record.find('=');
    // Records without '=' are passed over rather than rejected.
    if (equals == std::string_view::npos) continue;
    const std::string_view key = record.substr(0, equals);
    // A later record with the same key overrides an earlier one.
    if (key == "path") path = record.substr(equals + 1);
    if (key == "linkpath") linkPath = record.substr(equals + 1);
  }
}

}  // namespace

void forEachTarMember(std::string_view archive,
                      const std::function<void(const TarMember&)>& visit) {
  // Names and link targets that extra records gave the next member.
  std::string longName;
  std::string longLink;
  std::size_t offset = 0;
  // Stops once less than a whole block remains, so a short tail is ignored rather than read as a
  // header.
  while (archive.size() - offset >= kBlock) {
    const std::string_view header = archive.substr(offset, kBlock);
    // An all-zero block ends the archive; anything after it is never read.
    if (header.find_first_not_of('\0') == std::string_view::npos) return;
    if (!checksumMatches(header))
      RYV_RAISE(DynError("Damaged archive: the header at byte ", nullptr)
                    << offset << " has a wrong checksum",
                "forEachTarMember");
    const std::optional<std::uint64_t> size = octalOf(header, kSize);
    if (!size)
      RYV_RAISE(DynError("Damaged archive: the header at byte ", nullptr)
                    << offset << " has no size",
                "forEachTarMember");
    const std::size_t contentsAt = offset + kBlock;
    // Compares against what remains instead of adding `contentsAt + *size`, so a huge size cannot
    // overflow.
    if (*size > archive.size() - contentsAt)
      RYV_RAISE(DynError("Damaged archive: the member at byte ", nullptr)
                    << offset << " runs past its end",
                "forEachTarMember");
    const std::string_view contents = archive.substr(contentsAt, *size);
    // Rounds the size up to whole blocks. For example, size 700 gives 1024, so the next header
    // starts 512 + 1024 bytes on.
    const std::uint64_t padded = (*size + kBlock - 1) / kBlock * kBlock;
    // Clamping to the archive's end keeps `offset` within `archive`. Without it, `archive.size() -
    // offset` in the loop test would wrap around when the last member's padding is cut off.
    offset = contentsAt + std::min<std::uint64_t>(padded, archive.size() - contentsAt);

    const char type = header[kTypeAt];
    if (type == 'L') {
      longName = upToNul(contents);
      continue;
    }
    if (type == 'K') {
      longLink = upToNul(contents);
      continue;
    }
    if (type == 'x') {
      readPax(contents, longName, longLink);
      continue;
    }
    if (type == 'g') continue;

    TarMember member;
    member.type = type;
    member.contents = contents;
    // A long name from an 'L' or pax record replaces the header's name and prefix entirely.
    if (!longName.empty()) {
      member.name = std::move(longName);
    } else {
      member.name = textOf(header, kName);
      // A POSIX header may hold the start of a long name in its prefix; a
      // GNU header ("ustar  ") keeps other fields there.
      const std::string prefix = textOf(header, kPrefix);
      // Only the POSIX magic "ustar\0" joins the prefix, since a GNU header keeps other data in
      // those bytes.
      if (header.substr(kMagic.at, kMagic.length) == std::string_view("ustar\0", 6) &&
          !prefix.empty())
        member.name = prefix + "/" + member.name;
    }
    member.linkTarget = !longLink.empty() ? std::move(longLink) : textOf(header, kLinkName);
    // Clears the strings so a long name or link applies to this one member only, including after a
    // move leaves them unspecified.
    longName.clear();
    longLink.clear();
    visit(member);
  }
}

}  // namespace ryv
