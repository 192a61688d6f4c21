// What the svxcard commands that talk to the box share: the communication thread opened on a
// port for the life of a command, and the messages its dialogs showed.
#pragma once

#include <string>

#include "quib.h"
#include "quib_cpp.h"

namespace svxcard {

// "COM1".."COM9" (any case) or a device path.
bool isPortName(const std::string& port);

// The link runs from construction to destruction. PORT is "COM1".."COM9" or a device path
// (mapped to port 1 for this process only); the port type comes from the settings.
struct BoxLink {
  bool open = false;
  explicit BoxLink(const std::string& port);
  ~BoxLink();
  BoxLink(const BoxLink&) = delete;
  BoxLink& operator=(const BoxLink&) = delete;
};

// The batch presenter's record of what the dialogs showed.
std::string batchRecord();
// How the batch presenter echoes what it shows on stderr: message boxes as a person reads them,
// or with --verbose every line of the record (style numbers, answers, presses).
int32_t batchEcho();
void setVerbose(bool verbose);

}  // namespace svxcard
