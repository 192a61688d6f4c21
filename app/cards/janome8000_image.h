// The Janome 8000 card image: 131,072 bytes the machine sees as two banks of 64 KB. The
// screen area (element lists that place pictures on the machine's display, the page lists,
// design and colour pictures, colour chips and "8000bmp.bin") lies between the two halves of
// "8000ctrl.bin"; every colour block of every design is a segment of its own in stitch area A
// (bank 0) or B (bank 1), with four address tables. 16-bit values least significant byte first.
#pragma once

#include <cstddef>
#include <cstdint>
#include <vector>

#include "cards/janome9000_image.h"
#include "plat/bytes.h"

namespace svx::cards {

constexpr uint32_t kJ8kImage = 131072;
constexpr uint32_t kJ8kBank = 65536;
constexpr uint32_t kJ8kMaxDesigns = 30;
constexpr uint32_t kJ8kMaxColours = 8;
constexpr uint32_t kJ8kMaxSegments = 256;
constexpr int32_t kJ8kMostWidth = 850, kJ8kMostHeight = 700;  // tenths of a millimetre

constexpr size_t kJ8kCtrlSize = 4640, kJ8kCtrlFirst = 544;  // "8000ctrl.bin" in two parts
constexpr size_t kJ8kCtrlAt = 8192;          // bytes 0..543; the Janome marker block first
constexpr size_t kJ8kPatchWords = 8448;      // 16-bit words patched from here
constexpr size_t kJ8kScreen = 8736;          // the screen area ...
constexpr size_t kJ8kScreenEnd = 24576;      // ... ends here at the latest
constexpr size_t kJ8kAreaA = 24576, kJ8kAreaAEnd = 64000;
constexpr size_t kJ8kStartsA = 64000, kJ8kEndsA = 64512;
constexpr size_t kJ8kCtrlSecondAt = 73728;   // bytes 544..4639
constexpr size_t kJ8kCardText = 76000;       // "JANOME CARD EXP " (16 bytes)
constexpr size_t kJ8kParameters = 76032;     // design parameter tables
constexpr size_t kJ8kOtherParameters = 77312;  // where cards without the text keep them
constexpr size_t kJ8kAreaB = 77824, kJ8kAreaBEnd = 129536;
constexpr size_t kJ8kStartsB = 129536, kJ8kEndsB = 130048;
constexpr uint32_t kJ8kEmptyA = 24576, kJ8kEmptyB = 12288;  // the entries of a segment in the other bank
constexpr uint32_t kJ8kOldEmptyB = 11136;                   // older cards' empty entry in bank 1

// Words at 8448 (counted in 16-bit words).
constexpr size_t kJ8kWordPages = 13, kJ8kWordFinalPage = 14, kJ8kWordPagesStep = 16, kJ8kPageWordCopies = 9;
constexpr size_t kJ8kWordSecondDir[] = {60, 92};
constexpr size_t kJ8kWordAfterSizes = 124, kJ8kWordAfterFixed = 140;

// The parameter tables: byte offsets from kJ8kParameters, + design index.
constexpr size_t kJ8kClearedParameters = 300;
constexpr size_t kJ8kParFirstOnPage = 0, kJ8kParCountOnPage = 30, kJ8kParPageStart = 60;
constexpr size_t kJ8kParFirst = 90, kJ8kParCount = 120, kJ8kParMulti = 150;
constexpr size_t kJ8kParSizeClass = 210, kJ8kParColourList = 240, kJ8kParUsed = 270;
constexpr size_t kJ8kParPages = 300, kJ8kParPageCount = 306;
constexpr size_t kJ8kParMany = 522, kJ8kParManyFlag = 822;

constexpr uint32_t kJ8kPageHeader = 0xDC20;
constexpr uint32_t kJ8kEmptyPlace = 8193, kJ8kOtherEmptyPlace = 8192;
constexpr uint32_t kJ8kNoPicture = 65535;
constexpr uint32_t kJ8kSmallPicture = 4097;  // references below are offsets into "8000bmp.bin"
constexpr size_t kJ8kDesignPicture = 128, kJ8kColourPicture = 72, kJ8kChip = 24;
constexpr size_t kJ8kDigitPictures = 576, kJ8kDigitStep = 12, kJ8kColourNumbers = 588;
constexpr uint32_t kJ8kChipKind = 2051;
constexpr uint32_t kJ8kChipTensAt = 17650, kJ8kChipUnitsAt = 17890, kJ8kChipStep = 4;
constexpr int32_t kJ8kReadIndex = 14;

// Messages of the layout.
constexpr int kMsgTooManyColours = 184;
constexpr int kMsgNoRoom = 121;
constexpr int kMsgTooLarge = -85;     // wider than 85 mm or taller than 70 mm: a stop text
constexpr int kMsgNoPlainStart = 103; // a stream with no plain record before its first change

struct Janome8000Result {
  int message = 0;
  size_t failedDesign = 0;
  uint32_t stitches = 0;
};

// Lays out the designs with the two data files into an image of kJ8kImage bytes filled with
// 0xFF. Pure: nothing is read and nothing is shown. ctrl must hold kJ8kCtrlSize bytes.
Janome8000Result LayoutJanome8000(const std::vector<SewDesign>& designs, ByteView ctrl, ByteView bmp, ByteSpan image);

// The start of a stream moved to the card's corner (-250, -250): the leading moves and the first
// plain record become 80 02 00 00, moves of at most 63 toward zero and the plain record of
// what is left. False for a stream with no plain record before its first change or end.
bool MoveStartToCorner(const std::vector<uint8_t>& stream, std::vector<uint8_t>* out);

// The built-in chip pictures: the tens and units digit of a colour code below 80.
const uint8_t* Janome8000Chip(uint32_t digit);

// True for an image whose recognition names this family.
int RecogniseJanome8000(ByteView image);
// Per design its JEF and SEW files.
void DecodeJanome8000(ByteView image, DecodedCard* card);

}  // namespace svx::cards
