// Card operations: writing, erasing, reading and analysing a card through the box. The parts
// that turn images into command rows and answers into image bytes are plain functions here,
// so they can be checked without a box; the buttons and runners use them.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

#include "design/byteio.h"
#include "frm.h"
#include "quib.h"

namespace svx::cardops {

constexpr uint32_t kRegionSize = 0x10000;
constexpr uint32_t kBlockSize = 256;
constexpr uint32_t kHalfBlock = 128;
constexpr uint32_t kMirrorOffset = 0x080000;  // a Viking card holds its image twice
constexpr uint32_t kMaskSize = 0x80000;       // the first 512 KB of a 28F010 or 28F004 card

// ---- Writing ----

// One row of a command table: its text and decimal repeat count (empty: none).
struct CmdRow {
  std::string text;
  std::string count;
};

// The commands of one chip type for a write or an erase, read from the chip type table.
struct WritePlan {
  std::vector<std::string> erase;  // erase rows, in order (may be empty)
  std::string write;               // write command, e.g. "ws40"; empty: this card can't be written
  std::string mirrorWrite;         // write command of the mirrored copy; empty: none
  uint32_t firstRegion = 0;        // rows start at this region (the 28F010 class leaves 0..7)
  const char* compiler = "=Compile29F040";
};

// The plan for a chip type ("Type"). dump: a dump file rather than compiled designs.
// make: the machine family; mirrored copies only for family 1. False for a family without one.
bool WritePlanFor(const std::string& type, bool bb, bool sixteenBit, bool dump, int32_t make, WritePlan* plan);

// The image rows for an image of n bytes: command, first region, region base.
void AppendImageRows(std::vector<CmdRow>* rows, const std::string& command, uint32_t firstRegion,
                     uint32_t regionBase, uint32_t n);

// Whole 64 KB regions holding n bytes (the buffer size a write needs so the last row stays inside).
inline uint32_t PaddedToRegion(uint32_t n) { return (n + kRegionSize - 1) / kRegionSize * kRegionSize; }

// True when the row text is a write row or line ("ws", "xs" or "ls", any case).
bool IsWriteRow(const std::string& text);
bool IsEraseRow(const std::string& text);

// The card address of a write row with the block number put in (0 when the text is not one).
bool WriteRowAddress(const std::string& rowText, uint32_t block, uint32_t* address);

// The write line of a row for one block: the block number in place of the middle byte, the 128
// image bytes at that address, "\r". False when the bytes are not all inside the image.
bool BuildWriteLine(const std::string& rowText, uint32_t block, ByteView image, std::string* line);

// True when the 128 bytes at address are all 0xFF (a byte outside the image counts as blank).
bool HalfBlockBlank(ByteView image, uint32_t address);

// The block a write row sends next: from block (= count - counter - 1) on, blank half-blocks are
// passed over while the counter is above 0; the last block of a row is always sent.
uint32_t SkipBlankHalfBlocks(const std::string& rowText, uint32_t repeat, uint32_t* counter, ByteView image);

// Largest dump file for a chip type (0: no limit given).
uint32_t DumpLimit(const std::string& type);

// ---- Reading ----

// Regions read for a chip type; maskPresent: "mask.crd" exists.
void ReadRegions(const std::string& type, bool maskPresent, uint32_t* first, uint32_t* last, bool* maskRegions);
// Image buffer for a chip type.
uint32_t ReadImageSize(const std::string& type);
// True for the chips below a 512 KB area (28F010, 28F004).
bool UsesMask(const std::string& type);
// The read row prefix: "" (text), "bin" from revision 2, "b16" on a 16-bit bus.
std::string ReadPrefix(int32_t revision, bool sixteenBit);
// The read rows of a type: "%sread %02x 00 00\r" with count "256" per region.
void AppendReadRows(std::vector<CmdRow>* rows, const std::string& prefix, uint32_t first, uint32_t last);
// Puts the block number into a read row (offset 8 of "read", 11 of "binread"/"b16read").
std::string ReadRowForBlock(const std::string& rowText, uint32_t block);
bool IsReadRow(const std::string& text);
bool IsBinaryRead(const std::string& text);

// A read answer taken apart.
struct ReadAnswer {
  bool complete = false;  // the prompt stands where it must
  uint32_t address = 0;   // the block's card address
  char addressText[9] = {};
  uint8_t data[kBlockSize] = {};
};
// Parses an answer of a "read" (binary false) or "binread"/"b16read" command. False when it is
// incomplete, its address or digits are damaged.
bool ParseReadAnswer(const std::string& answer, bool binary, ReadAnswer* out);

// The card family code a first block shows: 0 none, 1 CIS, 2 Artista, 3 Janome data, 4 Singer.
uint32_t FamilyCodeOfBlock(const uint8_t block[kBlockSize]);
// The end address text of the block at 0x001000 ("00 00 00" when it holds no card pointers).
std::string EndAddressOfBlock(const uint8_t block[kBlockSize]);
// True when the block is the Janome marker block.
bool IsJanomeMarker(const uint8_t* block, size_t size);
const uint8_t* JanomeMarkerBlock();
// The blank-count stop: true when reading may stop after this blank block.
bool PastEndOfData(uint32_t blanks, const char* addressText, const char* endAddress);

// ---- Analysis ----

// What the recognition of a card image chose.
struct Recognition {
  const char* decoder = nullptr;  // "=ProcessViking", ...; null when none
  bool built = false;              // the decoder is part of this program
  int32_t answer = -1;            // without a decoder: 2 (a CIS card of unknown kind) or -1
};
Recognition RecogniseCard(ByteView image);

// The path of "mask.crd" and whether it holds a mask.
std::string MaskPath();
bool MaskPresent();

}  // namespace svx::cardops

extern "C" {
int32_t CB_CardWrite(FRMDLG dlg, int32_t code, intptr_t p1, intptr_t p2);
int32_t CB_Dump2Card(FRMDLG dlg, int32_t code, intptr_t p1, intptr_t p2);
int32_t CB_Erase(FRMDLG dlg, int32_t code, intptr_t p1, intptr_t p2);
int32_t CB_Size(FRMDLG dlg, int32_t code, intptr_t p1, intptr_t p2);
int32_t CB_hCardWrite(FRMDLG dlg, int32_t code, intptr_t p1, intptr_t p2);
int32_t CB_ReadCard(FRMDLG dlg, int32_t code, intptr_t p1, intptr_t p2);
int32_t CB_hReadCard(FRMDLG dlg, int32_t code, intptr_t p1, intptr_t p2);
int32_t CardAnalyse(uint32_t wnd, int32_t argc, char** argv, HQUIB temp, HQUIB data);
int32_t ProcessCard(uint32_t wnd, int32_t argc, char** argv, HQUIB temp, HQUIB data);
int32_t CardSplit(uint32_t wnd, int32_t argc, char** argv, HQUIB temp, HQUIB data);
}
