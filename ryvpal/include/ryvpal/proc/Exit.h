#pragma once

namespace ryv::proc {

// Ends the process at once with `code`: no exit handlers, no destructors of
// static objects, no flushing of streams. For a process that must not wait
// for its other threads, such as one ending on a quit request.
[[noreturn]] void exitNow(int code) noexcept;

}  // namespace ryv::proc
