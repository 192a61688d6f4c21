// The two design lists of the main dialog: the file list "FileTable" (the designs of the read
// folder that match the current file type) and the write list "PESTable" (the designs chosen for
// the next card or medium), and the callbacks that fill, change and export them.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "frm.h"
#include "quib.h"

namespace svx::frame {

constexpr const char* kFileTable = "FileTable";
constexpr const char* kListColumn = "Filename";

// The files of folder that match a pattern list ("*.pes;*.pec"): patterns compare without
// regard to case; only regular files, never names beginning with a dot; sorted by name within
// each pattern, the patterns in their order, each file once.
std::vector<std::string> ListDesignFiles(const std::string& folder, const std::string& patterns);

// The pattern list of entry n of a filter list (Part of the settings); entry 0 when the list
// ends first.
std::string FilterPatterns(const std::vector<char>& list, int32_t n);

// A picture of a catalogue ("<dir>/Catalog/<base>_<ext>.bmp") names its design
// ("<dir>/<base>.<ext>"); empty for any other path. Only the last underscore before the dot
// separates the extension, as only the last dot did ("a.b.pes" <-> "a.b_pes.bmp").
std::string CatalogueDesignOf(const std::string& path);

// The check every file passes before it joins the write list, whether chosen or dropped: a
// catalogue picture stands for its design; the file must open and be a design of a known type.
// True with the path to add; false with the reason in words.
bool DesignForWriteList(const std::string& path, std::string* design, std::string* why);

// The rows of column 0 of a one-column table item; empty when there is none.
std::vector<std::string> TableRows(HQUIB h, const char* tag);
// Stores rows as a one-column table "Filename" under tag (replacing it).
bool StoreListTable(HQUIB h, const char* tag, const std::vector<std::string>& rows);

// Rebuilds "FileTable" from "ReadDirectory" and the filter of "ReadIndex" (used once) or
// "FilterIndex". The table is replaced, and row 0 selected, only when its rows changed; true then.
bool RebuildFileTable(HQUIB data);

// Appends the files that pass the check to "PESTable" (made when missing); the others are
// returned, one line each with its reason. The number appended.
int32_t AppendToWriteList(HQUIB data, const std::vector<std::string>& paths, std::vector<std::string>* refused);

}  // namespace svx::frame

extern "C" {
int32_t CB_FileTable(FRMDLG dlg, int32_t code, intptr_t p1, intptr_t p2);
int32_t CB_Browse(FRMDLG dlg, int32_t code, intptr_t p1, intptr_t p2);
int32_t CB_AddFiles(FRMDLG dlg, int32_t code, intptr_t p1, intptr_t p2);
int32_t CB_PESTable(FRMDLG dlg, int32_t code, intptr_t p1, intptr_t p2);
int32_t CB_Delete(FRMDLG dlg, int32_t code, intptr_t p1, intptr_t p2);
int32_t CB_Delete_All(FRMDLG dlg, int32_t code, intptr_t p1, intptr_t p2);
int32_t CB_ClipRead(FRMDLG dlg, int32_t code, intptr_t p1, intptr_t p2);
int32_t CB_ClipWrite(FRMDLG dlg, int32_t code, intptr_t p1, intptr_t p2);
// A file dropped on the write list (the presenters that know drops call it): the same check as
// a chosen file. 1 when appended.
int32_t WriteListDrop(HQUIB data, const char* path);
}
