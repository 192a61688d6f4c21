// The media copy: the table of media, the private work folder of one copy, the copy list and the
// copy itself.
#include "frame/media_copy.h"

#include <strings.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>

#include "design/conversion.h"
#include "design/design_types.h"
#include "design/design_writer.h"
#include "design/pec_route.h"
#include "design/pes_writer.h"
#include "frame/dialog_glue.h"
#include "frame/media_work.h"
#include "frame/viking_menus.h"
#include "plat/plat.h"
#include "quib_cpp.h"

namespace svx::frame {

namespace {

// Copies a list of design files into a medium folder, converting each one to the medium's format
// where needed. CopyToMedium finds the medium by number in kMedia, refuses unsupported media, and
// makes the destination folder and a MediaWork folder. It then plans the rows: PlanVikingMenus for
// menu media and PlanRows otherwise, where ConvertForMedium writes a converted file into the work
// folder and makes it the row's source. Rows that would collide by case-folded name are failed.
// The others are copied whole, with a progress call after each row, and finally the work folder is
// removed.
constexpr size_t kMaxCopyBytes = 64u << 20;  // far beyond any design file

// Media 1: any design through its PEC route, then written as a full PES file.
int pesMediaWriter(const char* outPath, uint8_t**, uint32_t*, const char* inPath, const uint8_t*, uint32_t, HQUIB) {
  // Buffer output, image input and the collection are ignored. The PEC image is freed whether or
  // not the PES write ran, and the first negative result is returned.
  uint8_t* pec = nullptr;
  uint32_t size = 0;
  int r = ConvertDesignToPec(nullptr, &pec, &size, inPath, nullptr, 0);
  if (r >= 0) r = WritePesFile(outPath, nullptr, nullptr, nullptr, pec, size);
  std::free(pec);
  return r;
}

// The machine formats through the writer frame.
template <uint32_t Target>
int writeAs(const char* out, uint8_t** buf, uint32_t* size, const char* in, const uint8_t* image, uint32_t n, HQUIB h) {
  // Target fixes the format at compile time, so each kMedia row can hold a plain function with the
  // writer signature.
  return WriteDesignAs(Target, out, buf, size, in, image, n, h);
}

// The media of the media dialog, by number. The backup row is last: numbers without a row of
// their own copy like it.
const MediumInfo kMedia[] = {
    {.media = 1, .selector = "tagBrother", .name = "PES", .kind = MediumKind::Convert, .ext = "pes",
     .writer = pesMediaWriter},
    {.media = 2, .selector = "tagViking", .name = "Viking menus", .kind = MediumKind::VikingMenus, .ext = "shv",
     .writer = writeAs<kTypeShv>},
    {.media = 3, .selector = "tagArtista200", .name = "EXP", .kind = MediumKind::Convert, .ext = "exp",
     .writer = writeAs<kTypeExp>},
    {.media = 4, .selector = "tagJanomeJef", .name = "JEF (EMB_FILE)", .kind = MediumKind::Convert, .folder = "EMB_FILE",
     .ext = "jef", .writer = writeAs<kTypeJef>},
    {.media = 5, .selector = "tagJanome300E", .name = "JEF (EmbF5)", .kind = MediumKind::Convert, .folder = "EmbF5",
     .ext = "jef", .writer = writeAs<kTypeJef>},
    {.media = 6, .selector = "tagTajimaDst", .name = "DST", .kind = MediumKind::Convert, .ext = "dst",
     .writer = writeAs<kTypeDst>},
    {.media = 7, .selector = "tagEMD", .name = "EMD pages", .kind = MediumKind::EmdPages,
     .unsupported = "the layout of the EMD page files (.SEL, .EDT, .IMG and .PAT files and the entries patched into "
                    "the index files) is not known to this program"},
    {.media = 8, .selector = "tagHappyTap", .name = "TAP", .kind = MediumKind::Convert, .ext = "tap",
     .writer = writeAs<kTypeTap>,
     .note = "the companion files (.hp1) of the TAP designs are not made: their layout is not known to this program"},
    {.media = 9, .selector = "tagHappyLink", .name = "unchanged files", .kind = MediumKind::Plain},
    {.media = 10, .selector = "tagHappyXfr", .name = "serial transfer", .kind = MediumKind::Transfer,
     .unsupported = "the serial transfer sends the companion file (.hp1) of a TAP design, whose layout is not known to "
                    "this program"},
    {.media = 0, .selector = "tagBackup", .name = "backup", .kind = MediumKind::Plain},
};

bool isFolder(const std::string& path) {
  struct stat st {};
  return stat(path.c_str(), &st) == 0 && S_ISDIR(st.st_mode);
}

bool isFile(const std::string& path) {
  struct stat st {};
  return stat(path.c_str(), &st) == 0 && S_ISREG(st.st_mode);
}

std::string destinationFolder(const MediaCopyOptions& o, const MediumInfo& m) {
  // Media without a folder copy into the target itself; the two JEF media each use their own
  // subfolder.
  return m.folder ? plat::joinPath(o.target, m.folder) : o.target;
}

// A name that a second file would take on the medium (FAT folders ignore case) fails that row.
void refuseDuplicateNames(std::vector<MediaRow>* rows) {
  // Each row is compared only with earlier rows that have no error. The first of two clashing
  // names is copied and the later ones fail, so "A.PES" and then "a.pes" in the same folder fail
  // the second.
  for (size_t i = 0; i < rows->size(); ++i) {
    MediaRow& r = (*rows)[i];
    if (!r.error.empty()) continue;
    for (size_t j = 0; j < i; ++j) {
      const MediaRow& before = (*rows)[j];
      if (before.error.empty() && before.toFolder == r.toFolder && strcasecmp(before.toName.c_str(), r.toName.c_str()) == 0) {
        r.error = "would get the name " + r.toName + " that " + before.design + " takes on the medium; not copied";
        break;
      }
    }
  }
}

void copyRow(MediaRow* row) {
  std::vector<uint8_t> bytes;
  std::string why;
  // Writing goes through WriteFileWhole, so a failed copy leaves no partial file on the medium.
  // The error names whichever side failed.
  if (!ReadFileBytes(row->from, &bytes, kMaxCopyBytes)) row->error = row->from + ": cannot be read";
  else if (!WriteFileWhole(plat::joinPath(row->toFolder, row->toName), bytes.data(), bytes.size(), &why))
    row->error = plat::joinPath(row->toFolder, row->toName) + ": " + why;
}

}  // namespace

void ConvertForMedium(const MediumInfo& m, const MediaCopyOptions& o, MediaWork* work, size_t k, MediaRow* row) {
  // The output is named after the design's base name with the medium's extension, so "rose.pes"
  // becomes "rose.dst" for DST.
  const std::string out = work->temporaryFor(k, plat::baseName(row->design) + "." + m.ext);
  if (out.empty()) {
    row->error = "no room for the converted file in the work folder";
    return;
  }
  auto h = quib::Open("Stevanox:MediaCopy");
  quibSetString(h, "Size", o.hoop.c_str());
  // The conversion options travel in a collection: the hoop size always, and the rotate answer
  // only when it is not negative.
  if (o.rotate >= 0) quibSetNumeric(h, "RotateAnswer", o.rotate);
  // Cleared so that ConversionProblem below describes only this design's conversion.
  ClearConversionProblem();
  const int r = m.writer(out.c_str(), nullptr, nullptr, row->design.c_str(), nullptr, 0, h);
  // The output is recorded with the work folder before the result is checked, so a failed
  // conversion's file is listed too.
  work->listTemporary(out);
  // A non-negative result that wrote no file also counts as a failure.
  if (r < 0 || !isFile(out)) {
    row->error = "conversion to " + std::string(m.name) + " failed (" + std::to_string(r) + "): " +
                 ConversionProblem("the design cannot be converted", row->design);
    return;
  }
  // From here on, the row copies the converted file instead of the design.
  row->from = out;
  row->temporary = true;
}

const MediumInfo& MediumFor(int media) {
  for (const MediumInfo& m : kMedia)
    if (m.media == media) return m;
  // An unknown number falls to the last row, the backup, which copies files unchanged.
  return kMedia[sizeof kMedia / sizeof kMedia[0] - 1];
}

bool MediaCopyResult::ok() const {
  // True only when there is no medium-level error, nothing was left in the work folder, and no row
  // failed.
  if (!error.empty() || leftBehind) return false;
  for (const MediaRow& r : rows)
    if (!r.error.empty()) return false;
  return true;
}

// The rows of the plain and converting media, converted where needed.
static std::vector<MediaRow> PlanRows(const MediumInfo& m, const MediaCopyOptions& o, const std::vector<std::string>& designs,
                               MediaWork* work) {
  std::vector<MediaRow> rows;
  for (size_t k = 0; k < designs.size(); ++k) {
    MediaRow row;
    row.design = row.from = designs[k];
    row.toFolder = destinationFolder(o, m);
    // A design that already has the medium's extension, or any design on a plain medium, keeps its
    // file name. On DST, "a.dst" is kept, while "b.pes" is converted to "b.dst".
    const bool asItIs = m.kind == MediumKind::Plain || plat::extensionIs(designs[k], m.ext);
    row.toName = asItIs ? plat::fileName(designs[k]) : plat::baseName(designs[k]) + "." + m.ext;
    // A missing source fails only its own row; the other rows go on.
    if (!isFile(designs[k])) row.error = designs[k] + ": cannot be opened";
    else if (!asItIs) ConvertForMedium(m, o, work, k, &row);
    rows.push_back(row);
  }
  return rows;
}

MediaCopyResult CopyToMedium(const MediaCopyOptions& o, const std::vector<std::string>& designs,
                             const MediaProgress& progress) {
  MediaCopyResult result;
  const MediumInfo& m = MediumFor(o.media);
  if (m.unsupported) {
    result.error = std::string("medium ") + std::to_string(o.media) + " (" + m.name + ") is not supported: " + m.unsupported;
    return result;
  }
  if (!isFolder(o.target)) {
    result.error = o.target + ": the medium (a folder) does not exist";
    return result;
  }
  const std::string folder = destinationFolder(o, m);
  // An existing folder is accepted. Any other mkdir error ends the copy before anything is
  // written. Only the last level is created, which is why the target's existence is checked first.
  if (mkdir(folder.c_str(), 0755) != 0 && errno != EEXIST) {
    result.error = ResourceText(151, "A folder could not be created on the medium.") + " " + folder + ": " + std::strerror(errno);
    return result;
  }
  MediaWork work;
  if (!work.ok()) {
    result.error = "the work folder for the conversions cannot be made";
    return result;
  }
  if (m.kind == MediumKind::VikingMenus) {
    // When menu planning fails, any rows it made are dropped and only the error is returned.
    if (!PlanVikingMenus(o, m, designs, &work, &result.rows, &result.error)) {
      result.rows.clear();
      return result;
    }
  } else {
    result.rows = PlanRows(m, o, designs, &work);
  }
  // Duplicates are checked after planning, so rows that already failed do not claim a name.
  refuseDuplicateNames(&result.rows);
  for (size_t i = 0; i < result.rows.size(); ++i) {
    // Failed rows are not copied but still go to progress, so the callback sees every row with its
    // index and the total.
    if (result.rows[i].error.empty()) copyRow(&result.rows[i]);
    if (progress) progress(i, result.rows.size(), result.rows[i]);
  }
  // The temporaries are removed only after every copy has finished; leftBehind records whether any
  // remain.
  result.leftBehind = work.removeAll();
  return result;
}

}  // namespace svx::frame
