// The properties dialog of a design and its buttons.
#include "frame/properties.h"

#include <sys/stat.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ctime>

#include "design/conversion.h"
#include "design/design_info.h"
#include "design/design_types.h"
#include "design/pec_route.h"
#include "design/render_preview.h"
#include "design/thread_colours.h"
#include "frame/design_lists.h"
#include "frame/dialog_glue.h"
#include "items.h"
#include "link/runner.h"
#include "plat/plat.h"
#include "quib_cpp.h"

namespace svx::frame {

// Dropped from the collection by FillDesignProperties when a design cannot be read, so no values
// of the design shown before remain.
const char* const kExtentItems[12] = {"maxx", "maxy", "width", "height", "startx", "starty",
                                      "endx", "endy", "Stitches", "colors", "stops", "changes"};

namespace {

// Upper bound handed to ReadFileBytes for design and menu files.
constexpr size_t kMaxDesignBytes = 16u << 20;  // larger than any design a machine takes
// The part name items are "name101" to "name108".
constexpr int kPartNames = 8;
constexpr int kMaxColourItems = 256;
constexpr uint32_t kMaxClipInfo = 1024;

bool exists(const std::string& path) {
  struct stat st {};
  return stat(path.c_str(), &st) == 0;
}

void clearDesignItems(HQUIB props) {
  for (int k = 0; k < kMaxColourItems; ++k) {
    char tag[16];
    std::snprintf(tag, sizeof tag, "Color%d", k);
    // Color0 is always cleared. The later items are cleared up to the first missing one, so a gap
    // ends the clearing as it ends colourEntries.
    if (!quibGetType(props, tag) && k > 0) break;
    quibSetItem(props, tag, nullptr, 0);
  }
  for (int k = 1; k <= kPartNames; ++k) {
    char tag[16];
    std::snprintf(tag, sizeof tag, "name1%02d", k);
    // Set to a single space rather than emptied.
    quibSetString(props, tag, " ");
  }
  quibSetNumeric(props, "Multi", 0);
  // Color0 is set back to "0" after the loop dropped it.
  quibSetString(props, "Color0", "0");
}

// The colours of the "Color%d" items as 4-byte entries (red, green, blue, 0).
std::vector<uint8_t> colourEntries(HQUIB h) {
  std::vector<uint8_t> entries;
  for (int k = 0; k < kMaxColourItems; ++k) {
    char tag[16];
    std::snprintf(tag, sizeof tag, "Color%d", k);
    if (!quibGetType(h, tag)) break;
    // The item holds a decimal number with red in its low byte. For example, 255 gives (255, 0, 0,
    // 0) and 16711680 gives (0, 0, 255, 0). Text that is not a number gives 0, black.
    const uint32_t v = uint32_t(std::strtoul(quib::ItemText(h, tag).c_str(), nullptr, 10));
    entries.insert(entries.end(), {uint8_t(v), uint8_t(v >> 8), uint8_t(v >> 16), 0});
  }
  return entries;
}

}  // namespace

void AreaItemsForWriting(HQUIB h) {
  const char* const pairs[][2] = {{"MaxX", "maxx"}, {"MaxY", "maxy"}, {"MinX", "minx"}, {"MinY", "miny"}};
  // This must run after the dialog has edited "maxx" and the others, since SetDesignExtents reads
  // only the capitalised items.
  for (const auto& p : pairs) quibSetNumeric(h, p[0], quibGetNumeric(h, p[1]));
}

bool FillDesignProperties(HQUIB props, const std::string& path) {
  clearDesignItems(props);
  // A design needs both its information and at least one colour to count as readable. A design
  // whose colours read as zero entries is treated like an unreadable one.
  const bool readable = GetDesignInfo(props, path.c_str()) >= 0 && GetDesignColours(props, path.c_str()) > 0;
  if (!readable)
    for (const char* tag : kExtentItems) quibSetItem(props, tag, nullptr, 0);
  return readable;
}

// For "/d/rose.pes" and now 0x5f00a1b2, this gives "/d/rose.pec". If that exists, it gives
// "/d/rose5f00a1b2.pec", then "/d/rose5f00a1b2-2.pec", "-3" and so on. Any kind of file, a folder
// too, makes a name taken.
std::string FreePecName(const std::string& design, uint32_t now) {
  const std::string base = plat::removeExtension(design);
  std::string name = base + ".pec";
  if (!exists(name)) return name;
  char stamp[16];
  std::snprintf(stamp, sizeof stamp, "%08x", now);
  name = base + stamp + ".pec";
  for (int n = 2; exists(name); ++n) name = base + stamp + "-" + std::to_string(n) + ".pec";
  return name;
}

bool SaveDesignAsPec(const std::string& design, std::string* pecPath, std::string* why) {
  const DesignTypeInfo* t = DesignTypeForPath(design);
  // An unknown type has no row (null); a PEC design is refused by its type code rather than by its
  // extension.
  if (!t || t->code == kTypePec) {
    *why = t ? "the design is a PEC file already" : "not a design file of a known kind";
    return false;
  }
  const std::string out = FreePecName(design, uint32_t(std::time(nullptr)));
  // Cleared first, so a problem recorded by an earlier conversion is not reported for this one.
  ClearConversionProblem();
  const int r = ConvertDesignToPec(out.c_str(), nullptr, nullptr, design.c_str(), nullptr, 0);
  // A negative result or a missing output both count as a failure. Any partial output is removed
  // before the reason is built.
  if (r < 0 || !exists(out)) {
    unlink(out.c_str());
    *why = ConversionProblem("the design cannot be converted", design);
    return false;
  }
  *pecPath = out;
  return true;
}

bool WriteDesignChart(const std::string& design, std::string* chartPath, std::string* why) {
  // A collection of its own, so reading the colours leaves the dialog's items as they are.
  auto h = quib::Open("Stevanox:Chart");
  if (!h || GetDesignColours(h, design.c_str()) <= 0) {
    *why = "the colours of the design cannot be read";
    return false;
  }
  const std::vector<uint8_t> entries = colourEntries(h);
  const std::string out = plat::replaceExtension(design, "tch");
  // The byte length of the entries goes with their count: four bytes per colour, so 12 bytes are 3
  // colours.
  const int r = MakeChartFromColours(out.c_str(), nullptr, nullptr, nullptr, entries.data(), uint32_t(entries.size()),
                                     uint32_t(entries.size() / 4));
  if (r != 0) {
    char text[32];
    // Any nonzero result is a failure and is shown as eight hex digits.
    std::snprintf(text, sizeof text, "TCH failed %08X", unsigned(r));
    *why = text;
    return false;
  }
  *chartPath = out;
  return true;
}

bool DesignHeaderFields(const std::string& design, std::vector<std::pair<std::string, std::string>>* fields,
                        std::string* why) {
  // A ".ptn" file is read with the PES table, and only ".jef" selects the JEF one.
  const bool jef = plat::extensionIs(design, "jef");
  if (!jef && !plat::extensionIs(design, "pes") && !plat::extensionIs(design, "ptn")) {
    *why = "only PES and JEF files have header fields";
    return false;
  }
  std::vector<uint8_t> bytes;
  if (!ReadFileBytes(design, &bytes, kMaxDesignBytes)) {
    *why = "the file cannot be read";
    return false;
  }
  auto h = quib::Open("HdrInfo");
  if (!h) return false;
  if (jef) FillJefHeaderTable(h, bytes.data(), uint32_t(bytes.size()));
  else FillPesHeaderTable(h, bytes.data(), uint32_t(bytes.size()));
  const int32_t rows = quibTableRowCount(h, "HdrTable");
  for (int32_t r = 0; r < rows; ++r) {
    // Each field starts empty in a buffer of fixed size: 256 bytes for the name, 1024 for the
    // value.
    char name[256] = "", value[1024] = "";
    quibTableGetField(h, "HdrTable", r, 0, name, sizeof name);
    quibTableGetField(h, "HdrTable", r, 1, value, sizeof value);
    fields->emplace_back(name, value);
  }
  return true;
}

bool SetDesignArea(const std::string& design, int32_t width, int32_t height, std::string* why) {
  // The design's own information is read first, so only the maximum extents are replaced. The
  // minimum items keep the values read from the file.
  auto h = quib::Open("Stevanox:Area");
  if (!h || GetDesignInfo(h, design.c_str()) < 0) {
    *why = "the design cannot be read";
    return false;
  }
  quibSetNumeric(h, "maxx", width);
  quibSetNumeric(h, "maxy", height);
  AreaItemsForWriting(h);
  if (SetDesignExtents(h, design.c_str()) != 0) {
    *why = ResourceText(124, "the new size could not be written");
    return false;
  }
  return true;
}

namespace {

// Offsets and lengths inside a menu selector image. The title is 32 bytes at 90. The record is 21
// bytes at 1252: its byte 0 is the menu count and its byte 5 the first menu. Four 12-byte names
// start at 478, each 194 bytes after the one before.
constexpr size_t kMenuTitleAt = 90, kMenuTitleBytes = 32;
constexpr size_t kMenuRecordAt = 1252, kMenuRecordBytes = 21, kFirstMenuInRecord = 5;
constexpr size_t kMenuNameAt = 478, kMenuNameStep = 194, kMenuNameBytes = 12, kMenuNames = 4;

// Text of a fixed field: up to its first zero, without quotes or control characters, which
// would end or break the dialog command it goes into.
std::string cleanField(const std::vector<uint8_t>& image, size_t at, size_t n) {
  std::string out;
  // The field ends at its n bytes, at the end of the image or at a zero. Dropped characters are
  // skipped and do not end it.
  for (size_t i = at; i < at + n && i < image.size() && image[i]; ++i) {
    const uint8_t c = image[i];
    if (c >= 0x20 && c != 0x7F && c != '"' && c != '\'') out += char(c);
  }
  return out;
}

}  // namespace

bool ReadVikingMenuFile(const std::vector<uint8_t>& image, VikingMenuFile* out) {
  // The record check needs at least 1273 bytes. Since the last name ends at 478 + 194 * 3 + 12 =
  // 1072, a true result always comes with four names.
  if (image.size() < kMenuRecordAt + kMenuRecordBytes || image.size() < kMenuTitleAt + kMenuTitleBytes) return false;
  out->title = cleanField(image, kMenuTitleAt, kMenuTitleBytes);
  // Both values are single bytes, so they lie in 0 to 255.
  out->menus = image[kMenuRecordAt];
  out->firstMenu = image[kMenuRecordAt + kFirstMenuInRecord];
  out->names.clear();
  for (size_t k = 0; k < kMenuNames && kMenuNameAt + kMenuNameStep * k + kMenuNameBytes <= image.size(); ++k)
    out->names.push_back(cleanField(image, kMenuNameAt + kMenuNameStep * k, kMenuNameBytes));
  return true;
}

}  // namespace svx::frame

using namespace svx;
using namespace svx::frame;

namespace {

constexpr uint32_t kTitleProperties = 9;
constexpr uint32_t kNoSelection = 123;
constexpr uint32_t kSavedAs = 144;
constexpr uint32_t kAreaFailed = 124;

std::string designOf(HQUIB props) { return quib::ItemText(props, "Filename"); }

// Pictures drawn for the dialog lie in the run's work folder; others (the bad-file picture) are
// never removed.
void dropOwnPicture(const std::string& picture) {
  const std::string work = plat::runWorkFolder();
  if (!work.empty() && picture.rfind(work + "/", 0) == 0) unlink(picture.c_str());
}

// Draws the picture of the design afresh under a name of its own, and drops the one before.
void showPicture(HQUIB props, bool readable) {
  // The picture before is removed before a new one is drawn, so stepping through a list leaves
  // only the latest picture.
  dropOwnPicture(quib::ItemText(props, "Design"));
  std::string picture;
  if (readable) {
    picture = PrivatePicturePath("design", "bmp");
    // The preview counts as drawn only when it returns exactly 1. Otherwise, and for unreadable
    // designs, the bad-file picture is shown.
    if (picture.empty() || RenderDesignPreview(picture.c_str(), designOf(props).c_str(), quibGetNumeric(props, "BmpOptionss")) != 1)
      picture.clear();
  }
  if (picture.empty()) picture = plat::findDataFile("badfile.bmp");
  quibSetString(props, "Design", picture.c_str());
}

void showDesign(HQUIB props, const std::string& path) {
  quibSetString(props, "Filename", path.c_str());
  showPicture(props, FillDesignProperties(props, path));
}

// Moves the selection of the shown list by step and shows that design.
int32_t step(FRMDLG dlg, int32_t code, intptr_t p1, intptr_t p2, int32_t by) {
  // A step past the first or last row returns -2 and changes nothing. With no selection (-1), the
  // next button selects row 0. A return of 0 has the dialog show the new items.
  if (code != FRM_PRESSED) return frmCtlDefProc(dlg, code, p1, p2);
  HQUIB props = svx::link::DialogData(dlg);
  const std::string table = quib::ItemText(props, "TableName");
  const int32_t rows = quibTableRowCount(props, table.c_str());
  const int32_t row = quibTableGetSelection(props, table.c_str()) + by;
  if (row < 0 || row >= rows) return -2;
  quibTableSetSelection(props, table.c_str(), row);
  char path[4096] = "";
  quibTableGetField(props, table.c_str(), row, 0, path, sizeof path);
  showDesign(props, path);
  return 0;  // shown again with the new items
}

// A Viking menu selector: its title and menu names, and the pictures of up to four menus from
// the chosen one ("MENU_NN/MENU_NN.mhv" beside it) as far as they can be drawn.
void showMenuFile(FRMDLG dlg, const std::string& path) {
  const FRMWND wnd = svx::link::DialogWindow(dlg);
  std::vector<uint8_t> bytes;
  VikingMenuFile menu;
  // A file that cannot be read, or is too short for ReadVikingMenuFile, only gets message 141.
  if (!ReadFileBytes(path, &bytes, kMaxDesignBytes) || !ReadVikingMenuFile(bytes, &menu)) {
    frmDoMessageFmtEx(wnd, kMbExclamation, kTitleProperties, 141, path.c_str());
    return;
  }
  auto props = quib::Open("Properties");
  if (!props) return;
  quibSetString(props, "Filename", path.c_str());
  for (size_t k = 0; k < menu.names.size(); ++k) quibSetString(props, ("name" + std::to_string(k + 1)).c_str(), menu.names[k].c_str());
  // With five or more menus, the person picks the first one. The list rows count from 0 and the
  // menus from 1, hence the + 1, and cancelling shows nothing.
  uint32_t first = menu.firstMenu;
  if (menu.menus >= 5) {
    StoreListTable(props, "Menus", menu.names);
    quibTableSetSelection(props, "Menus", 0);
    if (frmDoDialog(wnd, "SvxRes|PickMenu", 0, props) != 1) return;
    first = uint32_t(quibTableGetSelection(props, "Menus") + 1);
  }
  // The folder keeps its trailing separator, since only the file name is cut off.
  const std::string folder = path.substr(0, path.size() - plat::fileName(path).size());
  std::vector<std::string> pictures;
  for (uint32_t k = 0; k < 4; ++k) {
    char menuFile[40];
    // Numbers wrap at 100 to keep two digits. First menu 98 gives MENU_98, MENU_99, MENU_00 and
    // MENU_01. The first menu that cannot be drawn ends the loop, so later ones are not tried.
    std::snprintf(menuFile, sizeof menuFile, "MENU_%02u/MENU_%02u.mhv", (first + k) % 100, (first + k) % 100);
    const std::string picture = PrivatePicturePath("design", "bmp");
    if (picture.empty() || RenderDesignPreview(picture.c_str(), plat::resolveNoCase(folder, menuFile).c_str(), 0) != 1) break;
    pictures.push_back(picture);
    quibSetString(props, ("design" + std::to_string(k + 1)).c_str(), picture.c_str());
  }
  // The title goes inside quotes in the dialog command. cleanField has removed every quote, so the
  // title cannot end that argument.
  frmDoDialog(wnd, ("SvxRes|PropertiesV \"" + menu.title + "\"").c_str(), 0, props);
  // The menu pictures are removed once the dialog is closed.
  for (const std::string& p : pictures) dropOwnPicture(p);
}

bool typeIn(const std::string& path, std::initializer_list<const char*> exts) {
  for (const char* e : exts)
    if (plat::extensionIs(path, e)) return true;
  return false;
}

}  // namespace

extern "C" {

int32_t CB_Properties(FRMDLG dlg, int32_t code, intptr_t p1, intptr_t p2) {
  if (code != FRM_PRESSED) return BusyAwareState(dlg, code, p1, p2);
  HQUIB data = svx::link::DialogData(dlg);
  // The design table is used when it has a selection, otherwise the file table.
  const char* table = quibTableGetSelection(data, items::kDesignTable) >= 0 ? items::kDesignTable : kFileTable;
  const int32_t row = quibTableGetSelection(data, table);
  if (row < 0 || row >= quibTableRowCount(data, table)) {
    frmDoMessageEx(svx::link::DialogWindow(dlg), kMbInformation, kTitleProperties, kNoSelection);
    return -2;
  }
  char path[4096] = "";
  quibTableGetField(data, table, row, 0, path, sizeof path);
  // Menu selector files get the menu view instead of the design properties.
  if (plat::extensionIs(path, "phv")) {
    showMenuFile(dlg, path);
    return -2;
  }
  auto props = quib::Open("Properties");
  if (!props) return -2;
  for (const char* tag : {"debug", "moduleversion", "BmpOptionss", "Copyright", "Project", "Version", "Date", "CardType"})
    quibCopyItem(props, data, tag);
  quibSetString(props, "TableName", table);
  // The whole table is copied into props, so the previous and next buttons step through props' own
  // copy with the row selected here.
  quibCopyItem(props, data, table);
  quibTableSetSelection(props, table, row);
  showDesign(props, path);
  // No dialog is shown when no picture item was set and there is no run work folder.
  if (quib::ItemText(props, "Design").empty() && plat::runWorkFolder().empty()) return -2;
  frmDoDialog(svx::link::DialogWindow(dlg), "SvxRes|Properties", 0, props);
  // Only the picture shown last is still there; the ones before were dropped by showPicture while
  // stepping.
  dropOwnPicture(quib::ItemText(props, "Design"));
  return -2;
}

int32_t CB_PropertiesPrevious(FRMDLG dlg, int32_t code, intptr_t p1, intptr_t p2) { return step(dlg, code, p1, p2, -1); }
int32_t CB_PropertiesNext(FRMDLG dlg, int32_t code, intptr_t p1, intptr_t p2) { return step(dlg, code, p1, p2, 1); }

int32_t CB_SetArea(FRMDLG dlg, int32_t code, intptr_t p1, intptr_t p2) {
  HQUIB props = svx::link::DialogData(dlg);
  const std::string design = designOf(props);
  // The button is enabled only for PES and PEC designs, by extension.
  if (code == FRM_BTNSTATE) return typeIn(design, {"pes", "pec"}) ? FRM_STATE_ENABLED : FRM_STATE_GREYED;
  if (code != FRM_PRESSED) return frmCtlDefProc(dlg, code, p1, p2);
  // The edited extents are copied to the items SetDesignExtents reads. After the write, the design
  // is shown again, so the items come back from the file.
  AreaItemsForWriting(props);
  if (SetDesignExtents(props, design.c_str()) != 0) {
    frmDoMessageEx(svx::link::DialogWindow(dlg), kMbExclamation, kTitleProperties, kAreaFailed);
    return -2;
  }
  showDesign(props, design);
  return 0;
}

int32_t CB_TCH(FRMDLG dlg, int32_t code, intptr_t p1, intptr_t p2) {
  if (code != FRM_PRESSED) return frmCtlDefProc(dlg, code, p1, p2);
  std::string chart, why;
  // Success shows nothing; only a failure has a message.
  if (!WriteDesignChart(designOf(svx::link::DialogData(dlg)), &chart, &why))
    frmDoMessage(svx::link::DialogWindow(dlg), kMbExclamation, ResourceText(kTitleProperties).c_str(), why.c_str());
  return -2;
}

int32_t CB_Pec(FRMDLG dlg, int32_t code, intptr_t p1, intptr_t p2) {
  const std::string design = designOf(svx::link::DialogData(dlg));
  // Enabled for any known design type except ".pec". SaveDesignAsPec still refuses a PEC by its
  // type code.
  if (code == FRM_BTNSTATE) return DesignTypeForPath(design) && !plat::extensionIs(design, "pec") ? FRM_STATE_ENABLED : FRM_STATE_GREYED;
  if (code != FRM_PRESSED) return frmCtlDefProc(dlg, code, p1, p2);
  std::string pec, why;
  if (SaveDesignAsPec(design, &pec, &why))
    frmDoMessageFmtEx(svx::link::DialogWindow(dlg), kMbInformation, kTitleProperties, kSavedAs, pec.c_str());
  else
    frmDoMessage(svx::link::DialogWindow(dlg), kMbExclamation, ResourceText(kTitleProperties).c_str(), (design + ": " + why).c_str());
  return -2;
}

int32_t CB_PesHdr(FRMDLG dlg, int32_t code, intptr_t p1, intptr_t p2) {
  const std::string design = designOf(svx::link::DialogData(dlg));
  if (code == FRM_BTNSTATE) return typeIn(design, {"pes", "jef", "ptn"}) ? FRM_STATE_ENABLED : FRM_STATE_GREYED;
  if (code != FRM_PRESSED) return frmCtlDefProc(dlg, code, p1, p2);
  std::vector<std::pair<std::string, std::string>> fields;
  std::string why;
  auto info = quib::Open("HdrInfo");
  if (!info || !DesignHeaderFields(design, &fields, &why)) return -2;
  for (size_t k = 0; k < fields.size(); ++k) {
    // Pairs go into "title0"/"tag0", "title1"/"tag1" and so on, from 0, with their count in
    // "HdrCount".
    quibSetString(info, ("title" + std::to_string(k)).c_str(), fields[k].first.c_str());
    quibSetString(info, ("tag" + std::to_string(k)).c_str(), fields[k].second.c_str());
  }
  quibSetNumeric(info, "HdrCount", int32_t(fields.size()));
  // Every type but JEF, ".ptn" included, gets the PES title.
  const bool pes = !plat::extensionIs(design, "jef");
  frmDoDialog(svx::link::DialogWindow(dlg), pes ? "SvxRes|PESHdr 'PES Header Information'" : "SvxRes|PESHdr 'JEF Header Information'", 0, info);
  return -2;
}

int32_t CB_ClipInfo(FRMDLG dlg, int32_t code, intptr_t p1, intptr_t p2) {
  if (code != FRM_PRESSED) return frmCtlDefProc(dlg, code, p1, p2);
  HQUIB h = svx::link::DialogData(dlg);
  // Lines are separated by CR LF, and the labels are padded to line up their colons.
  std::string text = quib::ItemText(h, "Copyright") + "\r\n Project   : " + quib::ItemText(h, items::kProject) +
                     "\r\n Version   : " + quib::ItemText(h, "Version") + "\r\n Date      : " + quib::ItemText(h, "Date") +
                     "\r\n Card Type : " + quib::ItemText(h, items::kCardType);
  // At most 1023 characters are kept, one less than kMaxClipInfo.
  if (text.size() > kMaxClipInfo - 1) text.resize(kMaxClipInfo - 1);
  plat::clipboardSetText(text);
  return -2;
}

}  // extern "C"
