// Every needle position of a source design survives its conversion to PEC. The source is read
// here, as plainly as each format allows and apart from the converters; the PEC result is read
// back record by record. Both must give the same needle positions in the same order and the
// same colour block of each; the only extra position allowed is the stitch in place that the
// PEC writer puts at the end of a jump. The colour list must hold one colour per block.
#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <functional>
#include <map>
#include <string>
#include <vector>

#include "design/compress.h"
#include "design/converters.h"
#include "design/design_types.h"
#include "support/dst_builder.h"
#include "support/huc_builder.h"
#include "support/test_home.h"

namespace fs = std::filesystem;
using svxtest::Bytes;

namespace {

// ---- positions --------------------------------------------------------------------------

struct Needle {
  int64_t x, y;
  int block;
  bool tieIn;  // a stitch in place directly after a move
};

struct Trace {
  std::vector<Needle> needles;
  int64_t x = 0, y = 0;
  int block = 0;
  bool changePending = false, afterMove = false;

  void move(int64_t dx, int64_t dy) {
    x += dx, y += dy;
    afterMove = true;
  }
  void moveTo(int64_t ax, int64_t ay) { move(ax - x, ay - y); }
  void stitch(int64_t dx, int64_t dy) {
    x += dx, y += dy;
    // A colour change opens a block only once stitches follow it and some came before.
    if (changePending && !needles.empty()) ++block;
    changePending = false;
    needles.push_back({x, y, block, afterMove && dx == 0 && dy == 0});
    afterMove = false;
  }
  void change() { changePending = true; }
  // Formats whose change counts only away from the design's origin.
  void changeAwayFromOrigin() {
    if (x != 0 || y != 0) change();
  }
  int blocks() const { return needles.empty() ? 0 : needles.back().block + 1; }
};

uint32_t le16(const Bytes& b, size_t at) { return at + 2 <= b.size() ? b[at] | uint32_t(b[at + 1]) << 8 : 0; }
uint32_t le32(const Bytes& b, size_t at) { return at + 4 <= b.size() ? le16(b, at) | le16(b, at + 2) << 16 : 0; }
int32_t be16s(const Bytes& b, size_t at) {
  return at + 2 <= b.size() ? int16_t(uint16_t(b[at] << 8 | b[at + 1])) : 0;
}
int8_t s8(uint8_t v) { return int8_t(v); }

// ---- the converted PEC ------------------------------------------------------------------

struct PecReading {
  Trace trace;
  int listed = 0;  // entries of the colour list
};

// One step of a record: short or long form; flags marks a long step with trim or jump bits.
bool pecStep(const Bytes& b, size_t* p, int32_t* v, bool* flagged) {
  if (*p >= b.size()) return false;
  const uint8_t c = b[(*p)++];
  if (c < 0x80) {
    *v = c < 0x40 ? c : int32_t(c) - 128;
    return true;
  }
  if (*p >= b.size()) return false;
  int32_t s = (c & 0x0F) << 8 | b[(*p)++];
  *v = s >= 0x800 ? s - 0x1000 : s;
  *flagged |= (c & 0x30) != 0;
  return true;
}

PecReading readPec(const Bytes& img) {
  PecReading r;
  constexpr size_t kBlock = 8;
  r.listed = img.size() > kBlock + 48 ? img[kBlock + 48] + 1 : 0;
  size_t p = kBlock + 528;
  while (p < img.size()) {
    const uint8_t c = img[p];
    if (c == 0xFF || (c == 0x00 && p + 1 < img.size() && img[p + 1] == 0xFF)) break;
    if (c == 0xFE) {
      r.trace.change();
      p += 3;
      continue;
    }
    int32_t dx = 0, dy = 0;
    bool flagged = false;
    if (!pecStep(img, &p, &dx, &flagged) || !pecStep(img, &p, &dy, &flagged)) break;
    if (flagged) r.trace.move(dx, dy);
    else r.trace.stitch(dx, dy);
  }
  return r;
}

// ---- sources ----------------------------------------------------------------------------

// DST: balanced ternary, weights 1 and 9 in b0, 3 and 27 in b1, 81 in b2; y made downward.
Trace readDstRecords(const Bytes& f, size_t from, bool changeNeedsMove) {
  Trace t;
  for (size_t p = from; p + 3 <= f.size(); p += 3) {
    const uint8_t b0 = f[p], b1 = f[p + 1], b2 = f[p + 2];
    if (b0 == 0 && b1 == 0 && b2 == 0xF3) break;
    int64_t dx = 0, dy = 0;
    const uint8_t bytes[2] = {b0, b1};
    for (int k = 0, m = 1; k < 2; ++k, m *= 3) {
      const uint8_t b = bytes[k];
      dx += (b & 1 ? m : 0) - (b & 2 ? m : 0) + (b & 4 ? 9 * m : 0) - (b & 8 ? 9 * m : 0);
      dy += (b & 0x10 ? 9 * m : 0) - (b & 0x20 ? 9 * m : 0) + (b & 0x40 ? m : 0) - (b & 0x80 ? m : 0);
    }
    dx += (b2 & 4 ? 81 : 0) - (b2 & 8 ? 81 : 0);
    dy += (b2 & 0x10 ? 81 : 0) - (b2 & 0x20 ? 81 : 0);
    if (b2 & 0x40) changeNeedsMove ? t.changeAwayFromOrigin() : t.change();
    if (b2 & 0xC0) t.move(dx, dy);
    else t.stitch(dx, dy);
  }
  return t;
}
Trace readDst(const Bytes& f) { return readDstRecords(f, 512, false); }
Trace readTap(const Bytes& f) { return readDstRecords(f, 0, true); }

// DSZ: y magnitude, x magnitude, flags (bit 0 jump, bit 1 change, bits 5-6 the signs).
Trace readDsz(const Bytes& f) {
  Trace t;
  for (size_t p = 512; p + 3 <= f.size(); p += 3) {
    const uint8_t f2 = f[p + 2];
    if (f[p] == 0 && f[p + 1] == 0 && f2 == 0x91) break;
    const int q = (f2 >> 5) & 3;  // 0 y negative, 1 both positive, 2 both negative, 3 x negative
    const int64_t dx = (q == 2 || q == 3) ? -f[p + 1] : f[p + 1];
    const int64_t dy = (q == 0 || q == 2) ? -f[p] : f[p];
    if (f2 & 2) t.changeAwayFromOrigin();
    if (f2 & 3) t.move(dx, dy);
    else t.stitch(dx, dy);
  }
  return t;
}

// The sign quadrant of DSB and Barudan records: 0 y negative, 1 both, 2 neither, 3 x negative.
void quadrant(uint8_t f0, uint8_t ymag, uint8_t xmag, int64_t* dx, int64_t* dy) {
  const int q = (f0 >> 5) & 3;
  *dx = (q == 1 || q == 3) ? -xmag : xmag;
  *dy = (q == 0 || q == 1) ? -ymag : ymag;
}

Trace readDsb(const Bytes& f) {
  Trace t;
  for (size_t p = 512; p + 3 <= f.size(); p += 3) {
    if (f[p] == 0xF8 && f[p + 1] == 0 && f[p + 2] == 0) break;
    int64_t dx, dy;
    quadrant(f[p], f[p + 1], f[p + 2], &dx, &dy);
    if (f[p] & 0x08) t.changeAwayFromOrigin();
    if (f[p] & 0x09) t.move(dx, dy);
    else t.stitch(dx, dy);
  }
  return t;
}

// Barudan records: function code in the low five bits (0 stitch, 1 jump, 2 and above a change
// or needle selection, which may take a following record with bits 3-4 of 01 or 10 along);
// E7 00 00 and E8 00 00 stop; F8 00 00 ends.
Trace readBarudanRecords(const Bytes& f, size_t from) {
  Trace t;
  for (size_t p = from; p + 3 <= f.size(); p += 3) {
    const uint8_t f0 = f[p];
    if (f[p + 1] == 0 && f[p + 2] == 0 && (f0 == 0xF8 || f0 == 0xE7 || f0 == 0xE8)) {
      if (f0 == 0xF8) break;
      continue;
    }
    int64_t dx, dy;
    quadrant(f0, f[p + 1], f[p + 2], &dx, &dy);
    const int code = f0 & 0x1F;
    if (code == 0) {
      t.stitch(dx, dy);
      continue;
    }
    if (code >= 2) {
      t.change();
      const int next = p + 6 <= f.size() ? (f[p + 3] >> 3) & 3 : 0;
      if ((next == 1 || next == 2) && !(f[p + 3] == 0xF8 && f[p + 4] == 0 && f[p + 5] == 0)) {
        int64_t nx, ny;
        quadrant(f[p + 3], f[p + 4], f[p + 5], &nx, &ny);
        dx += nx, dy += ny;
        p += 3;
      }
    }
    t.move(dx, dy);
  }
  return t;
}
Trace readUxx(const Bytes& f) { return readBarudanRecords(f, 256); }

// EXP: (x, y) signed bytes, y upwards. 80 with bit 0 of the next byte a colour change, 80 80 a
// trim, any other 80 xx a jump; each control carries two argument bytes (a move for the jump).
Trace readExp(const Bytes& f) {
  Trace t;
  for (size_t p = 0; p + 2 <= f.size();) {
    if (f[p] != 0x80) {
      t.stitch(s8(f[p]), -s8(f[p + 1]));
      p += 2;
      continue;
    }
    if (p + 4 > f.size()) break;
    const uint8_t code = f[p + 1];
    if (code & 1) t.change();
    if (code != 0x80) t.move(s8(f[p + 2]), -s8(f[p + 3]));
    p += 4;
  }
  return t;
}

// JEF and SEW records: as EXP, but 80 with bit 0 set is a two-byte change and 80 10 ends.
Trace readJanomeRecords(const Bytes& f, size_t from) {
  Trace t;
  for (size_t p = from; p + 2 <= f.size();) {
    const uint8_t b0 = f[p], b1 = f[p + 1];
    if (b0 != 0x80) {
      t.stitch(s8(b0), -s8(b1));
      p += 2;
    } else if (b1 & 1) {
      t.change();
      p += 2;
    } else if (b1 == 0x10 || p + 4 > f.size()) {
      break;
    } else {
      t.move(s8(f[p + 2]), -s8(f[p + 3]));
      p += 4;
    }
  }
  return t;
}
Trace readJef(const Bytes& f) { return readJanomeRecords(f, 8 * size_t(le32(f, 24)) + 116); }
Trace readSew(const Bytes& f) { return readJanomeRecords(f, 7544); }

// PCS and PCM: absolute coordinates (1/6 mm, y upwards) in the top 24 bits of each 32-bit
// field, type byte 0 a stitch, 3 a colour change, others moves; PCM stores them big-endian.
Trace readPcsRecords(const Bytes& f, bool pcm) {
  Trace t;
  // PCM: sixteen u16 colour numbers from 4, then a big-endian count and the records.
  const size_t countAt = pcm ? 36 : 4 + 4 * size_t(le16(f, 2));
  const uint32_t count = pcm ? __builtin_bswap16(uint16_t(le16(f, countAt))) : le16(f, countAt);
  auto coordinate = [&](size_t at) {
    uint32_t v = le32(f, at);
    if (pcm) v = __builtin_bswap32(v);
    return int64_t(int32_t(v) / 256);
  };
  for (uint32_t i = 0; i < count; ++i) {
    const size_t at = countAt + 2 + 9 * size_t(i);
    if (at + 9 > f.size()) break;
    if (f[at + 8] == 3) {
      t.change();
      continue;
    }
    const int64_t x = coordinate(at) * 10 / 6, y = -coordinate(at + 4) * 10 / 6;
    if (f[at + 8] == 0) t.stitch(x - t.x, y - t.y);
    else t.moveTo(x, y);
  }
  return t;
}
Trace readPcs(const Bytes& f) { return readPcsRecords(f, false); }
Trace readPcm(const Bytes& f) { return readPcsRecords(f, true); }

// HUS and VIP: attribute, x and y arrays, each compressed; y upwards. 0x81 a jump, 0x84 a
// colour change, 0x90 the last record, any other attribute a stitch.
Trace readHus(const Bytes& f) {
  Trace t;
  const uint32_t n = le32(f, 4);
  std::vector<Bytes> arrays;
  const uint32_t offs[4] = {le32(f, 20), le32(f, 24), le32(f, 28), uint32_t(f.size())};
  for (int k = 0; k < 3; ++k) {
    unsigned char* out = nullptr;
    size_t len = 0;
    if (offs[k] >= offs[k + 1] || offs[k + 1] > f.size() ||
        Expand(f.data() + offs[k], offs[k + 1] - offs[k], &out, &len) < 0)
      return t;
    arrays.emplace_back(out, out + std::min<size_t>(len, n));
    std::free(out);
    if (arrays.back().size() < n) return t;
  }
  for (uint32_t i = 0; i < n; ++i) {
    const uint8_t a = arrays[0][i];
    const int64_t dx = s8(arrays[1][i]), dy = -s8(arrays[2][i]);
    if (a == 0x90) break;
    if (a == 0x84) t.change();
    else if (a == 0x81) t.move(dx, dy);
    else t.stitch(dx, dy);
  }
  return t;
}

// HUC stitch units from at to end: (x, y) signed bytes, y downwards; 80 01 x16 y16 80 02 a
// long move; 80 00 and 80 03 a stitch in place; other 80 xx pairs nothing.
void readHucUnits(const Bytes& f, size_t at, size_t end, Trace* t) {
  while (at + 2 <= end) {
    if (f[at] != 0x80) {
      t->stitch(s8(f[at]), s8(f[at + 1]));
      at += 2;
    } else if (f[at + 1] == 0x01 && at + 8 <= end) {
      t->move(be16s(f, at + 2), be16s(f, at + 4));
      at += 8;
    } else {
      if (f[at + 1] == 0x00 || f[at + 1] == 0x03) t->stitch(0, 0);
      at += 2;
    }
  }
}

// Blocks of the HUC layout: a table of entries from tableAt (each its length in units, 16 or
// 32 bits, and its start x and y at startAt), the stitch data behind the table.
struct BlockTable {
  size_t tableAt, count, entry, startAt;
  bool units32;
};

Trace readHucBlocks(const Bytes& f, const BlockTable& b) {
  Trace t;
  size_t at = b.tableAt + b.entry * b.count;
  for (size_t k = 0; k < b.count; ++k) {
    const size_t e = b.tableAt + b.entry * k;
    const size_t units = b.units32 ? size_t(uint32_t(be16s(f, e)) << 16 | uint16_t(be16s(f, e + 2)))
                                   : size_t(uint16_t(be16s(f, e)));
    if (k) t.change();
    t.moveTo(be16s(f, e + b.startAt), be16s(f, e + b.startAt + 2));
    readHucUnits(f, at, std::min(f.size(), at + 2 * units), &t);
    at += 2 * units;
  }
  return t;
}

// A HUC image: 7-byte entries (u16 units, colour, start x, start y) from 29.
Trace readHuc(const Bytes& f) { return readHucBlocks(f, {29, size_t(f.empty() ? 0 : f[0]), 7, 3, false}); }

// SHV: a HUC-like section behind its block count and C4 28 00, with 14-byte entries (u32 units,
// start x and y at 10 and 12) from 19.
Trace readShv(const Bytes& f) {
  size_t s = 1;
  while (s + 3 <= f.size() && !(f[s] == 0xC4 && f[s + 1] == 0x28 && f[s + 2] == 0)) ++s;
  if (s + 3 > f.size()) return Trace{};
  --s;
  return readHucBlocks(f, {s + 19, f[s], 14, 10, true});
}

// XXX: records from 256 to the offset at 252; (x, y) signed bytes, y upwards; 7D or 7E with two
// 16-bit values a long jump; 7F 01 x y a jump; 7F 18 and 7F 7F the end; 7F 08 and above a colour
// change except 7F 17 and 7F 46; the other 7F pairs nothing.
Trace readXxx(const Bytes& f) {
  Trace t;
  const size_t end = std::min<size_t>(le32(f, 252), f.size());
  for (size_t p = 256; p + 2 <= end;) {
    const uint8_t c = f[p], d = f[p + 1];
    if (c == 0x7D || c == 0x7E) {
      if (p + 5 > end) break;
      t.move(int16_t(le16(f, p + 1)), -int16_t(le16(f, p + 3)));
      p += 5;
    } else if (c != 0x7F) {
      t.stitch(s8(c), -s8(d));
      p += 2;
    } else if (d == 0x18 || d == 0x7F) {
      break;
    } else if (d == 0x01) {
      if (p + 4 > end) break;
      t.move(s8(f[p + 2]), -s8(f[p + 3]));
      p += 4;
    } else {
      if (d >= 0x08 && d != 0x17 && d != 0x46) t.change();
      p += 2;
    }
  }
  return t;
}

using SourceReader = Trace (*)(const Bytes&);

const std::map<std::string, SourceReader>& sourceReaders() {
  static const std::map<std::string, SourceReader> kReaders = {
      {"dst", readDst}, {"tap", readTap}, {"dsz", readDsz}, {"dsb", readDsb}, {"u01", readUxx},
      {"exp", readExp}, {"jef", readJef}, {"sew", readSew}, {"pcs", readPcs}, {"pcm", readPcm},
      {"hus", readHus}, {"vip", readHus}, {"huc", readHuc}, {"shv", readShv}, {"xxx", readXxx},
  };
  return kReaders;
}

// ---- conversion and comparison ----------------------------------------------------------

bool readFile(const fs::path& p, Bytes* out) {
  std::ifstream in(p, std::ios::binary);
  if (!in) return false;
  out->assign(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
  return true;
}

// The file through its type's route into PEC: its own PEC converter, or into HUC and on.
int convertToPec(const fs::path& p, Bytes* pec) {
  const svx::DesignTypeInfo* t = svx::DesignTypeForPath(p.string());
  if (!t || !t->converter) return -100;
  const svx::DesignTypeInfo* huc = svx::FindDesignType(svx::kTypeHuc);
  std::vector<svx::DesignConverter> chain;
  if (t->toPec) chain = {t->toPec};
  else if (t->pes == svx::PesRoute::ViaHuc || t->info == svx::InfoRoute::ToHucInfo) chain = {t->converter, huc->converter};
  else chain = {t->converter};
  Bytes in;
  int result = 0;
  for (size_t k = 0; k < chain.size(); ++k) {
    uint8_t* out = nullptr;
    uint32_t n = 0;
    result = k == 0 ? chain[k](nullptr, &out, &n, p.c_str(), nullptr, 0)
                    : chain[k](nullptr, &out, &n, nullptr, in.data(), uint32_t(in.size()));
    if (result < 0) return result;
    in.assign(out, out + n);
    std::free(out);
  }
  *pec = in;
  return result;
}

std::string where(const Needle& n) {
  return "(" + std::to_string(n.x) + ", " + std::to_string(n.y) + ") block " + std::to_string(n.block);
}

// Empty when the PEC needles are the source's, in order and block by block, with tie-ins as
// the only extras, once the PEC positions are moved by (ox, oy) onto the source's.
std::string compareAt(const Trace& src, const Trace& pec, int64_t ox, int64_t oy, size_t* reached) {
  auto at = [&](size_t j) { return Needle{pec.needles[j].x - ox, pec.needles[j].y - oy, pec.needles[j].block, false}; };
  auto same = [](const Needle& a, const Needle& b) { return a.x == b.x && a.y == b.y; };
  size_t i = 0, j = 0;
  while (j < pec.needles.size()) {
    const Needle c = at(j);
    *reached = i;
    if (i < src.needles.size() && same(src.needles[i], c)) {
      // A run of needles in one place: the PEC run may hold tie-ins beyond the source's.
      size_t ri = i, rj = j, ties = 0;
      while (ri < src.needles.size() && same(src.needles[ri], c)) ++ri;
      while (rj < pec.needles.size() && same(at(rj), c)) ties += pec.needles[rj++].tieIn;
      const size_t a = rj - j, b = ri - i;
      if (b > a || b + ties < a)
        return "needle " + std::to_string(i) + " at " + where(src.needles[i]) + ": " + std::to_string(b) +
               " in the source, " + std::to_string(a) + " in the PEC";
      // Each stitch of the run in a block of the source's run (a tie-in may open the next).
      for (size_t k = j; k < rj; ++k)
        if (!pec.needles[k].tieIn &&
            (pec.needles[k].block < src.needles[i].block || pec.needles[k].block > src.needles[ri - 1].block))
          return "needle " + std::to_string(i) + " at " + where(src.needles[i]) + ": PEC block " +
                 std::to_string(pec.needles[k].block);
      i = ri, j = rj;
      continue;
    }
    if (pec.needles[j].tieIn) {
      ++j;
      continue;
    }
    return "needle " + std::to_string(i) + ": source " +
           (i < src.needles.size() ? where(src.needles[i]) : std::string("has no more")) + ", PEC " + where(c);
  }
  if (i < src.needles.size())
    return "needle " + std::to_string(i) + " at " + where(src.needles[i]) + " is missing from the PEC";
  return "";
}

// PEC positions start at the block's own origin. The source's first needle is the PEC's first,
// or its first stitch after tie-ins at the ends of opening moves: any of these alignments may hold.
std::string compareNeedles(const Trace& src, const Trace& pec) {
  if (src.needles.empty() || pec.needles.empty())
    return src.needles.size() == pec.needles.size() ? "" : "one side has no needle positions";
  std::string best;
  size_t furthest = 0;
  std::vector<size_t> starts = {0, 1};
  for (size_t k = 0; k < pec.needles.size(); ++k)
    if (!pec.needles[k].tieIn) {
      starts.push_back(k);
      break;
    }
  for (size_t k : starts) {
    if (k >= pec.needles.size()) continue;
    size_t reached = 0;
    std::string why =
        compareAt(src, pec, pec.needles[k].x - src.needles[0].x, pec.needles[k].y - src.needles[0].y, &reached);
    if (why.empty()) return why;
    if (best.empty() || reached > furthest) best = why, furthest = reached;
  }
  return best;
}

std::string lowerExtension(const fs::path& p) {
  std::string e = p.extension().string();
  if (!e.empty()) e.erase(0, 1);
  for (char& c : e) c = char(std::tolower(static_cast<unsigned char>(c)));
  return e;
}

// ---- our own fixtures: the smallest design that shows each fault -------------------------

using svxtest::Cc;
using svxtest::Jp;
using svxtest::St;

Bytes dstZeroStitchAfterJump() {
  // Begins with a jump, ends it with 00 00 03, as most writers do.
  Bytes b = svxtest::DstHeader("ZERO");
  svxtest::PutDstRecord(b, Jp(40, 30));
  b.insert(b.end(), {0x00, 0x00, 0x03});
  for (const auto& m : {St(10, 0), St(0, 10), Jp(60, 0), St(0, 0), St(-10, 5), Cc(), Jp(-30, 0), St(5, 5)})
    svxtest::PutDstRecord(b, m);
  b.insert(b.end(), {0x00, 0x00, 0x03, 0x00, 0x00, 0x83});
  svxtest::PutDstRecord(b, St(3, 3));
  b.insert(b.end(), {0x00, 0x00, 0xF3});
  return b;
}

// Jumps that add up to no move, ended by a stitch in place.
Bytes dstJumpsOfNoMove() {
  Bytes b = svxtest::DstHeader("NOMOVE");
  for (const auto& m : {St(10, 10), St(20, 0), Jp(50, 0), Jp(-50, 0)}) svxtest::PutDstRecord(b, m);
  b.insert(b.end(), {0x00, 0x00, 0x03});
  for (const auto& m : {St(0, 10), St(10, 0), Jp(0, 0), St(5, 0), Cc(), St(5, 5)}) svxtest::PutDstRecord(b, m);
  b.insert(b.end(), {0x00, 0x00, 0xF3});
  return b;
}

Bytes expTrims() {
  const uint8_t r[] = {0x0A, 0x00, 0x0A, 0x0A, 0x80, 0x80, 0x07, 0x00, 0x05, 0xFB, 0x80, 0x04, 0x30, 0x00,
                       0x02, 0x02, 0x80, 0x01, 0x00, 0x00, 0x0A, 0x00, 0x80, 0x80, 0x00, 0x00, 0x00, 0x0A};
  return Bytes(std::begin(r), std::end(r));
}

// Long moves inside blocks, near and far (beyond the 12-bit step), and back to the origin.
Bytes hucLongMoves() {
  svxtest::HucLayout l;
  l.label = "LONG";
  l.maxX = 1400, l.maxY = 300, l.minX = -10, l.minY = -10;
  svxtest::HucBlockLayout a{.colour = 1, .x = 0, .y = 0, .data = {}};
  svxtest::Unit(a.data, 10, 0), svxtest::Unit(a.data, 0, 10);
  svxtest::LongMove(a.data, 890, 0);
  svxtest::Unit(a.data, 10, 10);
  svxtest::HucBlockLayout b{.colour = 2, .x = 910, .y = 20, .data = {}};
  svxtest::Unit(b.data, 5, 5);
  svxtest::LongMove(b.data, 400, 250);
  svxtest::Unit(b.data, -5, 5), b.data.insert(b.data.end(), {0x80, 0x03});
  svxtest::LongMove(b.data, -1315, -280);
  svxtest::Unit(b.data, 1, 1);
  l.blocks = {a, b};
  return svxtest::BuildHuc(l);
}

// A needle chosen before the first stitch, and a change to another needle later.
Bytes uxxNeedleFirst() {
  Bytes b(256, '0');
  auto rec = [&](uint8_t f, uint8_t y, uint8_t x) { b.insert(b.end(), {f, y, x}); };
  rec(0x81 | 2 << 5, 20, 30);  // jump
  rec(0x80 | (3 + 8), 0, 0);   // needle 3
  rec(0x80 | 2 << 5, 10, 10), rec(0x80 | 2 << 5, 0, 10), rec(0x80 | 1 << 5, 5, 5);
  rec(0x80 | (5 + 8), 0, 0);  // needle 5
  rec(0x81 | 2 << 5, 20, 0);
  rec(0x80 | 2 << 5, 3, 3), rec(0x80 | 3 << 5, 0, 7);
  rec(0xF8, 0, 0);
  return b;
}

fs::path fixtureDir() {
  static const fs::path dir = [] {
    fs::path d = fs::path(svxtest::testHome()) / "needle-fixtures";
    fs::create_directories(d);
    const struct { const char* name; Bytes bytes; } kFixtures[] = {
        {"zero.dst", dstZeroStitchAfterJump()}, {"nomove.dst", dstJumpsOfNoMove()},
        {"trims.exp", expTrims()},              {"long.huc", hucLongMoves()},
        {"needle.u01", uxxNeedleFirst()},
    };
    for (const auto& f : kFixtures) {
      std::ofstream o(d / f.name, std::ios::binary);
      o.write(reinterpret_cast<const char*>(f.bytes.data()), std::streamsize(f.bytes.size()));
    }
    return d;
  }();
  return dir;
}

fs::path sampleDir() { return fs::path(SVX_SOURCE_DIR) / ".." / "shared" / "samples" / "real"; }

}  // namespace

// The samples' PES and PEC files are the target form already, PHC packs hold PEC data as they
// are, and Star.dat comes from another maker's program: none is a conversion to compare.
TEST(NeedlePositions, EverySourcePositionKeptInPec) {
  std::vector<fs::path> files;
  for (const fs::path& dir : {fixtureDir(), sampleDir()}) {
    if (!fs::is_directory(dir)) continue;
    for (const auto& e : fs::directory_iterator(dir))
      if (sourceReaders().count(lowerExtension(e.path()))) files.push_back(e.path());
  }
  std::sort(files.begin(), files.end());
  ASSERT_GE(files.size(), 5u);
  for (const fs::path& p : files) {
    SCOPED_TRACE(p.filename().string());
    Bytes src, pec;
    ASSERT_TRUE(readFile(p, &src));
    const int r = convertToPec(p, &pec);
    ASSERT_GE(r, 0) << LastConversionProblem();
    const Trace want = sourceReaders().at(lowerExtension(p))(src);
    const PecReading got = readPec(pec);
    EXPECT_GT(want.needles.size(), 0u);
    EXPECT_EQ(compareNeedles(want, got.trace), "");
    EXPECT_EQ(got.listed, got.trace.blocks()) << "colour list against colour blocks";
    EXPECT_EQ(want.blocks(), got.trace.blocks());
  }
}
