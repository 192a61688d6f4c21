// svxcard render DESIGN[,N] OUT.bmp|OUT.png [--size PX] [--pen 0-5] [--background R,G,B|none]
// [--show-jumps] [--plain] [--overwrite]: a picture of a design drawn from its stitches, the
// 200 x 200 preview bitmap or a PNG of any size. N picks one design of a PES or PEC file that
// holds several.
#include <strings.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "commands.h"
#include "design_pec.h"
#include "design/design_errors.h"
#include "design/design_types.h"
#include "design/pec_format.h"
#include "design/pec_writer.h"
#include "design/pes_format.h"
#include "design/render_preview.h"
#include "frame/settings.h"
#include "plat/plat.h"

using namespace svx::frame;

namespace svxcard {

namespace {

// Limits in pixels for the side of a PNG picture given by --size.
constexpr int kSmallestPicture = 16, kLargestPicture = 4096;

// Options are kept as text and checked only after parsing. index holds the N split off DESIGN,N,
// and is empty when no N was given.
struct RenderArgs {
  std::string design, index, out;
  std::string size, pen, background;
  bool showJumps = false, plain = false, overwrite = false;
};

// Compares the suffix without regard to case, so "a.PNG" matches ".png".
bool endsWithNoCase(const std::string& s, const char* tail) {
  const size_t n = std::strlen(tail);
  return s.size() >= n && strcasecmp(s.c_str() + s.size() - n, tail) == 0;
}

// A whole decimal number within lo..hi.
bool number(const std::string& text, int lo, int hi, int* v) {
  // At most six digits and no sign, so atoi cannot overflow and "-1" or "+3" fail. "0" is allowed
  // whenever lo is 0.
  if (text.empty() || text.size() > 6 || text.find_first_not_of("0123456789") != std::string::npos) return false;
  *v = std::atoi(text.c_str());
  return *v >= lo && *v <= hi;
}

bool parseBackground(const std::string& text, svx::PictureStyle* style) {
  if (text == "none") {
    style->transparent = true;
    return true;
  }
  int rgb[3];
  size_t from = 0;
  // Exactly three fields. For "10,20,30" the fields are "10" (from 0), "20" (from 3) and "30"
  // (from 6 to the end). In "1,2,3,4" the last field is "3,4", which fails the digit check.
  for (int i = 0; i < 3; ++i) {
    const size_t comma = i < 2 ? text.find(',', from) : text.size();
    if (comma == std::string::npos || !number(text.substr(from, comma - from), 0, 255, &rgb[i])) return false;
    from = comma + 1;
  }
  // The background is replaced only after all three parts have parsed, so a bad value leaves the
  // style's colour unchanged.
  style->background = svx::Rgb{uint8_t(rgb[0]), uint8_t(rgb[1]), uint8_t(rgb[2])};
  return true;
}

// The design's file image, or for DESIGN,N the PEC image of its design N alone.
bool designImage(const RenderArgs& a, std::vector<uint8_t>* image, std::string* why) {
  if (!readFileBytes(a.design, image)) {
    *why = "cannot be read";
    return false;
  }
  // Without a design number, the whole file is drawn as it was read.
  if (a.index.empty()) return true;
  const svx::DesignTypeInfo* t = svx::DesignTypeForPath(a.design);
  int n = 0;
  if (!t || (t->code != svx::kTypePes && t->code != svx::kTypePec) || !number(a.index, 0, 65535, &n)) {
    *why = "a design number is taken only after a PES or PEC file";
    return false;
  }
  const svx::ByteView v{image->data(), image->size()};
  // In a PES file the designs start at its PEC part. In a PEC file they start right after the file
  // block. An offset below the file block counts as having no design.
  const size_t first = t->code == svx::kTypePes ? svx::PesPecOffset(v) : svx::kPecFileBlock;
  svx::PecBlock b;
  if (first < svx::kPecFileBlock || svx::WalkToPecDesign(v, first, uint32_t(n), &b) != 0) {
    *why = "has no design " + a.index;
    return false;
  }
  // The new image is the PEC signature block followed by every byte from design N's block to the
  // end of the file. N counts from 0.
  std::vector<uint8_t> pec(svx::kPecSignature, svx::kPecSignature + svx::kPecFileBlock);
  pec.insert(pec.end(), image->begin() + long(b.offset), image->end());
  *image = std::move(pec);
  return true;
}

}  // namespace

int runRender(int argc, char** argv) {
  RenderArgs a;
  std::vector<std::string> others;
  if (!parseOptions("render", argc, argv,
                    {{"--size", &a.size}, {"--pen", &a.pen}, {"--background", &a.background},
                     {"--show-jumps", nullptr, &a.showJumps}, {"--plain", nullptr, &a.plain},
                     {"--overwrite", nullptr, &a.overwrite}},
                    &others) ||
      others.size() != 2)
    return usageError(*findCommand("render"));
  a.design = others[0];
  a.out = others[1];
  // A comma is taken as the design number only when it comes after the last dot. So "a.pes,2"
  // gives a.pes and design 2, while "dir,x/a.pes" is left whole.
  if (const size_t comma = a.design.find_last_of(','), dot = a.design.find_last_of('.');
      comma != std::string::npos && dot != std::string::npos && comma > dot) {
    a.index = a.design.substr(comma + 1);
    a.design.resize(comma);
  }
  const bool png = endsWithNoCase(a.out, ".png");
  const svx::PreviewSettings settings = svx::ReadPreviewSettings();
  svx::PictureStyle style;
  style.background = settings.background;
  style.antialias = !a.plain;
  // The default pen comes from the low four bits of the saved preview options; --pen replaces it.
  style.pen = plat::profileGetInt(kOptions, "BmpOptionss", 0, kSettingsFile) & 0xF;
  const char* bad = nullptr;
  // Checks run in this order and only the first problem is reported.
  if (!png && !endsWithNoCase(a.out, ".bmp")) bad = "the picture is written as OUT.bmp or OUT.png";
  else if (!a.pen.empty() && !number(a.pen, 0, svx::kPenCount - 1, &style.pen)) bad = "--pen takes 0 to 5";
  else if (!a.background.empty() && !parseBackground(a.background, &style)) bad = "--background takes R,G,B (0 to 255 each) or none";
  else if (!png && (!a.size.empty() || style.transparent)) bad = "--size and --background none are for PNG pictures";
  else if (!a.size.empty() && !number(a.size, kSmallestPicture, kLargestPicture, &style.size)) bad = "--size takes 16 to 4096";
  if (bad) {
    std::fprintf(stderr, "svxcard render: %s\n", bad);
    return kExitUsage;
  }
  // Checked before any reading, so an existing OUT stops the run without drawing anything.
  if (refuseExistingOutput("render", a.out, a.overwrite)) return kExitFailed;

  std::vector<uint8_t> image, file;
  std::string why;
  svx::StitchTrace trace;
  if (!designImage(a, &image, &why)) {
    std::fprintf(stderr, "svxcard render: '%s': %s\n", a.design.c_str(), why.c_str());
    return kExitFailed;
  }
  // One design of a file is drawn from its PEC image.
  const std::string typed = a.index.empty() ? a.design : a.design + ".pec";
  ::DesignSetLastError(0);
  // Jumps are drawn when either the option or the saved setting asks for them. The ".pec" name
  // makes an extracted design be read as a PEC image.
  if (svx::TraceDesign(typed.c_str(), image.data(), uint32_t(image.size()), a.showJumps || settings.showJumps, &trace) < 0) {
    std::fprintf(stderr, "svxcard render: '%s': %s\n", a.design.c_str(), svx::ConversionProblem("cannot be drawn", a.design).c_str());
    return kExitFailed;
  }
  // A PNG uses the whole style, including size, antialiasing and transparency. A BMP takes only
  // the pen and the background colour.
  const int r = png ? svx::PictureBitmap(trace, style, &file) : svx::PreviewBitmap(trace, style.pen, style.background, &file);
  if (r != 0) {
    std::fprintf(stderr, "svxcard render: '%s': %s\n", a.design.c_str(),
                 r == svx::kRenderOutside ? "a stitch lies outside the design's extents" : "the picture cannot be made");
    return kExitFailed;
  }
  if (!svx::WriteFileReplacing(a.out, file.data(), file.size())) {
    std::fprintf(stderr, "svxcard render: '%s': cannot be written\n", a.out.c_str());
    return kExitFailed;
  }
  // Reports the picture's width and height, which are equal for both kinds.
  std::printf("%d x %d\n", png ? style.size : svx::kPreviewSize, png ? style.size : svx::kPreviewSize);
  return kExitOk;
}

}  // namespace svxcard
