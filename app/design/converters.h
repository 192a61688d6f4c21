// Converters of machine formats into PEC file images. Every one follows the converter call:
// (output path or none, place for the output buffer or none, place for its size, input path,
// input image or none, input size) -> number of stitch records (>= 0) or a negative code.
#pragma once

#include <cstddef>
#include <cstdint>

#include "design/conversion.h"

extern "C" {
// The DST family: 3-byte records behind a 512-byte header (DST, DSZ, DSB) or none (TAP).
svx::ConverterCall DST2PEC;
svx::ConverterCall tap2PEC;
svx::ConverterCall dsz2PEC;
svx::ConverterCall DSB2PEC;
// Barudan records: FMC, FDR, DAT and PSF files; the U-series with needle numbers.
svx::ConverterCall Bar2PEC;
svx::ConverterCall Uxx2PEC;
// PCS, and PCM, PCD, PCQ and THR data, which are turned into PCS first.
svx::ConverterCall PCS2PEC;
// The colour of each colour block of a PCS, PCM, PCD, PCQ or THR file from its own palette:
// red, green, blue per block into rgb (3 x max bytes). The number of blocks, or a negative code.
int PcsBlockColours(const char* path, uint8_t* rgb, uint32_t max);
// PHC, PHB and PHD packs: the designs of the pack joined into one PEC image.
svx::ConverterCall PHC2PEC;
// Writes each design of a pack as its own PEC file in outDir, named by the offset of its start
// marker in the pack ("%08lX.pec"). Existing files are refused unless overwrite. The number of
// files written, or a negative code as PHC2PEC gives.
int PHCWriteDesigns(const char* inPath, const char* outDir, int overwrite);

// JEF and SEW: converted to HUC and through the HUC converter, then given their own colours.
svx::ConverterCall JEF2PEC;
svx::ConverterCall SEW2PEC;
// Replaces the colour list of a PEC file image (colours at offset 57) by the Janome colour
// numbers of a JEF (jef != 0) or SEW image, mapped to PEC indices; only entries both lists
// hold. Returns the number of entries replaced.
int ApplyJanomeColourList(uint8_t* pec, size_t pecSize, const uint8_t* janome, size_t janomeSize, int jef);
}
