/*
 * Runs Questioner over in-memory streams and compares the exact prompt text written, the answer,
 * and the yes and answered flags it leaves. Questioner reads answers from the given istream and
 * writes prompts to the given ostream. Its public fields (question, choices, defaultAnswer,
 * checker, yesWords) are set after construction or after reset(), and then ask() or askYesNo() is
 * called. A checker, when set, judges free answers and a default taken for an empty line, and may
 * write a complaint before the question is asked again. End of input ends the questioning with no
 * answer.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <cerrno>
#include <set>
#include <sstream>
#include <string>
#include <vector>

#include "ByteStreamBuf.h"
#include "Questioner.h"
#include "ryvpal/Errors.h"

namespace ryv::aux {
namespace {

// What a prompt writes before the answer: the question and its ending.
std::string prompt(const std::string& question, const std::string& ending) {
  // Example: prompt("Port", "> ") gives a line end, "Port", two line ends, a tab and then "> ".
  // Each repeated question appends this whole block again, so expected outputs below are built by
  // concatenating it.
  return "\n" + question + "\n\n\t" + ending;
}

// Ending shown by askYesNo; the cases below also accept upper-case Y and N and report the
// lower-case choice.
const std::string kYesNoEnding = "(yes/y/no/n): ";

// Accepts numbers only and complains about anything else.
class NumberChecker : public Questioner::IAnswerChecker {
 public:
  bool check(std::ostream& output, const std::string& answer) override {
    // Records every answer judged, in order, so a test can see which inputs and defaults reached
    // the checker.
    checked.push_back(answer);
    // find_first_not_of returns npos when every character is a digit, and also for an empty
    // string. The complaint goes to the Questioner's output, so it appears between prompts in the
    // expected text.
    if (answer.find_first_not_of("0123456789") == std::string::npos) return true;
    output << "Not a number: " << answer << "\n";
    return false;
  }
  std::vector<std::string> checked;
};

TEST(Questioner, YesNoAnswers) {
  const struct Case {
    const char* name;
    std::string input;
    bool yes;
    std::string answer;
    // Number of prompt blocks expected in the output; e.g. "maybe\n\n" gives 3, since the unknown
    // word and the empty line each bring the question again before input ends.
    int prompts;
    bool answered;
  } cases[] = {
      {"yes in capitals takes the choice's case", "YES\n", true, "yes", 1, true},
      {"upper-case Y counts as y", "Y\n", true, "y", 1, true},
      {"no", "no\n", false, "no", 1, true},
      {"N counts as n", "N\n", false, "n", 1, true},
      {"an empty line without default repeats", "\ny\n", true, "y", 2, true},
      {"an unknown word repeats without a message", "maybe\nyes\n", true, "yes", 2, true},
      {"end of input before any answer is no, unanswered", "", false, "", 1, false},
      {"end of input after unknown words is no, unanswered", "maybe\n\n", false, "", 3, false},
      {"a last line without line end is checked like any", "Y", true, "y", 1, true},
      {"a rejected last line without line end is no answer", "maybe", false, "", 1, false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    std::istringstream input(c.input);
    std::ostringstream output;
    Questioner questioner("Continue anyway?", input, output);
    EXPECT_EQ(c.yes, questioner.askYesNo());
    EXPECT_EQ(c.yes, questioner.yes);
    EXPECT_EQ(c.answer, questioner.answer);
    EXPECT_EQ(c.answered, questioner.answered);
    std::string expected;
    // Builds the expected output by repeating the same prompt block c.prompts times.
    for (int i = 0; i < c.prompts; ++i)
      expected += prompt("Continue anyway?", kYesNoEnding);
    EXPECT_EQ(expected, output.str());
  }
}

TEST(Questioner, PromptLayoutAndDefaults) {
  // 50 a's, a blank and 40 b's with "?" make 92 characters; the expected prompt below breaks the
  // question after the blank.
  const std::string longQuestion = std::string(50, 'a') + " " + std::string(40, 'b') + "?";
  const struct Case {
    const char* name;
    std::string question;
    std::vector<std::string> choices;
    std::string defaultAnswer;
    std::string input;
    std::string expectedOutput;
    std::string answer;
  } cases[] = {
      {"choices with a default, empty line selects it",
       "Pick one",
       {"a", "b"},
       "a",
       "\n",
       prompt("Pick one", "(a/b) [a]: "),
       "a"},
      {"choices with a default, a choice given",
       "Pick one",
       {"a", "b"},
       "a",
       "b\n",
       prompt("Pick one", "(a/b) [a]: "),
       "b"},
      {"choices compared with letter case",
       "Pick one",
       {"a", "b"},
       "",
       "B\nb\n",
       prompt("Pick one", "(a/b): ") + prompt("Pick one", "(a/b): "),
       "b"},
      {"free question with a default",
       "Directory",
       {},
       "/opt",
       "\n",
       prompt("Directory", "[/opt]: "),
       "/opt"},
      {"free question without a default",
       "Name",
       {},
       "",
       "\nzdm\n",
       prompt("Name", "> ") + prompt("Name", "> "),
       "zdm"},
      {"free answer kept as typed",
       "Name",
       {},
       "",
       "Two Words \n",
       prompt("Name", "> "),
       "Two Words "},
      {"a long question is wrapped",
       longQuestion,
       {},
       "",
       "x\n",
       prompt(std::string(50, 'a') + " \n" + std::string(40, 'b') + "?", "> "),
       "x"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    std::istringstream input(c.input);
    std::ostringstream output;
    // Built with an empty question and then reset, so only the fields assigned next shape the
    // prompt and the answer.
    Questioner questioner("", input, output);
    questioner.reset();
    questioner.question = c.question;
    questioner.choices = c.choices;
    questioner.defaultAnswer = c.defaultAnswer;
    questioner.ask();
    EXPECT_EQ(c.expectedOutput, output.str());
    EXPECT_EQ(c.answer, questioner.answer);
  }
}

TEST(Questioner, CheckerJudgesFreeAnswersAndTheDefault) {
  const std::string free = prompt("Port", "> ");
  const struct Case {
    const char* name;
    std::string defaultAnswer;
    std::string input;
    std::string expectedOutput;
    std::string answer;
    std::vector<std::string> checked;
  } cases[] = {
      {"rejected answer asks again",
       "",
       "abc\n42\n",
       free + "Not a number: abc\n" + free,
       "42",
       {"abc", "42"}},
      {"empty line without default is not checked", "", "\n7\n", free + free, "7", {"7"}},
      {"default is checked", "12", "\n", prompt("Port", "[12]: "), "12", {"12"}},
      {"rejected default asks again",
       "x",
       "\n5\n",
       prompt("Port", "[x]: ") + "Not a number: x\n" + prompt("Port", "[x]: "),
       "5",
       {"x", "5"}},
      {"rejected last line without line end leaves no answer",
       "",
       "abc",
       free + "Not a number: abc\n",
       "",
       {"abc"}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    std::istringstream input(c.input);
    std::ostringstream output;
    NumberChecker checker;
    Questioner questioner("", input, output);
    questioner.reset();
    questioner.question = "Port";
    questioner.defaultAnswer = c.defaultAnswer;
    questioner.checker = &checker;
    questioner.ask();
    EXPECT_EQ(c.expectedOutput, output.str());
    EXPECT_EQ(c.answer, questioner.answer);
    EXPECT_EQ(c.checked, checker.checked);
  }
}

// An input that hands out its bytes and counts what was taken.
class CountingInput : public IInput {
 public:
  explicit CountingInput(std::string bytes) : bytes_(std::move(bytes)) {}
  std::size_t read(void* buffer, std::size_t room) override {
    // Hands out at most room bytes, starting where the last read stopped; once all bytes are
    // taken, got is 0. The subtraction cannot wrap, because taken never exceeds the size.
    const std::size_t got = std::min(room, bytes_.size() - taken);
    bytes_.copy(static_cast<char*>(buffer), got, taken);
    taken += got;
    return got;
  }
  std::size_t taken = 0;

 private:
  std::string bytes_;
};

// An answer read through ByteStreamBuf takes its line and no byte more; a
// failing input is the end of input, which answers no and is unanswered.
TEST(Questioner, AnswerTakesItsLineAndNothingMore) {
  CountingInput source("yes\n\nn\n");
  ByteStreamBuf buffer(source);
  std::istream input(&buffer);
  std::ostringstream output;
  Questioner questioner("Continue?", input, output);
  EXPECT_TRUE(questioner.askYesNo());
  // Only "yes\n", 4 bytes, was taken: the answer consumed its line end and left "\nn\n" in the
  // source.
  EXPECT_EQ(4u, source.taken);

  class FailingInput : public IInput {
   public:
    // Every read raises an OsError with EIO; askYesNo is expected to return false with answered
    // unset rather than let the error out.
    std::size_t read(void*, std::size_t) override { RYV_RAISE(OsError(EIO), "read"); }
  } failing;
  ByteStreamBuf failingBuffer(failing);
  std::istream failingInput(&failingBuffer);
  Questioner unanswered("Continue?", failingInput, output);
  EXPECT_FALSE(unanswered.askYesNo());
  EXPECT_FALSE(unanswered.answered);
}

TEST(Questioner, ResetClearsTheQuestion) {
  std::istringstream input;
  std::ostringstream output;
  NumberChecker checker;
  Questioner questioner("Continue?", input, output);
  questioner.defaultAnswer = "y";
  questioner.answer = "n";
  questioner.checker = &checker;
  questioner.reset();
  EXPECT_FALSE(questioner.ignoreCase);
  EXPECT_EQ("", questioner.question);
  EXPECT_EQ("", questioner.answer);
  EXPECT_EQ("", questioner.defaultAnswer);
  EXPECT_TRUE(questioner.choices.empty());
  EXPECT_EQ(nullptr, questioner.checker);
  // After reset, the accepted yes words are exactly "yes" and "y".
  EXPECT_EQ((std::set<std::string>{"yes", "y"}), questioner.yesWords);
}

}  // namespace
}  // namespace ryv::aux
