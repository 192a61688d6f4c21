// Design information in collections, the hoop check, thumbnail bitmaps, the PES header table,
// design extents and the conversion of any design to a PES image for the card.
#pragma once

#include <cstddef>
#include <cstdint>
#include <vector>

#include "quib.h"

namespace svx {

// The design information of the HUC family (HUC images, and formats converted to HUC) comes
// from the HUC module (GetHucDesignInfo) when it is linked in, else those formats report -2.
// The setter replaces it for tests; null restores it.
using HucInfoFn = int (*)(HQUIB h, const char* path, const uint8_t* huc, uint32_t size);
void SetHucDesignInfoFunction(HucInfoFn fn);

// A thumbnail as a 1-bit device-independent bitmap: the 40-byte header, the two-entry colour
// table (white, black) and the rows bottom-up.
struct ThumbnailBitmap {
  std::vector<uint8_t> header;  // 40 bytes
  std::vector<uint8_t> colours; // 8 bytes
  std::vector<uint8_t> bits;
  int32_t width = 0, height = 0;
};

// The row length and row count of the thumbnail at thumb (up to avail bytes readable).
void ThumbnailShape(const uint8_t* thumb, size_t avail, uint32_t* rowBytes, uint32_t* rows);

}  // namespace svx

extern "C" {
int GetPecDesignInfo(HQUIB h, const char* path, const uint8_t* image, uint32_t size);
int GetDesignInfo(HQUIB h, const char* path);
int SetDesignExtents(HQUIB h, const char* path);
int CheckHoopFit(uint32_t owner, HQUIB app, const char* path, int32_t width, int32_t height);
// The hoop check's verdict without a question: 1 the design fits the hoop "Size" as it is, 6 it
// fits once turned by 90 degrees (a hoop that allows that), 0 it does not fit.
int HoopFitWithoutAsking(HQUIB app, int32_t width, int32_t height);
// 1 with the bitmap filled, 0 after message 130 (not a bitmap or design with a thumbnail).
int LoadThumbnailBitmap(const char* designRef, svx::ThumbnailBitmap* out);
// 1 when the thumbnail was written back, 0 after message 130, 131 or 132.
int StoreThumbnailBitmap(const char* designRef, const uint8_t* bits, const uint8_t* header);
void FillPesHeaderTable(HQUIB h, const uint8_t* image, uint32_t size);
void FillJefHeaderTable(HQUIB h, const uint8_t* image, uint32_t size);
// Sets "Color%d" (decimal red + 256 green + 65536 blue) for each colour block; the number set.
int GetDesignColours(HQUIB h, const char* path);
// 0 done (outPath holds the PES file to use), -1 no extension, -2 unsupported or unusable
// input, -3 refused at the hoop check, -4 the input cannot be read.
int ConvertDesignToPes(uint32_t owner, HQUIB app, char* outPath, uint32_t outPathSize, const char* inPath,
                       int32_t designNumber);
}
