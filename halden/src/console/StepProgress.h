#pragma once

#include <cstddef>
#include <cstdint>

#include "ryvpal/time/Clock.h"

namespace ryv {

// The share of a stream done so far, shown after an open console step
// ("Unpacking installation data... 42%") while standard output is a
// terminal, redrawn at most ten times a second. Elsewhere nothing is written.
class StepProgress {
 public:
  explicit StepProgress(std::uint64_t total);
  ~StepProgress() { erase(); }
  StepProgress(const StepProgress&) = delete;
  StepProgress& operator=(const StepProgress&) = delete;

  // Whether the share is shown: only on a terminal.
  bool shown() const { return shown_; }
  void update(std::uint64_t done);
  // Removes the share shown, leaving the cursor where the step's mark goes.
  void erase() noexcept;

 private:
  const bool shown_;
  const std::uint64_t total_;
  int percent_ = -1;
  time::Time next_;
  // The characters on the screen.
  std::size_t width_ = 0;
};

}  // namespace ryv
