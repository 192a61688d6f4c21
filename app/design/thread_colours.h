// Fixed colour knowledge: the Brother thread palette, the Viking palettes, the maps between
// colour numbering schemes, palette matching, and thread charts (records and ".tch" files).
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>

namespace svx {

struct Rgb {
  uint8_t r, g, b;
};

// A thread chart record: catalogue number, brand, colour name, type and colour. Record 0 of a
// chart is its header (the chart's name as brand); a list ends with brand and name both null.
struct ThreadRecord {
  uint32_t number;
  const char* brand;
  const char* name;
  const char* type;
  uint8_t red, green, blue, unused;
};

constexpr int kBrotherEntries = 67;
constexpr int kBrotherMatchEntries = 66;   // matching uses entries 0..65
constexpr int kBrotherLargestWritten = 64; // the PES colour table writes up to "Applique"
constexpr int kBrotherNotDefined = 65;
constexpr int kVikingEntries = 33;
constexpr int kVikingMatchEntries = 29;

// The Brother chart: header record, then the 67 palette entries (brand "PES", type "A"), then
// the end record.
const ThreadRecord* BrotherChart();
// Palette entry of a PEC colour index; indices beyond the palette read as "Not Defined" (65).
const ThreadRecord& BrotherEntry(int index);
Rgb BrotherRgb(int index);

// Viking palette entry (out of range: entry 0).
Rgb VikingRgb(int index);
Rgb VikingMatchRgb(int index);

// The colour maps. Numbers beyond a map give 0, except where noted.
uint8_t MapHusToHuc(int hus);
uint8_t MapHucToViking(int huc);
uint8_t MapHucToPec(int huc);       // the HUC colour after the HUS map; beyond the map: 20
uint8_t MapJanomeToPec(int janome);
uint8_t MapJanomeToHuc(int janome);
// The PEC index of a HUC block colour as the HUC converter uses it: through the HUS map while
// the number is within it; a larger number is taken as a HUC colour directly.
uint8_t HucBlockToPec(int block);

// The design colour value shown in "Color%d": red + 256 x green + 65536 x blue.
uint32_t ColourValue(Rgb c);

enum PaletteKind { kPaletteBrother = 0, kPaletteViking = 1 };

// Builds the contents of a chart file (lines of records from 1 up to the end record).
std::string ChartFileText(const ThreadRecord* records);

}  // namespace svx

extern "C" {
// Index of the nearest palette entry (smallest squared RGB distance, the first one on a tie)
// among Brother entries 0..65 or the 29 Viking matching entries.
int MatchPaletteColour(int red, int green, int blue, int palette);

// Writes "Charts/<chart name>.tch" in the home. 1 when written, 0 otherwise.
int WriteChartFile(const svx::ThreadRecord* records);

// Builds an "RGB" chart from 4-byte colour entries (red, green, blue, unused): from the list
// given, else read from the colour file. 0, -1 (size not a multiple of 4 or fewer than count
// entries), -3 (cannot write). Without output path or buffer the chart goes beside the colour
// file with the extension "tch".
int MakeChartFromColours(const char* outPath, uint8_t** outBuf, uint32_t* outSize, const char* colourPath,
                         const uint8_t* colours, uint32_t size, uint32_t count);
}
