/*
 * Reads and changes this process's environment through environ, getenv, setenv and unsetenv; begin
 * and end range over the raw "NAME=value" entries.
 */
#include "ryvpal/proc/Env.h"

#include <unistd.h>

#include <cstdlib>

#include "ryvpal/Errors.h"

namespace ryv::proc {

// The list is null, not empty, after clearenv().
Env::Iterator Env::begin() {
  return environ;
}

Env::Iterator Env::end() {
  // Walks to the terminating null entry; with a null list, begin and end are both null, so the
  // range is empty.
  Iterator position = environ;
  if (position != nullptr) {
    while (*position != nullptr)
      ++position;
  }
  return position;
}

bool Env::get(const std::string& name, std::string& value) {
  const char* text = ::getenv(name.c_str());
  if (text == nullptr) {
    value.clear();
    return false;
  }
  value = text;
  return true;
}

void Env::set(const std::string& name, const std::string& value) {
  checkCall(::setenv(name.c_str(), value.c_str(), 1), "set");
}

void Env::unset(const std::string& name) {
  ::unsetenv(name.c_str());
}

}  // namespace ryv::proc
