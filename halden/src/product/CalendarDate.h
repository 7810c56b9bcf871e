#pragma once

#include <ctime>
#include <string>

namespace ryv {

// Whether `text` is a day of the Gregorian calendar written "YYYY-MM-DD"
// (years 1970 to 9999).
bool isCalendarDate(const std::string& text);

// The UTC day of `when` as "YYYY-MM-DD".
std::string utcDay(std::time_t when);

// Whether a signature valid through the UTC day `lastDay` ("YYYY-MM-DD") has
// expired at `when`.
bool expiredAt(const std::string& lastDay, std::time_t when);

}  // namespace ryv
