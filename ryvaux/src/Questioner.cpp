#include "Questioner.h"

#include <iostream>

#include "AuxText.h"
#include "ByteStreamBuf.h"
#include "TextWrap.h"
#include "ryvpal/Format.h"
#include "ryvpal/Text.h"
#include "ryvpal/fs/StreamFile.h"
#include "ryvpal/term/Color.h"

namespace ryv::aux {

namespace {

// Letter case of ASCII letters only, so the comparison does not depend on
// the locale.
std::string lowerCase(std::string text) {
  for (char& c : text) {
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
  }
  return text;
}

// Standard input read byte by byte, never closed: an answer takes its line
// and nothing more, so the rest of the input stays for the programs the
// caller starts later.
std::istream& consoleInput() {
  struct ConsoleInput {
    fs::StreamFile file{0};
    ByteStreamBuf buffer{file};
    std::istream stream{&buffer};
    ~ConsoleInput() { (void)file.release(); }
  };
  static ConsoleInput console;
  return console.stream;
}

}  // namespace

Questioner::Questioner(const std::string& questionText)
    : Questioner(questionText, consoleInput(), std::cout) {}

Questioner::Questioner(const std::string& questionText, std::istream& in, std::ostream& out)
    : question(questionText),
      choices{auxText("yes"), auxText("y"), auxText("no"), auxText("n")},
      input(in),
      output(out),
      yesWords{auxText("yes"), auxText("y")} {}

void Questioner::reset() {
  question.clear();
  answer.clear();
  defaultAnswer.clear();
  choices.clear();
  ignoreCase = false;
  checker = nullptr;
}

void Questioner::ask() {
  answered = false;
  while (true) {
    answer.clear();
    printPrompt();
    std::getline(input, answer);
    // Nothing read: the input has ended or failed.
    if (input.fail()) return;
    if (isAcceptable()) {
      answered = true;
      return;
    }
    // A last line without line end was read and rejected; no line follows.
    if (!input.good()) {
      answer.clear();
      return;
    }
  }
}

bool Questioner::askYesNo() {
  yes = false;
  ask();
  yes = yesWords.count(answer) > 0;
  return yes;
}

void Questioner::printPrompt() {
  output << "\n" << wordWrap(question) << "\n\n\t";
  if (!choices.empty()) {
    output << "(" << join(choices, "/") << ")";
    output << (defaultAnswer.empty() ? ": " : " ");
  } else if (defaultAnswer.empty()) {
    output << "> ";
  }
  if (!defaultAnswer.empty()) output << "[" << defaultAnswer << "]: ";
  output.flush();
}

bool Questioner::isAcceptable() {
  const term::ColorGuard warning(output, term::kYellow);
  if (answer.empty()) {
    if (defaultAnswer.empty()) return false;
    answer = defaultAnswer;
    return checker == nullptr || checker->check(output, answer);
  }
  if (choices.empty()) return checker == nullptr || checker->check(output, answer);
  return matchChoice();
}

bool Questioner::matchChoice() {
  for (const std::string& choice : choices) {
    if (ignoreCase ? lowerCase(answer) == lowerCase(choice) : answer == choice) {
      answer = choice;
      return true;
    }
  }
  return false;
}

}  // namespace ryv::aux
