#include "ryvpal/term/Color.h"

// Declares the standard streams' initialisation object in this unit, so the
// predefined guards below are built after and destroyed before the streams.
#include <iostream>
#include <string>

#include "ryvpal/term/Terminal.h"

namespace ryv::term {

namespace {

// A select-graphic-rendition sequence: ESC, "[", the code, "m".
std::string sgr(const std::string& code) {
  return "\x1b[" + code + "m";
}

bool isWanted(const std::ostream& os, bool force) {
  return force || isColored(os);
}

// Written unformatted, so the stream's width and flags cannot alter a sequence.
void writeRaw(std::ostream& os, const std::string& text) {
  os.write(text.data(), text.size());
}

// One half of a colour: `layer` is "4" for the background, "3" for the foreground.
std::string colorSequence(int color, bool bright, const char* layer) {
  if (color == -1) return bright ? sgr("1") : std::string();
  return sgr(bright ? "1" : "22") + sgr(layer + std::to_string(color));
}

}  // namespace

bool isColored(const std::ostream& os) {
  if (&os == &std::cout) return Terminal::m_stdout_color;
  if (&os == &std::cerr || &os == &std::clog) return Terminal::m_stderr_color;
  return false;
}

std::ostream& operator<<(std::ostream& os, const ColorSpec& style) {
  if (!isWanted(os, style.force)) return os;
  writeRaw(os, colorSequence(style.background, style.backgroundBright, "4") +
                   colorSequence(style.foreground, style.foregroundBright, "3"));
  return os;
}

std::ostream& operator<<(std::ostream& os, const AttrSpec& style) {
  if (!isWanted(os, style.force)) return os;
  std::string text;
  if (style.bits & AttrSpec::ResetAll) text += sgr("0");
  if (style.bits & AttrSpec::Underline) text += sgr(style.on ? "4" : "24");
  if (style.bits & AttrSpec::Blink) text += sgr(style.on ? "5" : "25");
  writeRaw(os, text);
  return os;
}

ColorGuard::ColorGuard(std::ostream& os, const ColorSpec& style) : os_(os), color_(style) {
  os_ << color_;
}

ColorGuard::ColorGuard(const ColorGuard& other) : ColorGuard(other.os_, other.color_) {}

ColorGuard::ColorGuard(Preset, std::ostream& os, const ColorSpec& style)
    : os_(os), color_(style), writes_(false) {}

ColorGuard ColorGuard::preset(std::ostream& os, const ColorSpec& style) {
  return ColorGuard(Preset{}, os, style);
}

ColorGuard::~ColorGuard() {
  if (!writes_) return;
  try {
    os_ << AttrSpec{AttrSpec::ResetAll, false, color_.force};
  } catch (...) {
    // A stream that raises on failure must not end the program from here.
  }
}

const ColorGuard gc_guard = ColorGuard::preset(std::cout, kGreen);
const ColorGuard ec_guard = ColorGuard::preset(std::cerr, kBoldRed);
const ColorGuard wc_guard = ColorGuard::preset(std::cerr, kYellow);
const ColorGuard vc_guard = ColorGuard::preset(std::cout, kCyan);

}  // namespace ryv::term
