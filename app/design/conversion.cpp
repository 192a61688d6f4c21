// What every design conversion shares: loading its input, the reason it was refused, the texts
// of its failures, and the shell of the converters into PEC.
#include "design/conversion.h"

#include <cstdio>
#include <cstdlib>

#include "design/design_errors.h"
#include "design/design_types.h"
#include "design/pec_writer.h"

namespace svx {
namespace {

// Why the last conversion on this thread was refused, kept per thread so converters running on
// different threads do not overwrite each other's reason.
thread_local std::string tlsProblem;

struct ErrorText {
  uint32_t code;
  const char* text;
};

// Several codes share one text such as "cannot be read"; a code not listed here gets the hex form
// from DesignErrorText instead.
const ErrorText kErrorTexts[] = {
    {kErrNoFileName, "no file name"},
    {kErrCannotOpen, "cannot be opened"},
    {kErrSeekEnd, "cannot be read"},
    {kErrNoMemory, "no memory"},
    {kErrSeek, "cannot be read"},
    {kErrRead, "cannot be read"},
    {kErrUnknownType, "unknown design type"},
    {kErrNotPes, "not a PES file"},
    {kErrShortHeader, "too short for its header"},
    {kErrOffsetBeyondEnd, "an offset points past the end of the file"},
    {kErrNotPec, "not a PEC file"},
    {kErrNoLabel, "the PEC block has no label"},
    {kErrNotPhc, "not a PHC file"},
    {kErrNotHus, "not a HUS file"},
    {kErrNotHuc, "not a HUC file"},
    {kErrNotShv, "not a SHV file"},
    {kErrNotSewJef, "not a SEW or JEF file"},
    {kErrNotVipVp3, "not a VIP or VP3 file"},
    {kErrOtherSignature, "its signature does not match its extension"},
};

}  // namespace

ConverterInput::~ConverterInput() { std::free(loaded); }

int LoadConverterInput(uint32_t type, const char* inPath, const uint8_t* inImage, uint32_t inSize,
                       ConverterInput* input) {
  // A given image is only viewed, never copied or freed: loaded stays null, so the destructor
  // frees nothing and the caller must keep the image alive.
  if (inImage) {
    input->in = ByteView{inImage, inSize};
    return 0;
  }
  uint32_t detected = 0, size = 0;
  if (LoadDesignFile(inPath, &input->loaded, &size, type, &detected) < 0) return kConvLoadFailed;
  // The loaded buffer belongs to input, and its destructor frees it on every return path of the
  // caller.
  input->in = ByteView{input->loaded, size};
  input->fromFile = true;
  return 0;
}

int RefuseConversion(const std::string& why) {
  tlsProblem = why;
  return kConvInvalidInput;
}

// Records the reason like the one-argument form but returns the caller's own result instead of
// kConvInvalidInput.
int RefuseConversion(int result, const std::string& why) {
  RefuseConversion(why);
  return result;
}

void ClearConversionProblem() { tlsProblem.clear(); }

std::string DesignErrorText(uint32_t code, const std::string& path) {
  if (code == 0) return "";
  // The same code stands for a PEC block without "LA:" and a file without a DST header.
  const DesignTypeInfo* t = path.empty() ? nullptr : DesignTypeForPath(path);
  const uint32_t dstLike = kTypeDst | kTypeDsb | kTypeDsz;
  // For a path of the DST, DSB or DSZ type, the shared code is reported as a missing DST header,
  // naming that type.
  if (code == kErrNoLabel && t && (t->code & dstLike)) return std::string("not a ") + t->name + " design (no DST header)";
  for (const ErrorText& e : kErrorTexts)
    if (e.code == code) return e.text;
  char text[32];
  // A code with no text is shown in hex, for example 0x1234 gives "error 0x00001234".
  std::snprintf(text, sizeof text, "error 0x%08X", unsigned(code));
  return text;
}

std::string ConversionProblem(const std::string& fallback, const std::string& path) {
  // The converter's own reason takes precedence over the thread's last design error.
  if (!tlsProblem.empty()) return tlsProblem;
  const std::string error = DesignErrorText(DesignGetLastError(), path);
  return error.empty() ? fallback : error;
}

int WritePecPlan(const char* name, const PecPlan& plan, const char* outPath, uint8_t** outBuf, uint32_t* outSize,
                 const char* inPath) {
  // At least one byte is allocated, so a zero capacity still gives a non-null buffer.
  uint8_t* buf = static_cast<uint8_t*>(std::malloc(plan.capacity ? plan.capacity : 1));
  if (!buf) return kConvNoMemory;
  PecOut out{buf, plan.capacity};
  const int records = plan.write(out);
  // A negative count is the writer's own error and is returned unchanged; overflow means the image
  // did not fit in capacity.
  if (records < 0 || out.overflow) {
    std::free(buf);
    if (records < 0) return records;
    // A second pass only counts, so the message can name the size the design needs.
    PecOut count;
    // The counting pass writes no bytes, but its len grows to the full size the plan needs, and
    // the report sets that size against capacity.
    count.counting = true;
    plan.write(count);
    return ReportConverterOverflow(name, plan.capacity, count.len, inPath);
  }
  return FinishConverterOutput(outPath, outBuf, outSize, inPath, "pec", buf, out.len, records);
}

int RunPecConverter(const char* name, uint32_t type, const PecReader& reader, const char* outPath,
                    uint8_t** outBuf, uint32_t* outSize, const char* inPath, const uint8_t* inImage,
                    uint32_t inSize) {
  // Cleared first, so a reason left by an earlier conversion on this thread is not reported for
  // this one.
  ClearConversionProblem();
  ConverterInput input;
  if (int r = LoadConverterInput(type, inPath, inImage, inSize, &input); r < 0) return r;
  PecPlan plan;
  if (int r = reader(input, inPath, &plan); r < 0) return r;
  return WritePecPlan(name, plan, outPath, outBuf, outSize, inPath);
}

}  // namespace svx

// Points into this thread's string, so it stays valid only until the next RefuseConversion or
// ClearConversionProblem on the same thread.
extern "C" const char* LastConversionProblem(void) { return svx::tlsProblem.c_str(); }
