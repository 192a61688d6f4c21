// Procedure glue shared by the card compilers.
#include "cards/compile_common.h"

#include <strings.h>
#include <sys/stat.h>

#include <cstdio>
#include <cstring>

#include "cards/live_buffers.h"
#include "design/design_info.h"
#include "design/design_types.h"
#include "frm.h"
#include "plat/plat.h"
#include "items.h"

namespace svx::cards {
namespace {

constexpr uint32_t kStyleInfo = 64, kStyleStop = 16;
// A ConvertDesignToPes result after which no further message is shown.
constexpr int kHoopRefused = -3;
// The recogniser is asked with every format but BAC, PCD and PCQ.
constexpr uint32_t kAllTypes = 0x1FFFFFFF;
constexpr uint32_t kCountMask = kAllTypes & ~uint32_t(kTypeBac | kTypePcd | kTypePcq);

// Frees what ReadWholeFile returned on every return path, early ones included.
struct FileBuffer {
  uint8_t* p = nullptr;
  uint32_t n = 0;
  ~FileBuffer() { std::free(p); }
};

// Compares the whole rest of the name from `from`, not just a tail; npos (no dot) gives false.
bool endsWithNoCase(const std::string& s, size_t from, const char* tail) {
  return from != std::string::npos && strcasecmp(s.c_str() + from, tail) == 0;
}

// For "a.b.pes" the last dot gives ".pes" (taken as PES) and the first gives ".b.pes" (not taken).
bool namedAsPes(const std::string& path, PesNameRule rule) {
  const std::string name = plat::fileName(path);
  size_t dot = rule == PesNameRule::FromFirstDot ? name.find('.') : name.find_last_of('.');
  return endsWithNoCase(name, dot, ".pes");
}

// Writes a ".p_s" copy of a file into the work folder; its path, or empty.
std::string temporaryCopy(const std::string& row, size_t number, const uint8_t* bytes, uint32_t size) {
  std::string base = plat::fileName(row);
  base.resize(base.find('.'));
  const std::string folder = plat::runWorkFolder();
  if (folder.empty()) return "";
  const std::string path = plat::joinPath(folder, base + std::to_string(number) + ".p_s");
  std::FILE* f = std::fopen(path.c_str(), "wb");
  if (!f) return "";
  bool ok = std::fwrite(bytes, 1, size, f) == size;
  ok = std::fclose(f) == 0 && ok;
  if (!ok) std::remove(path.c_str());
  return ok ? path : "";
}

}  // namespace

// On failure data stays null and size unchanged; on success every byte is value.
bool ImageBuffer::allocate(uint32_t bytes, uint8_t value) {
  data = static_cast<uint8_t*>(std::malloc(bytes));
  if (!data) return false;
  size = bytes;
  std::memset(data, value, bytes);
  return true;
}

// Only ".p_s" names are removed; the person's own files in prepared are kept.
CompileJob::~CompileJob() {
  for (const std::string& p : prepared) {
    size_t dot = p.find_last_of('.');
    if (endsWithNoCase(p, dot, ".p_s")) std::remove(p.c_str());
  }
}

// Falls back to the design's own path, which may be a temporary, when no row maps to it.
std::string DesignSourcePath(const CompileJob& job, size_t design) {
  if (design < job.designRows.size() && job.designRows[design] < job.rows.size()) return job.rows[job.designRows[design]];
  return design < job.designs.size() ? job.designs[design].path : std::string();
}

// Both items are cleared first, so they stay empty when the layout refuses the list again.
void KeepOverflow(HQUIB data, const CompileJob& job, uint32_t capacity,
                  int (*layout)(const std::vector<CardDesign>& designs, ByteSpan buffer, uint32_t* end)) {
  quibSetString(data, "CardNeeded", "");
  quibSetString(data, "CardCapacity", "");
  // Room for every design's record and pictures beyond what the card has.
  size_t room = capacity;
  // Each design gets its record, two thumbnails beyond its changes, and 64 bytes on top of the
  // card's own capacity.
  for (const CardDesign& d : job.designs) room += d.record.size() + kThumb * (d.changes + 2) + 64;
  std::vector<uint8_t> scratch(room, 0xFF);
  uint32_t end = 0;
  if (layout(job.designs, ByteSpan{scratch.data(), scratch.size()}, &end) != 0) return;
  quibSetNumeric(data, "CardNeeded", int32_t(end));
  quibSetNumeric(data, "CardCapacity", int32_t(capacity));
}

void ShowPathMessage(uint32_t owner, uint32_t style, int message, const std::string& path) {
  frmDoMessageFmtEx(owner, style, 0, uint32_t(message), path.c_str());
}

bool ReadRowNeedlePath(uint32_t owner, const std::string& row, NeedleRoute route, NeedlePath* path) {
  std::string why;
  if (ReadNeedlePath(row, route, path, &why)) return true;
  frmDoMessageFmt(owner, kStyleInfo, "Stevanox", "%s cannot be put on the card: %s.", row.c_str(), why.c_str());
  return false;
}

// Stops at the first failing row. That row is already pushed, so it is the last of job->rows,
// which the compilers name in their messages.
int CountDesignFiles(CompileJob* job, uint32_t maxPath) {
  const int32_t rows = quibTableRowCount(job->data, items::kDesignTable);
  for (int32_t r = 0; r < rows; ++r) {
    std::string path(size_t(maxPath) + 1, '\0');
    // The path is read into maxPath + 1 bytes and cut at its first NUL.
    quibTableGetField(job->data, items::kDesignTable, r, 0, path.data(), maxPath + 1);
    path.resize(std::strlen(path.c_str()));
    job->rows.push_back(path);
    FileBuffer file;
    if (ReadWholeFile(path.c_str(), &file.p, &file.n) != 0) {
      ShowPathMessage(job->owner, kStyleInfo, kMsgCannotOpen, path);
      return -1;
    }
    if (ProbeDesignType(file.p, file.n, kCountMask) < 0) {
      ShowPathMessage(job->owner, kStyleInfo, kMsgNotRecognised, path);
      return -1;
    }
  }
  return 0;
}

int PrepareDesigns(CompileJob* job, PesNameRule rule) {
  for (size_t i = 0; i < job->rows.size(); ++i) {
    const std::string& row = job->rows[i];
    char used[1024] = "";
    int r = ConvertDesignToPes(job->owner, job->data, used, sizeof used, row.c_str(), int32_t(i));
    if (r != 0) {
      // The hoop question was answered by the person; other failures get a message here.
      if (r != kHoopRefused) ShowPathMessage(job->owner, kStyleInfo, kMsgNotRecognised, row);
      return -1;
    }
    // Messages name the person's file (row), never the temporary it is read through.
    std::string path = used;
    FileBuffer file;
    if (ReadWholeFile(path.c_str(), &file.p, &file.n) != 0) {
      ShowPathMessage(job->owner, kStyleInfo, kMsgCannotOpen, row);
      return -1;
    }
    // A name that the rule does not take as PES (a.b.pes) is used through a copy.
    if (path == row && !namedAsPes(row, rule)) {
      path = temporaryCopy(row, i, file.p, file.n);
      if (path.empty()) {
        ShowPathMessage(job->owner, kStyleInfo, kMsgCannotOpen, row);
        return -1;
      }
    }
    job->prepared.push_back(path);
    int m = MeasurePesDesigns(ByteView{file.p, file.n}, path, &job->designs);
    // Designs added from this file map to row i; this runs before the check, so a failing file's
    // designs are mapped too.
    job->designRows.resize(job->designs.size(), i);
    if (m != 0) {
      ShowPathMessage(job->owner, m == kMsgBadColourCount ? kStyleStop : kStyleInfo, m, row);
      return -1;
    }
  }
  return 0;
}

void StoreRowTable(HQUIB temp, const char* tag, const std::vector<std::string>& rows) {
  quib::Table table(tableCreate(1, 0));
  if (!table || !temp) return;
  // Each row is stored with its terminating NUL.
  for (const std::string& row : rows) tableSetRow(table, TABLE_ROW_APPEND, row.c_str(), uint32_t(row.size() + 1));
  tableSetSelection(table, 0);
  quibSetTable(temp, tag, table);
}

void StorePicTable(HQUIB temp, const std::vector<CardDesign>& designs) {
  std::vector<std::string> rows;
  for (const CardDesign& d : designs) rows.push_back(PicTableRow(d));
  StoreRowTable(temp, "PicTable", rows);
}

void WriteDebugImage(HQUIB data, const uint8_t* image, uint32_t bytes) {
  if (quibGetNumeric(data, "Debug") == 0) return;
  if (std::FILE* f = std::fopen("card.out", "wb")) {
    std::fwrite(image, 1, bytes, f);
    std::fclose(f);
  }
}

int HandOverImage(HQUIB data, ImageBuffer* image, uint32_t cardSize, uint32_t stitches) {
  int32_t token = LiveBufferRegister(image->data, image->size);
  if (!token) return -1;
  // Cleared only once a token exists, so a failure leaves the caller's destructor to free the
  // image.
  image->data = nullptr;  // the token's owner frees it now
  quibSetNumeric(data, items::kCardImage, token);
  quibSetNumeric(data, items::kCardSize, int32_t(cardSize));
  quibSetNumeric(data, items::kStitches, int32_t(stitches));
  return 1;
}

std::vector<uint8_t> ReadDataFile(const char* name, size_t maxBytes) {
  std::vector<uint8_t> out;
  std::string path = plat::findDataFile(name);
  if (path.empty()) return out;
  std::FILE* f = std::fopen(path.c_str(), "rb");
  if (!f) return out;
  out.resize(maxBytes);
  // The result is shrunk to what was read, so a shorter file gives fewer bytes than maxBytes.
  out.resize(std::fread(out.data(), 1, maxBytes, f));
  std::fclose(f);
  return out;
}

}  // namespace svx::cards
