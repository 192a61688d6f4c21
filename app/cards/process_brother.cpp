// ProcessBrother: writes one PEC file per design of a Brother card image read from the box.
#include <cstdio>
#include <string>
#include <vector>

#include "cards/brother_image.h"
#include "cards/card_data.h"
#include "cards/compile_common.h"
#include "cards/guarded_create.h"
#include "cards/live_buffers.h"
#include "frm.h"

namespace svx::cards {

CardDataRecord* CardDataFromToken(int32_t token) {
  uint32_t size = 0;
  void* p = LiveBufferLookup(token, &size);
  return p && size >= sizeof(CardDataRecord) ? static_cast<CardDataRecord*>(p) : nullptr;
}

namespace {

constexpr uint32_t kStyleStop = 16;
constexpr uint32_t kCaptionRead = 4, kCaptionColours = 1;
constexpr uint32_t kMaxDirectory = 516, kMaxPrefix = 255;
constexpr int32_t kReadIndexDone = 2;

void showText(uint32_t owner, const char* text) {
  frmDoMessageExRef(owner, kStyleStop, FRMTEXTREF{kCaptionRead, nullptr}, FRMTEXTREF{0, text});
}

std::string designPath(HQUIB data, uint32_t d) {
  char number[24];
  std::snprintf(number, sizeof number, "%03ld", long(d) + 1);
  return quib::ItemText(data, "ReadDirectory", kMaxDirectory) + "/" + quib::ItemText(data, "Prefix", kMaxPrefix) +
         number + ".pec";
}

bool writeAll(std::FILE* f, const std::vector<uint8_t>& bytes) {
  bool ok = std::fwrite(bytes.data(), 1, bytes.size(), f) == bytes.size();
  return std::fclose(f) == 0 && ok;
}

}  // namespace
}  // namespace svx::cards

using namespace svx::cards;

extern "C" int32_t ProcessBrother(uint32_t wnd, int32_t argc, char** argv, HQUIB temp, HQUIB data) {
  (void)argc;
  (void)argv;
  (void)temp;
  CardDataRecord* record = CardDataFromToken(quibGetNumeric(data, "_carddata_"));
  if (!record || !record->image) {
    showText(wnd, kTextBadCardPointer);
    return 2;
  }
  BrotherCard card;
  const svx::ByteView image{record->image, record->imageLength};
  auto stopped = [&](const char* text) {
    showText(wnd, text);
    quibSetNumeric(data, "nStitches", 0);
    quibSetNumeric(data, "nPats", 0);
    return 2;
  };
  if (const char* e = OpenBrotherCard(image, &card)) return stopped(e);
  if (card.colourCheck != 0) {
    frmDoMessageEx4(wnd, kStyleStop, kCaptionColours, 110, 108, 111, 112);
    if (quibGetNumeric(data, "debug") == 0) return 2;
  }
  BrotherDecodeOptions opt;
  opt.serial = quibGetNumeric(data, "Serial");
  opt.debug = quibGetNumeric(data, "debug") != 0;
  int32_t answer = kGuardReplace;
  uint32_t total = 0;
  for (uint32_t d = 0; d < card.designs; ++d) {
    std::vector<uint8_t> pec;
    uint32_t stitches = 0;
    if (const char* e = BuildBrotherPec(card, d, opt, &pec, &stitches)) return stopped(e);
    const std::string path = designPath(data, d);
    std::FILE* f = GuardedCreateFile(path.c_str(), "wb", &answer);
    if (!f) {
      if (answer == kGuardCancel) {
        quibSetNumeric(data, "nStitches", 0);
        quibSetNumeric(data, "nPats", 0);
        return 2;
      }
      // A question that could not be asked skips the file; a file that cannot be made is an
      // error, never a decode reported as done.
      if (answer >= 0) return stopped(("The design file " + path + " cannot be written.").c_str());
      continue;
    }
    if (!writeAll(f, pec)) return stopped(("The design file " + path + " cannot be written.").c_str());
    total += stitches;
  }
  quibSetNumeric(data, "nStitches", int32_t(total));
  quibSetNumeric(data, "nPats", int32_t(card.designs));
  quibSetNumeric(data, "ReadIndex", kReadIndexDone);
  return 1;
}
