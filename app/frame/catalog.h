// The HTML catalogue of a folder ("Catalog/index.htm": three designs to a row, nine to a printed
// page, each with its picture, size, stitch count and colour bar), the catalogue of the write
// list in a new folder, and the design sheet of one design.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "frm.h"
#include "quib.h"

namespace svx::frame {

constexpr const char* kCatalogueFolder = "Catalog";
constexpr const char* kCataloguePage = "index.htm";

// The picture names of a design in its catalogue: the file name with its last dot made an
// underscore, then ".bmp" (the picture) or "c.bmp" (the colour bar).
std::string CataloguePictureName(const std::string& design);
std::string CatalogueBarName(const std::string& design);

struct CatalogueResult {
  std::string page;                   // path of index.htm
  std::vector<std::string> problems;  // designs shown as missing or without pictures, with why
};

// Builds the catalogue of the designs in folder/Catalog: pictures and colour bars drawn where
// missing or older than their design, then the page written whole. False with why when the
// folder or the page cannot be written.
bool BuildCatalogue(const std::string& folder, const std::vector<std::string>& designs, const std::string& title,
                    int pen, CatalogueResult* result, std::string* why);

// Copies the designs into a new folder "name" under parent as "01-rose.pes", ... (never over a
// file that exists). A name with '/' or ".." or empty is refused. The copies made, in order;
// the designs that failed in failed with why.
bool CopyIntoNewCatalogue(const std::string& parent, const std::string& name, const std::vector<std::string>& designs,
                          std::vector<std::string>* copies, std::vector<std::string>* failed, std::string* why);

// The design sheet of one design in a new folder of its own under parent: "<base>.htm" with the
// picture "<base>.bmp" and the block pictures "<base>01.bmp", .... Types without stitches to
// print (fdr, fmc, dat, psf) get none. True with the page's path.
bool BuildDesignSheet(const std::string& design, const std::string& parent, const std::string& title, int pen,
                      std::string* page, std::string* why);

}  // namespace svx::frame

extern "C" {
int32_t CB_Catalog(FRMDLG dlg, int32_t code, intptr_t p1, intptr_t p2);
int32_t CB_WriteCatalog(FRMDLG dlg, int32_t code, intptr_t p1, intptr_t p2);
int32_t CB_PrintDesign(FRMDLG dlg, int32_t code, intptr_t p1, intptr_t p2);
}
