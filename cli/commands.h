// The subcommands of svxcard: one table row each (name, handler, one-line help), the handler
// in a file of its own (cmd_<name>.cpp).
#pragma once

#include <string>
#include <vector>

namespace svxcard {

// Exit statuses shared by all commands.
enum Exit : int { kExitOk = 0, kExitFailed = 1, kExitUsage = 2 };

// A handler gets the arguments after the command's name.
using Handler = int (*)(int argc, char** argv);

struct Command {
  const char* name;
  const char* arguments;  // synopsis of the arguments, for help and usage errors
  const char* help;       // one line
  Handler run;
};

// The table, in the order help lists it.
const Command* commands();
int commandCount();

// Prints "usage: svxcard NAME ARGUMENTS" for a command to stderr; returns kExitUsage.
int usageError(const Command& command);
const Command* findCommand(const char* name);

// One option of a command: "--name VALUE" fills text, "--name" alone sets flag.
struct Option {
  const char* name;
  std::string* text = nullptr;
  bool* flag = nullptr;
};

// Reads the options of the table and collects the other arguments in order. False (after
// "svxcard COMMAND: bad option 'X'" on stderr) for an unknown option or a missing value.
bool parseOptions(const char* command, int argc, char** argv, const std::vector<Option>& options,
                  std::vector<std::string>* others);

int runEval(int argc, char** argv);
int runBox(int argc, char** argv);
int runCompress(int argc, char** argv);
int runExpand(int argc, char** argv);
int runDesignInfo(int argc, char** argv);
int runDesignConvert(int argc, char** argv);
int runPes(int argc, char** argv);
// convert into a machine format (DST, TAP, EXP, EMD, JEF, SEW, SHV) by the extension of OUT.
bool convertsToMachineFormat(int argc, char** argv);
int runConvertFormats(int argc, char** argv);
int runThumbnail(int argc, char** argv);
int runRender(int argc, char** argv);
int runUnpack(int argc, char** argv);
int runCard(int argc, char** argv);
int runCardBox(int argc, char** argv);  // card write|read|erase
int runList(int argc, char** argv);
int runProps(int argc, char** argv);
int runCatalog(int argc, char** argv);
int runSheet(int argc, char** argv);
int runMedia(int argc, char** argv);

}  // namespace svxcard
