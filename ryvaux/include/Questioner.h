#pragma once

#include <iosfwd>
#include <set>
#include <string>
#include <vector>

#include "ryvpal/NoCopy.h"

namespace ryv::aux {

// Asks a question on the console and reads one line as the answer, asking
// again until the answer is one of the choices, the default (an empty line)
// or accepted by the checker. Set the public fields, then call ask.
class Questioner : NoCopy {
 public:
  // Judges free answers; when it rejects one it writes its own complaint
  // to `output`. It must not throw.
  class IAnswerChecker {
   public:
    virtual bool check(std::ostream& output, const std::string& answer) = 0;
    virtual ~IAnswerChecker() = default;
  };

  // A yes/no question: the choices are the translations of "yes", "y", "no"
  // and "n", compared without regard to letter case.
  explicit Questioner(const std::string& questionText);
  Questioner(const std::string& questionText, std::istream& in, std::ostream& out);

  // Empties question, answer, default and choices, clears ignoreCase and
  // drops the checker.
  void reset();

  // Asks until an acceptable answer is read; then `answer` holds the
  // accepted value (a choice with the choice's letter case, or the default).
  // When input ends or fails first, `answer` is empty (no accepted answer
  // is empty) and `answered` false.
  void ask();

  // Asks, and whether the answer is one of yesWords; end of input is no,
  // with `answered` false.
  bool askYesNo();

  bool ignoreCase = true;
  std::string question;
  std::string answer;
  // Taken for an empty line; empty means no default.
  std::string defaultAnswer;
  // Empty means any answer the checker accepts.
  std::vector<std::string> choices;
  std::istream& input;
  std::ostream& output;
  // Borrowed, not owned; none accepts every free answer.
  IAnswerChecker* checker = nullptr;
  bool yes = false;
  // Whether the last question got an acceptable answer: false when the
  // input ended, failed or was closed before one.
  bool answered = false;
  std::set<std::string> yesWords;

 private:
  void printPrompt();
  bool isAcceptable();
  bool matchChoice();
};

}  // namespace ryv::aux
