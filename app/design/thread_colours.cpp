// Palette look-ups, matching and thread charts.
#include "design/thread_colours.h"

#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>
#include <sys/stat.h>

#include "design/design_types.h"
#include "design/pec_writer.h"
#include "design/thread_tables.h"
#include "plat/malloc_buffer.h"
#include "plat/plat.h"

namespace svx {
namespace {

// Returns map[i] when i lies in [0, N) and `outside` otherwise; N comes from the array type, so
// each map's bound follows its table size. For example, kHusToHuc has 30 entries, so
// MapHusToHuc(30) gives 0.
template <size_t N>
uint8_t lookup(const uint8_t (&map)[N], int i, uint8_t outside) {
  return i >= 0 && size_t(i) < N ? map[i] : outside;
}

// The value MapHucToPec gives for a HUC number outside its 65-entry table.
constexpr uint8_t kPecBlack = 20;

}  // namespace

const ThreadRecord* BrotherChart() { return kBrotherChart; }

// kBrotherChart holds a header, the 67 entries and an end record. An index outside 0..66 becomes
// kBrotherNotDefined, and the +1 steps over the header. For example, index -1 reads
// kBrotherChart[66] and index 3 reads kBrotherChart[4].
const ThreadRecord& BrotherEntry(int index) {
  if (index < 0 || index >= kBrotherEntries) index = kBrotherNotDefined;
  return kBrotherChart[index + 1];
}

Rgb BrotherRgb(int index) {
  const ThreadRecord& e = BrotherEntry(index);
  return Rgb{e.red, e.green, e.blue};
}

// An index outside the table reads entry 0 instead of failing.
Rgb VikingRgb(int index) { return kViking[index >= 0 && index < kVikingEntries ? index : 0]; }
Rgb VikingMatchRgb(int index) { return kVikingMatch[index >= 0 && index < kVikingMatchEntries ? index : 0]; }

uint8_t MapHusToHuc(int hus) { return lookup(kHusToHuc, hus, 0); }
uint8_t MapHucToViking(int huc) { return lookup(kHucToViking, huc, 0); }
uint8_t MapHucToPec(int huc) { return lookup(kHucToPec, huc, kPecBlack); }
uint8_t MapJanomeToPec(int janome) { return lookup(kJanomeToPec, janome, 0); }
uint8_t MapJanomeToHuc(int janome) { return lookup(kJanomeToHuc, janome, 0); }

// Block numbers 0..29 go through kHusToHuc and then kHucToPec. A larger number goes straight to
// kHucToPec: for example, block 40 reads kHucToPec[40], while block 70 is beyond that map and
// gives 20.
uint8_t HucBlockToPec(int block) {
  if (block >= 0 && block < int(sizeof kHusToHuc)) return MapHucToPec(kHusToHuc[block]);
  return MapHucToPec(block);
}

// For example, r=1, g=2, b=3 gives 1 + 512 + 196608 = 197121.
uint32_t ColourValue(Rgb c) { return uint32_t(c.r) + 256u * c.g + 65536u * c.b; }

// Record 0 is skipped as the chart header, and output stops at the first record whose brand and
// name are both null. Null strings print as empty fields, and each line ends in CR LF. A line
// longer than 511 characters is cut short by snprintf.
std::string ChartFileText(const ThreadRecord* records) {
  std::string text;
  char line[512];
  for (const ThreadRecord* r = records + 1; r->brand || r->name; ++r) {
    std::snprintf(line, sizeof line, "%d,%s,%s,%s,%d,%d,%d\r\n", int(r->number), r->brand ? r->brand : "",
                  r->name ? r->name : "", r->type ? r->type : "", r->red, r->green, r->blue);
    text += line;
  }
  return text;
}

}  // namespace svx

using namespace svx;

// A palette value other than kPaletteViking selects Brother entries 0..65. bestDistance starts at
// -1 so that the first entry is always taken, and the strict < keeps the earlier entry on a tie.
// The largest distance for inputs in 0..255 is 3 × 255², which is 195075 and fits in a long.
extern "C" int MatchPaletteColour(int red, int green, int blue, int palette) {
  const int n = palette == kPaletteViking ? kVikingMatchEntries : kBrotherMatchEntries;
  int best = 0;
  long bestDistance = -1;
  for (int i = 0; i < n; ++i) {
    Rgb c = palette == kPaletteViking ? kVikingMatch[i] : BrotherRgb(i);
    long dr = red - c.r, dg = green - c.g, db = blue - c.b;
    long d = dr * dr + dg * dg + db * db;
    if (bestDistance < 0 || d < bestDistance) {
      bestDistance = d;
      best = i;
    }
  }
  return best;
}

// Record 0's brand is the chart name. Separators and control characters are replaced with '_' so
// that the name stays one file name inside Charts. The mkdir result is not checked, so an existing
// folder is fine.
extern "C" int WriteChartFile(const ThreadRecord* records) {
  if (!records || !records[0].brand || !*records[0].brand) return 0;
  std::string name = records[0].brand;
  // The chart's name becomes a file name: keep it inside the folder.
  for (char& c : name)
    if (c == '/' || c == '\\' || uint8_t(c) < 0x20) c = '_';
  if (name == "." || name == "..") return 0;
  std::string folder = plat::homePath("Charts");
  ::mkdir(folder.c_str(), 0700);
  std::string text = ChartFileText(records);
  return WriteFileReplacing(plat::joinPath(folder, name + ".tch"),
                            reinterpret_cast<const uint8_t*>(text.data()), text.size())
             ? 1
             : 0;
}

// When `colours` is null, the list is read from colourPath, and `guard` frees that buffer on every
// return. Each entry is 4 bytes, so size 12 with count 3 passes, while count 4 or size 10 returns
// -1. `names` is sized before the loop so that the c_str pointers stored in the chart stay valid
// until ChartFileText has run. The header record's brand "RGB" becomes the chart name.
extern "C" int MakeChartFromColours(const char* outPath, uint8_t** outBuf, uint32_t* outSize, const char* colourPath,
                                    const uint8_t* colours, uint32_t size, uint32_t count) {
  uint8_t* loaded = nullptr;
  if (!colours) {
    uint32_t n = 0;
    if (ReadWholeFile(colourPath, &loaded, &n) < 0) return -1;
    colours = loaded;
    size = n;
  }
  MallocBuffer<> guard{loaded};
  if (size % 4 != 0 || size / 4 < count) return -1;

  std::vector<std::string> names(count);
  std::vector<ThreadRecord> chart;
  chart.push_back(ThreadRecord{0, "RGB", nullptr, nullptr, 0, 0, 0, 0});
  for (uint32_t i = 0; i < count; ++i) {
    const uint8_t* e = colours + 4 * i;
    names[i] = "RGB(" + std::to_string(e[0]) + "," + std::to_string(e[1]) + "," + std::to_string(e[2]) + ")";
    chart.push_back(ThreadRecord{i + 1, "RGB", names[i].c_str(), "A", e[0], e[1], e[2], 0});
  }
  chart.push_back(ThreadRecord{0, nullptr, nullptr, nullptr, 0, 0, 0, 0});
  std::string text = ChartFileText(chart.data());
  // The text is copied into a malloc buffer and passed to FinishConverterOutput, which writes it
  // or returns it as the converter result.
  uint8_t* built = static_cast<uint8_t*>(std::malloc(text.size() + 1));
  if (!built) return -3;
  std::copy(text.begin(), text.end(), built);
  return FinishConverterOutput(outPath, outBuf, outSize, colourPath, "tch", built, text.size(), 0);
}
