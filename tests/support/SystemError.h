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

// Runs `call`, which must raise an `E` (OsError, FsError or a kind of them)
// from `operation` with the error number `error`; `more` checks the raised
// exception further, as it was raised (its dynamic type included). A call
// that raises nothing is a failure.
template <class E = OsError, class Call>
void expectSystemError(
    Call call, int error, const char* operation,
    const std::function<void(const typename NonDeduced<E>::type&)>& more = nullptr) {
  try {
    call();
  } catch (const E& e) {
    EXPECT_EQ(error, e.errorCode()) << e.what();
    EXPECT_STREQ(operation, e.function());
    if (more) more(e);
    return;
  }
  ADD_FAILURE() << operation << " raised no error";
}

}  // namespace ryv::test
