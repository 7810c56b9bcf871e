#pragma once

#include <string>
#include <vector>

namespace ryv {

// The --keyring values of a command line, made absolute, read before the
// parser runs: the language set-up checks the signature with them before it
// shows any text of the payload. The switches end at "--".
std::vector<std::string> keyringArguments(int argc, char** argv);

}  // namespace ryv
