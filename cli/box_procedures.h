// svxcard box subcommands that run the application's box procedures through their dialogs.
#pragma once

#include <string>

namespace svxcard {
int runBoxIdentify(int argc, char** argv);  // identify --port PORT [--json]
int runBoxVersion(int argc, char** argv);   // version --port PORT
int runBoxFind(int argc, char** argv);      // find [--port PORT] [--type TYPE] [--auto] [--json]
// Sends one text through the raw command procedure on the open link and prints the answer as
// the box sent it; false when the box gave none.
bool sendThroughProcedure(const std::string& text);
}  // namespace svxcard
