// Taking PES files that hold several designs apart: one PEC file per design, one PEC image of
// all designs joined, and the join of the parts of a multi-position design.
#pragma once

#include <cstdint>

#include "design/pes_writer.h"

namespace svx {

// Colour blocks a joined image may hold: the count at block byte 48 is one byte.
constexpr uint32_t kMaxJoinedColours = 256;

// A "0060" file of several designs whose first block marks it as the parts of one design.
bool PesIsSplitDesign(ByteView image);

// SplitPesDesigns and MergeSplitDesign with the rule for existing output files (the C calls
// refuse to replace one).
int SplitPes(const char* outPath, uint8_t** outBuf, uint32_t* outSize, const char* inPath, const uint8_t* inImage,
             uint32_t inSize, ExistingOutput rule);
int MergeSplit(const char* outPath, uint8_t** outBuf, uint32_t* outSize, const char* inPath,
               const uint8_t* inImage, uint32_t inSize, ExistingOutput rule);

}  // namespace svx

extern "C" {
// The designs of a PES file (inImage, else the file at inPath). With a buffer asked for: one PEC
// file image of every design joined (one design: its block). Else one PEC file per design: the
// output path (default: the input path with the extension "pec") for a single design,
// "<path without extension>NNN.pec" (from 001) for several. A split "0060" design goes to
// MergeSplitDesign. Results: half the stitch bytes of the image handed over or the single file,
// the number of files for several; -2 no memory, -3 a file cannot be written or exists (none is
// written then), -4 the file is not a readable PES (LastConversionProblem says why).
int SplitPesDesigns(const char* outPath, uint8_t** outBuf, uint32_t* outSize, const char* inPath,
                    const uint8_t* inImage, uint32_t inSize);

// The parts of a multi-position design joined into one PEC file image, handed over or written
// (default: the input path with the extension "pec"). Half the stitch bytes, -3 or -4 as above.
int MergeSplitDesign(const char* outPath, uint8_t** outBuf, uint32_t* outSize, const char* inPath,
                     const uint8_t* inImage, uint32_t inSize);
}
