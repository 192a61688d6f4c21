// The HUC image: common writing, the reading walk, the design information and the converter
// call shared by every converter into HUC.
#include "design/huc_image.h"

#include <algorithm>
#include <climits>
#include <cstdlib>
#include <cstring>
#include <set>

#include "design/design_errors.h"
#include "design/design_types.h"
#include "design/pec_writer.h"
#include "plat/malloc_buffer.h"

namespace svx {
namespace {

constexpr int32_t kByteReach = 127;    // largest step a plain unit carries on either axis
constexpr int32_t kMoveReach = 32767;  // largest step of one long move

bool fits16(int64_t v) { return v >= INT16_MIN && v <= INT16_MAX; }

// Once the data pass what an image can hold, writing stops: the design is refused anyway.
bool full(HucWriter& w) {
  // data holds two bytes per unit and table seven bytes per entry, so the limits are 65535 units
  // and 255 entries; only a count beyond them sets the flag, and once set it stays set, so every
  // later write is skipped.
  if (w.data.size() > 2 * size_t(kHucMaxUnits) || w.table.size() > kHucEntrySize * size_t(kHucMaxBlocks))
    w.tooLarge = true;
  return w.tooLarge;
}

// The first position recorded sets all four bounds and later ones only widen them; callers record
// only stitch positions, so a long jump does not stretch the header extents.
void noteExtent(HucWriter& w) {
  if (!fits16(w.x) || !fits16(w.y)) w.tooLarge = true;
  if (!w.extentsSet) {
    w.minX = w.maxX = w.x;
    w.minY = w.maxY = w.y;
    w.extentsSet = true;
    return;
  }
  w.minX = std::min(w.minX, w.x);
  w.maxX = std::max(w.maxX, w.x);
  w.minY = std::min(w.minY, w.y);
  w.maxY = std::max(w.maxY, w.y);
}

// Eight bytes, counted as four units but one record; AppendBe16 keeps only the low 16 bits, so
// callers clamp dx and dy to within 32767 first.
void writeLongMove(HucWriter& w, int64_t dx, int64_t dy) {
  w.data.insert(w.data.end(), {kHucEscape, kHucLongMove});
  AppendBe16(w.data, uint32_t(dx));
  AppendBe16(w.data, uint32_t(dy));
  w.data.insert(w.data.end(), {kHucEscape, kHucLongMoveEnd});
  w.x += dx;
  w.y += dy;
  ++w.records;
  // As the design information reads it: a short long move is a stitch.
  if (std::abs(dx) <= kByteReach && std::abs(dy) <= kByteReach) noteExtent(w);
}

// Writes the pending move, in pieces when it is beyond one long move's reach.
void flushPending(HucWriter& w) {
  // A pending move is written once, then cleared; jumps that cancel out still produce one long
  // move of (0, 0), because the loop body runs at least once.
  if (!w.pending) return;
  w.pending = false;
  do {
    if (full(w)) return;
    // Example: pendX 70000, pendY 0 gives moves of 32767, 32767 and 4466 on x; if the writer fills
    // up midway, the rest is dropped, since the image is refused anyway.
    int64_t dx = std::clamp<int64_t>(w.pendX, -kMoveReach, kMoveReach);
    int64_t dy = std::clamp<int64_t>(w.pendY, -kMoveReach, kMoveReach);
    writeLongMove(w, dx, dy);
    w.pendX -= dx;
    w.pendY -= dy;
  } while (w.pendX != 0 || w.pendY != 0);
}

// Back-fills the length of the last table entry with the units written since blockStart; a count
// above 0xFFFF is capped here, and HucFinish refuses such a design through its unit limit.
void closeBlock(HucWriter& w) {
  if (w.table.empty()) return;
  size_t units = (w.data.size() - w.blockStart) / 2;
  size_t at = w.table.size() - kHucEntrySize;
  uint32_t u = uint32_t(std::min<size_t>(units, 0xFFFF));
  StoreBe16(w.table.data() + at + kHucEntryUnits, u);
}

// Used with a >= 0 and b > 0 only, for example ceilDiv(300, 127) = 3.
int32_t ceilDiv(int32_t a, int32_t b) { return (a + b - 1) / b; }

}  // namespace

std::string HucLabelFromText(const std::string& text) {
  // Longer text is cut at 16 characters and shorter text padded, so "ABC" becomes "ABC" followed
  // by 13 spaces.
  std::string label = text.substr(0, kHucLabelSize);
  label.resize(kHucLabelSize, ' ');
  return label;
}

// A null path gives an all-space label; for "dir\rose.hus", the last slash of either kind and the
// last dot leave "rose", which is then cut to 8 characters before padding.
std::string HucLabelFromPath(const char* path) {
  std::string p = path ? path : "";
  size_t slash = p.find_last_of("/\\");
  std::string base = slash == std::string::npos ? p : p.substr(slash + 1);
  size_t dot = base.find_last_of('.');
  if (dot != std::string::npos) base.resize(dot);
  return HucLabelFromText(base.substr(0, 8));
}

void HucBlock(HucWriter& w, uint8_t colour) {
  if (full(w)) return;
  // Start x and y go into signed 16-bit fields, so a start outside that range refuses the design.
  if (!fits16(w.x) || !fits16(w.y)) w.tooLarge = true;
  closeBlock(w);
  w.blockStart = w.data.size();
  // The entry starts at the current position; a jump still pending is not included and is written
  // inside this new block before its first stitch.
  w.table.resize(w.table.size() + 2, 0);  // length, filled when the block closes
  w.table.push_back(colour);
  AppendBe16(w.table, uint32_t(w.x));
  AppendBe16(w.table, uint32_t(w.y));
}

// Jumps only add up here; nothing is written until the next stitch or still, and HucFinish does
// not flush, so trailing jumps never reach the image.
void HucJump(HucWriter& w, int32_t dx, int32_t dy) {
  w.pendX += dx;
  w.pendY += dy;
  w.pending = true;
}

void HucStitch(HucWriter& w, int32_t dx, int32_t dy) {
  // A stitch before any HucBlock call opens a block with colour 0.
  if (w.table.empty()) HucBlock(w, 0);
  flushPending(w);
  if (full(w)) return;
  // x may not be -128 (it would read as the escape); y may.
  int32_t pieces = std::max({1, ceilDiv(std::abs(dx), kByteReach), dy < -128 ? ceilDiv(-dy, 128) : 1,
                             dy > kByteReach ? ceilDiv(dy, kByteReach) : 1});
  int64_t doneX = 0, doneY = 0;
  for (int32_t i = 1; i <= pieces; ++i) {
    // Each piece is the difference of cumulative truncated shares, so the pieces add up exactly to
    // the total. For (300, -10) this gives x 100, 100, 100 and y -3, -3, -4.
    int32_t px = int32_t(int64_t(dx) * i / pieces - doneX);
    int32_t py = int32_t(int64_t(dy) * i / pieces - doneY);
    doneX += px;
    doneY += py;
    w.data.push_back(uint8_t(int8_t(px)));
    w.data.push_back(uint8_t(int8_t(py)));
    w.x += px;
    w.y += py;
    ++w.records;
    noteExtent(w);
  }
}

void HucStill(HucWriter& w, uint8_t code) {
  if (w.table.empty()) HucBlock(w, 0);
  flushPending(w);
  if (full(w)) return;
  w.data.push_back(kHucEscape);
  // 0x01 would be read back as the start of a long move, so it is stored as 0x03; a still never
  // moves the position.
  w.data.push_back(code == kHucLongMove ? kHucStill : code);
  ++w.records;
}

int HucFinish(HucWriter& w, std::vector<uint8_t>* image) {
  // A prebuilt image is handed over as it is, with no limit check.
  if (w.prebuilt) {
    *image = w.image;
    return 0;
  }
  if (w.table.empty()) HucBlock(w, 0);
  closeBlock(w);
  size_t blocks = w.table.size() / kHucEntrySize;
  size_t units = w.data.size() / 2;
  if (w.tooLarge || blocks > kHucMaxBlocks || units > kHucMaxUnits) return kHucTooLarge;
  std::vector<uint8_t>& out = *image;
  out.clear();
  out.reserve(kHucHeaderSize + w.table.size() + w.data.size());
  // The block count fits its byte because of the check above; the extents are 0 when nothing was
  // recorded.
  out.push_back(uint8_t(blocks));
  out.push_back(kHucMagic);
  out.push_back(w.hoop);
  std::string label = HucLabelFromText(w.label);
  out.insert(out.end(), label.begin(), label.end());
  AppendBe16(out, uint32_t(w.maxX));
  AppendBe16(out, uint32_t(w.maxY));
  AppendBe16(out, uint32_t(w.minX));
  AppendBe16(out, uint32_t(w.minY));
  AppendBe16(out, uint32_t(units));
  out.insert(out.end(), w.table.begin(), w.table.end());
  out.insert(out.end(), w.data.begin(), w.data.end());
  return 0;
}

// Three cases: a plain pair moves and stitches; an escape with any byte other than 0x01 takes 2
// bytes and moves nothing; a long move takes 8 bytes, and its closing 80 02 is not checked.
HucStep HucDecodeUnit(const uint8_t* d, size_t at, size_t end, size_t* used) {
  HucStep s;
  *used = 0;
  if (at + 2 > end) return s;
  if (d[at] != kHucEscape) {
    s.dx = int8_t(d[at]);
    s.dy = int8_t(d[at + 1]);
    s.moves = s.stitch = true;
    *used = 2;
    return s;
  }
  if (d[at + 1] != kHucLongMove) {
    *used = 2;
    return s;
  }
  if (at + kHucLongMoveBytes > end) return s;
  s.dx = int16_t(LoadBe16(d + at + 2));
  s.dy = int16_t(LoadBe16(d + at + 4));
  s.moves = true;
  s.stitch = std::abs(s.dx) <= kByteReach && std::abs(s.dy) <= kByteReach;
  *used = kHucLongMoveBytes;
  return s;
}

bool ParseHucHeader(ByteView img, HucHeader* h) {
  if (!img.has(0, kHucHeaderSize)) return false;
  h->blocks = img.data[kHucBlockCountAt];
  h->maxX = img.s16be(kHucMaxXAt);
  h->maxY = img.s16be(kHucMaxYAt);
  h->minX = img.s16be(kHucMinXAt);
  h->minY = img.s16be(kHucMinYAt);
  h->units = img.u16be(kHucUnitsAt);
  // Example: 3 blocks give a stitch data start of 29 + 21 = 50; the unit count and the data length
  // are not checked here.
  h->dataAt = kHucHeaderSize + kHucEntrySize * size_t(h->blocks);
  return img.has(0, h->dataAt);
}

namespace {

struct BlockEntry {
  uint32_t units = 0;
  uint8_t colour = 0;
  int32_t x = 0, y = 0;
};

BlockEntry readEntry(ByteView img, size_t index) {
  size_t at = kHucHeaderSize + kHucEntrySize * index;
  BlockEntry e;
  e.units = img.u16be(at + kHucEntryUnits);
  e.colour = img.at(at + kHucEntryColour);
  e.x = img.s16be(at + kHucEntryStartX);
  e.y = img.s16be(at + kHucEntryStartY);
  return e;
}

// Walks every block's units from the position given, calling visit(step) for each; false when
// a block runs past the image.
template <typename Visit>
bool walkUnits(ByteView img, const HucHeader& h, Visit visit) {
  // Blocks follow one another in the data, and each block's length comes from its own table entry
  // (5 units are 10 bytes); the header unit count is not used.
  size_t at = h.dataAt;
  for (uint32_t b = 0; b < h.blocks; ++b) {
    BlockEntry e = readEntry(img, b);
    size_t end = at + 2 * size_t(e.units);
    if (end > img.size) return false;
    while (at < end) {
      size_t used = 0;
      HucStep s = HucDecodeUnit(img.data, at, end, &used);
      if (used == 0) {  // a long move cut off by the block's end: its bytes are skipped
        at = end;
        break;
      }
      visit(s);
      at += used;
    }
  }
  return true;
}

}  // namespace

bool HucStitchExtents(ByteView img, const HucHeader& h, int32_t* minX, int32_t* minY, int32_t* maxX,
                      int32_t* maxY) {
  if (h.blocks == 0) return false;
  BlockEntry first = readEntry(img, 0);
  // Positions start at the first block's start, and every step moves them, but only stitch steps
  // widen the bounds. The result of walkUnits is ignored, so a block running past the image simply
  // ends the walk.
  int64_t x = first.x, y = first.y;
  bool any = false;
  int64_t lo[2] = {0, 0}, hi[2] = {0, 0};
  walkUnits(img, h, [&](const HucStep& s) {
    x += s.dx;
    y += s.dy;
    if (!s.stitch) return;
    if (!any) {
      lo[0] = hi[0] = x;
      lo[1] = hi[1] = y;
      any = true;
    }
    lo[0] = std::min(lo[0], x), hi[0] = std::max(hi[0], x);
    lo[1] = std::min(lo[1], y), hi[1] = std::max(hi[1], y);
  });
  if (!any) return false;
  *minX = int32_t(std::clamp<int64_t>(lo[0], INT16_MIN, INT16_MAX));
  *minY = int32_t(std::clamp<int64_t>(lo[1], INT16_MIN, INT16_MAX));
  *maxX = int32_t(std::clamp<int64_t>(hi[0], INT16_MIN, INT16_MAX));
  *maxY = int32_t(std::clamp<int64_t>(hi[1], INT16_MIN, INT16_MAX));
  return true;
}

int MeasureHuc(ByteView img, HucInfo* info) {
  HucHeader h;
  if (!ParseHucHeader(img, &h)) return failWith(kErrOffsetBeyondEnd);
  HucInfo r;
  r.width = h.maxX - h.minX;
  r.height = h.maxY - h.minY;
  r.stops = int32_t(h.blocks);
  // Positions are shifted by the header minimum, so a header minX of -200 and a start x of -150
  // put the first position at 50.
  int64_t x = -int64_t(h.minX), y = -int64_t(h.minY);
  int64_t lo[2] = {INT32_MAX, INT32_MAX}, hi[2] = {0, 0};
  bool any = false;
  std::set<uint8_t> colours;
  for (uint32_t b = 0; b < h.blocks; ++b) {
    BlockEntry e = readEntry(img, b);
    if (b == 0) {
      r.startx = e.x;
      r.starty = e.y;
      x += e.x;
      y += e.y;
    } else if (e.colour != readEntry(img, b - 1).colour) {
      ++r.changes;
    }
    // This counts every unit in the table, so a long move adds four and a still adds one.
    r.stitches += int32_t(e.units);
    colours.insert(e.colour);
  }
  bool inside = walkUnits(img, h, [&](const HucStep& s) {
    x += s.dx;
    y += s.dy;
    if (!s.stitch) return;
    any = true;
    lo[0] = std::min(lo[0], x), hi[0] = std::max(hi[0], x);
    lo[1] = std::min(lo[1], y), hi[1] = std::max(hi[1], y);
  });
  if (!inside) return failWith(kErrOffsetBeyondEnd);
  // Without any stitch, lo would still hold INT32_MAX, so all bounds are set to zero instead.
  if (!any) lo[0] = lo[1] = hi[0] = hi[1] = 0;
  auto fit = [](int64_t v) { return int32_t(std::clamp<int64_t>(v, INT32_MIN, INT32_MAX)); };
  r.minx = fit(lo[0]);
  r.miny = fit(lo[1]);
  // maxx and maxy are spans, not positions: hi minus lo.
  r.maxx = fit(hi[0] - lo[0]);
  r.maxy = fit(hi[1] - lo[1]);
  r.endx = fit(x);
  r.endy = fit(y);
  r.colors = int32_t(colours.size());
  *info = r;
  return 0;
}

int RunHucConverter(const char* name, uint32_t type, HucReader reader, const char* outPath, uint8_t** outBuf,
                    uint32_t* outSize, const char* inPath, const uint8_t* inImage, uint32_t inSize) {
  ClearConversionProblem();
  ConverterInput input;
  if (int r = LoadConverterInput(type, inPath, inImage, inSize, &input); r < 0) return r;
  HucWriter w;
  w.label = HucLabelFromPath(inPath);
  // The reader fills the writer. The label is set beforehand, so a reader may replace it.
  int r = reader(input.in, inPath, w);
  if (r < 0) return r;
  std::vector<uint8_t> image;
  r = HucFinish(w, &image);
  if (r < 0) return r;
  // The capacity check runs before the output destination is checked, so an oversized design is
  // reported even when it has nowhere to go.
  if (image.size() > w.capacity) return ReportConverterOverflow(name, w.capacity, image.size(), inPath);
  if (!outBuf && !outPath && (!inPath || !*inPath)) return -3;  // nowhere to put the output
  // FinishConverterOutput is given this malloc copy of the image. The returned count is the
  // writer's records, not the image's units.
  uint8_t* built = static_cast<uint8_t*>(std::malloc(image.size()));
  if (!built) return -2;
  std::memcpy(built, image.data(), image.size());
  return FinishConverterOutput(outPath, outBuf, outSize, inPath, "huc", built, image.size(), int(w.records));
}

}  // namespace svx

using namespace svx;

extern "C" int GetHucDesignInfo(HQUIB h, const char* path, const uint8_t* huc, uint32_t size) {
  MallocBuffer<> loaded;
  // When path is used, loaded holds the file bytes and huc and size are redirected to them. The
  // buffer is released once MeasureHuc has copied the numbers into m.
  int result = ImageOrDesignFile(path, kTypeHuc, &loaded, &huc, &size);
  if (result < 0) return result;
  HucInfo m;
  int r = MeasureHuc(ByteView{huc, size}, &m);
  loaded.reset();
  if (r < 0) return r;
  const struct {
    const char* tag;
    int32_t value;
  } items[] = {
      {"minx", m.minx},         {"miny", m.miny},         {"maxx", m.maxx},     {"maxy", m.maxy},
      {"width", m.width},       {"height", m.height},     {"startx", m.startx}, {"starty", m.starty},
      {"endx", m.endx},         {"endy", m.endy},         {"Stitches", m.stitches},
      {"colors", m.colors},     {"stops", m.stops},       {"changes", m.changes},
  };
  for (const auto& it : items) quibSetNumeric(h, it.tag, it.value);
  // On success, the load's result is returned, not MeasureHuc's 0.
  return result;
}
