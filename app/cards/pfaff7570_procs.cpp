// Pfaff7570_29F040 and ProcessPfaff7570: the Pfaff 7570 card layout and decode bound to the
// design list, the info dialog and the read folder.
#include <cstdio>
#include <string>
#include <vector>

#include "cards/brother_image.h"
#include "cards/compile_common.h"
#include "cards/decode_kit.h"
#include "cards/pfaff7570_image.h"
#include "frm.h"
#include "items.h"
#include "quib_cpp.h"

namespace svx::cards {
namespace {

// Upper bounds passed to quib::ItemText and CountDesignFiles, and the style, caption and message
// numbers handed to the frm message calls.
constexpr uint32_t kMaxPath = 1023, kMaxType = 1023, kMaxInfoText = 15;
constexpr uint32_t kStyleInfo = 64, kStyleOkCancel = 65, kStyleWarn = 48;
constexpr uint32_t kCaptionReading = 192;
constexpr int kMsgTooLarge = 183;
constexpr int32_t kAnswerCancel = 2;
constexpr int32_t kPfaffReadIndex = 20;
constexpr size_t kColourTable = 64;

// Returns empty fields unless the dialog ends with 1; each text is read with the kMaxInfoText
// limit.
PfaffInfo askInfo(uint32_t owner, HQUIB temp, HQUIB data) {
  PfaffInfo info;
  quib::Collection dialog(quibOpen("InfoQuib"));
  quibCopyItem(dialog.h, data, items::kCardType);
  // Any other dialog result still lets the compile go on, with a default-constructed PfaffInfo.
  if (frmDoDialog(owner, "SvxRes|SetInfoPfaff", temp, dialog.h) != 1) return info;
  info.copyright = quib::ItemText(dialog.h, "CopyRight", kMaxInfoText);
  info.project = quib::ItemText(dialog.h, items::kProject, kMaxInfoText);
  info.version = quib::ItemText(dialog.h, "Version", kMaxInfoText);
  info.cardTitle = quib::ItemText(dialog.h, "CardTitle", kMaxInfoText);
  return info;
}

// Converts every design of the list. Designs the machine cannot take are left out after
// message 183 (OK), or stop the compile (Cancel). 0 or -1 (after its message).
int convertDesigns(const CompileJob& job, std::vector<PfaffDesign>* designs, std::vector<size_t>* rowOf) {
  std::string leftOut;
  // "F7570" is set to 1 while the rows are converted and cleared to "" on each of the three ways
  // out.
  quibSetNumeric(job.data, "F7570", 1);
  for (size_t i = 0; i < job.rows.size(); ++i) {
    const std::string& row = job.rows[i];
    NeedlePath path;
    // A row whose needle path cannot be read stops the whole compile, not just that design.
    if (!ReadRowNeedlePath(job.owner, row, NeedleRoute::Pec, &path)) {
      quibSetString(job.data, "F7570", "");
      return -1;
    }
    PfaffDesign d;
    ConvertToPfaff(path, PfaffName(row), &d);
    if (!PfaffFitsMachine(d)) {
      if (frmDoMessageFmtEx(job.owner, kStyleOkCancel, 0, kMsgTooLarge, row.c_str()) == kAnswerCancel) {
        quibSetString(job.data, "F7570", "");
        return -1;
      }
      // Two rejected designs named A and B give the status "Left out: A, B".
      leftOut += (leftOut.empty() ? "Left out: " : ", ") + d.name;
      continue;
    }
    designs->push_back(std::move(d));
    // rowOf maps each kept design back to its job row: rows 0, 1, 2 with row 1 left out give rowOf
    // {0, 2}.
    rowOf->push_back(i);
  }
  quibSetString(job.data, "F7570", "");
  // The status is only written when at least one design was left out.
  if (!leftOut.empty()) quibSetString(job.data, items::kStatus, leftOut.c_str());
  return 0;
}

}  // namespace
}  // namespace svx::cards

using namespace svx::cards;

extern "C" int32_t Pfaff7570_29F040(uint32_t wnd, int32_t argc, char** argv, HQUIB temp, HQUIB data) {
  (void)argv;
  // Any extra argument selects size mode, which skips the info dialog and lays out with empty info
  // texts.
  const bool sizeMode = argc > 1;
  CompileJob job;
  job.owner = wnd, job.temp = temp, job.data = data;
  if (CountDesignFiles(&job, kMaxPath) != 0) return -1;
  const uint32_t banks = PfaffBanks(quib::ItemText(data, items::kType, kMaxType).c_str());
  const PfaffInfo info = sizeMode ? PfaffInfo{} : askInfo(wnd, temp, data);
  std::vector<PfaffDesign> designs;
  std::vector<size_t> rowOf;
  if (convertDesigns(job, &designs, &rowOf) != 0) return -1;
  ImageBuffer image;
  // The buffer holds every bank of the card type and starts filled with 0xFF.
  if (!image.allocate(banks * kPfBankSize, 0xFF)) return -1;
  PfaffLayoutResult out;
  // The directory reserve counts the designs that go on the card.
  if (int m = LayoutPfaffImage(designs, info, uint32_t(designs.size()), svx::ByteSpan{image.data, image.size}, &out)) {
    // failedDesign indexes the kept designs, so it goes through rowOf: with rowOf {0, 2} a failure
    // at 1 names row 2. An index past rowOf falls back to the last row; with no rows an empty path
    // is shown instead.
    const size_t row = out.failedDesign < rowOf.size() ? rowOf[out.failedDesign] : job.rows.size() - 1;
    ShowPathMessage(wnd, kStyleInfo, m, job.rows.empty() ? std::string() : job.rows[row]);
    return -1;
  }
  WriteDebugImage(data, image.data, out.cardSize);
  // Only the first cardSize bytes of the image are written out and handed over, together with the
  // layout's stitch count.
  return HandOverImage(data, &image, out.cardSize, out.stitches);
}

extern "C" int32_t ProcessPfaff7570(uint32_t wnd, int32_t argc, char** argv, HQUIB temp, HQUIB data) {
  (void)argc, (void)argv, (void)temp;
  DecodeSession session(wnd, data);
  const svx::ByteView image = DecodeImage(data);
  std::vector<PfaffRecord> records;
  // A missing image is reported as a bad card pointer; a plan that fails stops with no text of its
  // own.
  if (!image.data || !PlanPfaff7570(image, &records)) {
    DecodeStopped(session, image.data ? nullptr : kTextBadCardPointer);
    return -1;
  }
  uint8_t colours[kColourTable];
  // "DefColors" is used only when it yields the full 64-byte table; otherwise BuildPfaffPcs gets
  // null.
  const bool ownColours = quibGetItem(data, "DefColors", colours, sizeof colours) >= kColourTable;
  uint32_t written = 0, total = 0;
  for (const PfaffRecord& r : records) {
    size_t start = 0, end = 0;
    // A record whose stream cannot be located gets a warning and is skipped, and the remaining
    // records are still read.
    if (int m = PfaffStreamOf(image, r, &start, &end)) {
      frmDoMessageEx(wnd, kStyleWarn, kCaptionReading, uint32_t(m));
      continue;
    }
    std::vector<uint8_t> pcs;
    const uint32_t n = BuildPfaffPcs(image, r, start, end, ownColours ? colours : nullptr, &pcs);
    char name[32];
    // The group counts from 1 and the number is padded to three digits: group 0, number 7 gives
    // "1007".
    std::snprintf(name, sizeof name, "%u%03u", r.group + 1, r.number);
    switch (WriteDecodedFile(&session, DecodePath(session, name, ".pcs"), pcs)) {
      // Skipped files add neither to the file count nor to the stitch total.
      case FileOutcome::Written: ++written, total += n; break;
      case FileOutcome::Skipped: break;
      case FileOutcome::Cancelled:
      case FileOutcome::Failed: return DecodeStopped(session, nullptr);
    }
  }
  DecodeFinished(session, written, total);
  // ReadIndex is set only after a read that ran to its end.
  quibSetNumeric(data, "ReadIndex", kPfaffReadIndex);
  return 1;
}
