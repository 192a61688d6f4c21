// Design type codes and the one table of design types: for each type its extensions, its
// signature check, and the routes that design information, conversion to PES and colours take.
// Detection, loading and every dispatcher read this table; none repeats a list of extensions.
#pragma once

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <string>

#include "design/conversion.h"
#include "design/design_encoders.h"
#include "plat/bytes.h"

namespace svx {

enum DesignTypeCode : uint32_t {
  kTypePes = 0x1, kTypePec = 0x2, kTypeHus = 0x4, kTypeHuc = 0x8, kTypeSew = 0x10,
  kTypeDst = 0x20, kTypeExp = 0x40, kTypePcs = 0x80, kTypeXxx = 0x100, kTypeShv = 0x200,
  kTypePhc = 0x400, kTypeJef = 0x800, kTypePcm = 0x1000, kTypeDsb = 0x2000, kTypeFdr = 0x4000,
  kTypeFmc = 0x8000, kTypeDat = 0x10000, kTypeVip = 0x20000, kTypeBac = 0x40000,
  kTypeEmd = 0x80000, kTypePsf = 0x100000, kTypePcd = 0x200000, kTypePcq = 0x400000,
  kTypeThr = 0x800000, kTypeTap = 0x1000000, kTypeEpl = 0x2000000, kTypeDsz = 0x4000000,
  kTypeVp3 = 0x8000000, kTypeUxx = 0x10000000,
};

// Load masks with a meaning of their own.
constexpr uint32_t kLoadPesOrPec = kTypePes | kTypePec;  // 3
constexpr uint32_t kLoadSewOrJef = kTypeSew | kTypeJef;  // 2064

// A signature check over a whole file image: >= 0 when it passes (some checks answer a
// type code or a design count), -1 with the thread's last error set otherwise.
using SignatureCheck = int (*)(ByteView file);

// How design information is obtained.
enum class InfoRoute : uint8_t {
  None,         // unsupported: -2
  PecInfo,      // measured directly (PES, PEC)
  PhcThenPec,   // version from the file, PHC converter, then measured
  HucInfo,      // HUC information on the file
  ToHucInfo,    // converted to HUC, then HUC information
  ToPecInfo,    // converted to PEC, then measured
};

// How a design becomes a PES image for the card.
enum class PesRoute : uint8_t {
  Unsupported,  // -2
  PesFile,      // thumbnails completed in place
  PecFile,      // wrapped in a minimal PES header
  HucToPec,     // HUC converter
  ViaHuc,       // to HUC, then HUC converter
  EmdViaVip,    // EMD to VIP, VIP to HUC, then HUC converter
  PecConverter, // the format's own PEC converter
};

// Where the design colours come from.
enum class ColourSource : uint8_t {
  BrotherDefault,  // Brother entries 1 .. "colors"
  PecList,         // the PEC colour list through the Brother palette
  HucBlocks,       // HUC block colours, HUC-to-Viking map, Viking palette
  HusBlocks,       // HUS block colours through the HUS-to-HUC map first
  PcsPalette,      // the file's own palette
  JanomeNumbers,   // the file's Janome colour numbers
  CompanionFile,   // DST family: companion colour file, else Brother 1, 2, 3, ...
  VipTable,        // the VIP colour table
  OwnTable,        // the format's own table or numbering
};

// A row of the table, written with designated initialisers. The converters are referenced
// directly, so a row whose converter is missing fails to link.
struct DesignTypeInfo {
  uint32_t code = 0;
  const char* name = nullptr;           // upper-case name of the type
  const char* extensions[3] = {};       // lower-case, without the dot; unused entries null
  SignatureCheck check = nullptr;
  InfoRoute info = InfoRoute::None;
  PesRoute pes = PesRoute::Unsupported;
  ColourSource colours = ColourSource::BrotherDefault;
  const char* converterName = nullptr;  // as named in the overflow message; null when none
  // The type's own converter: into HUC for the types measured as HUC images, into PEC for the
  // others (the HUC row's converter turns HUC into PEC). Null for PES and PEC, which need none.
  DesignConverter converter = nullptr;
  // Where the route into PEC has a PEC converter of its own besides (JEF, SEW); else null.
  DesignConverter toPec = nullptr;
  // The encoder that writes designs in this format from a HUC image; null when none does.
  DesignEncoder writer = nullptr;
};

// The table, one row per type code, in code order; the count of rows.
const DesignTypeInfo* DesignTypeTable();
size_t DesignTypeCount();

// The row for a type code, or null.
const DesignTypeInfo* FindDesignType(uint32_t code);

// The row that a path's extension selects: exactly three characters after the last '.',
// compared without regard to case; "U" with two digits 01..36 selects the U-series.
// Null for any other extension.
const DesignTypeInfo* DesignTypeForPath(const std::string& path);

// Signature checks (also reachable through the table).
int CheckHus(ByteView f);
int CheckHuc(ByteView f);
int CheckSew(ByteView f);
int CheckDst(ByteView f);
int CheckExp(ByteView f);
int CheckPcs(ByteView f);
int CheckXxx(ByteView f);
int CheckShv(ByteView f);
int CheckJef(ByteView f);
int CheckPcm(ByteView f);
int CheckFdr(ByteView f);
int CheckFmc(ByteView f);
int CheckDat(ByteView f);
int CheckVip(ByteView f);
int CheckBac(ByteView f);
int CheckEmd(ByteView f);
int CheckPsf(ByteView f);
int CheckPcd(ByteView f);
int CheckPcq(ByteView f);
int CheckThr(ByteView f);
int CheckTap(ByteView f);
int CheckEpl(ByteView f);
int CheckVp3(ByteView f);
int CheckUxx(ByteView f);

// Runs the check for a single type bit, or the two combined masks 3 and 2064; on success
// *detected is the type that passed. -1 with 0x400000A0 for any other mask.
int CheckDesignType(ByteView f, uint32_t type, uint32_t* detected);

// Reads a whole file into a new buffer (malloc). 0 or -1 with the last error set.
int ReadWholeFile(const char* path, uint8_t** data, uint32_t* size);

}  // namespace svx

extern "C" {
int ValidatePesFile(const uint8_t* data, size_t size);
int ValidatePecFile(const uint8_t* data, size_t size);
int ValidatePhcFile(const uint8_t* data, size_t size);

// First check that passes, trying the bits of mask in the fixed probe order; -1 when none.
int ProbeDesignType(const uint8_t* data, size_t size, uint32_t mask);

// The design type of a file by its extension and signature; -1 after showing message 101
// (cannot open) or 140..143 (check failed); -1 without a message for an unknown extension.
// A file already open may be given; it is read from its start and left open.
int DetectDesignType(uint32_t owner, const char* path, FILE* file);

// Loads a whole design file after its signature check. *data is malloc'd and belongs to the
// caller. >= 0 (the check's result) or -1 with the last error set and the outputs zero.
int LoadDesignFile(const char* path, uint8_t** data, uint32_t* size, uint32_t type,
                   uint32_t* detected);
}
