#pragma once

#include <cstdint>
#include <initializer_list>
#include <string>
#include <vector>

#include "ryvpal/fs/Path.h"

// Reading the small text files that describe a Linux release.
namespace ryv::release {

// The lines of `file` without their line ends; none when it cannot be opened,
// those read so far when reading fails.
std::vector<std::string> readLines(const fs::Path& file);
// The first line of `file`, empty when there is none.
std::string firstLine(const fs::Path& file);

// Splits a "key = value" line at every "=" into white-space-trimmed pieces,
// dropping empty ones; false when fewer than two pieces remain.
bool splitSetting(const std::string& line, std::string& key, std::string& value);
// The words of `line` separated by blanks.
std::vector<std::string> words(const std::string& line);
// `value` without a pair of matching single or double quotes around it.
std::string unquoted(const std::string& value);

// Reads numbers from `text` with the sscanf `format` (up to three "%zd") into
// `fields` in order. A number that is missing or negative leaves its field
// as it is.
void scanNumbers(const std::string& text, const char* format,
                 std::initializer_list<std::uint64_t*> fields);
// Reads a decimal number by stream extraction into `field`, which stays as it
// is when `text` does not start with a non-negative number.
void extractNumber(const std::string& text, std::uint64_t& field);

}  // namespace ryv::release
