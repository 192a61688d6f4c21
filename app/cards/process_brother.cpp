// ProcessBrother: writes one PEC file per design of a Brother card image read from the box.
#include <cstdio>
#include <string>
#include <vector>

#include "cards/brother_image.h"
#include "cards/decode_kit.h"
#include "frm.h"

using namespace svx::cards;

extern "C" int32_t ProcessBrother(uint32_t wnd, int32_t argc, char** argv, HQUIB temp, HQUIB data) {
  (void)argc;
  (void)argv;
  (void)temp;
  constexpr uint32_t kStyleStop = 16, kCaptionColours = 1;
  DecodeSession session(wnd, data);
  const svx::ByteView image = DecodeImage(data);
  if (!image.data) return DecodeStopped(session, kTextBadCardPointer);
  BrotherCard card;
  if (const char* e = OpenBrotherCard(image, &card)) return DecodeStopped(session, e);
  // A failed colour check shows the stop box; without "debug" the read ends here with 2 and
  // nothing is written.
  if (card.colourCheck != 0) {
    frmDoMessageEx4(wnd, kStyleStop, kCaptionColours, 110, 108, 111, 112);
    if (quibGetNumeric(data, "debug") == 0) return 2;
  }
  BrotherDecodeOptions opt;
  opt.serial = quibGetNumeric(data, "Serial");
  opt.debug = quibGetNumeric(data, "debug") != 0;
  uint32_t total = 0;
  for (uint32_t d = 0; d < card.designs; ++d) {
    std::vector<uint8_t> pec;
    uint32_t stitches = 0;
    // A design that cannot be built stops the whole read, keeping the files already written.
    if (const char* e = BuildBrotherPec(card, d, opt, &pec, &stitches)) return DecodeStopped(session, e);
    char number[24];
    // Files are numbered from 1 with three digits: design 0 gives "001".
    std::snprintf(number, sizeof number, "%03ld", long(d) + 1);
    switch (WriteDecodedFile(&session, DecodePath(session, number, ".pec"), pec)) {
      case FileOutcome::Written: total += stitches; break;
      case FileOutcome::Skipped: break;
      case FileOutcome::Cancelled:
      case FileOutcome::Failed: return DecodeStopped(session, nullptr);
    }
  }
  // The count reported is every design on the card, even skipped ones, while the stitches count
  // only written files.
  return DecodeFinished(session, card.designs, total);
}
