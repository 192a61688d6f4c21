// The Pfaff 7570 card image: banks of 32 KB seen through a window at 0x8000, a CIS header, the
// card block, an address table, card titles, the design directory and the designs in the
// machine's own form (docs/pfaff-7570-card.md). 16-bit numbers are most significant byte
// first unless said. Pure layout and decode over byte views; pfaff7570_procs.cpp binds them
// to the procedures.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

#include "cards/card_needles.h"
#include "plat/bytes.h"

namespace svx::cards {

// Banks and addresses.
constexpr uint32_t kPfBankSize = 32768;
constexpr uint32_t kPfWindow = 0x8000;   // window address of a bank's first byte
constexpr uint32_t kPfBankBase = 0x10;   // first byte of a banked address: 0x10 + bank

// Header.
constexpr size_t kPfTextLength = 6;      // k: the 9 fixed bytes and the texts
constexpr size_t kPfTexts = 7;
constexpr size_t kPfCardBlock = 128;
constexpr size_t kPfAddressTable = 256;  // 3-byte banked addresses, entry n at 256 + 3n
constexpr uint32_t kPfListEntry = 200;   // the design list starts at entry 200 ...
constexpr size_t kPfDesignAddresses = kPfAddressTable + 3 * kPfListEntry;  // ... offset 856
constexpr size_t kPfFixedMarks = 2816;   // 21 fixed bytes
constexpr size_t kPfTitles = 2944;       // 16 card titles of 15 bytes
constexpr size_t kPfTitleBytes = 15;
constexpr uint32_t kPfTitleCount = 16;
constexpr size_t kPfDirectory = 3184;
constexpr uint32_t kPfReservePerDesign = 120;

// Card block (offsets within it).
constexpr size_t kPfBlkTitles = 17;      // 16 window addresses
constexpr size_t kPfBlkGroups = 51;      // 8 groups of 3 bytes: start entry, count, 0
constexpr uint32_t kPfGroupCount = 8;
constexpr size_t kPfBlkListStart = 54;   // group 1 is the design list
constexpr size_t kPfBlkListCount = 55;
constexpr size_t kPfBlkEnd = 91;

// Directory entry (offsets within it).
constexpr size_t kPfEntKind = 0;         // "oU"
constexpr size_t kPfEntPictures = 2;     // P
constexpr size_t kPfEntX0 = 7, kPfEntLastX = 9, kPfEntWidth = 11, kPfEntY0 = 13, kPfEntHeight = 15;
constexpr size_t kPfEntMask = 17;        // 2^P - 1
constexpr size_t kPfEntStream = 19;      // banked address
constexpr size_t kPfEntStreamEnd = 22;   // window address, same bank
constexpr size_t kPfEntSelf = 24;        // window address of E + 49
constexpr size_t kPfEntHoop = 50;        // 1 small hoop, 2 large
constexpr size_t kPfEntCentre = 51;
constexpr size_t kPfEntPictureAt = 55;   // window address of the first picture
constexpr size_t kPfEntFixed = 57;       // bytes before the colour picture addresses
constexpr size_t kPfEntNameAddresses = 32;

// Limits.
constexpr uint32_t kPfPicture = 288;         // 48 x 48 pixels, one bit each
constexpr uint32_t kPfPictureSide = 48;
constexpr uint32_t kPfMaxPictures = 16;      // the picture mask has 16 bits
constexpr uint32_t kPfMaxDesigns = 254;      // the count byte; 255 reads as "no list"
constexpr uint32_t kPfMaxData = 32768;       // 32,769 bytes and more never fit a bank
constexpr int32_t kPfMaxWidth = 1150, kPfMaxHeight = 1200;  // size bytes wrap from 1280
constexpr int32_t kPfSmallHoop = 800;
constexpr size_t kPfMaxName = 31;

// The stitch stream.
constexpr uint8_t kPfStart = 0x80;
enum PfaffCode : uint8_t {
  kPfEnd = 0x00,
  kPfStitch = 0x01,       // dx dy, signed bytes
  kPfLongStitch = 0x02,   // absolute x, y
  kPfJump = 0x03,         // absolute x, y
  kPfColour = 0x04,       // entry
  kPfColourTable = 0x05,  // entry, r, g, b
};
constexpr uint32_t kPfColourEntries = 16;

// Texts of the info dialog.
struct PfaffInfo {
  std::string copyright, project, version, cardTitle;
};

// A design in the machine's form.
struct PfaffDesign {
  std::string name;           // file name without folder and extension, at most 31 characters
  std::vector<uint8_t> data;  // pictures, then the stitch stream
  uint32_t pictures = 1;      // P
  int32_t x0 = 0, y0 = 0, lastX = 0, width = 0, height = 0;
  uint32_t stitches = 0;
};

// The banks of a chip ("Type", any case).
uint32_t PfaffBanks(const char* type);
// The design's name from its path.
std::string PfaffName(const std::string& path);
// Converts needle positions into the machine's form.
void ConvertToPfaff(const NeedlePath& path, const std::string& name, PfaffDesign* out);
// Bytes of the directory entry of a design.
uint32_t PfaffEntrySize(const PfaffDesign& d);
// False when the design cannot go on the card at all (its size bytes would wrap, or its data
// fill more than a bank).
bool PfaffFitsMachine(const PfaffDesign& d);

struct PfaffLayoutResult {
  uint32_t cardSize = 0;
  uint32_t stitches = 0;
  size_t failedDesign = 0;  // the design a refusal names
};

// Lays out the image (filled with 0xFF by the caller) from the designs to place; listRows is
// the number of rows of the design list (the directory reserve counts 120 bytes a row).
// 0, or the message that refuses the list: 125 (too many designs, or a directory that does not
// fit bank 0), 104 (a design finds no bank with room).
int LayoutPfaffImage(const std::vector<PfaffDesign>& designs, const PfaffInfo& info, uint32_t listRows,
                     ByteSpan image, PfaffLayoutResult* out);

// ---- Decode ----

int RecognisePfaff7570(ByteView image);

// A design record found through the card block: group (from 0), number within it (from 1) and
// the offset of its directory entry.
struct PfaffRecord {
  uint32_t group = 0, number = 0;
  size_t entry = 0;
};
// The design records of the card. False when the image carries no design list.
bool PlanPfaff7570(ByteView image, std::vector<PfaffRecord>* records);

// Where a record's stream lies. 0, 193 (no start mark) or 194 (an end outside the image or
// the bank, or an entry cut off by the image end).
int PfaffStreamOf(ByteView image, const PfaffRecord& r, size_t* start, size_t* end);

// The PCS file of a stream; colours is the 64-byte table to start from (null: the built-in
// one). The number of stitches written (records that sew), as the compile counts them.
uint32_t BuildPfaffPcs(ByteView image, const PfaffRecord& r, size_t start, size_t end, const uint8_t* colours,
                       std::vector<uint8_t>* pcs);

}  // namespace svx::cards
