// The reading runner "hReadCard": reads a card block by block into an image, recognises its
// family and hands it to the decoder. Every block is stored at its own card address, once; a
// wrong or short answer reads the block again.
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <memory>

#include "cardops/cardops_internal.h"
#include "cards/card_data.h"
#include "cards/live_buffers.h"
#include "link/cmdtable.h"
#include "link/identify.h"
#include "link/msgqueue.h"
#include "plat/plat.h"
#include "items.h"

using namespace svx::link;

namespace svx::cardops {
namespace {

constexpr uint32_t kCaptionRead = 4;
constexpr uint32_t kTextReadResult = 139;
// Card addresses of the block that holds the end pointers and of the block compared with the
// Janome marker.
constexpr uint32_t kEndAddressBlock = 0x001000, kMarkerBlock = 0x002000;

struct ImageView {
  uint8_t* data = nullptr;
  uint32_t size = 0;
};

// The runner keeps only the live-buffer token. The pointer is looked up again on each use, and an
// unknown token gives a null view of size 0.
ImageView imageOf(const RunnerState* s) {
  ImageView v;
  v.data = static_cast<uint8_t*>(LiveBufferLookup(int32_t(s->image), &v.size));
  if (!v.data) v.size = 0;
  return v;
}

void releaseImage(RunnerState* s) {
  if (s->image) LiveBufferRelease(int32_t(s->image));
  s->image = 0;
  s->imageLength = 0;
}

bool dropReadRows(HQUIB data, RunnerState* s) {
  s->counter = 0;
  return DropRowsAfterFirst(data, &IsReadRow);
}

bool loadMask(uint8_t* image, uint32_t size) {
  if (size < kMaskSize || !MaskPresent()) return false;
  std::unique_ptr<std::FILE, int (*)(std::FILE*)> f(std::fopen(MaskPath().c_str(), "rb"), &std::fclose);
  return f && std::fread(image, 1, kMaskSize, f.get()) == kMaskSize;
}

// Written beside the other files of the home, replaced only when complete.
void saveMask(const ImageView& image, uint32_t length) {
  if (!image.data || length < kMaskSize || image.size < kMaskSize) return;
  const std::string path = MaskPath(), part = path + ".part";
  std::FILE* f = std::fopen(part.c_str(), "wb");
  if (!f) return;
  const bool ok = std::fwrite(image.data, 1, kMaskSize, f) == kMaskSize;
  // The rename happens only when both the write and the close succeeded, so mask.crd is never
  // replaced by a partial file.
  if (std::fclose(f) == 0 && ok) std::rename(part.c_str(), path.c_str());
  else std::remove(part.c_str());
}

// Makes the image on the first block. False when no memory is left.
bool ensureImage(HQUIB data, RunnerState* s, const ReadAnswer& a) {
  // Called for every parsed answer, but it allocates only once. The buffer starts as 0xFF, so
  // blocks never read look blank.
  if (s->image) return true;
  const std::string type = quib::ItemText(data, items::kType);
  const uint32_t size = ReadImageSize(type);
  auto* buffer = static_cast<uint8_t*>(std::malloc(size));
  if (!buffer) return false;
  std::memset(buffer, 0xFF, size);
  const int32_t token = LiveBufferRegister(buffer, size);
  if (!token) {
    std::free(buffer);
    return false;
  }
  s->image = uint32_t(token);
  s->imageLength = 0;
  // When the first block comes from region 08 of a mask chip, the mask file fills the image below
  // it. imageLength then starts at kMaskSize, as if those blocks had been read.
  if (UsesMask(type) && a.address >> 16 == 8 && loadMask(buffer, size)) s->imageLength = kMaskSize;
  return true;
}

// Stores one complete block and applies the end-of-data rules.
void storeBlock(HQUIB data, RunnerState* s, const ReadAnswer& a) {
  ImageView image = imageOf(s);
  // Testing address > size first keeps size - address from wrapping, so only a block that fits
  // wholly is stored.
  if (!image.data || a.address > image.size || image.size - a.address < kBlockSize) return;
  // The family comes from the first block only: at 0, or at kMaskSize after a loaded mask, and
  // only while none is known.
  const bool first = a.address == s->imageLength && (s->imageLength == 0 || s->imageLength == kMaskSize) &&
                     s->family == 0;
  if (first) s->family = FamilyCodeOfBlock(a.data);
  if (a.address == kEndAddressBlock) {
    const std::string end = EndAddressOfBlock(a.data);
    std::memcpy(s->address, end.c_str(), 9);
  }
  std::memcpy(image.data + a.address, a.data, kBlockSize);
  s->imageLength = std::max(s->imageLength, a.address + kBlockSize);
  // The marker block overrides whatever family the first block gave.
  if (a.address == kMarkerBlock && IsJanomeMarker(a.data, kBlockSize)) s->family = 3;
  // For families 1, 3 and 4 a run of blank blocks never ends the read.
  if (s->family == 1 || s->family == 3 || s->family == 4) return;
  bool blank = true;
  for (uint8_t b : a.data) blank = blank && b == 0xFF;
  if (!blank) {
    s->blanks = 0;
    return;
  }
  // For example, with end "02 12 34", the 33rd blank block in a row at "02 13 00" or later drops
  // the remaining read rows. The sequence then ends after the current row.
  if (++s->blanks > 32 && PastEndOfData(s->blanks, a.addressText, s->address)) dropReadRows(data, s);
}

// The analysis of a completed read, through the card-data record.
void analyse(FRMDLG dlg, RunnerState* s) {
  HQUIB data = DialogData(dlg);
  ImageView image = imageOf(s);
  auto* record = static_cast<svx::cards::CardDataRecord*>(std::calloc(1, sizeof(svx::cards::CardDataRecord)));
  // When no record can be made, answer stays 0, so the status shows zero counts and no analysis
  // runs.
  const int32_t token = record ? LiveBufferRegister(record, sizeof *record) : 0;
  int32_t answer = 0;
  if (token) {
    record->image = image.data;
    // The length is capped at the buffer, so the record never claims bytes past the image.
    record->imageLength = std::min(s->imageLength, image.size);
    record->family = s->family;
    std::memcpy(record->endAddress, s->address, 9);
    quibSetNumeric(data, items::kCardData, token);
    answer = frmDoProcedure(DialogWindow(dlg), "=CardAnalyse", 0, data);
    RemoveItem(data, items::kCardData);
    LiveBufferRelease(token);
  } else {
    std::free(record);
  }
  char format[256] = {}, text[320];
  if (frmLoadString(kTextReadResult, format, sizeof format)) {
    const bool ok = answer == 1;
    std::snprintf(text, sizeof text, format, ok ? unsigned(quibGetNumeric(data, items::kPatterns)) : 0u,
                  ok ? unsigned(quibGetNumeric(data, items::kStitches)) : 0u);
    if (HQUIB temp = DialogTemp(dlg)) quibSetString(temp, items::kStatus, text);
  }
  quibSetNumeric(data, items::kCardAnswer, answer);
  RemoveItem(data, items::kStitches);
  RemoveItem(data, items::kPatterns);
  // The mask is saved only while none is present, so it is written once, after the first read of a
  // mask chip.
  if (UsesMask(quib::ItemText(data, items::kType)) && !MaskPresent()) saveMask(image, s->imageLength);
}

int32_t finishReading(FRMDLG dlg, RunnerState* s, int32_t code, intptr_t p1, intptr_t p2) {
  RunnerEnd(dlg);
  ClearProgress(DialogData(dlg));
  if (!s->cancel) analyse(dlg, s);
  releaseImage(s);
  frmBeep();
  // A cancelled read skips the analysis and returns 1 without the default handler.
  if (s->cancel) return 1;
  return frmCtlDefProc(dlg, code, p1, p2);
}

void processAnswer(HQUIB data, RunnerState* s, const std::string& answer) {
  const std::string command = s->command;
  // Both failure paths raise counter. The decrement in activate then cancels this out, so the same
  // block number is sent again and row 0 is kept.
  if (!RunnerEchoes(answer, s->command)) {
    ++s->counter;  // a wrong echo or "Timeout": the same block again, nothing stored
    return;
  }
  ReadAnswer a;
  if (!ParseReadAnswer(answer, IsBinaryRead(command), &a)) {
    ++s->counter;
    return;
  }
  if (!ensureImage(data, s, a)) return;
  storeBlock(data, s, a);
}

int32_t activate(FRMDLG dlg, int32_t code, intptr_t p1, intptr_t p2) {
  HQUIB data = DialogData(dlg);
  RunnerState* s = RunnerStateOf(dlg);
  if (!s) return -2;
  ReplyMessage m;
  const int32_t taken = TakeAnswer(dlg, s, &m);
  // Only a cancel came, so the press ends here and the answer still in flight is awaited.
  if (taken == kCancelNoted) return -2;
  if (taken != 0) {
    frmDoMessageEx(DialogWindow(dlg), kStyleExclamation, kCaptionRead, kTextNoAnswer);
    RunnerEnd(dlg);
    releaseImage(s);
    return frmCtlDefProc(dlg, code, p1, p2);
  }
  if (!m.hasData()) {
    if (!CmdTableExists(data)) {
      RunnerMessage(dlg, kStyleInformation, kTextNoTable);
      return -2;
    }
    // An answer without data starts a new sequence: the image, block state and end address are
    // reset before the first row is sent.
    releaseImage(s);
    s->counter = s->blanks = s->family = 0;
    std::memcpy(s->address, "ff ff ff", 9);
    return RunnerSendNext(dlg, s, kWaitAnswerMs);
  }
  const std::string answer = m.text();
  m.release();
  if (s->hasCommand && IsReadRow(s->command)) processAnswer(data, s, answer);
  else if (s->hasCommand && !RunnerEchoes(answer, s->command)) RunnerMessage(dlg, kStyleInformation, kTextNoEcho);
  s->hasCommand = 0;
  s->command[0] = 0;
  // On cancel, the remaining read rows are dropped first. Row 0 is deleted only once all its
  // blocks are done, that is, when counter is 0.
  if ((s->cancel && !dropReadRows(data, s)) || (s->counter == 0 && !DeleteRow(data, 0))) {
    // The command table would not give up a row: the read ends here without analysis.
    RunnerMessage(dlg, kStyleInformation, kTextNoMemory);
    RunnerEnd(dlg);
    ClearProgress(data);
    releaseImage(s);
    return -1;
  }
  std::string row;
  // An empty table means every row has run, so the read is complete.
  if (!CmdTableRow(data, 0, &row)) return finishReading(dlg, s, code, p1, p2);
  const uint32_t repeat = uint32_t(CmdTableCount(data, 0));
  // counter holds the blocks still to send after this one. On a fresh row of 256 it becomes 255,
  // so block 256-255-1 = 0 is sent, and it reaches 0 at block ff.
  if (s->counter > 0) --s->counter;
  else if ((s->counter = repeat) > 0) --s->counter;
  if (!IsReadRow(row) || repeat == 0) return RunnerSendNext(dlg, s, kWaitAnswerMs);
  const std::string line = ReadRowForBlock(row, repeat - s->counter - 1);
  uint32_t region = 0, last = 0;
  bool maskRegions = false;
  ReadRegions(quib::ItemText(data, items::kType), true, &region, &last, &maskRegions);
  // Progress counts blocks as region times 256 plus the block, out of (last region + 1) times 256.
  // Region 02 block 0x10 with last 3 gives 0x210 of 0x400, so 51 percent. Offsets 8 and 5 are
  // where the region digits start.
  ShowProgress(data, "reading", "blocks", uint64_t(std::strtoul(line.c_str() + (IsBinaryRead(line) ? 8 : 5), nullptr, 16)) << 8 |
                         (repeat - s->counter - 1),
               uint64_t(last + 1) << 8);
  // The status shows the row without its trailing '\r'.
  quibSetString(data, items::kStatus, line.substr(0, line.size() - 1).c_str());
  PostToBox(dlg, s, line, kWaitAnswerMs);
  return -2;
}

}  // namespace
}  // namespace svx::cardops

// FRM_SHOWN clears the state before any press, and it then also goes to the default handler.
extern "C" int32_t CB_hReadCard(FRMDLG dlg, int32_t code, intptr_t p1, intptr_t p2) {
  if (code == FRM_PRESSED) return svx::cardops::activate(dlg, code, p1, p2);
  if (code == FRM_SHOWN) svx::cardops::ResetRunner(dlg);
  return frmCtlDefProc(dlg, code, p1, p2);
}
