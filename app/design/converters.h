// Converters of machine formats into PEC file images. Every one follows the converter call:
// (output path or none, place for the output buffer or none, place for its size, input path,
// input image or none, input size) -> number of stitch records (>= 0) or a negative code.
#pragma once

#include <cstddef>
#include <cstdint>

#include "design/conversion.h"

extern "C" {
// The DST family: 3-byte records behind a 512-byte header (DST, DSZ, DSB) or none (TAP).
int DST2PEC(const char* outPath, uint8_t** outBuf, uint32_t* outSize, const char* inPath,
            const uint8_t* inImage, uint32_t inSize);
int tap2PEC(const char* outPath, uint8_t** outBuf, uint32_t* outSize, const char* inPath,
            const uint8_t* inImage, uint32_t inSize);
int dsz2PEC(const char* outPath, uint8_t** outBuf, uint32_t* outSize, const char* inPath,
            const uint8_t* inImage, uint32_t inSize);
int DSB2PEC(const char* outPath, uint8_t** outBuf, uint32_t* outSize, const char* inPath,
            const uint8_t* inImage, uint32_t inSize);
// Barudan records: FMC, FDR, DAT and PSF files; the U-series with needle numbers.
int Bar2PEC(const char* outPath, uint8_t** outBuf, uint32_t* outSize, const char* inPath,
            const uint8_t* inImage, uint32_t inSize);
int Uxx2PEC(const char* outPath, uint8_t** outBuf, uint32_t* outSize, const char* inPath,
            const uint8_t* inImage, uint32_t inSize);
// PCS, and PCM, PCD, PCQ and THR data, which are turned into PCS first.
int PCS2PEC(const char* outPath, uint8_t** outBuf, uint32_t* outSize, const char* inPath,
            const uint8_t* inImage, uint32_t inSize);
// The colour of each colour block of a PCS, PCM, PCD, PCQ or THR file from its own palette:
// red, green, blue per block into rgb (3 x max bytes). The number of blocks, or a negative code.
int PcsBlockColours(const char* path, uint8_t* rgb, uint32_t max);
// PHC, PHB and PHD packs: the designs of the pack joined into one PEC image.
int PHC2PEC(const char* outPath, uint8_t** outBuf, uint32_t* outSize, const char* inPath,
            const uint8_t* inImage, uint32_t inSize);
// Writes each design of a pack as its own PEC file in outDir, named by the offset of its start
// marker in the pack ("%08lX.pec"). Existing files are refused unless overwrite. The number of
// files written, or a negative code as PHC2PEC gives.
int PHCWriteDesigns(const char* inPath, const char* outDir, int overwrite);

// JEF and SEW: converted to HUC and through the HUC converter, then given their own colours.
int JEF2PEC(const char* outPath, uint8_t** outBuf, uint32_t* outSize, const char* inPath,
            const uint8_t* inImage, uint32_t inSize);
int SEW2PEC(const char* outPath, uint8_t** outBuf, uint32_t* outSize, const char* inPath,
            const uint8_t* inImage, uint32_t inSize);
// Replaces the colour list of a PEC file image (colours at offset 57) by the Janome colour
// numbers of a JEF (jef != 0) or SEW image, mapped to PEC indices; only entries both lists
// hold. Returns the number of entries replaced.
int ApplyJanomeColourList(uint8_t* pec, size_t pecSize, const uint8_t* janome, size_t janomeSize, int jef);

// Why the last conversion on this thread was refused ("" when it was not).
const char* LastConversionProblem(void);
}
