// svxcard thumbnail DESIGN[,INDEX] OUT.bmp [--overwrite]: the PEC thumbnail of a design (the
// design at INDEX of a file that holds several) as a 1-bit BMP file. Designs other than PES and
// PEC go through their type's route into PEC first.
#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include "commands.h"
#include "design_pec.h"
#include "plat/bytes.h"
#include "design/design_info.h"
#include "design/design_types.h"
#include "design/pec_writer.h"

namespace svxcard {

namespace {

// The BMP file header in front of the device-independent bitmap.
constexpr size_t kBmpFileHeaderSize = 14;
constexpr size_t kBmpFileSizeField = 2;
constexpr size_t kBmpBitsOffsetField = 10;

struct DesignRef {
  std::string path;
  std::string index;  // digits after the last comma past the extension's dot; empty when none
};

DesignRef splitRef(const std::string& ref) {
  DesignRef r{ref, ""};
  const size_t comma = ref.find_last_of(','), dot = ref.find_last_of('.');
  if (comma != std::string::npos && dot != std::string::npos && comma > dot) {
    r.path = ref.substr(0, comma);
    r.index = ref.substr(comma + 1);
  }
  return r;
}

bool allDigits(const std::string& s) {
  if (s.empty() || s.size() > 6) return false;
  for (char c : s)
    if (c < '0' || c > '9') return false;
  return true;
}

std::vector<uint8_t> bmpFile(const svx::ThumbnailBitmap& t) {
  const size_t bitsAt = kBmpFileHeaderSize + t.header.size() + t.colours.size();
  std::vector<uint8_t> file(bitsAt + t.bits.size(), 0);
  svx::ByteSpan s{file.data(), file.size()};
  s.putBytes(0, "BM", 2);
  s.put32le(kBmpFileSizeField, uint32_t(file.size()));
  s.put32le(kBmpBitsOffsetField, uint32_t(bitsAt));
  s.putBytes(kBmpFileHeaderSize, t.header.data(), t.header.size());
  s.putBytes(kBmpFileHeaderSize + t.header.size(), t.colours.data(), t.colours.size());
  s.putBytes(bitsAt, t.bits.data(), t.bits.size());
  return file;
}

// A design of another type is turned into a PEC file in the scratch folder, whose thumbnails
// are then read like those of any PEC file.
bool thumbnailSource(const DesignRef& ref, const ScratchFolder& scratch, std::string* source, std::string* why) {
  const svx::DesignTypeInfo* t = svx::DesignTypeForPath(ref.path);
  if (!t) {
    *why = "not a design type svxcard knows";
    return false;
  }
  *source = ref.path;
  if (t->code == svx::kTypePes || t->code == svx::kTypePec) return true;
  std::vector<uint8_t> pec;
  if (!designPecImage(ref.path, &pec, why)) return false;
  *source = scratch.path + "/design.pec";
  if (scratch.path.empty() || !svx::WriteFileReplacing(*source, pec.data(), pec.size())) {
    *why = "no room for the converted design in the work folder";
    return false;
  }
  return true;
}

}  // namespace

int runThumbnail(int argc, char** argv) {
  bool overwrite = false;
  std::vector<std::string> args;
  for (int i = 0; i < argc; ++i) {
    if (std::strcmp(argv[i], "--overwrite") == 0) overwrite = true;
    else args.push_back(argv[i]);
  }
  if (args.size() != 2) return usageError(*findCommand("thumbnail"));
  const DesignRef ref = splitRef(args[0]);
  const std::string& out = args[1];
  if (!ref.index.empty() && !allDigits(ref.index)) {
    std::fprintf(stderr, "svxcard thumbnail: '%s': the design index must be a number\n", ref.index.c_str());
    return kExitUsage;
  }
  if (refuseExistingOutput("thumbnail", out, overwrite)) return kExitFailed;

  ScratchFolder scratch;
  std::string source, why;
  if (!thumbnailSource(ref, scratch, &source, &why)) {
    std::fprintf(stderr, "svxcard thumbnail: '%s': %s\n", ref.path.c_str(), why.c_str());
    return kExitFailed;
  }
  svx::ThumbnailBitmap bitmap;
  const std::string loadRef = ref.index.empty() ? source : source + "," + ref.index;
  if (::LoadThumbnailBitmap(loadRef.c_str(), &bitmap) != 1) {
    std::fprintf(stderr, "svxcard thumbnail: '%s': no thumbnail of design %s\n", ref.path.c_str(),
                 ref.index.empty() ? "0" : ref.index.c_str());
    return kExitFailed;
  }
  const std::vector<uint8_t> file = bmpFile(bitmap);
  if (!svx::WriteFileReplacing(out, file.data(), file.size())) {
    std::fprintf(stderr, "svxcard thumbnail: '%s': cannot be written\n", out.c_str());
    return kExitFailed;
  }
  std::printf("%d x %d\n", int(bitmap.width), int(bitmap.height));
  return kExitOk;
}

}  // namespace svxcard
