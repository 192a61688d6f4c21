// The renderers: a design file to its trace (through the PEC or HUC form its type reaches), the
// colours its renderer draws with, and the preview bitmap and PNG files.
#include "design/render_preview.h"

#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "design/bmp_file.h"
#include "design/design_errors.h"
#include "design/design_info.h"
#include "design/design_messages.h"
#include "design/design_types.h"
#include "design/pec_writer.h"
#include "design/png_file.h"
#include "frame/settings.h"
#include "plat/plat.h"
#include "quib.h"

using namespace svx::frame;

namespace svx {
namespace {

// The form a type is drawn from.
enum class Pivot : uint8_t {
  // traceAs loads the two file forms from the path only when the caller gives no image, and sends
  // the two route forms through the type's converter; both PEC forms go to TracePecImage and both
  // HUC forms to TraceHucImage.
  PecFile,   // a PES or PEC file read directly
  HucFile,   // a HUC file read directly
  PecRoute,  // the type's converter makes a PEC image
  HucRoute,  // the type's converter makes a HUC image
};

// The renderers the design types are drawn by; each exported renderer accepts its own types.
enum class Renderer : uint8_t { Pes, Pec, Huc, Pcs, Xxx, JefSew, Vip };

// One row per type with a preview. rowFor finds it, and typeFor compares its renderer with an
// exported entry point to decide whether that entry point takes the path's type.
struct RendererRow {
  uint32_t type;
  Renderer renderer;
  Pivot pivot;
  // When set, traceAs replaces the trace palette with the colours read for the path; a trace built
  // without a path keeps the pivot's palette.
  bool ownColours;  // the file's own colours, one per colour block; else the pivot's palette
};

// One row per design type that has a preview; the order does not matter (looked up by type).
const RendererRow kRenderers[] = {
    {.type = kTypePes, .renderer = Renderer::Pes, .pivot = Pivot::PecFile, .ownColours = false},
    {.type = kTypePec, .renderer = Renderer::Pec, .pivot = Pivot::PecFile, .ownColours = false},
    {.type = kTypePhc, .renderer = Renderer::Pec, .pivot = Pivot::PecRoute, .ownColours = false},
    {.type = kTypeDst, .renderer = Renderer::Pec, .pivot = Pivot::PecRoute, .ownColours = false},
    {.type = kTypeDsb, .renderer = Renderer::Pec, .pivot = Pivot::PecRoute, .ownColours = false},
    {.type = kTypeDsz, .renderer = Renderer::Pec, .pivot = Pivot::PecRoute, .ownColours = false},
    {.type = kTypeTap, .renderer = Renderer::Pec, .pivot = Pivot::PecRoute, .ownColours = false},
    {.type = kTypeFdr, .renderer = Renderer::Pec, .pivot = Pivot::PecRoute, .ownColours = false},
    {.type = kTypeFmc, .renderer = Renderer::Pec, .pivot = Pivot::PecRoute, .ownColours = false},
    {.type = kTypePsf, .renderer = Renderer::Pec, .pivot = Pivot::PecRoute, .ownColours = false},
    {.type = kTypeDat, .renderer = Renderer::Pec, .pivot = Pivot::PecRoute, .ownColours = false},
    {.type = kTypeUxx, .renderer = Renderer::Pec, .pivot = Pivot::PecRoute, .ownColours = false},
    {.type = kTypeHuc, .renderer = Renderer::Huc, .pivot = Pivot::HucFile, .ownColours = false},
    {.type = kTypeHus, .renderer = Renderer::Huc, .pivot = Pivot::HucRoute, .ownColours = false},
    {.type = kTypeShv, .renderer = Renderer::Huc, .pivot = Pivot::HucRoute, .ownColours = false},
    {.type = kTypeExp, .renderer = Renderer::Huc, .pivot = Pivot::HucRoute, .ownColours = false},
    {.type = kTypeBac, .renderer = Renderer::Huc, .pivot = Pivot::HucRoute, .ownColours = false},
    {.type = kTypeEpl, .renderer = Renderer::Huc, .pivot = Pivot::HucRoute, .ownColours = false},
    {.type = kTypeVp3, .renderer = Renderer::Huc, .pivot = Pivot::HucRoute, .ownColours = false},
    {.type = kTypePcs, .renderer = Renderer::Pcs, .pivot = Pivot::PecRoute, .ownColours = true},
    {.type = kTypePcd, .renderer = Renderer::Pcs, .pivot = Pivot::PecRoute, .ownColours = true},
    {.type = kTypePcq, .renderer = Renderer::Pcs, .pivot = Pivot::PecRoute, .ownColours = true},
    {.type = kTypePcm, .renderer = Renderer::Pcs, .pivot = Pivot::PecRoute, .ownColours = true},
    {.type = kTypeThr, .renderer = Renderer::Pcs, .pivot = Pivot::PecRoute, .ownColours = true},
    {.type = kTypeXxx, .renderer = Renderer::Xxx, .pivot = Pivot::HucRoute, .ownColours = true},
    {.type = kTypeJef, .renderer = Renderer::JefSew, .pivot = Pivot::HucRoute, .ownColours = true},
    {.type = kTypeSew, .renderer = Renderer::JefSew, .pivot = Pivot::HucRoute, .ownColours = true},
    {.type = kTypeVip, .renderer = Renderer::Vip, .pivot = Pivot::HucRoute, .ownColours = true},
    {.type = kTypeEmd, .renderer = Renderer::Vip, .pivot = Pivot::HucRoute, .ownColours = true},
};

// A linear scan of kRenderers; null for a type with no preview, which callers turn into
// kNoRenderer or a 0 result.
const RendererRow* rowFor(uint32_t type) {
  for (const RendererRow& r : kRenderers)
    if (r.type == type) return &r;
  return nullptr;
}

// Background component used when the settings file has no BGRed, BGGreen or BGBlue entry.
constexpr int kBackgroundDefault = 253;
// Returned when a type has no row, has no converter, or its converter gives no image.
constexpr int kNoRenderer = -2;

// Holds a buffer from malloc that LoadDesignFile or a converter fills through p and n, freed on
// destruction; copying is deleted, so two owners never free the same buffer.
struct Malloced {
  uint8_t* p = nullptr;
  uint32_t n = 0;
  Malloced() = default;
  Malloced(const Malloced&) = delete;
  Malloced& operator=(const Malloced&) = delete;
  ~Malloced() { std::free(p); }
};

// The PEC or HUC image of a design through its type's own converter. Renderers reach the
// conversion routes only here.
int convertToPivot(const DesignTypeInfo* t, const char* path, const uint8_t* image, uint32_t size, Malloced* out) {
  // Without a converter there is no way to reach a PEC or HUC image.
  if (!t->converter) return kNoRenderer;
  const int r = t->converter(nullptr, &out->p, &out->n, path, image, size);
  // A negative converter result is passed on unchanged; a non-negative one with no buffer counts
  // as no renderer.
  if (r < 0) return r;
  return out->p ? 0 : kNoRenderer;
}

// The design's colours as the design colour items give them, one per colour block.
std::vector<Rgb> ownColours(const char* path) {
  std::vector<Rgb> colours;
  // The colour count comes from GetDesignColours, capped at kPreviewMaxThreads; if the handle
  // cannot be opened the list is empty, and UseBlockColours then leaves the palette as it is.
  HQUIB h = quibOpen("");
  if (!h) return colours;
  const int n = std::min<int>(GetDesignColours(h, path), int(kPreviewMaxThreads));
  for (int i = 0; i < n; ++i) {
    char tag[24], text[24] = {};
    std::snprintf(tag, sizeof tag, "Color%d", i);
    quibGetString(h, tag, text, sizeof text);
    // Red is the low byte, green the next, blue the one above: text 255 gives Rgb{255, 0, 0},
    // 65280 gives Rgb{0, 255, 0}. Text that does not parse gives 0, black.
    const long v = std::strtol(text, nullptr, 10);
    colours.push_back(Rgb{uint8_t(v), uint8_t(v >> 8), uint8_t(v >> 16)});
  }
  quibClose(h);
  return colours;
}

int traceAs(const DesignTypeInfo* t, const RendererRow& row, const char* path, const uint8_t* image, uint32_t size,
            bool showJumps, StitchTrace* out) {
  // The trace keeps its own vectors, so the loaded or converted image can be freed when traceAs
  // returns.
  Malloced owned;
  ByteView pivot{image, size};
  if (row.pivot == Pivot::PecFile || row.pivot == Pivot::HucFile) {
    uint32_t detected = 0;
    // A caller's image is used as it stands; only without one is the file loaded from the path,
    // and a load failure returns -1.
    if (!image && LoadDesignFile(path, &owned.p, &owned.n, t->code, &detected) < 0) return -1;
  } else if (const int r = convertToPivot(t, path, image, size, &owned); r < 0) {
    return r;
  }
  // A loaded or converted image replaces the caller's view; otherwise the caller's image and size
  // are traced directly.
  if (owned.p) pivot = ByteView{owned.p, owned.n};
  const bool pec = row.pivot == Pivot::PecFile || row.pivot == Pivot::PecRoute;
  // A non-zero design error code from tracing is returned through failWith.
  if (uint32_t e = pec ? TracePecImage(pivot, showJumps, out) : TraceHucImage(pivot, showJumps, out); e != 0)
    return failWith(e);
  // Block colours are looked up by path, so a trace made from an image alone keeps the pivot
  // palette.
  if (row.ownColours && path) UseBlockColours(out, ownColours(path));
  return 0;
}

// The type a renderer draws: the path's, when this renderer takes that type, else its own.
const DesignTypeInfo* typeFor(Renderer renderer, uint32_t own, const char* path) {
  // A path of another renderer's type, or no path, falls back to the renderer's own type. pec2bmp
  // on a .dst path draws it as DST, but on a .huc path it reads the data as PEC.
  const DesignTypeInfo* t = path ? DesignTypeForPath(path) : nullptr;
  const RendererRow* row = t ? rowFor(t->code) : nullptr;
  return row && row->renderer == renderer ? t : FindDesignType(own);
}

int renderBmp(const DesignTypeInfo* t, const char* bmpPath, uint8_t** bmpBuf, uint32_t* bmpSize, const char* designPath,
              const uint8_t* image, uint32_t imageSize, int pen) {
  // A null type, or one without a row, has no renderer.
  const RendererRow* row = t ? rowFor(t->code) : nullptr;
  if (!row) return kNoRenderer;
  // Settings are read on every call, so a changed background or jump setting applies to the next
  // preview.
  const PreviewSettings settings = ReadPreviewSettings();
  StitchTrace trace;
  if (const int r = traceAs(t, *row, designPath, image, imageSize, settings.showJumps, &trace); r < 0) return r;
  std::vector<uint8_t> file;
  // PreviewBitmap returns only 0 or kRenderOutside. For the latter the user is shown a message
  // naming the design path, and nothing is written.
  if (PreviewBitmap(trace, pen, settings.background, &file) == kRenderOutside) {
    ShowDesignMessage(0, 176, kMbYesNo | kMbIconExclamation, {designPath ? designPath : ""});
    return kRenderOutside;
  }
  // FinishConverterOutput is given a malloc'd copy of the file together with the output path or
  // bmpBuf and bmpSize; a failed malloc returns kRenderNoMemory before any output.
  uint8_t* built = static_cast<uint8_t*>(std::malloc(file.size()));
  if (!built) return kRenderNoMemory;
  std::memcpy(built, file.data(), file.size());
  return FinishConverterOutput(bmpPath, bmpBuf, bmpSize, designPath, "bmp", built, file.size(), 0);
}

}  // namespace

// Each component is clamped to 0..255 and defaults to 253, so an entry of 300 gives 255; any
// non-zero ShowJumps turns jumps on.
PreviewSettings ReadPreviewSettings() {
  auto component = [](const char* key) {
    return uint8_t(std::clamp(plat::profileGetInt(kOptions, key, kBackgroundDefault, kSettingsFile), 0, 255));
  };
  PreviewSettings s;
  s.background = Rgb{component("BGRed"), component("BGGreen"), component("BGBlue")};
  s.showJumps = plat::profileGetInt(kOptions, "ShowJumps", 0, kSettingsFile) != 0;
  return s;
}

int TraceDesign(const char* path, const uint8_t* image, uint32_t size, bool showJumps, StitchTrace* out) {
  // Type and row come from the path's name alone, so a given image is read as that type.
  const DesignTypeInfo* t = DesignTypeForPath(path ? path : "");
  const RendererRow* row = t ? rowFor(t->code) : nullptr;
  if (!row) return kNoRenderer;
  return traceAs(t, *row, path, image, size, showJumps, out);
}

// Draws the 200 x 200 palette picture and wraps it with the trace palette and background as a BMP
// file; on kRenderOutside the file is left unchanged.
int PreviewBitmap(const StitchTrace& t, int pen, Rgb background, std::vector<uint8_t>* file) {
  std::vector<uint8_t> pixels;
  if (const int r = DrawPreview(t, pen, &pixels); r != 0) return r;
  *file = PreviewBmpFile(pixels, t.palette, background);
  return 0;
}

// The size is raised to at least 1 as PictureGeometry does, so the dimensions match the RGBA that
// DrawPicture made. A transparent style keeps the alpha channel, otherwise the PNG is RGB; any
// encoding failure is reported as kRenderNoMemory.
int PictureBitmap(const StitchTrace& t, const PictureStyle& style, std::vector<uint8_t>* file) {
  std::vector<uint8_t> rgba;
  if (const int r = DrawPicture(t, style, &rgba); r != 0) return r;
  const uint32_t n = uint32_t(std::max(style.size, 1));
  return EncodePng(rgba, n, n, style.transparent, file) ? 0 : kRenderNoMemory;
}

}  // namespace svx

using namespace svx;

// Returns 1 when the bitmap was written, 0 for a type without a preview or no output path, the
// negative render result on failure, and kNoRenderer for a positive one.
extern "C" int RenderDesignPreview(const char* bitmapPath, const char* designPath, int pen) {
  const DesignTypeInfo* t = DesignTypeForPath(designPath ? designPath : "");
  if (!t || !rowFor(t->code) || !bitmapPath || !*bitmapPath) return 0;
  const int r = renderBmp(t, bitmapPath, nullptr, nullptr, designPath, nullptr, 0, pen);
  if (r == 0) return 1;
  // A picture left from an earlier design must not stand for this one.
  ::unlink(bitmapPath);
  return r < 0 ? r : kNoRenderer;
}

// The bitmap is reused only when its modification time is strictly later than the design's, down
// to the nanosecond; equal times or a missing file mean a fresh render.
extern "C" int RenderCataloguePreview(const char* bitmapPath, const char* designPath, int pen) {
  struct stat bmp {}, design {};
  if (bitmapPath && designPath && ::stat(bitmapPath, &bmp) == 0 && ::stat(designPath, &design) == 0) {
    const auto newer = [](const timespec& a, const timespec& b) {
      return a.tv_sec != b.tv_sec ? a.tv_sec > b.tv_sec : a.tv_nsec > b.tv_nsec;
    };
    if (newer(bmp.st_mtim, design.st_mtim)) return 1;
  }
  return RenderDesignPreview(bitmapPath, designPath, pen);
}

// Each exported renderer takes paths of any type in its own renderer group and reads every other
// path as its own type; bmpBuf and bmpSize pass through to FinishConverterOutput.
#define SVX_RENDERER(name, renderer, own)                                                               \
  extern "C" int name(const char* bmpPath, uint8_t** bmpBuf, uint32_t* bmpSize, const char* designPath, \
                      const uint8_t* image, uint32_t imageSize, int pen) {                              \
    return renderBmp(typeFor(renderer, own, designPath), bmpPath, bmpBuf, bmpSize, designPath, image,   \
                     imageSize, pen);                                                                   \
  }
// Seven entry points, one per Renderer value; each draws with the type named as its third argument
// when the path's type belongs to another renderer.
SVX_RENDERER(pes2bmp, Renderer::Pes, kTypePes)
SVX_RENDERER(pec2bmp, Renderer::Pec, kTypePec)
SVX_RENDERER(huc2bmp, Renderer::Huc, kTypeHuc)
SVX_RENDERER(pcs2bmp, Renderer::Pcs, kTypePcs)
SVX_RENDERER(xxx2bmp, Renderer::Xxx, kTypeXxx)
SVX_RENDERER(jef2bmp, Renderer::JefSew, kTypeJef)
SVX_RENDERER(vip2bmp, Renderer::Vip, kTypeVip)
#undef SVX_RENDERER
