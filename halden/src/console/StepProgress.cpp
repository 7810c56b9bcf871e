/*
 * Draws a percentage and then moves the cursor back over it with backspaces, so the next redraw
 * overwrites it in place; width_ counts the characters left on screen so that erase() can blank
 * them.
 */
#include "console/StepProgress.h"

#include <algorithm>
#include <iostream>
#include <string>

#include "ryvpal/term/Terminal.h"

namespace ryv {

namespace {

constexpr std::int64_t kRedrawMilliseconds = 100;

}  // namespace

StepProgress::StepProgress(std::uint64_t total)
    : shown_(term::Terminal(term::Terminal::Output).isTerminal()), total_(total) {}

void StepProgress::update(std::uint64_t done) {
  // A zero total would divide by zero below, so nothing is drawn for it.
  if (!shown_ || total_ == 0) return;
  time::MonotonicClock clock;
  clock.update();
  if (clock.time() < next_) return;
  next_ = time::addMilliseconds(clock.time(), kRedrawMilliseconds);
  // Done 42 of total 200 gives 21; an unchanged share is not redrawn, though the deadline has
  // already moved on.
  const int percent = static_cast<int>(done * 100 / total_);
  if (percent == percent_) return;
  percent_ = percent;
  const std::string text = std::to_string(percent) + "%";
  // Written over the previous share, the cursor back before it.
  std::cout << text << std::string(width_ > text.size() ? width_ - text.size() : 0, ' ')
            << std::string(std::max(width_, text.size()), '\b') << std::flush;
  // width_ only grows: after "100%" a shorter "5%" gets two padding blanks and four backspaces.
  width_ = std::max(width_, text.size());
}

// The destructor calls this, hence noexcept; width_ 0 means nothing was drawn (never on a
// non-terminal), and resetting it makes a second call do nothing.
void StepProgress::erase() noexcept {
  if (width_ == 0) return;
  try {
    std::cout << std::string(width_, ' ') << std::string(width_, '\b') << std::flush;
  } catch (...) {
    // The console is the last place to report to.
  }
  width_ = 0;
}

}  // namespace ryv
