// The properties of one design of a list: its information items, thread colours and picture,
// stepping through the list, saving it as PEC, its design area, its thread chart, the header
// fields of PES and JEF files, and the card information on the clipboard.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "frm.h"
#include "quib.h"

namespace svx::frame {

// The items that a readable design fills and an unreadable one drops.
extern const char* const kExtentItems[12];

// Fills the design information and the "Color%d" items of a design into props, after clearing
// those of the design shown before. False when the design cannot be read (its extents dropped).
bool FillDesignProperties(HQUIB props, const std::string& path);

// The PEC file a design is saved as: "<base>.pec" beside it, else "<base><time as %08x>.pec",
// else that name with "-2", "-3", ... until one is free. Only the last dot starts the extension.
std::string FreePecName(const std::string& design, uint32_t now);

// Saves any design that is not a PEC file as a PEC file (FreePecName). True with its path.
bool SaveDesignAsPec(const std::string& design, std::string* pecPath, std::string* why);

// Writes the thread chart of a design as "<base>.tch" beside it. True with its path.
bool WriteDesignChart(const std::string& design, std::string* chartPath, std::string* why);

// The header fields of a PES or JEF file as (name, value) pairs; false for other types.
bool DesignHeaderFields(const std::string& design, std::vector<std::pair<std::string, std::string>>* fields,
                        std::string* why);

// The items SetDesignExtents reads ("MaxX", "MaxY", "MinX", "MinY") from the design
// information items ("maxx", ...), which the dialog edits.
void AreaItemsForWriting(HQUIB h);

// Writes a new design area (width and height in tenths of a millimetre) into a PES or PEC file.
bool SetDesignArea(const std::string& design, int32_t width, int32_t height, std::string* why);

// What the properties dialog shows of a Viking menu selector file (".phv").
struct VikingMenuFile {
  std::string title;               // at most 32 characters, no quotes or control characters
  uint32_t menus = 0;              // menus the file names
  uint32_t firstMenu = 0;          // number of the first one
  std::vector<std::string> names;  // up to four menu names, cleaned as the title
};

// Reads a menu selector file image; every field is checked against the size first. False when
// the image is too short for its title and menu record.
bool ReadVikingMenuFile(const std::vector<uint8_t>& image, VikingMenuFile* out);

}  // namespace svx::frame

extern "C" {
int32_t CB_Properties(FRMDLG dlg, int32_t code, intptr_t p1, intptr_t p2);
int32_t CB_PropertiesPrevious(FRMDLG dlg, int32_t code, intptr_t p1, intptr_t p2);
int32_t CB_PropertiesNext(FRMDLG dlg, int32_t code, intptr_t p1, intptr_t p2);
int32_t CB_SetArea(FRMDLG dlg, int32_t code, intptr_t p1, intptr_t p2);
int32_t CB_TCH(FRMDLG dlg, int32_t code, intptr_t p1, intptr_t p2);
int32_t CB_Pec(FRMDLG dlg, int32_t code, intptr_t p1, intptr_t p2);
int32_t CB_PesHdr(FRMDLG dlg, int32_t code, intptr_t p1, intptr_t p2);
int32_t CB_ClipInfo(FRMDLG dlg, int32_t code, intptr_t p1, intptr_t p2);
}
