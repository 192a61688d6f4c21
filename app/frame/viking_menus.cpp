// The Viking menu medium.
#include "frame/viking_menus.h"

#include <sys/stat.h>

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstring>

#include "design/conversion.h"
#include "design/pes_split.h"
#include "design/render_preview.h"
#include "frame/dialog_glue.h"
#include "plat/bytes.h"
#include "plat/plat.h"

namespace svx::frame {

// Row 0 of each slot's thumbnail in a menu file. The highest offset, 20900, ends its last row at
// 20900 + 122 * 63 + 32 = 28618, inside the 1300 + 27408 = 28708 bytes PlanVikingMenus requires of
// each template.
const uint32_t kMenuSlotOffset[kMenuSlots] = {1380, 11140, 20900, 1340, 11100, 20860, 1300, 11060, 20820};

namespace {

// Cap on any design or template read into memory: 16 MiB.
constexpr size_t kMaxDesignBytes = 16u << 20;
// Four menus of nine places: 36 designs at most.
constexpr size_t kMaxSlots = kMenuCount * kMenuSlots;
// Work folder slots: designs from 0, the parts of split files and the menu files far after them.
constexpr size_t kSplitSlots = 1000, kMenuFileSlots = 100000;
constexpr uint8_t kInk = 0x0;  // the nibble of stitches in a thumbnail
constexpr const char* kSelector = "MENU_SEL.PHV";
// The PES versions whose count at byte 12 tells the designs of the file.
constexpr const char* const kCountedVersions[] = {"0025", "0030", "0040", "0050", "0055", "0056", "0060"};
constexpr size_t kPesCountAt = 12;

std::string menuName(size_t m) {
  char name[16];
  // The modulo keeps the number at two digits, so the name always fits; menuName(1) gives
  // "MENU_01".
  std::snprintf(name, sizeof name, "MENU_%02zu", m % 100);
  return name;
}

// The number of designs of a PES file that holds several, else 1.
uint32_t designsInFile(const std::string& path) {
  // Only PES files are counted; every other design takes one slot.
  if (!plat::extensionIs(path, "pes")) return 1;
  std::vector<uint8_t> bytes;
  // An unreadable or too-short file counts as a single design and is not split.
  if (!ReadFileBytes(path, &bytes, kMaxDesignBytes) || bytes.size() < kPesCountAt + 4) return 1;
  // Bytes 4 to 7 hold the version text, compared against kCountedVersions.
  const std::string version(bytes.begin() + 4, bytes.begin() + 8);
  bool counted = false;
  for (const char* v : kCountedVersions) counted = counted || version == v;
  const uint32_t n = counted ? LoadLe32(bytes.data() + kPesCountAt) : 1;
  // A count of 0 or 1 in the header is treated as one design.
  return n > 1 ? n : 1;
}

// A template of the data folder, read whole; false with why when missing or shorter than need.
bool readTemplate(const std::string& name, size_t need, std::vector<uint8_t>* bytes, std::string* why) {
  const std::string path = plat::findDataFile("template/" + name);
  if (path.empty() || !ReadFileBytes(path, bytes, kMaxDesignBytes)) {
    *why = ResourceText(150, "A data file of the program is missing.") + " (template/" + name + ")";
    return false;
  }
  // need lets a caller demand enough bytes to patch later without going out of range.
  if (bytes->size() < need) {
    *why = ResourceText(150, "A data file of the program is missing.") + " (template/" + name + " holds " +
           std::to_string(bytes->size()) + " bytes, fewer than the " + std::to_string(need) + " it must have)";
    return false;
  }
  return true;
}

bool makeFolder(const std::string& path, std::string* why) {
  // An existing folder counts as success, so the plan can run again on a medium already laid out.
  if (mkdir(path.c_str(), 0755) == 0 || errno == EEXIST) return true;
  *why = ResourceText(151, "A folder could not be created on the medium.") + " " + path + ": " + std::strerror(errno);
  return false;
}

// The design of slot i as an SHV file of the medium.
MediaRow designRow(const MediaCopyOptions& o, const MediumInfo& m, const std::string& design, size_t i, MediaWork* work) {
  char name[32];
  // Slot index i maps to menu i / 9 + 1 and place i % 9 + 1; i = 10 gives "DES02_02.SHV" in
  // MENU_02.
  std::snprintf(name, sizeof name, "DES%02zu_%02zu.SHV", i / kMenuSlots + 1, i % kMenuSlots + 1);
  MediaRow row;
  row.design = row.from = design;
  row.toFolder = plat::joinPath(o.target, menuName(i / kMenuSlots + 1));
  row.toName = name;
  // SHV, PHV and MHV designs are copied as they are; every other design goes through
  // ConvertForMedium for slot i.
  const bool asItIs = plat::extensionIs(design, "shv") || plat::extensionIs(design, "phv") || plat::extensionIs(design, "mhv");
  if (!asItIs) ConvertForMedium(m, o, work, i, &row);
  return row;
}

}  // namespace

std::vector<uint8_t> MenuThumbnail(const std::string& path) {
  std::vector<uint8_t> thumb(kMenuThumbSide * kMenuThumbRowBytes, kMenuBackground);
  StitchTrace trace;
  // On a failed trace, the thumbnail stays all background.
  if (path.empty() || TraceDesign(path.c_str(), nullptr, 0, false, &trace) < 0) return thumb;
  PictureStyle style;
  style.size = int(kMenuThumbSide);
  style.antialias = false;
  style.background = Rgb{255, 255, 255};
  std::vector<uint8_t> rgba;
  if (DrawPicture(trace, style, &rgba) != 0) return thumb;
  for (size_t y = 0; y < kMenuThumbSide; ++y)
    for (size_t x = 0; x < kMenuThumbSide; ++x) {
      const uint8_t* p = &rgba[(y * kMenuThumbSide + x) * 4];
      // The picture is drawn on white, so only pure white pixels count as background.
      if (p[0] == 255 && p[1] == 255 && p[2] == 255) continue;
      uint8_t& b = thumb[y * kMenuThumbRowBytes + x / 2];
      // Even x goes in the high nibble and odd x in the low one; x = 5 on row 0 sets the low
      // nibble of byte 2.
      b = x % 2 ? uint8_t((b & 0xF0) | kInk) : uint8_t((b & 0x0F) | kInk << 4);
    }
  return thumb;
}

bool PatchMenuThumbnail(std::vector<uint8_t>* menu, size_t slot, const std::vector<uint8_t>& thumb) {
  if (slot >= kMenuSlots || thumb.size() != kMenuThumbSide * kMenuThumbRowBytes) return false;
  // The end of the last of the 64 rows must lie inside the image, or nothing is written.
  const size_t last = kMenuSlotOffset[slot] + kMenuRowStride * (kMenuThumbSide - 1) + kMenuThumbRowBytes;
  if (last > menu->size()) return false;
  // Each 32-byte thumbnail row lands 122 bytes after the previous one.
  for (size_t r = 0; r < kMenuThumbSide; ++r)
    std::memcpy(menu->data() + kMenuSlotOffset[slot] + kMenuRowStride * r, thumb.data() + r * kMenuThumbRowBytes,
                kMenuThumbRowBytes);
  return true;
}

bool SplitMultiDesignFiles(const std::vector<std::string>& designs, MediaWork* work, std::vector<std::string>* out,
                           std::string* why) {
  for (size_t k = 0; k < designs.size(); ++k) {
    const uint32_t n = designsInFile(designs[k]);
    if (n == 1) {
      out->push_back(designs[k]);
      continue;
    }
    // A slot of its own per file: the parts of two files never share a name.
    const std::string base = work->temporaryFor(kSplitSlots + k, "part.pec");
    // Cleared first so ConversionProblem reports this split and not an earlier one.
    ClearConversionProblem();
    const int r = base.empty() ? -3 : SplitPesDesigns(base.c_str(), nullptr, nullptr, designs[k].c_str(), nullptr, 0);
    // All n part names are registered with the work folder even when the split failed, so partial
    // output is listed too.
    for (uint32_t p = 1; p <= n; ++p) {
      char name[32];
      std::snprintf(name, sizeof name, "part%03u.pec", p);
      const std::string part = plat::joinPath(base.substr(0, base.rfind('/')), name);
      work->listTemporary(part);
      // The split must report exactly n designs, or none of its parts are used.
      if (r == int(n)) out->push_back(part);
    }
    if (r != int(n)) {
      *why = designs[k] + ": its " + std::to_string(n) + " designs cannot be taken apart: " +
             ConversionProblem("split failed (" + std::to_string(r) + ")", designs[k]);
      return false;
    }
  }
  return true;
}

bool PlanVikingMenus(const MediaCopyOptions& o, const MediumInfo& m, const std::vector<std::string>& designs,
                     MediaWork* work, std::vector<MediaRow>* rows, std::string* why) {
  std::vector<uint8_t> selector, menus[kMenuCount];
  const size_t need = kMenuPictureAt + kMenuPictureBytes;
  // The selector only has to be non-empty; each menu template must hold the whole picture part.
  if (!readTemplate("menu_sel.phv", 1, &selector, why)) return false;
  for (size_t k = 0; k < kMenuCount; ++k)
    if (!readTemplate("menu_0" + std::to_string(k + 1) + ".mhv", need, &menus[k], why)) return false;
  std::vector<std::string> all;
  if (!SplitMultiDesignFiles(designs, work, &all, why)) return false;
  // all.size() is compared to 36 only after splitting, because a single PES file may fill several
  // places.
  if (all.size() > kMaxSlots) {  // counted after splitting: the parts take slots too
    *why = std::to_string(all.size()) + " designs (multi-design files counted by their designs) do not fit the " +
           std::to_string(kMaxSlots) + " places of the four menus";
    return false;
  }
  // Folders are made before any row, since every design and menu row targets one of them.
  for (size_t k = 1; k <= kMenuCount; ++k)
    if (!makeFolder(plat::joinPath(o.target, menuName(k)), why)) return false;
  MediaRow selectorRow;
  selectorRow.design = kSelector;
  selectorRow.from = plat::findDataFile("template/menu_sel.phv");
  selectorRow.toFolder = o.target;
  selectorRow.toName = kSelector;
  rows->push_back(selectorRow);
  // Every one of the 36 places is patched, so unused places are overwritten as well.
  for (size_t i = 0; i < kMaxSlots; ++i) {
    std::vector<uint8_t> thumb(kMenuThumbSide * kMenuThumbRowBytes, 0);  // an empty place
    if (i < all.size()) {
      rows->push_back(designRow(o, m, all[i], i, work));
      // Drawn from the file the machine gets; from the design when that one cannot be drawn.
      const MediaRow& r = rows->back();
      // A row with an error yields an all-background thumbnail, which triggers the fallback to the
      // source design.
      thumb = MenuThumbnail(r.error.empty() ? r.from : "");
      if (std::all_of(thumb.begin(), thumb.end(), [](uint8_t b) { return b == kMenuBackground; }))
        thumb = MenuThumbnail(r.design);
    }
    // The result is not checked; the template length already passed the need test above.
    PatchMenuThumbnail(&menus[i / kMenuSlots], i % kMenuSlots, thumb);
  }
  for (size_t k = 0; k < kMenuCount; ++k) {
    const std::string name = menuName(k + 1) + ".MHV";
    // Menu files use slots from kMenuFileSlots, far from design and split slots.
    const std::string out = work->temporaryFor(kMenuFileSlots + k, name);
    work->listTemporary(out);
    MediaRow row;
    row.design = name, row.from = out, row.toName = name, row.temporary = true;
    row.toFolder = plat::joinPath(o.target, menuName(k + 1));
    // A failed write is kept in the row's error instead of stopping the plan, so the function
    // still returns true.
    if (out.empty() || !WriteFileWhole(out, menus[k].data(), menus[k].size(), &row.error)) row.error = "the menu file cannot be made: " + row.error;
    rows->push_back(row);
  }
  return true;
}

}  // namespace svx::frame
