// Command procedures: "?" builds the command table and names the procedure that gets each
// answer; "=" handles one answer (the text after the echo, in "CmdResponse").
#include "link/box_procs.h"

#include <cstdio>
#include <cstring>
#include <fstream>

#include "link/cmdtable.h"
#include "link/identify.h"
#include "link/runner.h"
#include "plat/plat.h"
#include "items.h"

namespace svx::link {

namespace {

// DP_Cmd cuts the "Cmd" text to this many characters before it appends the carriage return, so
// that row is at most one character longer.
constexpr size_t kMaxCmd = 509;
// DP_Identify keeps at most this many characters of each identification answer.
constexpr size_t kMaxIdResponse = 256;
// DP_EEPROM and DP_ReadCard take at most this many characters of the text in "CmdResponse".
constexpr size_t kMaxResponse = 1024;
constexpr size_t kReadTestStart = 15;  // first hex line of a read answer after its echo
constexpr const char* kTestTitle = "Stevanox Test";

// The row order ties DP_WriteCard to DP_ReadCard. The first stores a row's index in the card index
// item, and the second reads the chip back by that index. The erase text is a whole row with its
// carriage return, but the write text is only the head of each write row. For 28f004, with first
// block 0x800 and 2048 blocks, the tests visit blocks 0x800, 0x801, 0x802, 0x804 and so on up to
// 0xC00.
const TestChip kTestChips[] = {
    {"29f040", "erase40\r", "ws40", 0x000, 2048},   {"29f080", "erase40\r", "ws40", 0x000, 4096},
    {"29f016", "erase40\r", "ws40", 0x000, 8192},   {"29f032", "erase40\r", "ws40", 0x000, 16384},
    {"29f040AB", "xrase40\r", "xs40", 0x000, 2048}, {"29f080AB", "xrase40\r", "xs40", 0x000, 4096},
    {"29f400", "erase4h\r", "ws4h", 0x000, 2048},   {"29f800", "erase4h\r", "ws4h", 0x000, 4096},
    {"29f400AB", "xrase4h\r", "xs4h", 0x000, 2048}, {"29f800AB", "xrase4h\r", "xs4h", 0x000, 4096},
    {"28f008", "erase08\r", "ws08", 0x000, 4096},   {"28f004", "erase04\r", "ws08", 0x800, 2048},
    {"28f010", "erase10\r", "ws10", 0x800, 512},    {"28f020", "erase10\r", "ws10", 0x000, 1024},
    {"29c010", "erasecx\r", "wsc1", 0x000, 512},    {"29c020", "erasecx\r", "wsc4", 0x000, 1024},
    {"29c040", "erasecx\r", "wsc4", 0x000, 2048},   {"ram512", nullptr, "wssd", 0x000, 2048},
};

// Only a first argument of exactly "?" makes a build call. Any other call, including one with no
// argument, is handled as an answer.
bool preparing(int32_t argc, char** argv) { return argc > 1 && argv[1] && std::strcmp(argv[1], "?") == 0; }

// A table of fixed rows and the procedure that gets their answers.
int32_t prepare(HQUIB data, const std::vector<std::string>& rows, const char* proc) {
  // The runner reads "CmdProc" again for every answer of the sequence, so each row's answer goes
  // to this same procedure.
  CmdTableBuild(data, rows);
  quibSetString(data, "CmdProc", proc);
  return 1;
}

// Returns the text the runner left in "CmdResponse", cut to at most limit characters; a longer
// answer loses its tail.
std::string response(HQUIB temp, size_t limit) {
  std::string r = quib::ItemText(temp, "CmdResponse");
  if (r.size() > limit) r.resize(limit);
  return r;
}

// This is the shared body of the one-row LED procedures. The build call queues the single command.
// The answer call shows the text whatever the box replied, because the answer is never read.
int32_t ledProc(FRMWND wnd, int32_t argc, char** argv, HQUIB data, const char* command, const char* proc,
                const char* text) {
  if (preparing(argc, argv)) return prepare(data, {command}, proc);
  frmDoMessage(wnd, kStyleInformation, kTestTitle, text);
  return 1;
}

// Appends one answer to "IdTable" of the input collection.
void appendIdRow(HQUIB temp, HQUIB data, const std::string& answer) {
  // The table stays in the temporary collection across all answers of one identification. The
  // first call creates it with two columns.
  HTABLE t = quibGetType(temp, "IdTable") ? quibGetTable(temp, "IdTable") : tableCreate(2, 0);
  if (!t) return;
  // The header row is written only while the table is empty, so it appears once, ahead of the
  // first answer.
  if (tableRowCount(t) == 0) {
    static const char kNames[] = "Command\0Response";
    tableSetRow(t, -5, kNames, sizeof kNames);
  }
  std::string command;
  // Row 0 is still the command this answer belongs to, because the runner deletes that row only
  // after the procedure returns.
  CmdTableRow(data, 0, &command);
  if (!command.empty() && command.back() == '\r') command.pop_back();
  std::string row = command;
  row.push_back('\0');
  row += answer;
  row.push_back('\0');
  // Each row holds the command without its carriage return and then the answer, each ended by a
  // NUL, for example "id0\0<answer>\0".
  tableSetRow(t, -4, row.data(), uint32_t(row.size()));
  quibSetTable(temp, "IdTable", t);
  tableDestroy(t);
}

// Builds one write row from these parts: the chip's write text, the block as two hex bytes, then
// 00 or 80 for the first or second half of the block, then 128 data bytes in hex, then a carriage
// return. For 29f040 at block 0x0102, second half, the row is "ws40 01 02 80" followed by 128
// groups of the form " xx".
void appendWriteRow(std::vector<std::string>* rows, const TestChip& chip, uint32_t block, uint32_t half,
                    const uint8_t* bytes) {
  char head[32];
  std::snprintf(head, sizeof head, "%s %02x %02x %s", chip.write, (block >> 8) & 0xFF, block & 0xFF,
                half ? "80" : "00");
  std::string row = head;
  char digits[4];
  for (int j = 0; j < 128; ++j) {
    std::snprintf(digits, sizeof digits, " %02x", bytes[j]);
    row += digits;
  }
  rows->push_back(row + "\r");
}

}  // namespace

const TestChip* TestChips(int* count) {
  *count = int(std::size(kTestChips));
  return kTestChips;
}

// The search is linear and ignores case, and the first matching row wins. A null name skips the
// loop and gives -1.
int TestChipIndex(const char* name) {
  for (size_t i = 0; name && i < std::size(kTestChips); ++i)
    if (EqualNoCase(name, kTestChips[i].name)) return int(i);
  return -1;
}

// Starts at 0, then 1, then doubles, and stops before reaching blocks. For 512 blocks that gives
// 0, 1, 2, 4, ..., 256, which is ten offsets. One block gives only 0, and zero blocks give none.
std::vector<uint32_t> TestBlockOffsets(uint32_t blocks) {
  std::vector<uint32_t> k;
  for (uint32_t v = 0; v < blocks; v = v ? v * 2 : 1) k.push_back(v);
  return k;
}

// Byte j is (j + row) mod 256 through the uint8_t conversion. So row 1 is 01 02 ... FF 00, and
// each visited block gets a different rotation.
void TestPattern(uint32_t row, uint8_t out[256]) {
  for (uint32_t j = 0; j < 256; ++j) out[j] = uint8_t(j + row);
}

}  // namespace svx::link

using namespace svx::link;

extern "C" {

// The build call puts the command between a red LED and LED off. On each of the three answers,
// "CmdResponse" is renamed to "Response" in the temporary collection, so that item holds the
// latest answer.
int32_t DP_Cmd(FRMWND, int32_t argc, char** argv, HQUIB temp, HQUIB data) {
  if (preparing(argc, argv)) {
    std::string cmd = quib::ItemText(data, "Cmd");
    if (cmd.size() > kMaxCmd) cmd.resize(kMaxCmd);
    return prepare(data, {"led red\r", cmd + "\r", "led off\r"}, "=DP_Cmd");
  }
  quibRenameTag(temp, "CmdResponse", "Response");
  return 1;
}

int32_t DP_LedGreen(FRMWND wnd, int32_t argc, char** argv, HQUIB, HQUIB data) {
  return ledProc(wnd, argc, argv, data, "led green\r", "=DP_LedGreen", "Green Led is now ON");
}

int32_t DP_LedRed(FRMWND wnd, int32_t argc, char** argv, HQUIB, HQUIB data) {
  return ledProc(wnd, argc, argv, data, "led red\r", "=DP_LedRed", "Red Led is now ON");
}

int32_t DP_LedOff(FRMWND wnd, int32_t argc, char** argv, HQUIB, HQUIB data) {
  return ledProc(wnd, argc, argv, data, "led off\r", "=DP_LedOff", "Bicolor Led is now OFF");
}

int32_t DP_Identify(FRMWND wnd, int32_t argc, char** argv, HQUIB temp, HQUIB data) {
  // The build call queues "cd" and then the identification commands in this order. Every answer of
  // the sequence, "cd" included, becomes a row of "IdTable".
  if (preparing(argc, argv))
    return prepare(data, {"cd\r", "id0\r", "id2\r", "id4\r", "id5\r", "id6\r", "id3\r", "id1\r"}, "=DP_Identify");
  std::string answer = response(temp, kMaxIdResponse);
  // An empty answer adds no row and returns before the last-row check, so an empty last answer
  // shows no dialog.
  if (answer.empty()) {
    frmDoMessage(wnd, kStyleInformation, "response", "no response");
    return 1;
  }
  // Each answer starts with the line end that follows the echo; dropping it leaves only the answer
  // text in the table cell.
  if (answer.compare(0, 2, "\r\n") == 0) answer.erase(0, 2);
  appendIdRow(temp, data, answer);
  // The row being answered is still in the table, so fewer than two rows means this is the last
  // answer.
  if (CmdTableRows(data) < 2) {
    // The answers live in the input collection: it is the dialog's data, so its table shows them.
    frmDoDialog(wnd, "SvxRes|Identify", data, temp);
    // Removing the table makes the next identification start from an empty one.
    RemoveItem(temp, "IdTable");
  }
  return 1;
}

int32_t DP_EEPROM(FRMWND, int32_t argc, char** argv, HQUIB temp, HQUIB data) {
  // Each non-empty answer replaces eeprom.txt in the home path with the answer bytes. The file
  // therefore ends up holding the last non-empty answer of the three rows.
  if (preparing(argc, argv)) return prepare(data, {"led red\r", "rep 00 00 00\r", "led off\r"}, "=DP_EEPROM");
  std::string dump = response(temp, kMaxResponse);
  // An empty answer leaves both the file and the items untouched.
  if (dump.empty()) return 1;
  quibRenameTag(temp, "CmdResponse", "Response");
  std::ofstream out(plat::homePath("eeprom.txt"), std::ios::binary | std::ios::trunc);
  out.write(dump.data(), std::streamsize(dump.size()));
  return 1;
}

int32_t DP_ReadCard(FRMWND wnd, int32_t argc, char** argv, HQUIB temp, HQUIB data) {
  if (preparing(argc, argv)) {
    // The build call reads back the chip DP_WriteCard chose, through the card index item. An index
    // outside the table gives -1 and builds no rows.
    int32_t index = quibGetNumeric(data, items::kCardIndex);
    if (index < 0 || size_t(index) >= std::size(kTestChips)) return -1;
    const TestChip& chip = kTestChips[index];
    std::vector<std::string> rows{"led green\r"};
    char row[32];
    for (uint32_t k : TestBlockOffsets(chip.blocks)) {
      uint32_t block = chip.firstBlock + k;
      // For 28f010, first block 0x800, the offsets 0, 1, 2 give the rows "read 08 00 00", "read 08
      // 01 00" and "read 08 02 00".
      std::snprintf(row, sizeof row, "read %02x %02x 00\r", (block >> 8) & 0xFF, block & 0xFF);
      rows.push_back(row);
    }
    rows.push_back("led off\r");
    return prepare(data, rows, "=DP_ReadCard");
  }
  std::string answer = response(temp, kMaxResponse);
  // "TestRow" counts the read answers. An empty answer creates it at 0 when it is absent and
  // removes it when it is present, so one empty answer starts the count and another clears it.
  if (answer.empty()) {
    if (quibGetType(data, "TestRow")) RemoveItem(data, "TestRow");
    else quibSetNumeric(data, "TestRow", 0);
  } else {
    // Answer n is checked against TestPattern(n), the pattern DP_WriteCard wrote at the nth
    // visited offset.
    uint32_t row = uint32_t(quibGetNumeric(data, "TestRow"));
    uint8_t block[256], expected[256];
    TestPattern(row, expected);
    // An answer that can't be decoded fails the test like a wrong pattern.
    bool ok = DecodeHexBlock(answer.data(), answer.size(), kReadTestStart, block) &&
              std::memcmp(block, expected, sizeof block) == 0;
    if (!ok) {
      // This recomputes the nth offset of TestBlockOffsets: row 0 gives 0 and row 3 gives 4. The
      // title shows this offset, without the chip's first block added.
      uint32_t k = row == 0 ? 0 : 1u << (row - 1);
      char title[64];
      std::snprintf(title, sizeof title, "Test %02X %02X 00 failed, data:", (k >> 8) & 0xFF, k & 0xFF);
      frmDoMessage(wnd, kStyleExclamation, title, answer.c_str());
    }
    // The count advances after a failure too, so each later answer is still compared with its own
    // pattern.
    quibSetNumeric(data, "TestRow", int32_t(row + 1));
  }
  quibRenameTag(temp, "CmdResponse", "Response");
  return 1;
}

int32_t DP_WriteCard(FRMWND, int32_t argc, char** argv, HQUIB, HQUIB data) {
  // Only the build call does anything; every answer of this sequence is ignored.
  if (!preparing(argc, argv)) return 1;
  // The chip name is the argument after "?". A missing or unknown name gives -1 and builds no
  // table.
  int index = TestChipIndex(argc > 2 ? argv[2] : nullptr);
  if (index < 0) return -1;
  // The index is stored so that DP_ReadCard later reads back this same chip.
  quibSetNumeric(data, items::kCardIndex, index);
  const TestChip& chip = kTestChips[index];
  std::vector<std::string> rows{"led red\r"};
  if (chip.erase) rows.push_back(chip.erase);
  std::vector<uint32_t> offsets = TestBlockOffsets(chip.blocks);
  uint8_t bytes[256];
  // Each offset gets two rows: the first 128 pattern bytes as half 00 and the rest as half 80. For
  // 29c010 with 512 blocks, that is ten offsets and twenty write rows. With the erase row and the
  // two LED rows, the table has twenty-three rows.
  for (uint32_t n = 0; n < offsets.size(); ++n) {
    TestPattern(n, bytes);
    appendWriteRow(&rows, chip, chip.firstBlock + offsets[n], 0, bytes);
    appendWriteRow(&rows, chip, chip.firstBlock + offsets[n], 1, bytes + 128);
  }
  rows.push_back("led off\r");
  return prepare(data, rows, "=DP_WriteCard");
}

}  // extern "C"

namespace svx::link {

namespace {

// Control identifier of the status text that both test buttons set.
constexpr int32_t kSleepItem = 1064;

// Shared by the two test buttons: show what is happening and read the time to spend.
uint32_t beginTestWait(FRMDLG dlg, const char* text) {
  // The text goes to that control only when the dialog has it.
  int32_t i = frmGetIndexFromId(dlg, kSleepItem);
  if (i >= 0) frmSetItem(dlg, i, text, -1);
  int32_t ms = quibGetNumeric(DialogData(dlg), "Millis");
  // A "Millis" value at or below zero gives a wait of 0.
  return ms > 0 ? uint32_t(ms) : 0;
}

void setWaitedStatus(FRMDLG dlg, const char* format, uint32_t startMs) {
  char text[64];
  // Shows the elapsed time in whole seconds, truncated: 2500 ms gives 2.
  std::snprintf(text, sizeof text, format, int((plat::tickCount() - startMs) / 1000));
  quibSetString(DialogTemp(dlg), items::kStatus, text);
}

}  // namespace

}  // namespace svx::link

extern "C" {

int32_t CB_Sleep(FRMDLG dlg, int32_t code, intptr_t p1, intptr_t p2) {
  // The default procedure runs first. On a press, the handler returns only after the whole wait
  // and the status update.
  int32_t result = frmCtlDefProc(dlg, code, p1, p2);
  if (code != FRM_PRESSED) return result;
  uint32_t ms = beginTestWait(dlg, "Sleeping...");
  uint32_t start = plat::tickCount();
  plat::sleepMs(ms);
  setWaitedStatus(dlg, "Slept for %d seconds", start);
  return result;
}

int32_t CB_Object(FRMDLG dlg, int32_t code, intptr_t p1, intptr_t p2) {
  int32_t result = frmCtlDefProc(dlg, code, p1, p2);
  if (code != FRM_PRESSED) return result;
  // Follows the same steps as CB_Sleep, but the time is spent waiting on an event instead of
  // sleeping.
  uint32_t ms = beginTestWait(dlg, "Waiting...");
  uint32_t start = plat::tickCount();
  plat::Event event;
  event.wait(ms);  // never signalled: the wait only ends by its time limit
  setWaitedStatus(dlg, "Waited for %d seconds", start);
  return result;
}

}  // extern "C"
