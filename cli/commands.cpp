// The one table of svxcard's subcommands. A new command adds a row here and its handler in
// cmd_<name>.cpp.
#include <cstdio>
#include <cstring>

#include "commands.h"

namespace svxcard {

namespace {

const Command kCommands[] = {
    {"eval", "EXPRESSION [TAG=VALUE ...]",
     "compile and evaluate a dialog expression with the given tag values, print the result", runEval},
};

}  // namespace

const Command* commands() { return kCommands; }
int commandCount() { return int(sizeof kCommands / sizeof kCommands[0]); }

const Command* findCommand(const char* name) {
  for (const Command& c : kCommands)
    if (std::strcmp(c.name, name) == 0) return &c;
  return nullptr;
}

int usageError(const Command& command) {
  std::fprintf(stderr, "usage: svxcard %s %s\n", command.name, command.arguments);
  return kExitUsage;
}

}  // namespace svxcard
