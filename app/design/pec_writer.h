// Writing PEC blocks: the headers, the stitch encoder, the thumbnail frames and renderer, the
// 90-degree rotation and the common ground of every converter's output.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

#include "design/conversion.h"
#include "plat/bytes.h"

namespace svx {

// A converter's output: the bounded writer, with its counting pass for sizing the buffer.
using PecOut = ByteWriter;

// The 12-bit step limit of the encoder; larger moves are split into several records.
constexpr int32_t kPecMaxLongStep = 1792;

// The DST-family converters write the remainder first; the HUC converter writes the full
// ±1792 pieces first.
enum class PecSplitOrder : uint8_t { RemainderFirst, LimitFirst };

struct PecEncoder {
  PecOut* out = nullptr;
  PecSplitOrder order = PecSplitOrder::RemainderFirst;
  bool firstAfterChange = true;  // also true for the design's very first record
  bool changePending = false;    // a colour change code precedes the next record
  uint32_t changes = 0;          // colour change codes written
  uint32_t records = 0;          // records written (split pieces included)
};

// Marks a colour change: the next record is preceded by FE B0 n and written long with the
// trim flag.
void PecEncodeColourChange(PecEncoder& enc);
// Writes one move; jump marks a move without stitching.
void PecEncodeRecord(PecEncoder& enc, int32_t dx, int32_t dy, bool jump);
// Ends the stitch data with 0xFF.
void PecEncodeEnd(PecEncoder& enc);

// The 512-byte block header: label (cut to 16), the fixed bytes, the colour list.
void PecWriteBlockHeader(PecOut& out, const std::string& label, const uint8_t* colours, size_t count);
// The 16-byte stitch-section header with a zero thumbnail offset (see PecSetThumbOffset).
void PecWriteSectionHeader(PecOut& out, uint32_t width, uint32_t height);
// Sets the thumbnail offset of the block at blockStart in a finished buffer; afterEnd is the
// position just after the stitch data's 0xFF.
void PecSetThumbOffset(uint8_t* buf, size_t blockStart, size_t afterEnd);

struct PecBlock;
// The image with its block (at b.offset, in the older layout) turned into the current layout:
// size in tenths at 520 and the marker at 524; what follows the block's data is kept.
std::vector<uint8_t> PecCurrentLayout(ByteView image, const PecBlock& b);

// Thumbnail frames: 0 plain, 1..3 the part frames A, B, C (others read as plain).
enum PecFrameKind { kFramePlain = 0, kFrameA = 1, kFrameB = 2, kFrameC = 3 };
const uint8_t* PecFrame(int kind);  // 228 bytes

// Writes a whole file through a temporary file in the same folder and a rename, so a failed
// write never leaves a half-written file under the final name.
bool WriteFileReplacing(const std::string& path, const uint8_t* data, size_t size);

// The converter call's output handling: hands the buffer to the caller, or writes it to the
// output path (or to the input path with its extension replaced by newExtension when neither
// is asked for) and frees it. Returns result, or -3 when the file cannot be written.
int FinishConverterOutput(const char* outPath, uint8_t** outBuf, uint32_t* outSize,
                          const char* inPath, const char* newExtension, uint8_t* built,
                          size_t len, int result);

// Records message 138 (converter name, buffer size, size needed, input path or "(NULL)") for
// the caller to show, and gives kConvOverflow. The program goes on.
int ReportConverterOverflow(const char* converter, size_t bufferSize, size_t needed, const char* inPath);

}  // namespace svx

extern "C" {
// Draws a thumbnail of the PEC file image (8 bytes, then the block) into dest (228 bytes) on
// the given frame: the whole design (colour -1) or one colour block. 0, or -1 when the image
// holds no readable block (dest then holds the bare frame).
int RenderPecThumbnail(uint8_t* dest, int frame, const uint8_t* image, size_t size, int colour);

// Rotates a PEC file image by 90 degrees. 0 done, 1 input cannot be opened or is not a usable
// PEC image, 2 output cannot be created. Output handling as in the converter call, with the
// default output path ending in "r.pec".
int RotatePec(const char* outPath, uint8_t** outBuf, uint32_t* outSize, const char* inPath,
              const uint8_t* inImage, uint32_t inSize);
}
