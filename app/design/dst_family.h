// The shared converter of the 3-byte record formats (DST, TAP, DSZ, DSB and the Barudan
// family): each format only decodes its records; the scan, the sizes, the pending moves and
// colour changes, the thumbnail grid and the colour list are common.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

#include "design/conversion.h"
#include "plat/bytes.h"

namespace svx {

enum class RecKind : uint8_t {
  Stitch,
  Jump,
  Change,   // a colour change (or needle selection); its move, if any, is a jump
  Stop,     // skipped but counted
  Skip,     // skipped, not counted
  End,
  Invalid,  // breaks the format's rules: the design is refused
};

struct TernaryRecord {
  RecKind kind = RecKind::End;
  int32_t dx = 0, dy = 0;  // PEC orientation (y down)
  uint8_t needle = 0;      // needle of a change, 0 when the format names none
  uint8_t length = 3;      // bytes taken (a change may take the next record with it)
};

// Decodes the record at pos; the view always holds at least 3 bytes there.
using RecordDecoder = TernaryRecord (*)(ByteView data, size_t pos);
// Where the records begin, or SIZE_MAX when the file holds none to read.
using RecordStart = size_t (*)(ByteView data);

constexpr size_t kTernaryHeaderSize = 512;

// A colour change that a format keeps in a table instead of its records: before the record
// with this index (counted from the first record, 0-based), into the given PEC colour.
struct TableChange {
  uint32_t record = 0;
  uint8_t colour = 0;  // palette index, 0 when the table names none
};
// The format's table of colour blocks, in record order; empty when the file keeps none.
using ChangeTableReader = std::vector<TableChange> (*)(ByteView data, size_t start);

// A member of the family, written with designated initialisers; what a row leaves out is off.
struct TernaryFormat {
  const char* name = nullptr;        // converter name, as in the overflow message
  uint32_t type = 0;                 // design type the input is loaded as
  RecordDecoder decode = nullptr;
  RecordStart start = nullptr;
  bool dstHeader = false;            // a 512-byte DST header: label line, headerless when 16 spaces
  const char* fixedLabel = nullptr;  // label of a format without a header
  bool changeNeedsMove = false;      // a colour change counts only away from (0, 0)
  bool companionColours = false;     // ".rgb", ".edr", ".inf" beside the file
  bool needleColours = false;        // changes name the needle that becomes the colour
  bool doubleBuffer = false;         // output buffer 2 x input + 748 (else input + 512 past a header)
  ChangeTableReader changeTable = nullptr;  // colour blocks kept in a table (entry 0 the first block)
};

// Record starts: behind the 512-byte header, or at the first byte.
size_t RecordsAfterHeader(ByteView data);
size_t RecordsFromStart(ByteView data);

// Records of a flag byte and two magnitudes whose signs the quadrant in flag bits 5-6 gives
// (DSB, DSZ): where each byte lies, the flag bits of jumps and colour changes, and the flag
// bytes that, with both magnitudes 0, end the data or are skipped.
struct MagnitudeRecord {
  uint8_t flagsAt, yAt, xAt;
  uint8_t jumpBit, changeBit;
  uint8_t endFlags, skipFlags;
  int8_t xSign[4], ySign[4];  // by quadrant
};
TernaryRecord DecodeMagnitudeRecord(const MagnitudeRecord& layout, ByteView data, size_t pos);

int ConvertTernary(const TernaryFormat& fmt, const char* outPath, uint8_t** outBuf, uint32_t* outSize,
                   const char* inPath, const uint8_t* inImage, uint32_t inSize);

// The DST record (b0, b1, b2) of the ternary table; TAP uses it too.
TernaryRecord DecodeDstRecord(ByteView data, size_t pos);

// The header after normalisation (0x00 -> space within the first 12 lines) and its label.
struct NormalisedDstHeader {
  uint8_t bytes[kTernaryHeaderSize];
  bool headerless;  // the first 16 bytes are spaces
};
void NormaliseDstHeader(ByteView data, NormalisedDstHeader* out);

// Reads the companion colour file of a design path (".rgb", else ".edr", else ".inf" past its
// 16-byte prefix) into colours when it holds an entry for every one of count colour blocks.
bool ReadCompanionColours(const std::string& path, uint32_t count, uint8_t* colours);

}  // namespace svx
