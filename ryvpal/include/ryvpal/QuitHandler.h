#pragma once

namespace ryv {

// Told when the process is asked to quit (SIGINT, SIGTERM or SIGHUP); called in the
// signal handler thread.
class IQuitHandler {
 public:
  virtual ~IQuitHandler() = default;
  virtual void onQuit() = 0;
};

}  // namespace ryv
