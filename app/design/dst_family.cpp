// The shared converter of the 3-byte record formats into PEC.
#include "design/dst_family.h"

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <vector>

#include "design/converters.h"
#include "design/design_types.h"
#include "design/pec_format.h"
#include "design/pec_writer.h"
#include "design/thread_colours.h"
#include "plat/malloc_buffer.h"
#include "plat/plat.h"

namespace svx {
namespace {

constexpr size_t kRecordBytes = 3;
constexpr size_t kHeaderLines = 12;
constexpr size_t kHeadlessProbe = 16;
constexpr size_t kLabelBytes = 19;      // "LA:" and the 16 label characters
constexpr uint32_t kMaxColourBlocks = 256;  // byte 48 holds the count less one
constexpr uint32_t kMaxPecSize = 0xFFFF;
constexpr uint32_t kDefaultColourCycle = 61;

// Thumbnail grid of the family: 48 columns, 33 rows; the picture uses 42 x 32 of them.
constexpr int kGridCols = 48, kGridRows = 33, kPictureRows = 32;
constexpr int kDrawCols = 42, kDrawRows = 32;
constexpr uint32_t kRecordsPerThreshold = 1536;

// Companion colour files.
constexpr size_t kCompanionMax = 1024;
constexpr size_t kInfPrefix = 16;
constexpr size_t kEntryBytes = 4;

struct Scan {
  std::vector<TernaryRecord> recs;  // up to the end marker, changes resolved
  uint32_t records = 0;             // the loop length
  uint32_t colours = 1;
  std::vector<uint8_t> tableColours;  // colour of each block from the format's table (0 none)
  uint8_t firstNeedle = 0;            // needle chosen before the first stitch, 0 when none
  int64_t minx = 0, maxx = 0, miny = 0, maxy = 0;
};

// Adds the table's colour changes that fall before the record at index (a zero move each);
// next walks the table. A change before the first record or before the end makes no block.
void tableChangesBefore(const std::vector<TableChange>& table, size_t* next, uint32_t index, bool beforeEnd,
                        Scan* s) {
  for (; *next < table.size() && table[*next].record <= index; ++*next) {
    const TableChange& c = table[*next];
    if (c.record != index || index == 0 || beforeEnd) continue;
    TernaryRecord r;
    r.kind = RecKind::Change;
    r.length = 0;
    s->recs.push_back(r);
    s->tableColours.push_back(c.colour);
    ++s->colours;
  }
}

// Reads every record up to the end marker (or the end of the data). False when a record is
// invalid; *badAt then holds its offset.
bool scanRecords(const TernaryFormat& fmt, ByteView in, size_t start, const std::vector<TableChange>& table,
                 Scan* s, size_t* badAt) {
  int64_t x = 0, y = 0;
  size_t pos = start, nextChange = 0;
  bool stitched = false;
  size_t openChange = SIZE_MAX;  // the counted change that no stitch has followed yet
  auto demote = [s](size_t at) {
    s->recs[at].kind = RecKind::Jump;
    --s->colours;
  };
  if (!table.empty()) s->tableColours.push_back(table[0].record == 0 ? table[0].colour : 0);
  while (in.has(pos, kRecordBytes)) {
    TernaryRecord r = fmt.decode(in, pos);
    if (r.kind == RecKind::Invalid) {
      *badAt = pos;
      return false;
    }
    tableChangesBefore(table, &nextChange, uint32_t(s->records), r.kind == RecKind::End, s);
    if (r.kind == RecKind::End) break;
    if (r.length < kRecordBytes || !in.has(pos, r.length)) r.length = kRecordBytes;
    const size_t next = pos + r.length;
    s->records += r.length / kRecordBytes;
    if (r.kind == RecKind::Change) {
      // The end of the data counts as the end marker.
      const bool beforeEnd = !in.has(next, kRecordBytes) || fmt.decode(in, next).kind == RecKind::End;
      const bool atOrigin = fmt.changeNeedsMove && x == 0 && y == 0;
      if (!stitched || beforeEnd || atOrigin) {
        // No colour change: only its move counts. A needle chosen before any stitch is the
        // first block's colour (most writers open a design that way).
        if (!stitched && r.needle) s->firstNeedle = r.needle;
        r.kind = RecKind::Jump;
      } else {
        // Of changes with no stitch between them only the last opens a block.
        if (openChange != SIZE_MAX) demote(openChange);
        openChange = s->recs.size();
        ++s->colours;
      }
    }
    if (r.kind == RecKind::Stitch) stitched = true, openChange = SIZE_MAX;
    pos = next;
    s->recs.push_back(r);
    if (r.kind == RecKind::Skip || r.kind == RecKind::Stop) continue;
    x += r.dx;
    y += r.dy;
    s->minx = std::min(s->minx, x);
    s->maxx = std::max(s->maxx, x);
    s->miny = std::min(s->miny, y);
    s->maxy = std::max(s->maxy, y);
  }
  // A change that only moves before the end opens no block.
  if (openChange != SIZE_MAX) demote(openChange);
  return true;
}

struct Layout {
  int64_t w = 0, h = 0;
  int64_t ox = 0, oy = 0;  // where the design's origin lies in the PEC positions
  int32_t scale = 1, xoff = 0, yoff = 0;
};

Layout layoutFor(const Scan& s, bool headerless) {
  Layout l;
  if (headerless) {
    l.w = s.maxx - s.minx;
    l.h = s.maxy - s.miny;
    l.ox = -s.minx;
    l.oy = -s.miny;
  } else {
    // Centred on the origin: x from the left edge, y from the largest y; a design reaching
    // further up than down is moved down so no position is negative.
    l.w = 2 * std::max(-s.minx, s.maxx);
    l.h = 2 * std::max(-s.miny, s.maxy);
    l.ox = -s.minx;
    l.oy = s.maxy;
    if (s.miny + l.oy < 0) l.oy = -s.miny;
  }
  // An empty design would give a scale of 0.
  l.scale = int32_t(std::max<int64_t>({1, (l.h + 31) / kDrawRows, (l.w + 41) / kDrawCols}));
  l.xoff = int32_t((kDrawCols - (l.w + 41) / l.scale) / 2);
  l.yoff = int32_t((kDrawRows - (l.h + 31) / l.scale) / 2);
  return l;
}

struct Grid {
  uint32_t cells[kGridRows][kGridCols] = {};
};

// Writes the stitch data: pending moves of jumps and colour changes, the trim and jump flags,
// the zero record after each flagged record.
void encodeStitches(const Scan& s, const Layout& l, PecOut& out, Grid* grid) {
  PecEncoder enc;
  enc.out = &out;
  enc.order = PecSplitOrder::RemainderFirst;
  // The origin offset rides on the first record written.
  int64_t px = l.ox, py = l.oy;
  int64_t x = 0, y = 0;  // position in the design's own coordinates
  bool changePending = false, prevJump = false;
  auto flagged = [&](int64_t dx, int64_t dy, bool jump) {
    if (changePending) PecEncodeColourChange(enc);
    const bool trim = enc.firstAfterChange;
    PecEncodeRecord(enc, int32_t(dx), int32_t(dy), jump);
    if (trim || jump) PecEncodeRecord(enc, 0, 0, false);
    changePending = false;
  };
  for (const TernaryRecord& r : s.recs) {
    switch (r.kind) {
      case RecKind::Skip:
      case RecKind::Stop:
        continue;
      case RecKind::Change:
        changePending = true;
        [[fallthrough]];
      case RecKind::Jump:
        px += r.dx;
        py += r.dy;
        x += r.dx;
        y += r.dy;
        prevJump = true;
        continue;
      default:
        break;
    }
    if (prevJump) {
      // The jumps so far become one record before this stitch, even when they add up to no
      // move: the stitch itself is then written without the jump flag.
      flagged(px, py, true);
      px = py = 0;
      prevJump = false;
    }
    x += r.dx;
    y += r.dy;
    const int64_t col = l.xoff + (x - s.minx) / l.scale + 3;
    const int64_t row = l.yoff + (y - s.miny) / l.scale + 1;
    if (grid && col >= 0 && col < kGridCols && row >= 0 && row < kGridRows) ++grid->cells[row][col];
    flagged(r.dx + px, r.dy + py, prevJump);
    px = py = 0;
    prevJump = false;
  }
  PecEncodeEnd(enc);
}

void drawThumbnail(const Grid& g, uint32_t records, uint8_t* dest) {
  std::memcpy(dest, PecFrame(kFramePlain), kThumbBytes);
  const uint32_t t = records / kRecordsPerThreshold;
  for (int r = 0; r < kPictureRows; ++r)
    for (int c = 0; c < kGridCols; ++c)
      if (g.cells[r][c] > t) dest[(r + 3) * kThumbRowBytes + c / 8] |= uint8_t(1u << (c % 8));
}

struct Design {
  std::string label;
  uint8_t labelPrefix[kLabelBytes];  // block bytes 0..18 as written
  bool keepPrefix = false;
  std::vector<uint8_t> colours;
  Scan scan;
  Layout layout;
};

// Builds the whole PEC file image into out (which may only count).
void buildImage(const Design& d, PecOut& out) {
  const size_t blk = out.len + kPecFileBlock;
  out.put(kPecSignature, kPecFileBlock);
  PecWriteBlockHeader(out, d.label, d.colours.data(), d.colours.size());
  if (d.keepPrefix && !out.counting && !out.overflow) std::memcpy(out.data + blk, d.labelPrefix, kLabelBytes);
  PecWriteSectionHeader(out, uint32_t(d.layout.w), uint32_t(d.layout.h));
  Grid grid;
  encodeStitches(d.scan, d.layout, out, &grid);
  const size_t afterEnd = out.len;
  uint8_t thumb[kThumbBytes];
  drawThumbnail(grid, d.scan.records, thumb);
  out.put(thumb, kThumbBytes);
  if (!out.counting && !out.overflow) PecSetThumbOffset(out.data, blk, afterEnd);
}

// Reads up to max bytes of a file; empty when it cannot be opened.
bool readPrefix(const std::string& path, size_t max, std::vector<uint8_t>* out) {
  FILE* f = std::fopen(path.c_str(), "rb");
  if (!f) return false;
  out->resize(max);
  size_t n = std::fread(out->data(), 1, max, f);
  std::fclose(f);
  out->resize(n);
  return true;
}

}  // namespace

TernaryRecord DecodeDstRecord(ByteView data, size_t pos) {
  const uint8_t b0 = data.data[pos], b1 = data.data[pos + 1], b2 = data.data[pos + 2];
  TernaryRecord r;
  if ((b2 & 0x03) != 0x03) {
    r.kind = RecKind::Invalid;
    return r;
  }
  if (b0 == 0 && b1 == 0) {
    if (b2 == 0xF3) { r.kind = RecKind::End; return r; }
    // 00 00 83 is skipped; 00 00 03 is a stitch in place (writers end jumps with it).
    if (b2 == 0x83) { r.kind = RecKind::Skip; return r; }
    if (b2 == 0xC3) { r.kind = RecKind::Change; return r; }
  }
  // Bit weights, bit 7 first: y -1, y +1, y -9, y +9, x -9, x +9, x -1, x +1 (times 3 for b1,
  // times 9 for b2, whose low four of these bits only).
  auto steps = [&](uint8_t b, int32_t k, int32_t* dx, int32_t* dy) {
    if (b & 0x01) *dx += k;
    if (b & 0x02) *dx -= k;
    if (b & 0x04) *dx += 9 * k;
    if (b & 0x08) *dx -= 9 * k;
    if (b & 0x10) *dy += 9 * k;
    if (b & 0x20) *dy -= 9 * k;
  };
  steps(b0, 1, &r.dx, &r.dy);
  if (b0 & 0x40) r.dy += 1;
  if (b0 & 0x80) r.dy -= 1;
  steps(b1, 3, &r.dx, &r.dy);
  if (b1 & 0x40) r.dy += 3;
  if (b1 & 0x80) r.dy -= 3;
  // b2: bits 2..5 carry the 81 steps; bits 0 and 1 are the fixed set bits.
  if (b2 & 0x04) r.dx += 81;
  if (b2 & 0x08) r.dx -= 81;
  if (b2 & 0x10) r.dy += 81;
  if (b2 & 0x20) r.dy -= 81;
  r.kind = (b2 & 0x80) ? RecKind::Jump : RecKind::Stitch;
  return r;
}

size_t RecordsAfterHeader(ByteView) { return kTernaryHeaderSize; }
size_t RecordsFromStart(ByteView) { return 0; }

TernaryRecord DecodeMagnitudeRecord(const MagnitudeRecord& l, ByteView d, size_t pos) {
  const uint8_t* p = d.data + pos;
  const uint8_t f = p[l.flagsAt], ymag = p[l.yAt], xmag = p[l.xAt];
  TernaryRecord r;
  if (ymag == 0 && xmag == 0 && f == l.endFlags) { r.kind = RecKind::End; return r; }
  if (ymag == 0 && xmag == 0 && f == l.skipFlags) { r.kind = RecKind::Skip; return r; }
  const int quadrant = (f >> 5) & 3;
  r.dx = l.xSign[quadrant] * int32_t(xmag);
  r.dy = l.ySign[quadrant] * int32_t(ymag);
  r.kind = (f & l.changeBit) ? RecKind::Change : (f & l.jumpBit) ? RecKind::Jump : RecKind::Stitch;
  return r;
}

void NormaliseDstHeader(ByteView data, NormalisedDstHeader* out) {
  std::memset(out->bytes, ' ', sizeof out->bytes);
  const size_t n = std::min(data.size, kTernaryHeaderSize);
  if (n) std::memcpy(out->bytes, data.data, n);
  size_t lines = 0;
  for (size_t i = 0; i < n && lines < kHeaderLines; ++i) {
    if (out->bytes[i] == 0x00) out->bytes[i] = ' ';
    else if (out->bytes[i] == 0x0D) ++lines;
  }
  out->headerless = std::all_of(out->bytes, out->bytes + kHeadlessProbe, [](uint8_t b) { return b == ' '; });
}

bool ReadCompanionColours(const std::string& path, uint32_t count, uint8_t* colours) {
  static const struct { const char* ext; size_t skip; } kFiles[] = {
      {"rgb", 0}, {"RGB", 0}, {"edr", 0}, {"EDR", 0}, {"inf", kInfPrefix}, {"INF", kInfPrefix}};
  for (const auto& f : kFiles) {
    std::vector<uint8_t> bytes;
    if (!readPrefix(plat::replaceExtension(path, f.ext), kCompanionMax + f.skip, &bytes)) continue;
    // Only entries the file really holds are used: a short file leaves the defaults.
    if (bytes.size() < f.skip || (bytes.size() - f.skip) / kEntryBytes < count) return false;
    for (uint32_t i = 0; i < count; ++i) {
      const uint8_t* e = bytes.data() + f.skip + i * kEntryBytes;
      colours[i] = uint8_t(MatchPaletteColour(e[0], e[1], e[2], kPaletteBrother));
    }
    return true;
  }
  return false;
}

namespace {

// The ternary reader: the header, the records and the colours of the design, and the buffer
// size the family allows.
int planTernary(const TernaryFormat& fmt, const ConverterInput& input, const char* inPath, PecPlan* plan) {
  const ByteView in = input.in;
  auto design = std::make_shared<Design>();
  Design& d = *design;
  bool headerless = true;
  if (fmt.dstHeader) {
    if (!in.has(0, kTernaryHeaderSize)) return -2;
    NormalisedDstHeader h;
    NormaliseDstHeader(in, &h);
    if (!h.headerless && std::memcmp(h.bytes, "LA:", 3) != 0) return -2;
    headerless = h.headerless;
    std::memcpy(d.labelPrefix, h.bytes, kLabelBytes);
    // A line end inside the label ends it.
    if (uint8_t* cr = static_cast<uint8_t*>(std::memchr(d.labelPrefix, 0x0D, kLabelBytes)))
      std::fill(cr, d.labelPrefix + kLabelBytes, uint8_t(' '));
    d.labelPrefix[0] = 'L';
    d.labelPrefix[1] = 'A';
    d.keepPrefix = true;
    d.label.assign(reinterpret_cast<const char*>(d.labelPrefix) + 3, kBlkLabelLen);
  } else {
    d.label = fmt.fixedLabel ? fmt.fixedLabel : "";
  }
  const size_t start = fmt.start(in);
  if (start == SIZE_MAX || start > in.size)
    return RefuseConversion(std::string(fmt.name) + ": the records lie beyond the end of the file");

  std::vector<TableChange> table;
  if (fmt.changeTable) table = fmt.changeTable(in, start);
  size_t badAt = 0;
  if (!scanRecords(fmt, in, start, table, &d.scan, &badAt))
    return RefuseConversion(std::string(fmt.name) + ": invalid record at offset " + std::to_string(badAt));
  const Scan& s = d.scan;
  if (s.colours > kMaxColourBlocks)
    return RefuseConversion(std::string(fmt.name) + ": " + std::to_string(s.colours) +
                            " colour blocks, a PEC block holds at most 256");
  d.layout = layoutFor(s, headerless);
  if (d.layout.w > kMaxPecSize || d.layout.h > kMaxPecSize)
    return RefuseConversion(std::string(fmt.name) + ": design larger than a PEC block can describe");

  d.colours.resize(s.colours);
  for (uint32_t i = 0; i < s.colours; ++i) d.colours[i] = uint8_t(i % kDefaultColourCycle + 1);
  if (fmt.needleColours) {
    if (s.firstNeedle >= 1 && s.firstNeedle <= kBrotherLargestWritten) d.colours[0] = s.firstNeedle;
    uint32_t block = 1;
    for (const TernaryRecord& r : s.recs)
      if (r.kind == RecKind::Change && block < s.colours) {
        if (r.needle >= 1 && r.needle <= kBrotherLargestWritten) d.colours[block] = r.needle;
        ++block;
      }
  }
  for (size_t i = 0; i < s.tableColours.size() && i < s.colours; ++i)
    if (s.tableColours[i] >= 1 && s.tableColours[i] <= kBrotherLargestWritten) d.colours[i] = s.tableColours[i];
  if (input.fromFile && fmt.companionColours && inPath) ReadCompanionColours(inPath, s.colours, d.colours.data());

  plan->capacity = fmt.doubleBuffer ? size_t(in.size) * 2 + 748
                                    : size_t(in.size) + 1024 - std::min(start, kTernaryHeaderSize);
  plan->write = [design](PecOut& out) {
    buildImage(*design, out);
    return int(design->scan.records);
  };
  return 0;
}

}  // namespace

int ConvertTernary(const TernaryFormat& fmt, const char* outPath, uint8_t** outBuf, uint32_t* outSize,
                   const char* inPath, const uint8_t* inImage, uint32_t inSize) {
  auto reader = [&fmt](const ConverterInput& input, const char* path, PecPlan* plan) {
    return planTernary(fmt, input, path, plan);
  };
  return RunPecConverter(fmt.name, fmt.type, reader, outPath, outBuf, outSize, inPath, inImage, inSize);
}

}  // namespace svx
