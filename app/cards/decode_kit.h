// What every card decoder does around its own format: the card image handed over by card
// reading, safe file names from names read off the card, the guarded creation of the design
// files with one answer state per decode, and the end of a decode (finished or stopped).
// A decoder procedure makes one DecodeSession at its start and lets it go at its end.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "cards/guarded_create.h"
#include "plat/bytes.h"
#include "quib.h"

namespace svx::cards {

// What became of one design file.
enum class FileOutcome {
  Written,    // created and every byte written
  Skipped,    // the replace question could not be asked: this file is left out, the decode goes on
  Cancelled,  // the person cancelled the question: the decode ends with 2
  Failed,     // the file could not be created or written: the decode ends with 2, after the message
};

// The state of one decode. It starts afresh for every decode: no answer of an earlier decode
// and no name written by one carries over.
struct DecodeSession {
  uint32_t owner = 0;     // window that owns the messages
  HQUIB data = 0;         // the data collection of the decoder procedure
  int32_t answer = kGuardReplace;  // the replace question's last answer (kGuardReplaceAll holds on)
  uint32_t unnamed = 0;   // empty names numbered so far
  std::vector<std::string> names;  // safe names given out in this decode (lower case)

  DecodeSession(uint32_t ownerWindow, HQUIB dataCollection) : owner(ownerWindow), data(dataCollection) {}
};

// The image of "_carddata_" (empty when the item names no live card-data record).
ByteView DecodeImage(HQUIB data);

// A file name from a name read off a card: letters, digits, space, '-' and '_' stay, anything
// else becomes '_' (so no '/', no '..', no control character ever reaches a path); an empty
// name becomes "design" and a running number; a name already given out in this decode (any
// case) gets "_2", "_3", ...
std::string SafeName(DecodeSession* session, std::string_view raw);

// "ReadDirectory" / "Prefix" name ext: where a decoded file goes (name as SafeName made it).
std::string DecodePath(const DecodeSession& session, const std::string& name, const char* ext);

// The path with its extension (from the last '.' of the file name) replaced: a companion file
// follows the name its design file actually got.
std::string CompanionPath(const std::string& created, const char* ext);

// Creates path through the guarded creation (asking before replacing a file) and writes all
// bytes. *created (may be null) gets the path the file really has: answer 7 stamps the time
// into the name. Failed shows its message first.
FileOutcome WriteDecodedFile(DecodeSession* session, const std::string& path, const void* bytes, size_t count,
                             std::string* created = nullptr);
inline FileOutcome WriteDecodedFile(DecodeSession* session, const std::string& path,
                                    const std::vector<uint8_t>& bytes, std::string* created = nullptr) {
  return WriteDecodedFile(session, path, bytes.data(), bytes.size(), created);
}

// The end of a decode that wrote designs designs with stitches stitches: "nStitches", "nPats"
// and "ReadIndex" set; answers 1.
int32_t DecodeFinished(const DecodeSession& session, uint32_t designs, uint32_t stitches);
// The end of a decode that stopped: text shown (when given, stop icon), "nStitches" and
// "nPats" set to 0; answers 2.
int32_t DecodeStopped(const DecodeSession& session, const char* text);
// The end of a decode whose "_carddata_" names no live record: a stale token is an error, not an
// empty card. Stopped with the bad card pointer text; answers -1.
int32_t DecodeWithoutImage(const DecodeSession& session);

}  // namespace svx::cards
