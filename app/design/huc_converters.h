// The converters into HUC. Each follows the converter call: (output path or none, place for the
// output buffer or none, place for its size, input path, input image or none, input size). The
// input is loaded for the converter's own type when no image is given; the output goes to the
// buffer place when one is given, else to the output path, else beside the input with the
// extension "huc". Result: the number of stitch units written, or a negative code: -1 the load
// or the input failed (thread's last error set), -2 no memory, -3 the output cannot be
// created, kConvOverflow, kHucTooLarge, and for JAN2HUC kHucTooManyColours and kHucBadMode.
#pragma once

#include <cstddef>
#include <cstdint>

#include "design/huc_image.h"

namespace svx {

// The VIP colour table is stored scrambled with a fixed key of this many bytes (100 colours).
constexpr size_t kVipKeySize = 400;
// Unscrambles n bytes of a VIP colour table (n at most kVipKeySize).
void VipUnscramble(const uint8_t* stored, uint8_t* plain, size_t n);
// Scrambles plain colour bytes the way VIP files store them (the inverse of VipUnscramble).
void VipScramble(const uint8_t* plain, uint8_t* stored, size_t n);
// The HUC colour of the VIP colour block i: its table entry matched against the Viking
// matching palette; blocks beyond the table or the key take (i mod 29) + 1.
uint8_t VipBlockColour(ByteView vip, uint32_t colours, uint32_t i);

// Shared reading of the HUS and VIP arrangement (header, three compressed arrays).
int ReadHusArrangement(ByteView in, HucWriter& w, bool vip);

}  // namespace svx

extern "C" {
svx::ConverterCall HUS2HUC;
svx::ConverterCall VIP2HUC;
svx::ConverterCall SHV2HUC;
svx::ConverterCall EXP2HUC;
svx::ConverterCall XXX2HUC;
// mode 0: JEF and PTN; mode 1: SEW; any other mode gives kHucBadMode.
int JAN2HUC(const char* outPath, uint8_t** outBuf, uint32_t* outSize, const char* inPath,
            const uint8_t* inImage, uint32_t inSize, int mode);
// JAN2HUC with the mode fixed, in the form of every other converter (for the type table).
svx::ConverterCall JEF2HUC;
svx::ConverterCall SEW2HUC;
svx::ConverterCall BAC2HUC;
svx::ConverterCall EPL2HUC;
svx::ConverterCall VP32HUC;
// EMD into a VIP image (default extension "vip"); EMD2HUC runs it and then VIP2HUC.
svx::ConverterCall EMD2VIP;
svx::ConverterCall EMD2HUC;
// The first design of a PEC file image, or of the PEC part of a PES image, into HUC (decisions
// in docs/pec-to-huc.md). The hoop byte names the part of a multi-position design, else 0x40.
svx::ConverterCall PEC2HUC;
// PEC2HUC with the hoop byte chosen by the caller: 0 ordinary (0x40), 1 to 3 the parts A to C
// (0x41 to 0x43); any other value gives kHucBadMode.
int PEC2HUCHoop(const char* outPath, uint8_t** outBuf, uint32_t* outSize, const char* inPath,
                const uint8_t* inImage, uint32_t inSize, int hoop);
}
