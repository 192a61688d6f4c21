// What every design conversion shares: the converter call, its results, the loading of its
// input, the reason a conversion was refused, and the shell that every converter into PEC runs
// its own reader in (the converters into HUC have theirs in huc_image.h).
#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>
#include <string>

#include "plat/bytes.h"

namespace svx {

// The converter call: (output path or none, place for the output buffer or none, place for its
// size, input path, input image or none, input size) -> the number of records written (>= 0) or
// a ConversionResult.
using ConverterCall = int(const char* outPath, uint8_t** outBuf, uint32_t* outSize, const char* inPath,
                          const uint8_t* inImage, uint32_t inSize);
using DesignConverter = ConverterCall*;

// The negative results of every converter and of the route into PEC.
enum ConversionResult : int {
  kConvLoadFailed = -1,      // the input cannot be loaded; the thread's last design error says why
  kConvNoMemory = -2,        // no memory, or (DST-like input) no usable header
  kConvCannotWrite = -3,     // the output file cannot be created
  kConvInvalidInput = -4,    // the data break the format's rules; nothing written
  kConvOverflow = -5,        // the output would pass the converter's buffer (message 138 recorded)
  kHucTooManyColours = -6,   // SEW with more than 15 colours
  kHucTooLarge = -7,         // more than 255 blocks or 65,535 units: no HUC image holds it
  kConvUnsupported = -8,     // no design type of that extension, or no route into PEC for it
  kHucBadMode = -10,         // JAN2HUC with a mode other than 0 or 1
};

// The input of a conversion: the image given, or the file loaded for the converter's type.
// Frees what it loaded.
struct ConverterInput {
  ByteView in;
  bool fromFile = false;  // loaded here from the input path
  uint8_t* loaded = nullptr;
  ConverterInput() = default;
  ConverterInput(const ConverterInput&) = delete;
  ConverterInput& operator=(const ConverterInput&) = delete;
  ~ConverterInput();
};
// The image when one is given, else the file at inPath after the signature check of type.
// 0, or kConvLoadFailed with the thread's last design error set.
int LoadConverterInput(uint32_t type, const char* inPath, const uint8_t* inImage, uint32_t inSize,
                       ConverterInput* input);

// Records why a conversion was refused (LastConversionProblem) and gives kConvInvalidInput.
int RefuseConversion(const std::string& why);
// The same, giving result instead.
int RefuseConversion(int result, const std::string& why);
void ClearConversionProblem();

// A short text of a design error code (DesignGetLastError); empty for 0. With the path of the
// file, a missing label of a DST-like file says that the file is not a design of that kind.
std::string DesignErrorText(uint32_t code, const std::string& path = "");
// Why the last conversion on this thread failed: the converter's own reason, else the
// thread's last design error, else fallback.
std::string ConversionProblem(const std::string& fallback, const std::string& path = "");

// What a reader of a format into PEC hands to the shell: the size of the converter's own output
// buffer, and the writer of the whole PEC file image. The writer runs on an output that may
// only count (PecOut::counting) and gives the number of stitch records.
using PecOut = ByteWriter;
struct PecPlan {
  size_t capacity = 0;
  std::function<int(PecOut& out)> write;
};
// A format's reader: reads the input and plans the output. 0, or a negative result.
using PecReader = std::function<int(const ConverterInput& input, const char* inPath, PecPlan* plan)>;

// The converter call around a reader into PEC: clears the last problem, loads the input for the
// type when no image is given, runs the reader, and finishes the plan (WritePecPlan).
int RunPecConverter(const char* name, uint32_t type, const PecReader& reader, const char* outPath,
                    uint8_t** outBuf, uint32_t* outSize, const char* inPath, const uint8_t* inImage,
                    uint32_t inSize);
// Writes a plan into a buffer of its capacity; when it would not fit, counts what it needs and
// reports the overflow (message 138 with the converter's name); else hands the buffer over or
// writes the file ("pec" beside the input by default). The record count, or a negative result.
int WritePecPlan(const char* name, const PecPlan& plan, const char* outPath, uint8_t** outBuf, uint32_t* outSize,
                 const char* inPath);

}  // namespace svx

extern "C" {
// Why the last conversion on this thread was refused ("" when it was not).
const char* LastConversionProblem(void);
}
