#pragma once

#include <functional>
#include <string>

#include "app/Refusal.h"
#include "ryvpal/fs/Trust.h"

namespace ryv {

// Why `target` is refused where the trust walk stopped at `place`: the
// caller's `foreign` text for that place (escaped for the message, as
// shownName does) when another account could change
// it, a line saying that any account could make it when it is missing below
// a shared directory, or a line naming the error that kept the place from
// being looked at.
Refusal trustRefusal(const std::string& target, const fs::UntrustedPlace& place,
                     const std::function<std::string(const char* place)>& foreign);

}  // namespace ryv
