/*
 * Ends the process at once through _exit, without exit handlers or stream flushing.
 */
#include "ryvpal/proc/Exit.h"

#include <unistd.h>

namespace ryv::proc {

void exitNow(int code) noexcept {
  ::_exit(code);
}

}  // namespace ryv::proc
