#include "ryvpal/Format.h"

#include <cstdarg>
#include <cstdio>
#include <cstring>
#include <optional>
#include <vector>

#include "ryvpal/Errors.h"
#include "ryvpal/Text.h"

namespace ryv {

namespace {

// What printf reads for one argument: the conversion's class and its length
// modifier ("%ld" reads a long, "%lu" an unsigned long, "%Lf" a long double).
enum class Kind { Signed, Unsigned, Floating, Char, String, Pointer };
enum class Length { None, Char, Short, Long, LongLong, IntMax, Size, PtrDiff, LongDouble };

struct ArgType {
  Kind kind;
  Length length;

  friend bool operator==(const ArgType& a, const ArgType& b) {
    return a.kind == b.kind && a.length == b.length;
  }
};

// A "*" width or precision reads an int.
constexpr ArgType kStarArg{Kind::Signed, Length::None};

// Largest width, precision or argument number accepted (glibc's NL_ARGMAX);
// a larger one in a catalogue is rejected rather than trusted.
constexpr unsigned kMaxNumber = 4096;

// The arguments a format reads, by argument position.
class FormatParser {
 public:
  explicit FormatParser(const char* format) : p_(format) {}

  // The argument types in argument order; nothing for a format that must not
  // reach printf.
  std::optional<std::vector<ArgType>> arguments() {
    while (*p_ != '\0') {
      if (*p_++ != '%') continue;
      if (!conversion()) return std::nullopt;
    }
    std::vector<ArgType> types;
    for (const auto& slot : slots_) {
      if (!slot) return std::nullopt;  // a numbered argument left out
      types.push_back(*slot);
    }
    return types;
  }

 private:
  // One argument read by a conversion: its number, or 0 for the next one.
  struct Use {
    unsigned position;
    ArgType type;
  };

  // Parses one conversion after its "%".
  bool conversion() {
    if (*p_ == '%') {
      ++p_;
      return true;
    }
    std::vector<Use> uses;
    unsigned position = 0;
    if (!argumentNumber(position)) return false;
    while (*p_ != '\0' && std::strchr("-+ #0'I", *p_) != nullptr)
      ++p_;
    if (!widthOrPrecision(uses)) return false;
    if (*p_ == '.') {
      ++p_;
      if (!widthOrPrecision(uses)) return false;
    }
    const Length length = lengthModifier();
    const char letter = *p_;
    if (letter == '\0') return false;
    ++p_;
    if (letter == 'm') {
      // The text of errno: reads no argument.
      if (position != 0 || length != Length::None) return false;
    } else {
      const std::optional<ArgType> type = valueType(letter, length);
      if (!type) return false;
      uses.push_back({position, *type});
    }
    for (const Use& use : uses) {
      if (!record(use)) return false;
    }
    return true;
  }

  // Reads "n$" when it is there; false for a bad number.
  bool argumentNumber(unsigned& position) {
    const char* start = p_;
    unsigned number = 0;
    if (!digits(number)) return p_ == start;
    if (*p_ != '$') {
      p_ = start;  // a width, read again later
      return true;
    }
    ++p_;
    position = number;
    return number != 0;
  }

  // A width or precision: "*", "*n$" or digits, each optional.
  bool widthOrPrecision(std::vector<Use>& uses) {
    if (*p_ != '*') {
      unsigned ignored = 0;
      const char* start = p_;
      return digits(ignored) || p_ == start;
    }
    ++p_;
    unsigned position = 0;
    if (!argumentNumber(position)) return false;
    uses.push_back({position, kStarArg});
    return true;
  }

  // Reads decimal digits; false when there are none or the number is too large.
  bool digits(unsigned& number) {
    if (*p_ < '0' || *p_ > '9') return false;
    number = 0;
    while (*p_ >= '0' && *p_ <= '9') {
      number = number * 10 + static_cast<unsigned>(*p_++ - '0');
      if (number > kMaxNumber) return false;
    }
    return true;
  }

  Length lengthModifier() {
    switch (*p_) {
      case 'h':
        ++p_;
        if (*p_ != 'h') return Length::Short;
        ++p_;
        return Length::Char;
      case 'l':
        ++p_;
        if (*p_ != 'l') return Length::Long;
        ++p_;
        return Length::LongLong;
      case 'q':
        ++p_;
        return Length::LongLong;
      case 'j':
        ++p_;
        return Length::IntMax;
      case 'z':
        ++p_;
        return Length::Size;
      case 't':
        ++p_;
        return Length::PtrDiff;
      case 'L':
        ++p_;
        return Length::LongDouble;
      default:
        return Length::None;
    }
  }

  // The type a conversion letter reads with its length modifier; nothing for
  // "%n", unknown letters and senseless combinations.
  static std::optional<ArgType> valueType(char letter, Length length) {
    switch (letter) {
      case 'd':
      case 'i':
        return integer(Kind::Signed, length);
      case 'o':
      case 'u':
      case 'x':
      case 'X':
        return integer(Kind::Unsigned, length);
      case 'e':
      case 'E':
      case 'f':
      case 'F':
      case 'g':
      case 'G':
      case 'a':
      case 'A':
        // "l" has no effect on floating conversions.
        if (length == Length::None || length == Length::Long)
          return ArgType{Kind::Floating, Length::None};
        if (length == Length::LongDouble) return ArgType{Kind::Floating, length};
        return std::nullopt;
      case 'c':
      case 's':
        if (length != Length::None && length != Length::Long) return std::nullopt;
        return ArgType{letter == 'c' ? Kind::Char : Kind::String, length};
      case 'p':
        if (length != Length::None) return std::nullopt;
        return ArgType{Kind::Pointer, length};
      default:
        return std::nullopt;
    }
  }

  static std::optional<ArgType> integer(Kind kind, Length length) {
    if (length == Length::LongDouble) return std::nullopt;
    return ArgType{kind, length};
  }

  // Files a use under its argument number; numbered and unnumbered uses do
  // not mix, and one argument is read with one type only.
  bool record(const Use& use) {
    if (use.position == 0) {
      if (numbered_) return false;
      sequential_ = true;
      slots_.emplace_back(use.type);
      return true;
    }
    if (sequential_) return false;
    numbered_ = true;
    if (slots_.size() < use.position) slots_.resize(use.position);
    auto& slot = slots_[use.position - 1];
    if (slot && !(*slot == use.type)) return false;
    slot = use.type;
    return true;
  }

  const char* p_;
  bool numbered_ = false;
  bool sequential_ = false;
  std::vector<std::optional<ArgType>> slots_;
};

std::string vformat(const char* fmt, va_list args) {
  va_list again;
  va_copy(again, args);
  ArgsEnd endAgain(again);
  char small[256];
  const int length = checkCall(std::vsnprintf(small, sizeof small, fmt, args), "format");
  const auto size = static_cast<std::size_t>(length);
  if (size < sizeof small) return std::string(small, size);
  std::string text(size, '\0');
  std::vsnprintf(text.data(), size + 1, fmt, again);
  return text;
}

}  // namespace

bool sameConversions(const char* original, const char* translation) {
  const auto expected = FormatParser(original).arguments();
  const auto found = FormatParser(translation).arguments();
  return expected && found && *expected == *found;
}

std::string format(const char* fmt, ...) {
  va_list args;
  va_start(args, fmt);
  ArgsEnd end(args);
  return vformat(fmt, args);
}

std::string formatTextV(const char* domain, const char* original, va_list args) {
  const char* translation = translate(domain, original);
  const char* fmt =
      translation == original || sameConversions(original, translation) ? translation : original;
  return vformat(fmt, args);
}

std::string formatText(const char* domain, const char* original, ...) {
  va_list args;
  va_start(args, original);
  ArgsEnd end(args);
  return formatTextV(domain, original, args);
}

RYV_DEFINE_DOMAIN_FORMAT(palFormat, "ryvpal")

}  // namespace ryv
