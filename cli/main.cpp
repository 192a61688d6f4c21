// svxcard: command-line front end. Dispatches to the subcommands of the table in commands.cpp.
#include <cstdio>
#include <cstring>

#include "box_session.h"
#include "commands.h"

#ifndef SVX_VERSION
// Used when the build defines no SVX_VERSION. It is what --version prints.
#define SVX_VERSION "0.0.0"
#endif

namespace {

// Writes to stdout when help is asked for and to stderr when no command is given, so usage errors
// never mix help text into normal output.
void printHelp(std::FILE* out) {
  std::fprintf(out, "usage: svxcard [--verbose] COMMAND [ARGUMENTS]\n       svxcard --help | --version\n\n"
                    "--verbose shows every step of the dialogs on stderr: presses, message styles and answers.\n\ncommands:\n");
  for (int i = 0; i < svxcard::commandCount(); ++i) {
    const svxcard::Command& c = svxcard::commands()[i];
    std::fprintf(out, "  %s %s\n      %s\n", c.name, c.arguments, c.help);
  }
}

}  // namespace

int main(int argc, char** argv) {
  // --verbose before the command: the batch presenter's whole record on stderr.
  if (argc > 1 && std::strcmp(argv[1], "--verbose") == 0) {
    svxcard::setVerbose(true);
    // Moving the program name into argv[1] and stepping argv past it lets the code below see the
    // command at argv[1] as usual. --verbose is only recognised before the command.
    argv[1] = argv[0];
    ++argv, --argc;
  }
  if (argc < 2) {
    printHelp(stderr);
    return svxcard::kExitUsage;
  }
  const char* first = argv[1];
  if (std::strcmp(first, "--help") == 0 || std::strcmp(first, "-h") == 0 || std::strcmp(first, "help") == 0) {
    printHelp(stdout);
    return svxcard::kExitOk;
  }
  if (std::strcmp(first, "--version") == 0) {
    std::printf("svxcard %s\n", SVX_VERSION);
    return svxcard::kExitOk;
  }
  const svxcard::Command* command = svxcard::findCommand(first);
  if (!command) {
    std::fprintf(stderr, "svxcard: unknown command '%s' (see svxcard --help)\n", first);
    return svxcard::kExitUsage;
  }
  // argv + 2 skips the program name and the command name, so each handler sees only its own
  // arguments.
  return command->run(argc - 2, argv + 2);
}
