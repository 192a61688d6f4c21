// svxcard thumbnail DESIGN[,INDEX] OUT.bmp|OUT.png [--overwrite]: the PEC thumbnail of a design
// (the design at INDEX of a file that holds several) as a 1-bit BMP file or a black-on-white PNG.
// Designs other than PES and PEC go through their type's route into PEC first.
#include <strings.h>

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include "commands.h"
#include "design_pec.h"
#include "design/bmp_file.h"
#include "plat/bytes.h"
#include "design/design_info.h"
#include "design/design_types.h"
#include "design/pec_writer.h"
#include "design/png_file.h"

namespace svxcard {

namespace {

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

// The thumbnail as a PNG: set bits black on white. The bitmap's rows are stored bottom-up,
// padded to 4 bytes, leftmost pixel in the high bit.
bool pngFile(const svx::ThumbnailBitmap& t, std::vector<uint8_t>* png) {
  const uint32_t w = uint32_t(t.width), h = uint32_t(t.height), stride = (w + 31) / 32 * 4;
  if (t.width <= 0 || t.height <= 0 || t.bits.size() < size_t(stride) * h) return false;
  std::vector<uint8_t> rgba(size_t(w) * h * 4, 0xFF);
  for (uint32_t y = 0; y < h; ++y)
    for (uint32_t x = 0; x < w; ++x)
      if ((t.bits[size_t(h - 1 - y) * stride + x / 8] >> (7 - x % 8)) & 1)
        std::fill_n(rgba.begin() + long((size_t(y) * w + x) * 4), 3, 0);
  return svx::EncodePng(rgba, w, h, false, png);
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
  std::vector<uint8_t> file;
  const size_t n = out.size();
  if (n >= 4 && strcasecmp(out.c_str() + n - 4, ".png") == 0) {
    if (!pngFile(bitmap, &file)) {
      std::fprintf(stderr, "svxcard thumbnail: '%s': the picture cannot be made\n", out.c_str());
      return kExitFailed;
    }
  } else {
    file = svx::BmpFileOf(bitmap.header, bitmap.colours, bitmap.bits);
  }
  if (!svx::WriteFileReplacing(out, file.data(), file.size())) {
    std::fprintf(stderr, "svxcard thumbnail: '%s': cannot be written\n", out.c_str());
    return kExitFailed;
  }
  std::printf("%d x %d\n", int(bitmap.width), int(bitmap.height));
  return kExitOk;
}

}  // namespace svxcard
