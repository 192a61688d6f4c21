// The renderers: any design file drawn into the 200 x 200 preview bitmap or into a PNG picture.
// Each design type reaches one of the two pivot forms (a PEC image or a HUC image) and is drawn
// with the colours the type's renderer uses.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "design/render.h"

namespace svx {

// What the settings give the renderers: the background colour ("BGRed", "BGGreen", "BGBlue",
// 253 each by default) and "ShowJumps".
struct PreviewSettings {
  Rgb background{253, 253, 253};
  bool showJumps = false;
};
PreviewSettings ReadPreviewSettings();

// The trace of a design of any supported type, from the file at path or from the image given
// (then the type comes from the path's extension, which must still be given). 0, -1 when it
// cannot be loaded (the design error is set), -2 for a type without a renderer, or the
// converter's negative result.
int TraceDesign(const char* path, const uint8_t* image, uint32_t size, bool showJumps, StitchTrace* out);

// The preview bitmap file of a trace. 0, or kRenderOutside (no file bytes).
int PreviewBitmap(const StitchTrace& t, int pen, Rgb background, std::vector<uint8_t>* file);

// The PNG file of a trace. 0, kRenderOutside, or kRenderNoMemory when it cannot be encoded.
int PictureBitmap(const StitchTrace& t, const PictureStyle& style, std::vector<uint8_t>* file);

}  // namespace svx

extern "C" {
// Draws the preview of a design into the bitmap file, always afresh. 1 when drawn, 0 for an
// extension without a renderer, else the renderer's negative result (no file is left then).
int RenderDesignPreview(const char* bitmapPath, const char* designPath, int pen);

// For catalogues, whose picture names are stable: a bitmap newer than its design is kept (1);
// otherwise as RenderDesignPreview.
int RenderCataloguePreview(const char* bitmapPath, const char* designPath, int pen);

// The renderers: (bitmap path or none, place for the bitmap buffer, place for its size, design
// path, design image or none, image size, pen) -> 0, -2 (no memory or no renderer), -3 (cannot
// write), -128 (a stitch outside the declared size, after message 176), or the loader's error.
// With neither bitmap path nor buffer the bitmap goes beside the design with the extension "bmp".
#define SVX_RENDERER(name)                                                                              \
  int name(const char* bmpPath, uint8_t** bmpBuf, uint32_t* bmpSize, const char* designPath,           \
           const uint8_t* image, uint32_t imageSize, int pen);
SVX_RENDERER(pes2bmp)
SVX_RENDERER(pec2bmp)
SVX_RENDERER(huc2bmp)
SVX_RENDERER(pcs2bmp)
SVX_RENDERER(xxx2bmp)
SVX_RENDERER(jef2bmp)
SVX_RENDERER(vip2bmp)
#undef SVX_RENDERER
}
