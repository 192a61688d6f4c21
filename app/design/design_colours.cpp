// The design colour items "Color%d" that dialogs show.
#include <algorithm>
#include <cstdio>
#include <cstdlib>

#include "design/converters.h"
#include "design/design_info.h"
#include "design/design_types.h"
#include "design/huc_converters.h"
#include "design/huc_image.h"
#include "design/pec_format.h"
#include "design/pes_format.h"
#include "design/thread_colours.h"

namespace {

void setColour(HQUIB h, uint32_t i, svx::Rgb c) {
  char tag[24], value[16];
  std::snprintf(tag, sizeof tag, "Color%u", i);
  std::snprintf(value, sizeof value, "%d", int(svx::ColourValue(c)));
  quibSetString(h, tag, value);
}

// The colour list of the first design of a PES or PEC file (or of the PEC image the type's
// converter makes), through the Brother palette.
int pecListColours(HQUIB h, const char* path, const svx::DesignTypeInfo* t) {
  uint8_t* data = nullptr;
  uint32_t size = 0, detected = svx::kTypePec;
  if (t->code == svx::kTypePes || t->code == svx::kTypePec) {
    if (LoadDesignFile(path, &data, &size, svx::kLoadPesOrPec, &detected) < 0) return 0;
  } else if (!t->converter || t->converter(nullptr, &data, &size, path, nullptr, 0) < 0) {
    std::free(data);
    return 0;
  }
  svx::ByteView v{data, size};
  size_t block = detected == svx::kTypePes ? svx::PesPecOffset(v) : svx::kPecFileBlock;
  svx::PecBlock b;
  int n = 0;
  if (svx::ParsePecBlock(v, block, &b) == 0)
    for (uint32_t i = 0; i < b.colourBlocks; ++i, ++n) setColour(h, i, svx::BrotherRgb(svx::PecColourEntry(b, i)));
  std::free(data);
  return n;
}

// A malloc'd file or converter image, released on every path.
struct OwnedImage {
  uint8_t* data = nullptr;
  uint32_t size = 0;
  OwnedImage() = default;
  OwnedImage(const OwnedImage&) = delete;
  OwnedImage& operator=(const OwnedImage&) = delete;
  ~OwnedImage() { std::free(data); }
  svx::ByteView view() const { return {data, size}; }
};

// The HUC image of a design: the file itself for HUC, else made in memory by the type's
// converter into HUC. False when it cannot be had.
bool hucImageOf(const char* path, const svx::DesignTypeInfo* t, OwnedImage* img) {
  if (t->code == svx::kTypeHuc) {
    uint32_t detected = 0;
    return LoadDesignFile(path, &img->data, &img->size, svx::kTypeHuc, &detected) >= 0;
  }
  return t->info == svx::InfoRoute::ToHucInfo && t->converter &&
         t->converter(nullptr, &img->data, &img->size, path, nullptr, 0) >= 0 && img->data;
}

// Calls show(i, colour number) for each block of a HUC image; the number of blocks.
template <typename Show>
int eachHucBlock(const OwnedImage& img, Show show) {
  svx::HucHeader hh;
  if (!svx::ParseHucHeader(img.view(), &hh)) return 0;
  int n = 0;
  for (uint32_t i = 0; i < hh.blocks; ++i, ++n) {
    uint32_t colour = 0;
    if (!img.view().u8(svx::kHucHeaderSize + svx::kHucEntrySize * i + svx::kHucEntryColour, &colour)) break;
    show(i, int(colour));
  }
  return n;
}

svx::Rgb vikingOfHuc(int huc) { return svx::VikingRgb(svx::MapHucToViking(huc)); }

// HUC, HUS and SHV: block colours through the HUC-to-Viking map and the Viking palette. SHV
// blocks carry HUS numbers and go through the HUS-to-HUC map first; the HUS converter has
// already applied that map to the blocks it writes, so it is not applied twice.
int vikingBlockColours(HQUIB h, const char* path, const svx::DesignTypeInfo* t) {
  OwnedImage img;
  if (!hucImageOf(path, t, &img)) return 0;
  const bool husNumbers = t->colours == svx::ColourSource::HusBlocks && t->code != svx::kTypeHus;
  return eachHucBlock(img, [&](uint32_t i, int c) { setColour(h, i, vikingOfHuc(husNumbers ? svx::MapHusToHuc(c) : c)); });
}

// JEF, PTN and SEW: the file's Janome colour numbers through the Janome-to-PEC map and the
// Brother palette, as the converted design carries them on a card.
constexpr size_t kJefColourCountAt = 24;
constexpr size_t kJefColoursAt = 116;  // u32 each
constexpr size_t kSewColourCountAt = 0;
constexpr size_t kSewColoursAt = 2;    // u16 each
constexpr int32_t kSewMostColours = 15;

int janomeColours(HQUIB h, const char* path, const svx::DesignTypeInfo* t) {
  OwnedImage f;
  uint32_t detected = 0;
  if (LoadDesignFile(path, &f.data, &f.size, t->code, &detected) < 0) return 0;
  const bool jef = t->code == svx::kTypeJef;
  uint32_t count = 0;
  if (!(jef ? f.view().u32le(kJefColourCountAt, &count) : f.view().u16le(kSewColourCountAt, &count))) return 0;
  const int32_t colours = jef ? int32_t(count) : int32_t(int16_t(uint16_t(count)));
  if (colours <= 0 || (!jef && colours > kSewMostColours)) return 0;  // what the converter refuses
  int n = 0;
  for (uint32_t i = 0; i < uint32_t(colours); ++i, ++n) {
    uint32_t number = 0;
    bool ok = jef ? f.view().u32le(kJefColoursAt + 4 * size_t(i), &number) : f.view().u16le(kSewColoursAt + 2 * size_t(i), &number);
    if (!ok) break;  // a count beyond the file shows what the file holds
    setColour(h, i, svx::BrotherRgb(svx::MapJanomeToPec(number > 0xFFFF ? -1 : int(number))));
  }
  return n;
}

// VIP and EMD: the unscrambled VIP colour table, one colour per block of the design; a block
// without a table entry shows the colour the converter gives it.
constexpr size_t kVipColourCountAt = 8;
constexpr size_t kVipColoursAt = 46;
constexpr size_t kVipEntryBytes = 4;  // red, green, blue, 0

int vipColours(HQUIB h, const char* path, const svx::DesignTypeInfo* t) {
  OwnedImage vip;
  uint32_t detected = 0;
  if (t->code == svx::kTypeEmd) {
    if (EMD2VIP(nullptr, &vip.data, &vip.size, path, nullptr, 0) < 0 || !vip.data) return 0;
  } else if (LoadDesignFile(path, &vip.data, &vip.size, svx::kTypeVip, &detected) < 0) {
    return 0;
  }
  OwnedImage huc;
  if (VIP2HUC(nullptr, &huc.data, &huc.size, nullptr, vip.data, vip.size) < 0 || !huc.data) return 0;
  uint32_t colours = 0;
  vip.view().u32le(kVipColourCountAt, &colours);
  uint8_t plain[svx::kVipKeySize] = {};
  size_t known = 0;  // table bytes that exist and can be unscrambled
  if (vip.size > kVipColoursAt) {
    known = std::min<uint64_t>({uint64_t(colours) * kVipEntryBytes, svx::kVipKeySize, vip.size - kVipColoursAt});
    known -= known % kVipEntryBytes;
    svx::VipUnscramble(vip.data + kVipColoursAt, plain, known);
  }
  return eachHucBlock(huc, [&](uint32_t i, int) {
    const size_t at = kVipEntryBytes * size_t(i);
    if (at + kVipEntryBytes <= known) setColour(h, i, svx::Rgb{plain[at], plain[at + 1], plain[at + 2]});
    else setColour(h, i, svx::VikingMatchRgb(svx::VipBlockColour(vip.view(), colours, i)));
  });
}

// The formats with a colour table or numbering of their own. Those read into HUC carry, per
// block, the index of their colour in the Viking matching palette (a table colour matched to it,
// or the format's numbering); the others go through their PEC converter's colour list.
int ownTableColours(HQUIB h, const char* path, const svx::DesignTypeInfo* t) {
  if (t->info != svx::InfoRoute::ToHucInfo) return pecListColours(h, path, t);
  OwnedImage img;
  if (!hucImageOf(path, t, &img)) return 0;
  return eachHucBlock(img, [&](uint32_t i, int c) { setColour(h, i, svx::VikingMatchRgb(c)); });
}

}  // namespace

// Sets "Color%d" for each colour block; the number set. A design that cannot be read sets
// nothing.
extern "C" int GetDesignColours(HQUIB h, const char* path) {
  const svx::DesignTypeInfo* t = svx::DesignTypeForPath(path ? path : "");
  if (!t) return 0;
  switch (t->colours) {
    case svx::ColourSource::PecList:
    case svx::ColourSource::CompanionFile:  // the converter matches the companion colours
      return pecListColours(h, path, t);
    case svx::ColourSource::PcsPalette: {
      uint8_t rgb[3 * 256];
      int n = PcsBlockColours(path, rgb, 256);
      n = n < 0 ? 0 : n > 256 ? 256 : n;
      for (int i = 0; i < n; ++i) setColour(h, uint32_t(i), svx::Rgb{rgb[3 * i], rgb[3 * i + 1], rgb[3 * i + 2]});
      return n;
    }
    case svx::ColourSource::BrotherDefault: {
      // A PEC block names at most 256 colours; the item comes from the collection, so bound it.
      int n = std::min(quibGetNumeric(h, "colors"), 256);
      for (int i = 0; i < n; ++i) setColour(h, uint32_t(i), svx::BrotherRgb(i + 1));
      return n > 0 ? n : 0;
    }
    case svx::ColourSource::HucBlocks:
    case svx::ColourSource::HusBlocks:
      return vikingBlockColours(h, path, t);
    case svx::ColourSource::JanomeNumbers:
      return janomeColours(h, path, t);
    case svx::ColourSource::VipTable:
      return vipColours(h, path, t);
    case svx::ColourSource::OwnTable:
      return ownTableColours(h, path, t);
  }
  return 0;
}
