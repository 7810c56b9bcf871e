#pragma once

#include <string>

#include "ryvpal/fs/Ops.h"

namespace ryv::fs {

// The text mkdtemp/mkstemp take for `templ`: below tempBase() when it has no
// "/", with the six characters they replace appended.
inline std::string tempTemplate(const Path& templ) {
  std::string text = templ.str().find('/') == std::string::npos
                         ? tempBase().str() + "/" + templ.str()
                         : templ.str();
  return text + "XXXXXX";
}

}  // namespace ryv::fs
