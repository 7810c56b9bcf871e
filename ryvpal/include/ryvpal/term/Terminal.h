#pragma once

#include <cstdint>
#include <ostream>

namespace ryv::term {

// A terminal's window: columns and rows; written as "COLSxROWS".
struct WindowSize {
  std::uint32_t columns = 0;
  std::uint32_t rows = 0;
};

inline std::ostream& operator<<(std::ostream& os, const WindowSize& size) {
  return os << size.columns << 'x' << size.rows;
}

// One of the standard streams as a terminal.
class Terminal {
 public:
  enum Selector { Output, Error, Input };

  // Whether colour sequences reach standard output and standard error;
  // decided once at platform start-up, false before.
  static bool m_stdout_color;
  static bool m_stderr_color;
  // No colour when RYV_NO_COLOR is set (even empty), colour on both streams
  // when RYV_FORCE_COLOR is set, otherwise colour on each stream that is a
  // terminal.
  static void decideColors();

  // Any selector other than the three gives descriptor -1.
  explicit Terminal(Selector selector);

  int fd() const { return fd_; }
  bool isTerminal() const;
  WindowSize size() const;
  // Switches echo of typed input; pending input is discarded.
  void setEcho(bool on) const;

 private:
  int fd_;
};

}  // namespace ryv::term
