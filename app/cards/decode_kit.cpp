// The decoder kit.
#include "cards/decode_kit.h"

#include <algorithm>
#include <cstdio>

#include "cards/brother_image.h"
#include "cards/card_data.h"
#include "cards/compile_common.h"
#include "cards/guarded_create.h"
#include "cards/live_buffers.h"
#include "frm.h"
#include "items.h"

namespace svx::cards {

// Looks the token up among the live buffers and hands back the record only when the registered
// block is at least one CardDataRecord long. An unknown token or a shorter block gives null.
CardDataRecord* CardDataFromToken(int32_t token) {
  uint32_t size = 0;
  void* p = LiveBufferLookup(token, &size);
  return p && size >= sizeof(CardDataRecord) ? static_cast<CardDataRecord*>(p) : nullptr;
}

namespace {

constexpr uint32_t kStyleStop = 16;
constexpr uint32_t kCaptionRead = 4;
// Byte bounds passed to quib::ItemText when reading "ReadDirectory" and "Prefix" in DecodePath.
constexpr uint32_t kMaxDirectory = 516, kMaxPrefix = 255;
// The value DecodeFinished stores in "ReadIndex".
constexpr int32_t kReadIndexDone = 2;
// A name read off a card is cut here: with prefix, "_NN" and extension the file name stays
// below the 255 bytes a folder entry takes.
constexpr size_t kMaxName = 200;

// ASCII-only test: any byte outside these ranges, including any byte above 127, is replaced by '_'
// in SafeName.
bool keptInName(char c) {
  return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == ' ' || c == '-' ||
         c == '_';
}

// Folds only A–Z, matching keptInName, so every kept character is covered.
std::string lowerCase(std::string s) {
  for (char& c : s)
    if (c >= 'A' && c <= 'Z') c = char(c - 'A' + 'a');
  return s;
}

void showStop(uint32_t owner, const char* text) {
  frmDoMessageExRef(owner, kStyleStop, FRMTEXTREF{kCaptionRead, nullptr}, FRMTEXTREF{0, text});
}

// Shows the message and then yields Failed, so a caller can return the result directly.
FileOutcome failed(const DecodeSession& s, const std::string& path) {
  showStop(s.owner, ("The design file " + path + " cannot be written.").c_str());
  return FileOutcome::Failed;
}

}  // namespace

ByteView DecodeImage(HQUIB data) {
  const CardDataRecord* record = CardDataFromToken(quibGetNumeric(data, items::kCardData));
  return record && record->image ? ByteView{record->image, record->imageLength} : ByteView{};
}

// Example: raw "A/b" gives "A_b". If "a_b" was already given out, "A_b_2" is tried next, then
// "A_b_3". An empty raw name gives "design001", which still goes through the duplicate check.
std::string SafeName(DecodeSession* session, std::string_view raw) {
  std::string name;
  for (char c : raw.substr(0, kMaxName)) name += keptInName(c) ? c : '_';
  if (name.empty()) {
    char numbered[24];
    // unnamed is incremented before formatting, so the first number is 001. Above 999 the name
    // simply grows.
    std::snprintf(numbered, sizeof numbered, "design%03u", unsigned(++session->unnamed));
    name = numbered;
  }
  // Names are told apart without regard to case: the files may go to media that do not.
  const std::string base = name;
  // Each try appends its suffix to the unchanged base, so the suffixes never pile up as in "_2_3".
  for (unsigned n = 2; std::count(session->names.begin(), session->names.end(), lowerCase(name)); ++n)
    name = base + "_" + std::to_string(n);
  session->names.push_back(lowerCase(name));
  return name;
}

std::string DecodePath(const DecodeSession& session, const std::string& name, const char* ext) {
  // Both items are read afresh on each call. The prefix is glued straight to the name with no
  // separator, and a null ext adds nothing.
  return quib::ItemText(session.data, items::kReadDirectory, kMaxDirectory) + "/" +
         quib::ItemText(session.data, items::kPrefix, kMaxPrefix) + name + (ext ? ext : "");
}

std::string CompanionPath(const std::string& created, const char* ext) {
  const size_t slash = created.find_last_of('/');
  const size_t dot = created.find_last_of('.');
  // A dot only counts when it lies after the last '/'. "/r/zA.pec" with ".png" gives "/r/zA.png",
  // and "/r.d/zA" gives "/r.d/zA.png".
  const bool hasExt = dot != std::string::npos && (slash == std::string::npos || dot > slash);
  return (hasExt ? created.substr(0, dot) : created) + (ext ? ext : "");
}

FileOutcome WriteDecodedFile(DecodeSession* session, const std::string& path, const void* bytes, size_t count,
                             std::string* created) {
  // The answer of this file's own question decides its outcome; only "replace all" carries
  // over from an earlier one.
  constexpr int32_t kNotAsked = 0;
  int32_t answer = session->answer == kGuardReplaceAll ? kGuardReplaceAll : kNotAsked;
  std::string made;
  std::FILE* f = GuardedCreate(path, "wb", &answer, &made);
  // The answer is stored only when a question was really answered, so a file that needed no
  // question keeps the earlier answer.
  if (answer != kNotAsked) session->answer = answer;
  if (!f) {
    if (answer == kGuardCancel) return FileOutcome::Cancelled;
    if (answer < 0) return FileOutcome::Skipped;  // the question could not be asked
    return failed(*session, path);
  }
  // A zero count skips fwrite. fclose is checked as well, because buffered bytes can still fail to
  // reach the file at close.
  const bool written = count == 0 || std::fwrite(bytes, 1, count, f) == count;
  if (std::fclose(f) != 0 || !written) {
    std::remove(made.c_str());  // nothing half-written stays behind
    return failed(*session, made);
  }
  // *created is set only on the Written path.
  if (created) *created = made;
  return FileOutcome::Written;
}

int32_t DecodeFinished(const DecodeSession& session, uint32_t designs, uint32_t stitches) {
  quibSetNumeric(session.data, items::kStitches, int32_t(stitches));
  quibSetNumeric(session.data, items::kPatterns, int32_t(designs));
  quibSetNumeric(session.data, "ReadIndex", kReadIndexDone);
  return 1;
}

// "ReadIndex" is left untouched here, unlike in DecodeFinished.
int32_t DecodeStopped(const DecodeSession& session, const char* text) {
  if (text) showStop(session.owner, text);
  quibSetNumeric(session.data, items::kStitches, 0);
  quibSetNumeric(session.data, items::kPatterns, 0);
  return 2;
}

// Shows the same stop as DecodeStopped, but returns -1 instead of 2.
int32_t DecodeWithoutImage(const DecodeSession& session) {
  DecodeStopped(session, kTextBadCardPointer);
  return -1;
}

}  // namespace svx::cards
