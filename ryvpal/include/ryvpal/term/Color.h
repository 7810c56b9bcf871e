#pragma once

#include <ostream>

// ANSI colour output that reaches only coloured streams (see
// Terminal::decideColors), unless a specification is forced.
namespace ryv::term {

// A colour is an ANSI colour number 0 to 7, or -1 for none.
struct ColorSpec {
  int foreground = -1;
  bool foregroundBright = false;
  int background = -1;
  bool backgroundBright = false;
  // Written even to a stream without colour.
  bool force = false;
};

// The colours the console uses; "bold" is the bright variant, which
// terminals show in bold.
inline constexpr ColorSpec kGreen{2};
inline constexpr ColorSpec kYellow{3};
inline constexpr ColorSpec kCyan{6};
inline constexpr ColorSpec kBoldRed{1, true};
inline constexpr ColorSpec kBoldBlue{4, true};

// Attributes to switch; underline and blink are set or cleared by `on`.
struct AttrSpec {
  enum Bits { ResetAll = 1, Underline = 2, Blink = 4 };
  int bits = ResetAll;
  bool on = false;
  bool force = false;
};

// Standard output and standard error follow their decided colour flags;
// every other stream is without colour.
bool isColored(const std::ostream& os);

std::ostream& operator<<(std::ostream& os, const ColorSpec& style);
std::ostream& operator<<(std::ostream& os, const AttrSpec& style);

// Sets a colour on a stream for its lifetime: constructing or copying writes
// the colour, destroying resets all attributes.
class ColorGuard {
 public:
  ColorGuard(std::ostream& os, const ColorSpec& style);
  ColorGuard(const ColorGuard& other);
  ColorGuard& operator=(const ColorGuard&) = delete;
  ~ColorGuard();

  // A colour to copy guards from that writes nothing itself, when made or
  // destroyed: a reset written at exit would follow whatever the program
  // wrote last, a JSON document say.
  static ColorGuard preset(std::ostream& os, const ColorSpec& style);

  std::ostream& stream() const { return os_; }

 private:
  struct Preset {};
  ColorGuard(Preset, std::ostream& os, const ColorSpec& style);

  std::ostream& os_;
  ColorSpec color_;
  bool writes_ = true;
};

// The console's colours, to be copied into a local guard: good (green,
// standard output), error (bold red, standard error), warning (yellow,
// standard error) and verbose (cyan, standard output).
extern const ColorGuard gc_guard;
extern const ColorGuard ec_guard;
extern const ColorGuard wc_guard;
extern const ColorGuard vc_guard;

}  // namespace ryv::term
