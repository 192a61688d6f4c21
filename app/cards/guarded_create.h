// How card decoders create design files: a file that exists is replaced only after the
// person agreed ("SvxRes|Confirm"), or a new file is made beside it.
#pragma once

#include <cstdint>
#include <cstdio>
#include <string>

extern "C" {

// Answers of the question, kept in *answer for the rest of a decode.
enum {
  kGuardCancel = 2,      // no file; the decode stops
  kGuardReplace = 6,     // replace this one
  kGuardKeepBoth = 7,    // make a new file beside the old one (time stamp before the last '.')
  kGuardReplaceAll = 1174  // replace this one and ask no more
};

// Opens path with mode after asking when it exists (unless *answer is 1174); the dialog's
// answer goes to *answer. Null when the person cancelled or the open failed.
std::FILE* GuardedCreateFile(const char* path, const char* mode, int32_t* answer);
}

namespace svx::cards {
// As GuardedCreateFile; *created gets the path the file really has (answer 7 stamps the time
// into the name), so that companion files can follow it.
std::FILE* GuardedCreate(const std::string& path, const char* mode, int32_t* answer, std::string* created);
}  // namespace svx::cards
