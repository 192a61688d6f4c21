// The design sheet: one design's picture, size, colour table and a picture per colour block.
#include <sys/stat.h>

#include <cstdio>
#include <cstdlib>

#include "design/design_info.h"
#include "design/render_preview.h"
#include "frame/catalog.h"
#include "frame/design_threads.h"
#include "frame/dialog_glue.h"
#include "frame/html_page.h"
#include "link/runner.h"
#include "plat/plat.h"
#include "quib_cpp.h"

namespace svx::frame {

namespace {

// Block pictures are laid out six to a row and thirty to a table, and each table starts on a new
// printed page.
constexpr int kBlocksPerRow = 6;
constexpr int kBlocksPerTable = 30;
constexpr const char* const kNoSheetTypes[] = {"fdr", "fmc", "dat", "psf"};

// Takes a length in tenths of a millimetre, so 1234 gives "123.4 mm"; a negative length is shown
// as 0.0 mm.
std::string mmText(int32_t tenths) {
  if (tenths < 0) tenths = 0;
  char text[32];
  std::snprintf(text, sizeof text, "%d.%d mm", tenths / 10, tenths % 10);
  return text;
}

// Two full-block characters in the thread's colour stand in for a colour sample.
void swatch(HtmlPage* p, Rgb c) {
  char attrs[64];
  std::snprintf(attrs, sizeof attrs, "color=#%02X%02X%02X size=%d", c.r, c.g, c.b, 16);
  p->tag("font", false, attrs);
  p->raw("&#9608;&#9608;");
  p->tag("/font");
}

void cell(HtmlPage* p, const char* attrs, const std::string& text) {
  p->tag("td", false, attrs);
  p->text(text);
  p->tag("/td", true);
}

// Starts the page: title, the centred picture with the design name under it, then a table of
// width, height and stitch count.
void headerPart(HtmlPage* p, const std::string& title, const std::string& name, const std::string& picture,
                int32_t width, int32_t height, int32_t stitches) {
  p->tag("html", true);
  p->tag("head", true);
  p->tag("title");
  p->text(title);
  p->tag("/title", true);
  p->tag("/head", true);
  p->tag("body", true);
  p->tag("table", true, "border=0 width=100%");
  p->tag("tr", true);
  p->tag("td", false, "align=center");
  p->tag("img", false, Attr("src", PercentEncode(picture)) + " " + Attr("alt", name));
  p->tag("br");
  p->tag("b");
  p->text(name);
  p->tag("/b");
  p->tag("/td", true);
  p->tag("/tr", true);
  p->tag("/table", true);
  p->tag("table", true, "border=0");
  const std::pair<const char*, std::string> rows[] = {
      {"Width", mmText(width)}, {"Height", mmText(height)}, {"Stitches", std::to_string(stitches)}};
  for (const auto& r : rows) {
    p->tag("tr");
    cell(p, "", r.first);
    cell(p, "", r.second);
    p->tag("/tr", true);
  }
  p->tag("/table", true);
}

void colourTable(HtmlPage* p, const std::vector<DesignThread>& threads) {
  p->tag("b");
  p->text("Color Information");
  p->tag("/b", true);
  p->tag("table", true, "border=1 width=100%");
  p->tag("tr");
  const std::pair<const char*, const char*> heads[] = {
      {"No", "width=10%"}, {"Color", "width=20%"}, {"Chart", "width=20%"}, {"Number", "width=20%"}, {"Name", "width=30%"}};
  for (const auto& h : heads) {
    p->tag("th", false, h.second);
    p->text(h.first);
    p->tag("/th");
  }
  p->tag("/tr", true);
  // Threads are numbered from 1 in their order in the design, the same order as the block
  // pictures.
  for (size_t k = 0; k < threads.size(); ++k) {
    p->tag("tr");
    cell(p, "", std::to_string(k + 1));
    p->tag("td");
    swatch(p, threads[k].rgb);
    p->tag("/td");
    cell(p, "", threads[k].chart);
    cell(p, "", std::to_string(threads[k].number));
    cell(p, "", threads[k].name);
    p->tag("/tr", true);
  }
  p->tag("/table", true);
}

void blockCell(HtmlPage* p, const DesignThread& t, const std::string& picture) {
  p->tag("td", false, "width=16.5% align=center");
  p->tag("font", false, "face=Arial size=2");
  p->tag("img", false, "border=1 " + Attr("src", PercentEncode(picture)) + " " + Attr("alt", t.name) + " width=96 height=96");
  p->tag("br");
  p->text(t.name);
  p->tag("table", false, "border=0 width=100%");
  p->tag("tr");
  p->tag("td", false, "width=50% align=center");
  swatch(p, t.rgb);
  p->tag("/td");
  cell(p, "width=50% align=left", "St:" + std::to_string(t.stitches));
  p->tag("/tr");
  p->tag("/table");
  p->tag("/font");
  p->tag("/td", true);
}

// pictures must have one name per thread, in the same order.
void blockTables(HtmlPage* p, const std::vector<DesignThread>& threads, const std::vector<std::string>& pictures) {
  const size_t n = threads.size();
  for (size_t k = 0; k < n; ++k) {
    if (k % kBlocksPerTable == 0) {
      p->tag("P", true, "STYLE=page-break-before:always");
      p->tag("table", true, "border=1 width=100%");
    }
    if (k % kBlocksPerRow == 0) p->tag("tr", true);
    blockCell(p, threads[k], pictures[k]);
    if ((k + 1) % kBlocksPerRow == 0) p->tag("/tr", true);
    if ((k + 1) % kBlocksPerTable == 0) p->tag("/table", true);
  }
  // A last table that is not full is closed here; a short last row is first padded with empty
  // cells, so 8 blocks give a second row of 2 blocks and 4 blanks. A count that is a multiple of
  // 30, zero included, was already closed in the loop.
  if (n % kBlocksPerTable != 0) {
    if (n % kBlocksPerRow != 0) {
      for (size_t k = n % kBlocksPerRow; k < size_t(kBlocksPerRow); ++k) {
        p->tag("td", false, "width=16.5% align=center");
        p->raw("&nbsp;");
        p->tag("/td", true);
      }
      p->tag("/tr", true);
    }
    p->tag("/table", true);
  }
}

bool writeBytes(const std::string& path, const std::vector<uint8_t>& bytes, std::string* why) {
  return WriteFileWhole(path, bytes.data(), bytes.size(), why);
}

}  // namespace

bool BuildDesignSheet(const std::string& design, const std::string& parent, const std::string& title, int pen,
                      std::string* page, std::string* why) {
  // The type is judged by the extension alone, before anything is read.
  for (const char* ext : kNoSheetTypes)
    if (plat::extensionIs(design, ext)) {
      *why = "designs of this type get no sheet";
      return false;
    }
  std::vector<DesignThread> threads;
  StitchTrace trace;
  auto info = quib::Open("htmlquib");
  if (!info || !DesignThreads(design, &threads, &trace, why)) return false;
  if (GetDesignInfo(info, design.c_str()) < 0) {
    *why = "the design information cannot be read";
    return false;
  }
  // The result is ignored because the parent may well exist already; mkdtemp below fails if it
  // still cannot be used.
  mkdir(parent.c_str(), 0755);
  // mkdtemp replaces the X's in place with a unique name, so each sheet gets a folder of its own
  // and never overwrites an earlier one.
  std::string folder = plat::joinPath(parent, "sheet-XXXXXX");
  if (!mkdtemp(folder.data())) {
    *why = parent + ": a folder for the sheet cannot be made";
    return false;
  }
  const std::string base = plat::baseName(design), name = plat::fileName(design);
  std::vector<std::string> pictures;
  for (size_t k = 0; k < threads.size(); ++k) {
    char suffix[32];
    // Block pictures are numbered from 01 with at least two digits, so the hundredth is
    // "<base>100.bmp".
    std::snprintf(suffix, sizeof suffix, "%02zu.bmp", k + 1);
    pictures.push_back(base + suffix);
    if (!writeBytes(plat::joinPath(folder, pictures.back()), BlockPictureBmp(trace, uint32_t(k), threads[k].rgb), why))
      return false;
  }
  const std::string picture = base + ".bmp";
  // RenderDesignPreview counts as having drawn the picture only when it returns exactly 1.
  if (RenderDesignPreview(plat::joinPath(folder, picture).c_str(), design.c_str(), pen) != 1) {
    *why = "the picture of the design cannot be drawn";
    return false;
  }
  HtmlPage p;
  // The sizes from the design information are shown as tenths of a millimetre.
  headerPart(&p, title, name, picture, quibGetNumeric(info, "width"), quibGetNumeric(info, "height"),
             quibGetNumeric(info, "Stitches"));
  colourTable(&p, threads);
  blockTables(&p, threads, pictures);
  p.tag("/body", true);
  p.tag("/html", true);
  *page = plat::joinPath(folder, base + ".htm");
  return WriteFileWhole(*page, p.str().data(), p.str().size(), why);
}

}  // namespace svx::frame

using namespace svx;
using namespace svx::frame;

extern "C" int32_t CB_PrintDesign(FRMDLG dlg, int32_t code, intptr_t p1, intptr_t p2) {
  if (code != FRM_PRESSED) return frmCtlDefProc(dlg, code, p1, p2);
  HQUIB props = svx::link::DialogData(dlg);
  const FRMWND wnd = svx::link::DialogWindow(dlg);
  const std::string design = quib::ItemText(props, "Filename");
  // With no work folder the button does nothing and shows no message.
  const std::string work = plat::runWorkFolder();
  if (work.empty()) return -2;
  // The title is asked for first; a cancel stops before anything is written.
  if (frmGetField(wnd, "SvxRes|GetField", 23, 24, "strlen(_tag) < 51", "", props) != 1) return -2;
  std::string page, why;
  // The sheet folder goes under "html" in the work folder, and the pen setting comes from
  // "BmpOptionss".
  if (!BuildDesignSheet(design, plat::joinPath(work, "html"), quib::ItemText(props, "FieldValue"),
                        quibGetNumeric(props, "BmpOptionss"), &page, &why)) {
    frmDoMessageFmtEx(wnd, kMbExclamation, 23, 156, (design + ": " + why).c_str());
    return -2;
  }
  // The sheet stays on disk even when no browser opens; the message then gives its path.
  if (!OpenInBrowser(page)) frmDoMessageFmtEx(wnd, kMbExclamation, 23, 157, page.c_str());
  return -2;
}
