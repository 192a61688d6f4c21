// The Viking card image: up to 102 HUC designs in one bank of 35 slots or three banks of 34.
// The bank plan, the layout and the decode are pure functions over byte buffers; the
// procedures (viking_procs.cpp) bind them to the design list and the read folder.
//
// Layout (numbers most significant byte first):
//   0 C8 80 00 00 00, 5 '#' (35, the flag count of the first bank), 6 slot flags (35 a bank,
//   1 filled; with three banks the last flag of each bank holds 3), 35B+6 the directory
//   length plus 2, 35B+8 the directory (16-bit design lengths; 35 entries with one bank, 34 a
//   bank with three), then the HUC designs back to back, then 11 zero bytes and one 0xFF.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

#include "plat/bytes.h"

namespace svx::cards {

constexpr size_t kVikingMarkAt = 5;          // '#' after byte 4 extra header bytes
constexpr size_t kVikingFlags = 6;
constexpr size_t kVikingFlagStride = 35;     // flags of one bank
constexpr uint8_t kVikingMark = '#';
constexpr uint8_t kVikingThreeBanks = 3;     // the last flag of each bank, with three banks
constexpr uint32_t kVikingSlotsOne = 35, kVikingSlotsThree = 34;
constexpr uint32_t kVikingMaxDesigns = 102;
constexpr size_t kVikingClosing = 12;        // 11 zero bytes and one left at 0xFF
constexpr uint32_t kVikingImageLimit = 524288;  // the second half of a 1 MB card mirrors the first
constexpr uint32_t kVikingMaxDesign = 65535;    // a directory entry is 16 bits
constexpr size_t kVikingHucName = 3, kVikingHucNameSize = 16;

// The 40-byte empty design that fills slots ("Null.huc").
extern const uint8_t kVikingNullHuc[40];

// Message numbers of the Viking compile.
enum VikingMessage : int {
  kVikingMsgBadPes = 102,
  kVikingMsgBankFull = 126,
  kVikingMsgNoBank = 127,
  kVikingMsgNoHoopClass = 128,
};

// Where the directory and the first design lie for B banks.
size_t VikingDirectoryAt(uint32_t banks);
size_t VikingDataAt(uint32_t banks);

// ---- Planning the banks ----

// A row of a bank: one design of the input list, or a placeholder.
constexpr size_t kVikingPlaceholder = SIZE_MAX;
struct VikingRow {
  size_t design = kVikingPlaceholder;
};

// The designs as the plan sees them: the multi-design PES files (the hoop class of each of
// their designs, in file order, each with its design number) and the single designs in card
// order. Numbers index the caller's own design list.
struct VikingMultiFile {
  std::vector<uint32_t> classes;  // hoop class 1 to 3 (anything else refuses the file)
  std::vector<size_t> designs;
};
struct VikingPlanInput {
  std::vector<VikingMultiFile> multi;
  std::vector<size_t> singles;
  bool threeBanks = false;  // a multi-design file asks for three banks
};
struct VikingPlan {
  uint32_t banks = 1;
  std::vector<VikingRow> rows[3];
  size_t failedFile = 0;  // the multi-design file a message names
};

// Plans every row before anything is written. 0, or the message that refuses the list: 160 no
// designs, 125 more than 102, 128 a design of no hoop class, 126 a bank passes 34 rows while
// the multi-design files are placed, 127 no bank has room for a single design.
int PlanVikingBanks(const VikingPlanInput& in, VikingPlan* plan);

// The hoop class of a multi-design file's design from its 228-byte thumbnail and the byte at
// PEC offset 36; 0 when it has none.
uint32_t VikingHoopClass(ByteView thumb, uint8_t pecByte36);

// ---- Laying out ----

struct VikingLayoutResult {
  uint32_t cardSize = 0;
  uint32_t stitches = 0;
  uint32_t failedBank = 0, failedRow = 0;  // the row a message 104 names
};

// The HUC bytes of each row, bank by bank (rows[k][j] for bank k, slot j).
using VikingRows = std::vector<std::vector<const std::vector<uint8_t>*>>;

// Lays out the image (the whole buffer, filled with 0xFF first). limit is the chip's size and
// 512 KB, whichever is smaller. 0, or 104 when a design does not fit (before the limit with the
// closing bytes, or past the 16-bit directory entry); failedBank/failedRow name it.
int LayoutVikingImage(const VikingRows& rows, uint32_t limit, ByteSpan image, VikingLayoutResult* out);

// The HUC length its header gives: 29 + 7 blocks + 2 units.
size_t VikingHucLength(ByteView huc, size_t at);

// ---- Decoding ----

struct VikingDecoded {
  std::string name;  // bytes 3 to 18 without trailing spaces, as on the card
  ByteView bytes;    // the design inside the image
  uint32_t stitches = 0;
};

// 0 when the image is a Viking image whose first design validates, else kNotThisFamily.
int RecogniseViking(ByteView image);

// The designs of a Viking image, each inside the image. False when it is not one.
bool DecodeViking(ByteView image, std::vector<VikingDecoded>* designs);

}  // namespace svx::cards
