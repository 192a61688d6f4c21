// The write buttons: designs to the card (CB_CardWrite), a dump file to the card
// (CB_Dump2Card) and the size report (CB_Size). Each builds the command table and hands it to
// the writing runner "hCardWrite".
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <memory>

#include "cardops/cardops_internal.h"
#include "cards/chip_types.h"
#include "cards/live_buffers.h"
#include "link/cmdtable.h"
#include "link/identify.h"
#include "items.h"

using namespace svx::link;

namespace svx::cardops {
namespace {

constexpr uint32_t kCaptionWrite = 5, kCaptionDump = 6, kCaptionSize = 119;
constexpr uint32_t kTextTooMany = 121, kTextAskWrite = 116, kTextOverwrite = 113, kTextNotWritable = 117,
                   kTextWrongFamily = 175, kTextDumpTooLarge = 302, kTextSize = 120;
constexpr uint32_t kCaptionTitle = 11, kTextTitlePrompt = 13;
constexpr int32_t kMakeViking = 1;
constexpr int32_t kVikingMaxDesigns = 102;
constexpr size_t kMaxDumpName = 512;

// Number of rows in the design table, or 0 when the table is absent or reports a negative count.
int32_t pesRows(HQUIB data) {
  int32_t n = quibGetType(data, items::kDesignTable) ? quibTableRowCount(data, items::kDesignTable) : 0;
  return n > 0 ? n : 0;
}

// Makes the image buffer of "_pCardData_" hold whole regions up to its end (and the mirrored
// copy at 0x080000), so that no row reads past it. False when no memory is left.
bool prepareImage(HQUIB data, uint32_t cardSize, bool mirror) {
  // The size needed is cardSize, or kMirrorOffset + cardSize for a mirror, rounded up to whole
  // regions and never below the current size. For example, size 0x23456 with cardSize 0x23456 and
  // no mirror gives 0x30000. A mirror with cardSize 0x40000 gives 0xC0000.
  const int32_t token = quibGetNumeric(data, items::kCardImage);
  uint32_t size = 0;
  const uint8_t* old = static_cast<const uint8_t*>(LiveBufferLookup(token, &size));
  if (!old) return false;
  const uint32_t used = mirror ? kMirrorOffset + cardSize : cardSize;
  const uint32_t padded = PaddedToRegion(std::max(used, size));
  // Only an image already padded to a region boundary and needing no mirror is kept as it is. A
  // mirror always forces a fresh copy.
  if (padded == size && !mirror) return true;
  auto* fresh = static_cast<uint8_t*>(std::malloc(padded));
  if (!fresh) return false;
  std::memset(fresh, 0xFF, padded);
  std::memcpy(fresh, old, size);
  // Only min(cardSize, size) bytes are mirrored, so the copy never reads past the old buffer.
  if (mirror) std::memcpy(fresh + kMirrorOffset, old, std::min(cardSize, size));
  const int32_t next = LiveBufferRegister(fresh, padded);
  if (!next) {
    std::free(fresh);
    return false;
  }
  // The old token is released only after the new one is registered. On any failure the previous
  // image stays in place.
  LiveBufferRelease(token);
  quibSetNumeric(data, items::kCardImage, next);
  return true;
}

// Releases the image's live buffer when a token is set, then removes the item in every case.
void dropImage(HQUIB data) {
  if (int32_t token = quibGetNumeric(data, items::kCardImage)) LiveBufferRelease(token);
  RemoveItem(data, items::kCardImage);
}

// Asks, checks and identifies as every write does. 1 to go on, else the button's answer.
int32_t checksBeforeWriting(FRMDLG dlg, HQUIB data) {
  // The checks run in this order: CheckCard (its own answer returned), the yes/no confirmation,
  // writability, then family match. Each later refusal returns 2.
  bool ok = false;
  int32_t r = CheckCard(dlg, kCaptionWrite, 2, 2, &ok);
  if (!ok) return r;
  if (frmDoMessageEx4(DialogWindow(dlg), kStyleYesNo, kCaptionWrite, kTextAskWrite, kTextOverwrite, 0, 0) !=
      kAnswerYes)
    return 2;
  if (!CardWritable(data)) {
    frmDoMessageEx(DialogWindow(dlg), kStyleStop, kCaptionWrite, kTextNotWritable);
    return 2;
  }
  if (!CardMatchesFamily(data)) {
    frmDoMessageEx(DialogWindow(dlg), kStyleStop, kCaptionSize, kTextWrongFamily);
    return 2;
  }
  return 1;
}

// With no write command, no rows are added. Main rows start at plan.firstRegion with region base
// 0. Mirror rows start at region 0 based at kMirrorOffset / kRegionSize, that is region 8.
void appendRows(std::vector<CmdRow>* rows, const WritePlan& plan, uint32_t cardSize) {
  if (plan.write.empty()) return;
  AppendImageRows(rows, plan.write, plan.firstRegion, 0, cardSize);
  if (!plan.mirrorWrite.empty()) AppendImageRows(rows, plan.mirrorWrite, 0, kMirrorOffset / kRegionSize, cardSize);
}

// Always ends the table with LED off. If the table cannot be stored, the image is dropped and 2
// returned. Otherwise the "hCardWrite" runner starts and -2 is returned.
int32_t startWriting(FRMDLG dlg, HQUIB data, std::vector<CmdRow> rows) {
  rows.push_back({"led off\r", ""});
  if (!StoreCmdTable(data, rows)) {
    dropImage(data);
    return 2;
  }
  RunnerStart(dlg, "hCardWrite", kWaitStartLongMs);
  return -2;
}

// Builds the plan from the Type, bb, 16bit and Make items.
WritePlan planOf(HQUIB data, bool dump) {
  WritePlan plan;
  WritePlanFor(quib::ItemText(data, items::kType), quibGetNumeric(data, "bb") != 0, quibGetNumeric(data, "16bit") != 0, dump,
               quibGetNumeric(data, items::kMake), &plan);
  return plan;
}

// Reads a dump file into a buffer of at least bufferSize bytes (padded with 0xFF to whole
// regions). Null after the message the failure needs.
uint8_t* readDump(FRMDLG dlg, const std::string& path, const std::string& type, bool mirror, uint32_t* length,
                  uint32_t* bufferSize) {
  // The stream is closed by the unique_ptr on every return.
  std::FILE* f = std::fopen(path.c_str(), "rb");
  if (!f) {
    frmDoMessage(DialogWindow(dlg), kStyleStop, "", "No file Card.Out!");
    return nullptr;
  }
  std::unique_ptr<std::FILE, int (*)(std::FILE*)> file(f, &std::fclose);
  std::fseek(f, 0, SEEK_END);
  const long n = std::ftell(f);
  std::fseek(f, 0, SEEK_SET);
  const cards::ChipType& chip = cards::ChipTypeOrOther(type.c_str());
  const uint32_t limit = chip.dumpLimit;
  const bool big = cards::DumpFillsChip(chip);
  const uint64_t needed = uint64_t(n < 0 ? 0 : n) + (mirror ? kMirrorOffset : 0);
  // Refused when the file is empty or unsized, above the chip's dumpLimit when one is set, too big
  // for the chip once the mirror offset is added (for a dump that fills the chip), or over 64 MB.
  if (n <= 0 || (limit && uint64_t(n) > limit) || (big && needed > chip.capacity) || n > 0x4000000) {
    frmDoMessageEx(DialogWindow(dlg), kStyleStop, kCaptionDump, kTextDumpTooLarge);
    return nullptr;
  }
  *length = uint32_t(n);
  *bufferSize = PaddedToRegion(big ? chip.capacity : uint32_t(needed));
  auto* buffer = static_cast<uint8_t*>(std::malloc(*bufferSize));
  if (!buffer) {
    frmDoMessage(DialogWindow(dlg), kStyleStop, "", "Cannot get memory for card data!");
    return nullptr;
  }
  std::memset(buffer, 0xFF, *bufferSize);
  if (std::fread(buffer, 1, *length, f) != *length) {
    std::free(buffer);
    frmDoMessage(DialogWindow(dlg), kStyleStop, "", "No file Card.Out!");
    return nullptr;
  }
  // Puts the second copy at kMirrorOffset. The buffer size above already includes that offset.
  if (mirror) std::memcpy(buffer + kMirrorOffset, buffer, *length);
  return buffer;
}

// For groups 1 to 3, removes "name<g>01", "name<g>02" and so on, stopping in each group at the
// first missing item.
void removeNumbered(HQUIB temp) {
  char tag[16];
  for (int g = 1; g <= 3; ++g)
    for (int i = 1; i < 100; ++i) {
      std::snprintf(tag, sizeof tag, "name%d%02d", g, i);
      if (!quibGetType(temp, tag)) break;
      RemoveItem(temp, tag);
    }
}

// The title and picture sheet after a size compile.
void pictureSheet(FRMDLG dlg, HQUIB temp, HQUIB data, int32_t make) {
  // The sheet appears only when the title prompt returns 1 with a non-empty value and temp exists.
  // Titles are held under 51 characters by the field check.
  if (frmGetField(DialogWindow(dlg), "SvxRes|GetField", kCaptionTitle, kTextTitlePrompt, "strlen(_tag) < 51", "",
                  data) == 1 &&
      !quib::ItemText(data, "FieldValue").empty() && temp) {
    const std::string title = quib::ItemText(data, "FieldValue");
    const char* table = make == kMakeViking ? "PicTable1" : "PicTable";
    const int32_t rows = quibGetType(temp, table) ? std::max(0, quibTableRowCount(temp, table)) : 0;
    // For kMakeViking, one slot is filled per PicTable1 row. Other makes always fill 40 slots from
    // PicTable, with " " past its rows.
    const int32_t slots = make == kMakeViking ? rows : 40;
    char tag[16], cell[256];
    for (int32_t i = 0; i < slots; ++i) {
      std::snprintf(tag, sizeof tag, "name1%02d", int(i + 1));
      if (i < rows && quibTableGetField(temp, table, i, 0, cell, sizeof cell)) quibSetString(temp, tag, cell);
      else quibSetString(temp, tag, " ");
    }
    const std::string path =
        std::string(make == kMakeViking ? "SvxRes|Pictures35" : "SvxRes|Pictures40") + " \"" + title + "\"";
    frmDoDialog(DialogWindow(dlg), path.c_str(), temp, data);
  }
  // This cleanup runs whether or not the sheet was shown.
  for (const char* t : {"PicTable", "PicTable1", "PicTable2", "PicTable3"})
    if (temp) RemoveItem(temp, t);
  if (temp) removeNumbered(temp);
  RemoveItem(data, "FieldValue");
}

}  // namespace
}  // namespace svx::cardops

using namespace svx::cardops;

extern "C" {

// For kMakeViking, more than kVikingMaxDesigns designs is refused before any card check.
int32_t CB_CardWrite(FRMDLG dlg, int32_t code, intptr_t p1, intptr_t p2) {
  HQUIB data = DialogData(dlg);
  if (code == FRM_BTNSTATE && CmdTableExists(data)) return FRM_STATE_GREYED;
  if (code != FRM_PRESSED) return frmCtlDefProc(dlg, code, p1, p2);
  if (CmdTableExists(data)) return -2;
  const int32_t make = quibGetNumeric(data, items::kMake);
  if (make == kMakeViking && pesRows(data) > kVikingMaxDesigns) {
    frmDoMessageEx(DialogWindow(dlg), kStyleStop, kCaptionWrite, kTextTooMany);
    return 2;
  }
  if (int32_t r = checksBeforeWriting(dlg, data); r != 1) return r;
  quibSetString(data, items::kStatus, quib::ItemText(data, items::kType).c_str());
  const WritePlan plan = planOf(data, false);
  std::vector<CmdRow> rows{{"led red\r", ""}};
  for (const std::string& e : plan.erase) rows.push_back({e, ""});
  if (!plan.write.empty()) {
    // The compiler must answer 1. It supplies the card size read below and the image that
    // prepareImage pads.
    if (frmDoProcedure(DialogWindow(dlg), plan.compiler, 0, data) != 1) {
      dropImage(data);
      return 2;
    }
    const uint32_t cardSize = uint32_t(quibGetNumeric(data, items::kCardSize));
    if (!prepareImage(data, cardSize, !plan.mirrorWrite.empty())) {
      dropImage(data);
      frmDoMessage(DialogWindow(dlg), kStyleStop, "", "Cannot get memory for card data!");
      return 2;
    }
    appendRows(&rows, plan, cardSize);
  } else {
    // This drops any erase rows too, so only LED red and, from startWriting, LED off are sent.
    rows.resize(1);  // a card this family can't write: only the LED goes on and off
  }
  return startWriting(dlg, data, rows);
}

int32_t CB_Dump2Card(FRMDLG dlg, int32_t code, intptr_t p1, intptr_t p2) {
  HQUIB data = DialogData(dlg);
  if (code == FRM_BTNSTATE && CmdTableExists(data)) return FRM_STATE_GREYED;
  if (code != FRM_PRESSED) return frmCtlDefProc(dlg, code, p1, p2);
  if (CmdTableExists(data)) return -2;
  bool ok = false;
  if (int32_t r = CheckCard(dlg, kCaptionDump, -2, 2, &ok); !ok) return r;
  if (!CardWritable(data)) {
    frmDoMessageEx(DialogWindow(dlg), kStyleStop, kCaptionDump, kTextNotWritable);
    return -2;
  }
  const std::string type = quib::ItemText(data, items::kType);
  quibSetString(data, items::kStatus, type.c_str());
  // The file name is the first cell of the design table. It stays empty when the table is absent,
  // and fopen then fails with the "No file" message.
  char name[kMaxDumpName + 1] = {};
  if (quibGetType(data, items::kDesignTable)) quibTableGetField(data, items::kDesignTable, 0, 0, name, sizeof name);
  const WritePlan plan = planOf(data, true);
  uint32_t length = 0, bufferSize = 0;
  uint8_t* buffer = readDump(dlg, name, type, !plan.mirrorWrite.empty(), &length, &bufferSize);
  if (!buffer) return -2;
  const int32_t token = LiveBufferRegister(buffer, bufferSize);
  if (!token) {
    std::free(buffer);
    return -2;
  }
  quibSetNumeric(data, items::kCardImage, token);
  // The card size is the file length, not the padded buffer size, so rows cover only the dump's
  // bytes.
  quibSetNumeric(data, items::kCardSize, int32_t(length));
  std::vector<CmdRow> rows{{"led red\r", ""}};
  for (const std::string& e : plan.erase) rows.push_back({e, ""});
  appendRows(&rows, plan, length);
  return startWriting(dlg, data, rows);
}

int32_t CB_Size(FRMDLG dlg, int32_t code, intptr_t p1, intptr_t p2) {
  HQUIB data = DialogData(dlg);
  HQUIB temp = DialogTemp(dlg);
  if (code == FRM_BTNSTATE && CmdTableExists(data)) return FRM_STATE_GREYED;
  if (code != FRM_PRESSED) return frmCtlDefProc(dlg, code, p1, p2);
  // The default procedure's answer is taken first and returned at the end. Early refusals return 2
  // instead.
  const int32_t result = frmCtlDefProc(dlg, code, p1, p2);
  bool ok = false;
  if (int32_t r = CheckCard(dlg, kCaptionSize, 2, 2, &ok); !ok) return r;
  if (!CardWritable(data)) {
    frmDoMessageEx(DialogWindow(dlg), kStyleStop, kCaptionSize, kTextNotWritable);
    return 2;
  }
  if (!CardMatchesFamily(data)) {
    frmDoMessageEx(DialogWindow(dlg), kStyleStop, kCaptionSize, kTextWrongFamily);
    return 2;
  }
  const std::string type = quib::ItemText(data, items::kType);
  const svx::cards::ChipType* chip = svx::cards::FindChipType(type.c_str());
  // Only chip types found in the table and marked sized can be compiled for size.
  if (!chip || !chip->sized) return 2;
  const bool small = chip->mask;
  const std::string command = std::string(chip->compiler) + " Size";
  const int32_t compiled = frmDoProcedure(DialogWindow(dlg), command.c_str(), temp, data);
  const int32_t make = quibGetNumeric(data, items::kMake);
  if (compiled == 1 && (make == 0 || make == kMakeViking || small)) pictureSheet(dlg, temp, data, make);
  if (temp) RemoveItem(temp, "Multi");
  if (compiled == 1) {
    uint32_t size = uint32_t(quibGetNumeric(data, items::kCardSize));
    // Mask chips report the size without the first kMaskSize bytes, clamped at zero. For example,
    // 0x90000 reports 0x10000, and 0x70000 reports 0.
    if (small) size -= std::min(size, kMaskSize);
    frmDoMessageFmtEx(DialogWindow(dlg), kStyleInformation, kCaptionSize, kTextSize, unsigned(size),
                      unsigned(quibGetNumeric(data, items::kStitches)));
    // The size and image items are removed only after a successful compile.
    RemoveItem(data, items::kCardSize);
    dropImage(data);
  }
  return result;
}

}  // extern "C"
