// stevanox: the card writer application. A person at a terminal gets the terminal presenter;
// otherwise dialogs run with the batch presenter (default buttons, record on stderr).
#include <unistd.h>

#include "frame/frame.h"
#include "frm.h"

int main(int argc, char** argv) {
  if (isatty(STDIN_FILENO) && isatty(STDOUT_FILENO)) frmUseTerminalPresenter();
  else frmUseBatchPresenter("", 1);
  return frameRun(argc, argv);
}
