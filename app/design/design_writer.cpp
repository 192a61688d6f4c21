// The writer frame of the machine formats.
#include "design/design_writer.h"

#include <sys/stat.h>
#include <unistd.h>

#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "design/conversion.h"
#include "design/design_errors.h"
#include "design/design_info.h"
#include "design/design_messages.h"
#include "design/design_types.h"
#include "design/huc_image.h"
#include "design/huc_rotate.h"
#include "design/huc_route.h"
#include "design/pec_writer.h"
#include "items.h"
#include "plat/malloc_buffer.h"
#include "plat/plat.h"

namespace svx {
namespace {

constexpr int kFits = 1, kTurn = 6;
constexpr int kAlreadyInFormat = 182;

bool has(HQUIB h, const char* tag) { return h && quibGetType(h, tag) != 0; }

bool exists(const std::string& path) {
  struct stat st {};
  return stat(path.c_str(), &st) == 0;
}

bool sameFile(const std::string& a, const std::string& b) {
  struct stat sa {}, sb {};
  return stat(a.c_str(), &sa) == 0 && stat(b.c_str(), &sb) == 0 && sa.st_dev == sb.st_dev && sa.st_ino == sb.st_ino;
}

// The input's type: the collection's "DesignType" for an image, else the path's extension. The
// route into HUC goes by extension, so the path it is given names that type.
const DesignTypeInfo* inputType(HQUIB h, const char* inPath, const uint8_t* inImage, std::string* routePath) {
  *routePath = inPath ? inPath : "";
  if (!inImage || !has(h, items::kDesignType)) return DesignTypeForPath(*routePath);
  const DesignTypeInfo* t = FindDesignType(uint32_t(quibGetNumeric(h, items::kDesignType)));
  if (!t || !t->extensions[0]) return nullptr;
  if (DesignTypeForPath(*routePath) != t)
    *routePath = plat::replaceExtension(routePath->empty() ? std::string("design") : *routePath, t->extensions[0]);
  return t;
}

// The hoop's answer: 1 as it is, 6 turned, anything else refused.
int hoopAnswer(HQUIB h, const char* inPath, ByteView huc) {
  HucHeader hh;
  ParseHucHeader(huc, &hh);
  const int32_t w = hh.maxX - hh.minX, ht = hh.maxY - hh.minY;
  if (!h) return kFits;
  const int verdict = HoopFitWithoutAsking(h, w, ht);
  if (verdict == kFits) return kFits;
  if (has(h, items::kRotateAnswer)) return verdict == kTurn && quibGetNumeric(h, items::kRotateAnswer) == 1 ? kTurn : 0;
  return CheckHoopFit(0, h, inPath, w, ht);
}

// Writes the file, and the colour file of an EMD file beside it; neither replaces an existing
// file unless allowed, and a failure leaves neither behind.
int writeFiles(const std::string& path, const std::vector<uint8_t>& bytes, const std::string& colours, bool overwrite) {
  const std::string colPath = plat::replaceExtension(path, "col");
  for (const std::string& p : {path, colours.empty() ? std::string() : colPath})
    if (!p.empty() && !overwrite && exists(p)) return RefuseConversion(kConvCannotWrite, "'" + p + "' exists");
  if (!colours.empty() &&
      !WriteFileReplacing(colPath, reinterpret_cast<const uint8_t*>(colours.data()), colours.size()))
    return RefuseConversion(kConvCannotWrite, "'" + colPath + "' cannot be written");
  if (!WriteFileReplacing(path, bytes.data(), bytes.size())) {
    if (!colours.empty()) ::unlink(colPath.c_str());
    return RefuseConversion(kConvCannotWrite, "'" + path + "' cannot be written");
  }
  return 0;
}

}  // namespace
}  // namespace svx

using namespace svx;

extern "C" int WriteDesignAs(uint32_t target, const char* outPath, uint8_t** outBuf, uint32_t* outSize,
                             const char* inPath, const uint8_t* inImage, uint32_t inSize, HQUIB h) {
  ClearConversionProblem();
  DesignSetLastError(0);
  const DesignTypeInfo* to = FindDesignType(target);
  if (!to || !to->writer) return RefuseConversion(kConvUnsupported, "no writer makes designs of that kind");
  std::string routePath;
  const DesignTypeInfo* from = inputType(h, inPath, inImage, &routePath);
  if (!from) return RefuseConversion(kConvUnsupported, "not a known design type");
  ConverterInput input;
  if (int r = LoadConverterInput(from->code, routePath.c_str(), inImage, inSize, &input); r < 0) return r;
  // A file is loaded after its type's check; an image passed goes through the same check.
  if (inImage && CheckDesignType(input.in, from->code, nullptr) < 0) return kConvLoadFailed;

  MallocBuffer<> hucBuf;
  uint32_t hucSize = 0;
  if (int r = ConvertDesignToHuc(nullptr, &hucBuf.p, &hucSize, routePath.c_str(), input.in.data, uint32_t(input.in.size));
      r < 0)
    return r;
  ByteView huc{hucBuf.p, hucSize};
  const int answer = hoopAnswer(h, inPath, huc);
  if (answer != kFits && answer != kTurn) return RefuseConversion(kWriteRefusedByHoop, "the design does not fit the hoop");
  const bool unchanged = from->code == to->code;
  std::vector<uint8_t> turned;
  if (answer == kTurn) {
    if (unchanged) {
      ShowDesignMessage(0, kAlreadyInFormat, kMbOk | kMbIconInformation, {});
      return RefuseConversion(kWriteRefusedByHoop, "the design is already in that format and is not turned");
    }
    if (int r = RotateHucQuarterTurns(huc, 1, &turned); r < 0) return r;
    huc = ByteView{turned.data(), turned.size()};
  }

  // The output path names the label where there is one; the encoder runs for a copy too, for
  // its record count and its checks.
  const std::string path = outPath ? outPath : plat::replaceExtension(inPath ? inPath : "", to->extensions[0]);
  std::vector<uint8_t> bytes;
  const int records = to->writer(huc, outBuf ? inPath : path.c_str(), &bytes);
  if (records < 0) return records;
  if (unchanged) bytes.assign(input.in.data, input.in.data + input.in.size);

  if (outBuf) {
    uint8_t* out = static_cast<uint8_t*>(std::malloc(bytes.size() ? bytes.size() : 1));
    if (!out) return kConvNoMemory;
    if (!bytes.empty()) std::memcpy(out, bytes.data(), bytes.size());
    *outBuf = out;
    if (outSize) *outSize = uint32_t(bytes.size());
    return records;
  }
  if (!outPath && (!inPath || !*inPath)) return RefuseConversion(kConvCannotWrite, "there is no path to write to");
  if (unchanged && inPath && sameFile(path, inPath)) return records;  // the copy would be the input itself
  const std::string colours = to->code == kTypeEmd ? EmdColourText(huc) : std::string();
  const bool overwrite = has(h, items::kOverwrite) && quibGetNumeric(h, items::kOverwrite) == 1;
  if (int r = writeFiles(path, bytes, colours, overwrite); r < 0) return r;
  return records;
}
