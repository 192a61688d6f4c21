// Writing full PES files from PEC file images: the version chosen by the design's size, the
// version header, the thread table, the object blocks with their segments, the PEC block with
// every thumbnail, and the trailer.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

#include "design/pec_format.h"
#include "plat/bytes.h"

namespace svx {

// The versions written, by the size rule.
enum class PesWriteVersion : uint8_t { V0001, V0040, V0060, V0055 };

struct PesVersionChoice {
  PesWriteVersion version = PesWriteVersion::V0001;
  bool rotated = false;        // the design is turned to fit the hoop of its version
  uint32_t hoopWidth = 0;      // hoop fields written (mm); 0 for "0001"
  uint32_t hoopHeight = 0;
};

// The version for a design of w x h tenths of a millimetre; false when no version holds it.
bool ChoosePesVersion(uint32_t w, uint32_t h, PesVersionChoice* out);

// The four version characters ("0001", ...).
const char* PesVersionText(PesWriteVersion v);

// What to do when the output file exists already.
enum class ExistingOutput : uint8_t { Refuse, Replace };

// Writes a whole file through a temporary file and a rename. An existing file is kept (false)
// unless it may be replaced; nothing is ever left half-written under the final name.
bool WriteDesignFile(const std::string& path, const uint8_t* data, size_t size, ExistingOutput rule);

// The converter call's output of the PES module: hands the buffer over, or writes it (to outPath,
// else the input path with its extension replaced) under the rule and frees it. result, or -3
// (the reason recorded) when the file cannot be written or exists and may not be replaced.
int FinishDesignOutput(const char* outPath, uint8_t** outBuf, uint32_t* outSize, const char* inPath,
                       const char* newExtension, std::vector<uint8_t>&& built, int result, ExistingOutput rule);

// A block's stitch data as the bounded decoder reads it, up to the readers' limit (the
// thumbnails, or the end of the image).
struct PecDataScan {
  size_t start = 0;        // first record
  size_t end = 0;          // where the end code lies (or the limit when there is none)
  size_t codeLength = 0;   // 1 for FF, 2 for 00 FF, 0 when the data stop without one
  int64_t endx = 0, endy = 0;  // the position after the last record
};
PecDataScan ScanPecData(ByteView image, const PecBlock& b);

// A PEC file image of the block at b.offset in the current layout, the stitch data ending
// with its code and nothing after it, the thumbnail offset pointing just past the data.
std::vector<uint8_t> PecImageOfBlock(ByteView image, const PecBlock& b);

// Appends (colour blocks + 1) thumbnails of a PEC file image on the plain frame: the whole
// design first, then each colour block.
void AppendPecThumbnails(const std::vector<uint8_t>& pec, uint32_t colourBlocks, std::vector<uint8_t>* out);

// Results of WritePesFile besides 0.
constexpr int kPesCannotWrite = -3;
constexpr int kPesRefused = -6;  // not a PEC image, too large, or too many colour blocks

// WritePesFile with the rule for an existing output (the C call refuses to replace one).
int WritePes(const char* outPath, uint8_t** outBuf, uint32_t* outSize, const char* inPath, const uint8_t* inImage,
             uint32_t inSize, ExistingOutput rule);

}  // namespace svx

extern "C" {
// A PEC file image (from inImage, else the file at inPath) as a PES file: handed over in *outBuf
// (the caller frees it), or written to outPath, or beside the input with the extension "pes".
// An existing output file is refused. 0, -3 (file error) or -6 (not a PEC image, too large for
// every version, more than 127 colour blocks); LastConversionProblem says why.
int WritePesFile(const char* outPath, uint8_t** outBuf, uint32_t* outSize, const char* inPath,
                 const uint8_t* inImage, uint32_t inSize);
}
