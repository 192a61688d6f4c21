// What every card compiler procedure does around its layout: the design list, recognising,
// preparing and measuring its files, "PicTable", the image handed over through the live-buffer
// table, "card.out", and the temporaries deleted at the end.
#pragma once

#include <cstdint>
#include <cstdlib>
#include <string>
#include <vector>

#include "cards/card_designs.h"
#include "cards/card_needles.h"
#include "quib.h"
#include "quib_cpp.h"

namespace svx::cards {

// A malloc'd image that is freed unless it was handed over.
struct ImageBuffer {
  uint8_t* data = nullptr;
  uint32_t size = 0;
  ~ImageBuffer() { std::free(data); }
  bool allocate(uint32_t bytes, uint8_t value);
};

// The state of one compile. The destructor deletes the ".p_s" temporaries it prepared.
struct CompileJob {
  uint32_t owner = 0;
  HQUIB temp = 0, data = 0;
  std::vector<std::string> rows;      // "PESTable", column 0
  std::vector<std::string> prepared;  // the files used, in table order
  std::vector<CardDesign> designs;
  std::vector<size_t> designRows;     // the row of "PESTable" each design came from
  ~CompileJob();
};

// The person's own file that a design came from (never the temporary it was read through).
std::string DesignSourcePath(const CompileJob& job, size_t design);

// A list that does not fit the card: lays it out again without the card's limit (layout gives
// the message number and the end offset of the image in a buffer) and keeps what it needs and
// what the card holds as "CardNeeded" and "CardCapacity", so a size report can say by how much
// it is over. The items are removed when the list cannot be laid out even so.
void KeepOverflow(HQUIB data, const CompileJob& job, uint32_t capacity,
                  int (*layout)(const std::vector<CardDesign>& designs, ByteSpan buffer, uint32_t* end));

// Which part of a file name decides that it is a PES file as it is.
enum class PesNameRule { FromFirstDot, FromLastDot };

// Reads "PESTable", checks that every file opens (101) and is a design file (103).
// 0, or -1 after its message.
int CountDesignFiles(CompileJob* job, uint32_t maxPath);

// Prepares every file (the hoop check and thumbnails; other formats become a ".p_s" PES copy)
// and measures its designs (101, 103, 129). 0, or -1 (after its message, or after the
// preparation step's own report).
int PrepareDesigns(CompileJob* job, PesNameRule rule);

// Shows message number with the path of the design list's file (style as given, caption 0).
void ShowPathMessage(uint32_t owner, uint32_t style, int message, const std::string& path);
// The needle path of the design file row by route; false after the message that says why the
// design cannot be put on the card.
bool ReadRowNeedlePath(uint32_t owner, const std::string& row, NeedleRoute route, NeedlePath* path);

// Stores a one-column table of rows under tag in temp (selection row 0).
void StoreRowTable(HQUIB temp, const char* tag, const std::vector<std::string>& rows);

// Stores "PicTable" (one row per design: path, comma, index; selection row 0) in temp.
void StorePicTable(HQUIB temp, const std::vector<CardDesign>& designs);

// Writes the first bytes of the image to "card.out" in the current folder when "Debug" is
// set; a failure is ignored.
void WriteDebugImage(HQUIB data, const uint8_t* image, uint32_t bytes);

// Hands the image over: "_pCardData_" (a live-buffer token), "CardSize", "nStitches".
// 1, or -1 when the token could not be had (the image then stays with the caller).
int HandOverImage(HQUIB data, ImageBuffer* image, uint32_t cardSize, uint32_t stitches);

// The whole content of a data file found by name (home first), or empty.
std::vector<uint8_t> ReadDataFile(const char* name, size_t maxBytes);

}  // namespace svx::cards
