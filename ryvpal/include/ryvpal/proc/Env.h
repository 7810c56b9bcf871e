#pragma once

#include <string>

namespace ryv::proc {

// The process environment. The environment is process-wide and not locked:
// set and unset belong to start-up code that runs before other threads read it.
// An Env object is a view of all variables ("NAME=value" texts) for range-for.
class Env {
 public:
  using Iterator = const char* const*;

  static Iterator begin();
  static Iterator end();

  // Whether `name` is set; `value` receives its text, or becomes empty when unset.
  static bool get(const std::string& name, std::string& value);
  // Sets or replaces `name`.
  static void set(const std::string& name, const std::string& value);
  static void unset(const std::string& name);
};

}  // namespace ryv::proc
