/*
 * Builds and caches a table of error texts, one for each number from 0 upward, in the messages
 * locale that is current when current() is called.
 */
#include "os/posix/proc/ErrorTexts.h"

#include <clocale>
#include <mutex>

#include "ryvpal/Errors.h"

namespace ryv::proc {

namespace {

// One past the largest error number of Linux (EHWPOISON, 133).
constexpr int kErrorNumbers = 134;

}  // namespace

ErrorTexts::ErrorTexts(std::string locale) : locale_(std::move(locale)) {
  texts_.reserve(kErrorNumbers);
  for (int error = 0; error < kErrorNumbers; ++error)
    texts_.push_back(OsError(error).errorText());
}

std::shared_ptr<const ErrorTexts> ErrorTexts::current() {
  static std::mutex mutex;
  static std::shared_ptr<const ErrorTexts> made;
  // The locale is read on every call, and the table is rebuilt only when its name differs from the
  // cached one; earlier holders keep their old table through the shared_ptr.
  const char* locale = std::setlocale(LC_MESSAGES, nullptr);
  const std::string name = locale ? locale : "";
  const std::lock_guard<std::mutex> lock(mutex);
  if (!made || made->locale_ != name) made = std::make_shared<const ErrorTexts>(name);
  return made;
}

const char* ErrorTexts::text(int error) const noexcept {
  if (error < 0 || static_cast<std::size_t>(error) >= texts_.size()) return nullptr;
  return texts_[static_cast<std::size_t>(error)].c_str();
}

}  // namespace ryv::proc
