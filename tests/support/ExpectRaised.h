#pragma once

#include <functional>

#include <gtest/gtest.h>

#include "ryvpal/Errors.h"

namespace ryv::test {

// Keeps a template argument from being deduced from a parameter.
template <class T>
struct NonDeduced {
  using type = T;
};

template <class E>
using RaisedCheck = std::function<void(const typename NonDeduced<E>::type&)>;

// Runs `call`, which must raise an `E`; `check` examines the exception as
// raised (its dynamic type included). A call that raises nothing is a
// failure. Failures name the caller's line.
template <class E, class Call>
void expectRaised(Call call, const RaisedCheck<E>& check, const char* file = __builtin_FILE(),
                  int line = __builtin_LINE()) {
  const ::testing::ScopedTrace trace(file, line, "expected to raise");
  try {
    call();
  } catch (const E& e) {
    check(e);
    return;
  }
  ADD_FAILURE_AT(file, line) << "nothing was raised";
}

// Runs `call`, which must raise an `E` (OsError, FsError or a kind of them)
// from `operation` with the error number `error`; `more` checks the raised
// exception further, as `expectRaised` does.
template <class E = OsError, class Call>
void expectSystemError(Call call, int error, const char* operation,
                       const RaisedCheck<E>& more = nullptr, const char* file = __builtin_FILE(),
                       int line = __builtin_LINE()) {
  expectRaised<E>(
      call,
      [&](const E& e) {
        EXPECT_EQ(error, e.errorCode()) << e.what();
        EXPECT_STREQ(operation, e.function());
        if (more) more(e);
      },
      file, line);
}

// Runs `call`, which must raise an `E` from `operation` whose text is
// `text`; `more` checks the raised exception further.
template <class E, class Call>
void expectErrorText(Call call, const char* text, const char* operation,
                     const RaisedCheck<E>& more = nullptr, const char* file = __builtin_FILE(),
                     int line = __builtin_LINE()) {
  expectRaised<E>(
      call,
      [&](const E& e) {
        EXPECT_STREQ(text, e.text());
        EXPECT_STREQ(operation, e.function());
        if (more) more(e);
      },
      file, line);
}

}  // namespace ryv::test
