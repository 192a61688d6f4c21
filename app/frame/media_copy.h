// Copying the write list to a removable medium (on Linux any folder: a mounted stick or a
// directory) in a machine's folder and menu layout, converting each design into the machine's
// format first. Conversions run in a private folder per copy; every temporary is removed.
#pragma once

#include <cstdint>
#include <functional>
#include <string>
#include <vector>

#include "frm.h"
#include "quib.h"

namespace svx::frame {

// A writer of a machine format (the converter call with the collection that holds the hoop
// "Size"): records written, or a negative code.
using MachineWriter = int (*)(const char* outPath, uint8_t** outBuf, uint32_t* outSize, const char* inPath,
                              const uint8_t* image, uint32_t size, HQUIB h);

enum class MediumKind : uint8_t {
  Plain,        // each file copied unchanged
  Convert,      // each design in the medium's format, converted where it is not
  VikingMenus,  // SHV designs in four menus of nine with their thumbnails in the menu files
  EmdPages,     // EMD design pages
  Transfer,     // a serial transfer program instead of a folder
};

struct MediumInfo {
  int media = 0;
  const char* selector = nullptr;  // the word of the media dialog
  const char* name = nullptr;      // for people
  MediumKind kind = MediumKind::Plain;
  const char* folder = nullptr;    // on the medium; null: its root
  const char* ext = nullptr;       // the format, for Convert
  MachineWriter writer = nullptr;  // for Convert and VikingMenus
  // Why this build cannot make the medium; null when it can.
  const char* unsupported = nullptr;
  // What a copy to this medium leaves out, told with every copy; null when nothing.
  const char* note = nullptr;
};

// The row of a media number; numbers without one of their own are the backup (plain copy).
const MediumInfo& MediumFor(int media);

// One file to put on the medium, and what became of it.
struct MediaRow {
  std::string design;          // the design of the write list it comes from
  std::string from;            // the file copied (the design, or a temporary made from it)
  std::string toFolder, toName;
  bool temporary = false;
  std::string error;           // empty when it was copied
};

struct MediaCopyOptions {
  int media = 9;
  std::string target;          // the folder standing for the medium
  std::string hoop = "100*100";
  int rotate = -1;             // designs that fit the hoop only turned: 1 turn, 0 do not, -1 ask
};

struct MediaCopyResult {
  std::vector<MediaRow> rows;
  std::string error;           // a failure of the whole copy (nothing copied then)
  size_t leftBehind = 0;       // temporaries that could not be removed (0 expected)
  bool ok() const;
};

// Called after each row with its index and the count of rows.
using MediaProgress = std::function<void(size_t row, size_t rows, const MediaRow&)>;

// Plans, converts and copies. The count limits hold after multi-design files are split; two
// files that would get one name on the medium are reported, never one over the other.
MediaCopyResult CopyToMedium(const MediaCopyOptions& options, const std::vector<std::string>& designs,
                             const MediaProgress& progress = nullptr);

}  // namespace svx::frame

extern "C" {
int32_t CB_CopyA(FRMDLG dlg, int32_t code, intptr_t p1, intptr_t p2);
int32_t CB_CopyFiles(FRMDLG dlg, int32_t code, intptr_t p1, intptr_t p2);
}
