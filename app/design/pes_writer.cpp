// Writing full PES files.
#include "design/pes_writer.h"

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <unistd.h>

#include "design/conversion.h"
#include "design/design_types.h"
#include "design/pec_writer.h"
#include "design/pes_format.h"
#include "design/thread_colours.h"
#include "plat/malloc_buffer.h"
#include "plat/plat.h"

namespace svx {
namespace {

using Bytes = std::vector<uint8_t>;

// ---- The size rule ----------------------------------------------------------------------------

// One row per version, tried in order; "either way" rows also hold with w and h swapped. The
// hoop fields are written as given, or swapped when the design is rotated.
struct SizeRule {
  PesWriteVersion version;
  uint32_t maxW, maxH;
  uint32_t hoopW, hoopH;  // mm
};
constexpr SizeRule kSizeRules[] = {
    {.version = PesWriteVersion::V0001, .maxW = 1300, .maxH = 1800, .hoopW = 0, .hoopH = 0},
    {.version = PesWriteVersion::V0040, .maxW = 1600, .maxH = 2600, .hoopW = 160, .hoopH = 260},
    {.version = PesWriteVersion::V0060, .maxW = 1800, .maxH = 3000, .hoopW = 180, .hoopH = 300},
    // The large hoop lies the other way: 300 x 200, rotated when the design stands upright.
    {.version = PesWriteVersion::V0055, .maxW = 3000, .maxH = 2000, .hoopW = 300, .hoopH = 200},
};

bool fits(uint32_t w, uint32_t h, const SizeRule& r) { return w <= r.maxW && h <= r.maxH; }

// ---- Little-endian pieces of the header -------------------------------------------------------

void put16(Bytes& b, uint32_t v) { AppendLe16(b, v); }
void put32(Bytes& b, uint32_t v) { AppendLe32(b, v); }
void putText(Bytes& b, const char* t, size_t n) { b.insert(b.end(), t, t + n); }
// A string: u8 length and the bytes (cut to 255).
void putString(Bytes& b, const std::string& s) {
  const size_t n = std::min<size_t>(s.size(), 255);
  b.push_back(uint8_t(n));
  putText(b, s.data(), n);
}
void putFloat(Bytes& b, float f) {
  uint32_t v;
  std::memcpy(&v, &f, sizeof v);
  put32(b, v);
}
void putWords(Bytes& b, std::initializer_list<uint32_t> words) {
  for (uint32_t w : words) put16(b, w);
}
// The identity transform of the object block and the header: 1, 0, 0, 1, 0, 0.
void putIdentity(Bytes& b) {
  for (float f : {1.0f, 0.0f, 0.0f, 1.0f, 0.0f, 0.0f}) putFloat(b, f);
}

// Thread palette entries beyond the written table are taken as its last one.
int tableColour(int c) { return c > kBrotherLargestWritten ? kBrotherLargestWritten : c; }

constexpr char kComment[] = "Stevanox";
constexpr uint8_t kHeaderEnd[] = {0x01, 0x00, 0xFF, 0xFF, 0x00, 0x00};
constexpr uint32_t kBackground = 7, kPageColour = 19, kGridInterval = 25, kSewingArea = 1;
constexpr uint32_t kSmallHoop = 1000;  // tenths: the "0001" hoop indicator's limit
constexpr uint32_t kThreadType = 10;
// The object blocks centre the design on (1000, 1000).
constexpr int32_t kCentre = 1000;
constexpr size_t kMaxSegmentPoints = 1000;
constexpr uint32_t kSeparator = 0x8003;
constexpr size_t kTrailerSize = 128;
constexpr uint32_t kMaxTrailerColours = kTrailerSize - 1;
constexpr uint8_t kTrailerBlockMark[] = {
    0x2E, 0x3A, 0xC7, 0x74, 0xEE, 0x44, 0x62, 0x4B, 0x29, 0x95, 0x22, 0x45, 0x62, 0x4B, 0x29, 0x95, 0x22, 0x29,
    0xAE, 0x3A, 0x27, 0x95, 0xEE, 0x10, 0xA2, 0x4A, 0x29, 0x95, 0x22, 0x11, 0x22, 0x4A, 0x29, 0x95, 0x22, 0x11,
    0x2E, 0x3A, 0xC9, 0x74, 0x2E, 0x11, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00};
constexpr size_t kTrailerBlockZeros = 90;

// What the writer knows of the design.
struct PesPlan {
  PesVersionChoice choice;
  std::string name;                 // "0040" design name
  std::vector<uint8_t> pec;         // the PEC file image as read (current layout, data cut at its end)
  PecBlock block;                   // of pec
  std::vector<uint8_t> colourList;  // the block's colour list
  std::vector<uint8_t> table;       // distinct palette entries in order of first use (thread table)

  bool hasThreadTable() const {
    return choice.version == PesWriteVersion::V0055 || choice.version == PesWriteVersion::V0060;
  }
  // The colour a segment names for colour block k.
  uint32_t segmentColour(uint32_t k) const {
    const int c = tableColour(colourList[std::min<size_t>(k, colourList.size() - 1)]);
    if (!hasThreadTable()) return uint32_t(c);
    return uint32_t(std::find(table.begin(), table.end(), uint8_t(c)) - table.begin());
  }
};

void putVersionHeader(Bytes& b, const PesPlan& p) {
  const PesVersionChoice& c = p.choice;
  const uint32_t w = p.block.width, h = p.block.height;
  switch (c.version) {
    case PesWriteVersion::V0001:
      putWords(b, {w <= kSmallHoop && h <= kSmallHoop ? 0u : 1u, kSewingArea});
      break;
    case PesWriteVersion::V0040:
      put16(b, 1);
      putText(b, "01", 2);
      for (const std::string& s : {p.name, std::string(), std::string(), std::string(), std::string(kComment)})
        putString(b, s);
      putWords(b, {0, c.hoopWidth, c.hoopHeight, c.rotated, kBackground, kPageColour, 0, 0, 0, kGridInterval,
                   kSewingArea, 0, 0, 0});
      break;
    case PesWriteVersion::V0055:
    case PesWriteVersion::V0060: {
      const bool v60 = c.version == PesWriteVersion::V0060;
      put16(b, 1);
      putText(b, v60 ? "02" : "10", 2);
      for (int i = 0; i < (v60 ? 7 : 5); ++i) putString(b, "");
      putWords(b, {0, c.hoopWidth, c.hoopHeight, c.rotated});
      if (v60) putWords(b, {200, 200, 100, 100, 100});  // design page and its hoop, overlap
      putWords(b, {kBackground, kPageColour, 0, 0, 0, kGridInterval, kSewingArea, 0});
      putString(b, "");  // DesignBitmap
      putIdentity(b);
      putWords(b, {0, 0, 0});  // #ManualPunch, #MotifMotif, Reserved
      put16(b, uint32_t(p.table.size()));
      for (uint8_t colour : p.table) {
        const ThreadRecord& t = BrotherEntry(colour);
        char text[16];
        std::snprintf(text, sizeof text, "%03u", unsigned(t.number));
        putString(b, text);
        b.insert(b.end(), {t.red, t.green, t.blue, 0});
        put32(b, kThreadType);
        std::snprintf(text, sizeof text, "%d", int(colour));
        putString(b, text);
        putString(b, t.brand ? t.brand : "");
        putString(b, "");
      }
      break;
    }
  }
  b.insert(b.end(), std::begin(kHeaderEnd), std::end(kHeaderEnd));
}

// The "CEmbOne" block; returns the offset of its segment count.
size_t putEmbOne(Bytes& b, const PesPlan& p) {
  const int32_t w = int32_t(p.block.width), h = int32_t(p.block.height);
  const int32_t x1 = kCentre - w / 2, y1 = kCentre - h / 2;
  put16(b, 7);
  putText(b, "CEmbOne", 7);
  for (int twice = 0; twice < 2; ++twice) putWords(b, {uint32_t(x1), uint32_t(y1), uint32_t(x1 + w), uint32_t(y1 + h)});
  for (float f : {1.0f, 0.0f, 0.0f, 1.0f}) putFloat(b, f);
  const bool turned = p.choice.rotated && p.choice.version != PesWriteVersion::V0055;
  putFloat(b, float(turned ? kCentre - h / 2 : x1));
  putFloat(b, float(turned ? kCentre - w / 2 + w : y1 + h));
  put32(b, 1);
  putWords(b, {0, uint32_t(w), uint32_t(h)});
  b.insert(b.end(), 8, 0);
  const size_t count = b.size();
  putWords(b, {2 * uint32_t(p.colourList.size()), 0xFFFF, 0});
  return count;
}

// ---- Segments ---------------------------------------------------------------------------------

int16_t coordinate(int64_t v) { return int16_t(std::clamp<int64_t>(v, INT16_MIN, INT16_MAX)); }

struct SegmentOut {
  Bytes& b;
  int64_t x = 0, y = 0;
  size_t header = 0;
  uint32_t points = 0;
  uint32_t segments = 0;

  void begin(uint32_t kind, uint32_t colour) {
    header = b.size();
    putWords(b, {kind, colour, 0});
    points = 0;
    ++segments;
    point();
  }
  void point() {
    put16(b, uint16_t(coordinate(x)));
    put16(b, uint16_t(coordinate(y)));
    ++points;
  }
  void add(const PecItem& it) {
    x += it.dx;
    y += it.dy;
    point();
  }
  // A segment is a polyline: one point alone is given again.
  void end() {
    if (points < 2) point();
    put16(b, kSeparator);
    StoreLe16(b.data() + header + 4, points);
  }
};

struct SegmentEntry {
  uint32_t segment, colour;
};

// A record that moves without stitching: its x step is long and carries the trim or jump flag.
bool isMoveRecord(ByteView img, size_t pos, const PecItem& it) {
  return it.kind == PecItemKind::Stitch && it.longX && (img.data[pos] & 0x30) != 0;
}

// Writes the segments of the design's stitch data; the colour-table entries in *entries.
// Returns the number of segments.
uint32_t putSegments(Bytes& b, const PesPlan& p, std::vector<SegmentEntry>* entries) {
  const ByteView img{p.pec.data(), p.pec.size()};
  const size_t end = p.pec.size();
  SegmentOut seg{b};
  seg.y = -int64_t(p.block.height);
  uint32_t block = 0;
  entries->push_back({0, p.segmentColour(0)});
  size_t pos = p.block.stitchStart;
  auto colourChange = [&](const PecItem& it) {
    pos += it.length;
    entries->push_back({seg.segments, p.segmentColour(++block)});
  };
  for (;;) {
    PecItem it = DecodePecItem(img, pos, end);
    if (it.kind == PecItemKind::End) return seg.segments;
    if (it.kind == PecItemKind::ColourChange) {
      colourChange(it);
      continue;
    }
    const uint32_t colour = p.segmentColour(block);
    seg.begin(1, colour);
    do {
      seg.add(it);
      pos += it.length;
      it = DecodePecItem(img, pos, end);
    } while (isMoveRecord(img, pos, it));
    seg.end();

    seg.begin(0, colour);
    for (;; it = DecodePecItem(img, pos, end)) {
      if (it.kind == PecItemKind::End) {
        seg.end();
        return seg.segments;
      }
      if (it.kind == PecItemKind::ColourChange) {
        seg.end();
        colourChange(it);
        break;
      }
      if (isMoveRecord(img, pos, it)) {
        if (it.dx == 0 && it.dy == 0) {  // a move that goes nowhere ends nothing
          pos += it.length;
          continue;
        }
        seg.end();  // the move opens the next move segment
        break;
      }
      if (seg.points == kMaxSegmentPoints) {
        seg.end();
        seg.begin(0, colour);  // continues from the last point
      }
      seg.add(it);
      pos += it.length;
    }
  }
}

// The "CSewSeg" block; returns the number of segments.
uint32_t putSewSeg(Bytes& b, const PesPlan& p) {
  put16(b, 7);
  putText(b, "CSewSeg", 7);
  std::vector<SegmentEntry> entries;
  const uint32_t segments = putSegments(b, p, &entries);
  put16(b, uint32_t(entries.size()));
  for (const SegmentEntry& e : entries) putWords(b, {e.segment, e.colour});
  put32(b, 0);
  if (p.choice.version == PesWriteVersion::V0040) put32(b, 0);
  if (p.hasThreadTable()) {
    put32(b, 0);
    for (size_t i = 0; i < entries.size(); ++i) {
      put32(b, 0);
      put32(b, uint32_t(i));
    }
  }
  return segments;
}

void putTrailer(Bytes& b, const PesPlan& p) {
  Bytes t(kTrailerSize, ' ');
  t[0] = uint8_t(p.colourList.size() - 1);
  std::copy(p.colourList.begin(), p.colourList.end(), t.begin() + 1);
  b.insert(b.end(), t.begin(), t.end());
  if (!p.hasThreadTable()) return;
  for (size_t i = 0; i < p.colourList.size(); ++i) {
    b.insert(b.end(), kTrailerBlockZeros, 0);
    b.insert(b.end(), std::begin(kTrailerBlockMark), std::end(kTrailerBlockMark));
  }
  for (uint8_t c : p.colourList) {
    const Rgb rgb = BrotherRgb(tableColour(c));
    b.insert(b.end(), {rgb.r, rgb.g, rgb.b});
  }
  b.insert(b.end(), 2, 0);
}

// The PEC block as it goes into the file: turned for a rotated design (three quarter turns
// for "0055", whose hoop lies the other way).
bool turnedPec(const PesPlan& p, Bytes* out) {
  *out = p.pec;
  if (!p.choice.rotated) return true;
  const int turns = p.choice.version == PesWriteVersion::V0055 ? 3 : 1;
  for (int i = 0; i < turns; ++i) {
    MallocBuffer<> turned;
    uint32_t n = 0;
    if (RotatePec(nullptr, &turned.p, &n, nullptr, out->data(), uint32_t(out->size())) != 0 || !turned.p) return false;
    out->assign(turned.p, turned.p + n);
  }
  return true;
}

int refuse(const std::string& why) {
  RefuseConversion(why);
  return kPesRefused;
}

// Reads the PEC image into a plan; 0 or kPesRefused with the reason recorded.
int planPes(ByteView in, const char* inPath, PesPlan* p) {
  if (!in.equalsNoCase(0, kPecSignature, 8)) return refuse("not a PEC file (no \"#PEC0001\")");
  PecBlock b;
  if (ParsePecBlock(in, kPecFileBlock, &b) != 0) return refuse("its PEC block is incomplete");
  p->pec = PecImageOfBlock(in, b);
  ParsePecBlock(ByteView{p->pec.data(), p->pec.size()}, kPecFileBlock, &p->block);
  const uint32_t w = p->block.width, h = p->block.height;
  if (!ChoosePesVersion(w, h, &p->choice))
    return refuse("the design (" + std::to_string(w) + " x " + std::to_string(h) +
                  ") is larger than every PES hoop (300 x 200 mm)");
  if (p->block.colourBlocks > kMaxTrailerColours)
    return refuse("more than " + std::to_string(kMaxTrailerColours) + " colour blocks (" +
                  std::to_string(p->block.colourBlocks) + ") do not fit the PES trailer");
  p->colourList.assign(p->block.colours, p->block.colours + p->block.colourBlocks);
  for (uint8_t c : p->colourList) {
    const uint8_t t = uint8_t(tableColour(c));
    if (std::find(p->table.begin(), p->table.end(), t) == p->table.end()) p->table.push_back(t);
  }
  if (inPath && *inPath) {
    p->name = plat::baseName(inPath);
  } else {
    std::string label(reinterpret_cast<const char*>(p->pec.data() + kPecFileBlock + kBlkLabelText), kBlkLabelLen);
    label.erase(label.find_last_not_of(' ') + 1);
    p->name = label;
  }
  return 0;
}

int buildPes(const PesPlan& p, Bytes* out) {
  Bytes pec;
  if (!turnedPec(p, &pec)) return refuse("the design cannot be turned to fit its hoop");
  Bytes& b = *out;
  putText(b, "#PES", 4);
  putText(b, PesVersionText(p.choice.version), 4);
  put32(b, 0);  // the PEC offset, known at the end
  putVersionHeader(b, p);
  const size_t countAt = putEmbOne(b, p);
  // The object block's count, written first as twice the colour blocks, is every segment.
  StoreLe16(b.data() + countAt, putSewSeg(b, p));
  StoreLe32(b.data() + kPesPecOffsetField, uint32_t(b.size()));
  b.insert(b.end(), pec.begin() + kPecFileBlock, pec.end());
  AppendPecThumbnails(pec, p.block.colourBlocks, &b);
  putTrailer(b, p);
  return 0;
}

}  // namespace

bool ChoosePesVersion(uint32_t w, uint32_t h, PesVersionChoice* out) {
  for (const SizeRule& r : kSizeRules) {
    const bool upright = fits(w, h, r);
    if (!upright && !fits(h, w, r)) continue;
    PesVersionChoice c;
    c.version = r.version;
    // Only the other way round fits: the design lies across its hoop and is turned.
    c.rotated = !upright;
    c.hoopWidth = c.rotated ? r.hoopH : r.hoopW;
    c.hoopHeight = c.rotated ? r.hoopW : r.hoopH;
    *out = c;
    return true;
  }
  return false;
}

const char* PesVersionText(PesWriteVersion v) {
  switch (v) {
    case PesWriteVersion::V0001: return "0001";
    case PesWriteVersion::V0040: return "0040";
    case PesWriteVersion::V0060: return "0060";
    case PesWriteVersion::V0055: return "0055";
  }
  return "0001";
}

PecDataScan ScanPecData(ByteView image, const PecBlock& b) {
  PecDataScan s;
  s.start = b.stitchStart;
  const size_t limit = PecStitchEnd(image, b);
  size_t pos = s.start;
  for (;;) {
    PecItem it = DecodePecItem(image, pos, limit);
    if (it.kind == PecItemKind::End) break;
    pos += it.length;
    s.endx += it.dx;
    s.endy += it.dy;
  }
  s.end = pos;
  const uint8_t c = image.at(pos, 0x01);
  if (pos < limit && c == 0xFF) s.codeLength = 1;
  else if (pos + 1 < limit && c == 0x00 && image.at(pos + 1) == 0xFF) s.codeLength = 2;
  return s;
}

std::vector<uint8_t> PecImageOfBlock(ByteView image, const PecBlock& block) {
  Bytes normal;
  ByteView in = image;
  PecBlock b = block;
  if (b.olderLayout) {
    normal = PecCurrentLayout(image, block);
    in = ByteView{normal.data(), normal.size()};
    ParsePecBlock(in, block.offset, &b);
    // The older layout's thumbnail offset counted from its shorter header.
    b.thumbStart = std::min(in.size, b.thumbStart + (kSecStitches - kOldStitches));
  }
  const PecDataScan s = ScanPecData(in, b);
  Bytes pec(kPecSignature, kPecSignature + kPecFileBlock);
  pec.insert(pec.end(), in.data + b.offset, in.data + s.end + s.codeLength);
  if (s.codeLength == 0) pec.push_back(0xFF);
  PecSetThumbOffset(pec.data(), kPecFileBlock, pec.size());
  return pec;
}

void AppendPecThumbnails(const std::vector<uint8_t>& pec, uint32_t colourBlocks, std::vector<uint8_t>* out) {
  for (uint32_t k = 0; k <= colourBlocks; ++k) {
    uint8_t thumb[kThumbBytes];
    RenderPecThumbnail(thumb, kFramePlain, pec.data(), pec.size(), k == 0 ? -1 : int(k - 1));
    out->insert(out->end(), thumb, thumb + kThumbBytes);
  }
}

bool WriteDesignFile(const std::string& path, const uint8_t* data, size_t size, ExistingOutput rule) {
  if (rule == ExistingOutput::Replace) return WriteFileReplacing(path, data, size);
  if (::access(path.c_str(), F_OK) == 0) return false;
  std::string tmp = path + ".XXXXXX";
  const int fd = ::mkstemp(tmp.data());
  if (fd < 0) return false;
  bool ok = true;
  for (size_t done = 0; ok && done < size;) {
    const ssize_t n = ::write(fd, data + done, size - done);
    if (n < 0 && errno == EINTR) continue;
    ok = n > 0;
    if (ok) done += size_t(n);
  }
  ok = ::close(fd) == 0 && ok;
  // link() refuses a name that exists, so a file made meanwhile by another program is kept.
  ok = ok && ::link(tmp.c_str(), path.c_str()) == 0;
  ::unlink(tmp.c_str());
  return ok;
}

int FinishDesignOutput(const char* outPath, uint8_t** outBuf, uint32_t* outSize, const char* inPath,
                       const char* newExtension, std::vector<uint8_t>&& built, int result, ExistingOutput rule) {
  if (outBuf) {
    uint8_t* p = static_cast<uint8_t*>(std::malloc(built.empty() ? 1 : built.size()));
    if (!p) return kConvNoMemory;
    if (!built.empty()) std::memcpy(p, built.data(), built.size());
    *outBuf = p;
    if (outSize) *outSize = uint32_t(built.size());
    return result;
  }
  const std::string path = outPath ? outPath : plat::replaceExtension(inPath ? inPath : "", newExtension);
  if (WriteDesignFile(path, built.data(), built.size(), rule)) return result;
  const bool exists = rule == ExistingOutput::Refuse && ::access(path.c_str(), F_OK) == 0;
  RefuseConversion("'" + path + (exists ? "' exists and is kept" : "' cannot be written"));
  return kPesCannotWrite;
}

int WritePes(const char* outPath, uint8_t** outBuf, uint32_t* outSize, const char* inPath, const uint8_t* inImage,
             uint32_t inSize, ExistingOutput rule) {
  ClearConversionProblem();
  MallocBuffer<> loaded;
  if (!inImage) {
    uint32_t n = 0;
    if (!inPath || ReadWholeFile(inPath, &loaded.p, &n) < 0) {
      RefuseConversion("the design cannot be read");
      return kPesCannotWrite;
    }
    inImage = loaded.p;
    inSize = n;
  }
  PesPlan plan;
  if (int r = planPes(ByteView{inImage, inSize}, inPath, &plan); r != 0) return r;
  Bytes pes;
  if (int r = buildPes(plan, &pes); r != 0) return r;
  return FinishDesignOutput(outPath, outBuf, outSize, inPath, "pes", std::move(pes), 0, rule);
}

}  // namespace svx

extern "C" int WritePesFile(const char* outPath, uint8_t** outBuf, uint32_t* outSize, const char* inPath,
                            const uint8_t* inImage, uint32_t inSize) {
  return svx::WritePes(outPath, outBuf, outSize, inPath, inImage, inSize, svx::ExistingOutput::Refuse);
}
