// The Artista card image: a header, a bitmap of used slots, 64-byte directory entries from
// 4096, and each design as a chain of 256-byte slots (252 bytes of data and the offset of the
// next slot). Numbers of 32 bits are most significant byte first. The design form the slots
// carry is described in docs/artista-card.md. Pure layout and decode over byte views;
// artista_procs.cpp binds them to the procedures.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

#include "cards/card_needles.h"
#include "plat/bytes.h"

namespace svx::cards {

// Header.
constexpr uint8_t kArSignature[] = {0x01, 0x43, 0x00};
constexpr size_t kArText = 3;             // card text and its zero
constexpr size_t kArTextMax = 31;
constexpr char kArTextLead[] = "BERNINA EMBROIDERY ";
constexpr size_t kArCopyrightMax = kArTextMax - (sizeof kArTextLead - 1);  // 12
constexpr size_t kArChipKind = 35;        // 1 for 29C0x0 chips, else 2
constexpr size_t kArBlockCount = 36;
constexpr size_t kArCardNumber = 37;      // text and its zero, 11 bytes
constexpr size_t kArCardNumberMax = 10;
constexpr size_t kArDesignCount = 48;
constexpr size_t kArEntryBytesAt = 49;    // 16
constexpr size_t kArDirectoryAt = 50;
constexpr size_t kArDataStartAt = 54;
constexpr size_t kArMarker = 58;          // nine characters and a zero
constexpr char kArMarkerText[] = "STEVANOX3";
constexpr size_t kArSlotDataAt = 71;      // 252
constexpr size_t kArHeaderSize = 72;
constexpr size_t kArBitmap = 72;

constexpr size_t kArDirectory = 4096;
constexpr size_t kArEntrySize = 64;
constexpr uint32_t kArSlot = 256, kArSlotData = 252;
constexpr uint32_t kArBlock = 65536;
constexpr uint32_t kArMaxDesigns = 255;   // the count byte

// Directory entry.
constexpr size_t kArEntUsed = 0;          // 1
constexpr size_t kArEntChanges = 1;       // colour changes of the stream
constexpr size_t kArEntFirstSlot = 2;
constexpr size_t kArEntParts = 7;         // 0xAC: a design of several parts
constexpr uint8_t kArSeveralParts = 0xAC;
constexpr size_t kArEntHoop = 15;         // 2 when the form's byte 4 is set
constexpr size_t kArEntName = 30;
constexpr size_t kArEntNameMax = 31;

// The design form.
constexpr size_t kAfLength = 0, kAfHoop = 4, kAfStreamAt = 8, kAfBlocks = 12, kAfColoursAt = 16;
constexpr size_t kAfWidth = 20, kAfHeight = 22, kAfStitches = 24;
constexpr size_t kAfColourTable = 32;
constexpr uint32_t kAfMaxColours = 64;
constexpr size_t kAfStream = 290;
constexpr uint8_t kAfEscape = 0x80, kAfChange = 0x01, kAfMove = 0x02, kAfEnd = 0x81;
constexpr int32_t kAfLargeHoop = 1000;    // tenths: wider or higher needs the large hoop

struct ArtistaChip {
  uint32_t capacity = 0, blocks = 0;
};
// Capacity and blocks of a chip ("Type", any case).
ArtistaChip ArtistaChipOf(const char* type);

struct ArtistaInfo {
  std::string copyright, cardNumber;
};

struct ArtistaDesign {
  std::string name;            // file name without folder and extension, at most 31 characters
  std::vector<uint8_t> data;   // the design form
  uint32_t changes = 0;        // colour change records
  uint32_t stitches = 0;
};

std::string ArtistaName(const std::string& path);
// Converts needle positions into the design form.
void ConvertToArtista(const NeedlePath& path, const std::string& name, ArtistaDesign* out);
// D0: where the slots start for a number of designs.
uint32_t ArtistaDataStart(uint32_t designs);

struct ArtistaLayoutResult {
  uint32_t cardSize = 0, stitches = 0;
  size_t failedDesign = 0;
};
// Lays out the image (filled with 0xFF by the caller, its size the chip's capacity).
// 0, or the message that refuses the list: 125 (more than 255 designs), 104 (a design whose
// slots pass the capacity).
int LayoutArtistaImage(const std::vector<ArtistaDesign>& designs, const ArtistaInfo& info, const char* type,
                       ByteSpan image, ArtistaLayoutResult* out);

// ---- Decode ----

int RecogniseArtista(ByteView image);

struct ArtistaEntry {
  size_t at = 0;          // offset of the directory entry
  std::string name;       // as on the card, trailing blanks removed
  bool severalParts = false;
};
// The directory: the entries before the first one that begins with 0xFF, at most byte 48's
// count, none past the image.
std::vector<ArtistaEntry> ReadArtistaDirectory(ByteView image);
// The bytes of an entry's slots: 252 of each consecutive slot from the first, up to and with
// the slot whose link is all zero or all 0xFF, never past the image. Empty when the first slot
// lies outside the image.
std::vector<uint8_t> ArtistaSlots(ByteView image, const ArtistaEntry& e);
// The parts of a design as design forms ending with the end record: the whole design cut after
// its first end record, or with several parts each part behind the design's header.
std::vector<std::vector<uint8_t>> ArtistaParts(const std::vector<uint8_t>& raw, bool severalParts);
// Replaces the colour list of a PEC file image by the colours of the form's colour table,
// matched to the PEC palette.
void ApplyArtistaColours(const std::vector<uint8_t>& form, uint8_t* pec, size_t pecSize);

}  // namespace svx::cards
