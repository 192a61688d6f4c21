// The box on a pseudo-terminal: serves command lines until it is told to end.
#pragma once

#include "box.h"

namespace boxsim {

// Opens a pseudo-terminal, announces the path of its terminal side on stdout (and in
// config.pathFile), serves commands and saves the card at the end. Returns the exit status.
int runPtyLoop(Box* box);

}  // namespace boxsim
