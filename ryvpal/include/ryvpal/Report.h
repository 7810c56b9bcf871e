#pragma once

#include <exception>
#include <string_view>

namespace ryv {

class Exception;

// Writes `header`, the full report of `error` and `trailer` to standard error
// in one piece. Never raises: for destructors and threads, which report a
// failure and go on.
void reportOnStderr(std::string_view header, const Exception& error,
                    std::string_view trailer = "\n") noexcept;
// The same with the text of any other exception.
void reportOnStderr(std::string_view header, const std::exception& error,
                    std::string_view trailer = "\n") noexcept;

}  // namespace ryv
