#pragma once

#include <memory>
#include <string>
#include <vector>

namespace ryv::proc {

// The system's texts for the error numbers, made in this process's messages
// locale before a child is started: the child reports why it could not run
// its program without calling strerror, which can reach gettext's locks.
// Made once per locale and never changed afterwards.
class ErrorTexts {
 public:
  // The table of the current messages locale.
  static std::shared_ptr<const ErrorTexts> current();

  // The text of `error`, as OsError gives it; null for a number beyond the
  // system's. Async-signal-safe.
  const char* text(int error) const noexcept;

  explicit ErrorTexts(std::string locale);

 private:
  std::string locale_;
  std::vector<std::string> texts_;
};

}  // namespace ryv::proc
