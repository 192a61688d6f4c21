// The writer frame of the machine formats (DST, TAP, EXP, EMD, JEF, SEW, SHV): any design is
// loaded, turned into a HUC image, checked against the hoop, turned when the person asks, and
// encoded by the target type's writer (the writer column of the design type table).
#pragma once

#include <cstdint>

#include "quib.h"

namespace svx {

// The hoop check refused the design, or a design already in the target format was to be turned.
// Conversion results pass through as they are; ConversionProblem tells which it was.
constexpr int kWriteRefusedByHoop = -4;

}  // namespace svx

extern "C" {
// Writes the design in the format of the type code target. The writer call: output path or none;
// place for the output buffer and its size (both may be absent); input path; input image or none
// and its size; collection h (may be 0) with "DesignType" (the type of an image passed; else the
// extension of inPath names it), the hoop "Size", "RotateAnswer" (1 turn a design that fits only
// turned, 0 do not, absent: ask) and "Overwrite" (1 may replace an existing output).
// Frame: the input's HUC image (ConvertDesignToHuc) is measured against the hoop; 1 accepts, 6
// turns it by a quarter, anything else gives kWriteRefusedByHoop and no file. A design already in
// the target format is never turned (message 182) and is copied unchanged. The output goes to the
// buffer place (malloc'd, the caller frees it), else to outPath, else beside the input with the
// target's extension; an EMD file written to a path gets its colour file (".col") beside it. An
// existing file is replaced only with "Overwrite". Result: the records of the encoded design, or
// a negative code: -2 no memory, -3 the output cannot be created or exists, kWriteRefusedByHoop,
// kConvUnsupported (no writer for target, or an input type without a route), or the negative
// result of the conversion or the encoder. Nothing is written on any failure.
int WriteDesignAs(uint32_t target, const char* outPath, uint8_t** outBuf, uint32_t* outSize, const char* inPath,
                  const uint8_t* inImage, uint32_t inSize, HQUIB h);
}
