// The HTML catalogue of a folder and of the write list.
#include "frame/catalog.h"

#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <fstream>

#include "design/design_info.h"
#include "design/render_preview.h"
#include "frame/design_lists.h"
#include "frame/design_threads.h"
#include "frame/dialog_glue.h"
#include "frame/html_page.h"
#include "frame/settings.h"
#include "items.h"
#include "link/runner.h"
#include "plat/plat.h"
#include "quib_cpp.h"

namespace svx::frame {

namespace {

// Each table is 3 × 3 cells, and each table after the first starts a new printed page.
constexpr int kPerRow = 3;
constexpr int kPerPage = 9;
// Passed to ReadFileBytes as the largest file copyFile will read.
constexpr size_t kMaxCopyBytes = 64u << 20;

// When `present` is false, the design gets a "File missing" cell instead of its pictures.
struct DesignFacts {
  bool present = false;
  std::string sizeText;  // string 14 filled in
};

// True for anything stat finds, directories included.
bool exists(const std::string& path) {
  struct stat st {};
  return stat(path.c_str(), &st) == 0;
}

// Only seconds are compared, and equal times count as newer. A missing file on either side gives
// false, so a missing bar is redrawn.
bool newerThan(const std::string& a, const std::string& b) {
  struct stat sa {}, sb {};
  return stat(a.c_str(), &sa) == 0 && stat(b.c_str(), &sb) == 0 && sa.st_mtim.tv_sec >= sb.st_mtim.tv_sec;
}

// For example, 123 gives "12.3"; negative values give "0.0".
std::string tenths(int32_t v) {
  if (v < 0) v = 0;
  return std::to_string(v / 10) + "." + std::to_string(v % 10);
}

// String 14 with width, height and stitches.
std::string sizeText(int32_t width, int32_t height, int32_t stitches) {
  // Resource string 14 must take three %s in the order width, height, stitches; text past 255
  // characters is cut.
  const std::string format = ResourceText(14, "%s x %s mm, %s stitches");
  char text[256];
  std::snprintf(text, sizeof text, format.c_str(), tenths(width).c_str(), tenths(height).c_str(),
                std::to_string(stitches).c_str());
  return text;
}

// The picture and colour bar of a design in the catalogue folder, drawn when missing or older
// than the design. False with why when a picture cannot be had.
bool cataloguePictures(const std::string& design, const std::string& folder, int pen, std::string* why) {
  const std::string picture = plat::joinPath(folder, CataloguePictureName(design));
  if (RenderCataloguePreview(picture.c_str(), design.c_str(), pen) != 1) {
    *why = "its picture cannot be drawn";
    return false;
  }
  const std::string bar = plat::joinPath(folder, CatalogueBarName(design));
  if (newerThan(bar, design)) return true;
  std::vector<DesignThread> threads;
  StitchTrace trace;
  if (!DesignThreads(design, &threads, &trace, why)) return false;
  const std::vector<uint8_t> bmp = ColourBarBmp(threads);
  return WriteFileWhole(bar, bmp.data(), bmp.size(), why);
}

// Pads the last row of a table when the design count is not a multiple of 3.
void emptyCell(HtmlPage* p) {
  p->tag("td", false, "width=33% align=center");
  p->raw("&nbsp;");
  p->tag("/td", true);
}

void missingCell(HtmlPage* p, const std::string& name) {
  p->tag("td", false, "width=33% align=center");
  p->text(name);
  p->tag("br");
  p->text(ResourceText(15, "File missing"));
  p->tag("/td", true);
}

// The picture and bar names keep the design's file name, so they are percent-encoded for src and
// the alt text keeps the plain name.
void designCell(HtmlPage* p, const std::string& design, const std::string& size) {
  const std::string name = plat::fileName(design);
  p->tag("td", false, "width=33% align=center");
  p->tag("font", false, "face=Arial size=2");
  p->tag("img", false, "border=1 " + Attr("src", PercentEncode(CataloguePictureName(design))) + " " + Attr("alt", name) +
                           " width=200 height=200");
  p->tag("br");
  p->tag("b");
  p->text(name);
  p->tag("/b");
  p->tag("br");
  p->text(size);
  p->tag("/font");
  p->tag("br");
  p->tag("img", false, "border=0 " + Attr("src", PercentEncode(CatalogueBarName(design))) + " " + Attr("alt", name) + " height=16");
  p->tag("/td", true);
}

// A missing design, or one whose info or pictures fail, is added to `problems` and returns
// present=false. The reason defaults to "cannot be read" when none was given.
DesignFacts factsOf(const std::string& design, const std::string& folder, int pen, std::vector<std::string>* problems) {
  DesignFacts f;
  if (!exists(design)) {
    problems->push_back(design + ": missing");
    return f;
  }
  auto info = quib::Open("htmlquib");
  std::string why;
  if (!info || GetDesignInfo(info, design.c_str()) < 0 || !cataloguePictures(design, folder, pen, &why)) {
    problems->push_back(design + ": " + (why.empty() ? "cannot be read" : why));
    return f;
  }
  f.present = true;
  f.sizeText = sizeText(quibGetNumeric(info, "width"), quibGetNumeric(info, "height"), quibGetNumeric(info, "Stitches"));
  return f;
}

// A table opens at every ninth design and closes after it, and a row opens every three. For
// example, with 10 designs the first table closes at design 9, design 10 opens a second table
// after a page break, and the loop end adds two empty cells, closes the row and closes the table.
// With 9 designs everything is closed inside the loop.
std::string cataloguePage(const std::string& folder, const std::vector<std::string>& designs, const std::string& title,
                          int pen, std::vector<std::string>* problems) {
  HtmlPage p;
  p.tag("html", true);
  p.tag("head", true);
  p.tag("title");
  p.text(title);
  p.tag("/title", true);
  p.tag("/head", true);
  p.tag("body", true);
  const size_t n = designs.size();
  for (size_t i = 0; i < n; ++i) {
    if (i % kPerPage == 0) {
      if (i > 0) p.tag("P", true, "STYLE=page-break-before:always");
      p.tag("table", true, "border=1 width=100%");
    }
    if (i % kPerRow == 0) p.tag("tr", true);
    const DesignFacts f = factsOf(designs[i], folder, pen, problems);
    if (f.present) designCell(&p, designs[i], f.sizeText);
    else missingCell(&p, plat::fileName(designs[i]));
    if ((i + 1) % kPerRow == 0) p.tag("/tr", true);
    if ((i + 1) % kPerPage == 0) p.tag("/table", true);
  }
  if (n % kPerPage != 0) {
    if (n % kPerRow != 0) {
      for (size_t k = n % kPerRow; k < size_t(kPerRow); ++k) emptyCell(&p);
      p.tag("/tr", true);
    }
    p.tag("/table", true);
  }
  p.tag("/body", true);
  p.tag("/html", true);
  return p.str();
}

// Reads the whole file, up to kMaxCopyBytes, and writes it to `to`.
bool copyFile(const std::string& from, const std::string& to, std::string* why) {
  std::vector<uint8_t> bytes;
  if (!ReadFileBytes(from, &bytes, kMaxCopyBytes)) {
    *why = "cannot be read";
    return false;
  }
  return WriteFileWhole(to, bytes.data(), bytes.size(), why);
}

}  // namespace

// For example, "dir/rose.pes" gives "rose_pes.bmp", so designs that differ only in extension get
// different pictures. A name with no dot gives "rose.bmp".
std::string CataloguePictureName(const std::string& design) {
  std::string name = plat::fileName(design);
  const size_t dot = plat::extensionDot(name);
  if (dot != std::string::npos) name[dot] = '_';
  return name + ".bmp";
}

// Drops ".bmp" and adds "c.bmp": "rose_pes.bmp" gives "rose_pesc.bmp".
std::string CatalogueBarName(const std::string& design) {
  std::string name = CataloguePictureName(design);
  return name.substr(0, name.size() - 4) + "c.bmp";
}

// kCatalogueFolder is made inside `folder` (an existing one is accepted) and must be readable,
// writable and searchable. Pictures and the page are written there. Designs that fail only add to
// result->problems; false is returned only for folder or page-write errors.
bool BuildCatalogue(const std::string& folder, const std::vector<std::string>& designs, const std::string& title,
                    int pen, CatalogueResult* result, std::string* why) {
  const std::string catalogue = plat::joinPath(folder, kCatalogueFolder);
  if (mkdir(catalogue.c_str(), 0755) != 0 && errno != EEXIST) {
    *why = catalogue + ": " + std::strerror(errno);
    return false;
  }
  if (access(catalogue.c_str(), R_OK | W_OK | X_OK) != 0) {
    *why = catalogue + ": cannot be read and written";
    return false;
  }
  const std::string page = cataloguePage(catalogue, designs, title, pen, &result->problems);
  result->page = plat::joinPath(catalogue, kCataloguePage);
  std::string err;
  if (!WriteFileWhole(result->page, page.data(), page.size(), &err)) {
    *why = result->page + ": " + err;
    return false;
  }
  return true;
}

// The name may not be empty, hold '/' or contain "..". An existing folder is reused. Each copy is
// prefixed with its position, such as "01-rose.pes", to keep list order and keep equal names
// apart, and an existing target is never overwritten. True is returned even when some copies fail;
// those are listed in `failed`.
bool CopyIntoNewCatalogue(const std::string& parent, const std::string& name, const std::vector<std::string>& designs,
                          std::vector<std::string>* copies, std::vector<std::string>* failed, std::string* why) {
  if (name.empty() || name.find('/') != std::string::npos || name.find("..") != std::string::npos) {
    *why = "the folder name \"" + name + "\" is refused: it may not be empty or hold '/' or \"..\"";
    return false;
  }
  const std::string folder = plat::joinPath(parent, name);
  if (mkdir(folder.c_str(), 0755) != 0 && errno != EEXIST) {
    *why = folder + ": " + std::strerror(errno);
    return false;
  }
  for (size_t k = 0; k < designs.size(); ++k) {
    char prefix[32];
    std::snprintf(prefix, sizeof prefix, "%02zu-", k + 1);
    const std::string to = plat::joinPath(folder, prefix + plat::fileName(designs[k]));
    std::string err;
    if (exists(to)) failed->push_back(to + ": exists already, kept as it is");
    else if (!copyFile(designs[k], to, &err)) failed->push_back(designs[k] + ": " + err);
    else copies->push_back(to);
  }
  return true;
}

}  // namespace svx::frame

using namespace svx;
using namespace svx::frame;

namespace {

// Resource string numbers for titles, prompts and messages shown below.
constexpr uint32_t kTitleCatalogue = 12;
constexpr uint32_t kAskReplace = 22;
constexpr uint32_t kTitlePrompt = 21;
constexpr uint32_t kNamePrompt = 18;
constexpr uint32_t kFolderTitle = 17;
constexpr uint32_t kNotWritable = 16;
constexpr uint32_t kWriteFailed = 154;
constexpr uint32_t kNotCopied = 155;
constexpr uint32_t kNoBrowser = 157;

// Shows message kNoBrowser with the page path when the browser cannot be opened.
void openPage(FRMWND wnd, const std::string& page) {
  if (!OpenInBrowser(page)) frmDoMessageFmtEx(wnd, kMbExclamation, kTitleCatalogue, kNoBrowser, page.c_str());
}

// Asks for a text through the field dialog; false on cancel.
bool askText(FRMWND wnd, uint32_t prompt, const char* condition, HQUIB data, std::string* text) {
  if (frmGetField(wnd, "SvxRes|GetField", kTitleCatalogue, prompt, condition, "", data) != 1) return false;
  *text = quib::ItemText(data, "FieldValue");
  return true;
}

// The catalogue of "FileTable" in "ReadDirectory", asked and shown as the main dialog does.
int32_t catalogueOfFileTable(FRMDLG dlg) {
  HQUIB data = svx::link::DialogData(dlg);
  const FRMWND wnd = svx::link::DialogWindow(dlg);
  const std::string folder = quib::ItemText(data, items::kReadDirectory);
  const std::string existing = plat::joinPath(plat::joinPath(folder, kCatalogueFolder), kCataloguePage);
  if (exists(existing) && frmDoMessageEx(wnd, kMbYesNo | kMbQuestion, kTitleCatalogue, kAskReplace) != plat::kIdYes) return -2;
  std::string title;
  if (!askText(wnd, kTitlePrompt, "strlen(_tag) < 51", data, &title)) return -2;
  CatalogueResult result;
  std::string why;
  if (!BuildCatalogue(folder, TableRows(data, kFileTable), title, quibGetNumeric(data, "BmpOptionss"), &result, &why)) {
    frmDoMessageFmtEx(wnd, kMbExclamation, kTitleCatalogue, access(folder.c_str(), W_OK) ? kNotWritable : kWriteFailed, why.c_str());
    return -2;
  }
  if (plat::profileGetInt(kOptions, "DontShowCatalogCreated", 0, kSettingsFile) == 0) {
    quibSetNumeric(data, "ShowCatalog", plat::profileGetInt(kOptions, "ShowCatalog", 1, kSettingsFile));
    if (frmDoDialog(wnd, "SvxRes|CatalogCreated", 0, data) == 1) {
      plat::profileWriteString(kOptions, "DontShowCatalogCreated", quib::ItemText(data, "dontAskAgain", 3).c_str(), kSettingsFile);
      plat::profileWriteString(kOptions, "ShowCatalog", quib::ItemText(data, "ShowCatalog").c_str(), kSettingsFile);
    }
  }
  if (quibGetNumeric(data, "ShowCatalog")) openPage(wnd, result.page);
  return -2;
}

}  // namespace

extern "C" {

// Any code other than a press goes to BusyAwareState.
int32_t CB_Catalog(FRMDLG dlg, int32_t code, intptr_t p1, intptr_t p2) {
  if (code != FRM_PRESSED) return BusyAwareState(dlg, code, p1, p2);
  return catalogueOfFileTable(dlg);
}

// The write list copied into a new folder and catalogued there; the file list and read folder
// come back as they were.
int32_t CB_WriteCatalog(FRMDLG dlg, int32_t code, intptr_t p1, intptr_t p2) {
  if (code != FRM_PRESSED) return BusyAwareState(dlg, code, p1, p2);
  HQUIB data = svx::link::DialogData(dlg);
  const FRMWND wnd = svx::link::DialogWindow(dlg);
  auto pick = quib::Open("Stevanox:WriteCatalog");
  if (!pick) return -2;
  std::string parent = quib::ItemText(data, "CatalogDirectory");
  if (parent.empty()) parent = quib::ItemText(data, items::kReadDirectory);
  quibSetString(pick, "FieldValue", parent.c_str());
  if (frmGetField(wnd, "SvxRes|GetField", kTitleCatalogue, kFolderTitle, "strlen(_tag) > 0", "", pick) != 1) return -2;
  parent = quib::ItemText(pick, "FieldValue");
  quibSetString(pick, "FieldValue", "");
  std::string name;
  if (!askText(wnd, kNamePrompt, "strlen(_tag) < 32", pick, &name)) return -2;
  std::vector<std::string> copies, failed;
  std::string why;
  if (!CopyIntoNewCatalogue(parent, name, TableRows(data, items::kDesignTable), &copies, &failed, &why)) {
    frmDoMessage(wnd, kMbExclamation, ResourceText(kTitleCatalogue).c_str(), why.c_str());
    return -2;
  }
  if (!failed.empty()) ShowLines(wnd, kMbExclamation, kTitleCatalogue, ResourceText(kNotCopied), failed);
  quibSetString(data, "CatalogDirectory", parent.c_str());
  // The chained catalogue runs over the copies; the lists are put back afterwards.
  const std::string readDir = quib::ItemText(data, items::kReadDirectory);
  // The read folder, file rows and selection are saved before the file table is replaced with the
  // copies, and then restored in that order.
  const std::vector<std::string> fileRows = TableRows(data, kFileTable);
  const int32_t selected = quibTableGetSelection(data, kFileTable);
  quibSetString(data, items::kReadDirectory, plat::joinPath(parent, name).c_str());
  StoreListTable(data, kFileTable, copies);
  catalogueOfFileTable(dlg);
  quibSetString(data, items::kReadDirectory, readDir.c_str());
  StoreListTable(data, kFileTable, fileRows);
  quibTableSetSelection(data, kFileTable, selected);
  return -2;
}

}  // extern "C"
