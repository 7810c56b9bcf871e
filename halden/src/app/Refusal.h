#pragma once

#include <optional>
#include <string>

namespace ryv {

// Why the run does not do what was asked, worded for the user: what is
// refused and why, ready to print. A check that may refuse returns
// std::optional<Refusal>, empty when it has no objection.
struct Refusal {
  std::string text;
};

using MaybeRefusal = std::optional<Refusal>;

}  // namespace ryv
