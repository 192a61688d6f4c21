// Reading written PES files back for tests, field by field as the public layout of the format
// describes them (independently of the writer's own code), and the needle positions of PEC
// data and of the segments as traces to compare.
#pragma once

#include <cstdint>
#include <string>
#include <utility>
#include <vector>

#include "design/pec_format.h"
#include "plat/bytes.h"

namespace svxtest {

using Point = std::pair<int32_t, int32_t>;

// One row of the thread table, read only for versions other than 1 and 40; rgb holds the three
// colour bytes in file order.
struct ParsedThread {
  std::string code, description, brand, chart;
  uint8_t rgb[3] = {};
};

// kind and colour are the first two 16-bit words of a segment; each point is a signed 16-bit x, y
// pair widened to int32_t.
struct ParsedSegment {
  uint32_t kind = 0, colour = 0;
  std::vector<Point> points;
};

// ok stays false until every check has passed, and problem then names the failing field plus the
// reader position. Fields a version lacks keep their zero or empty defaults: hoopIndicator is read
// only for version 1; strings, hoop size, rotated and threads only for the others.
struct ParsedPes {
  bool ok = false;
  std::string problem;
  std::string version;
  uint32_t pecOffset = 0;
  uint32_t hoopIndicator = 0;
  std::vector<std::string> strings;
  uint32_t hoopWidth = 0, hoopHeight = 0;
  bool rotated = false;
  std::vector<ParsedThread> threads;
  uint32_t embWidth = 0, embHeight = 0;
  uint32_t segmentCount = 0;
  std::vector<ParsedSegment> segments;
  // A pair read after the segments: a segment index, then a colour.
  struct Entry {
    uint32_t segment, colour;
  };
  std::vector<Entry> entries;
  svx::PecBlock block;
};

// A length byte, then that many bytes; when bytes cannot supply them and gives null, the result is
// an empty string.
inline std::string readString(svx::ByteReader& r) {
  const uint32_t n = r.u8();
  const uint8_t* p = r.bytes(n);
  return p ? std::string(reinterpret_cast<const char*>(p), n) : std::string();
}

inline ParsedPes ParsePes(const std::vector<uint8_t>& f) {
  ParsedPes p;
  svx::ByteReader r(f.data(), f.size());
  // Writes into p by reference and returns a copy, so each check can return at once; the position
  // shows how far the reader got.
  auto fail = [&](const std::string& why) {
    p.ok = false;
    p.problem = why + " (at " + std::to_string(r.pos) + ")";
    return p;
  };
  if (!r.match("#PES", 4)) return fail("signature");
  const uint8_t* v = r.bytes(4);
  if (!v) return fail("version");
  p.version.assign(reinterpret_cast<const char*>(v), 4);
  p.pecOffset = r.u32le();
  // The four version characters as a number, e.g. "0060" gives 60, which picks the header branch
  // below.
  const int version = std::stoi(p.version);
  if (version == 1) {
    p.hoopIndicator = r.u16le();
    if (r.u16le() != 1) return fail("sewing area");
  } else {
    if (r.u16le() != 1) return fail("design count");
    r.skip(2);  // sub-version characters
    // Version 60 carries seven strings; the others carry five.
    for (int i = 0; i < (version == 60 ? 7 : 5); ++i) p.strings.push_back(readString(r));
    r.u16le();  // thread colour arrangement
    p.hoopWidth = r.u16le();
    p.hoopHeight = r.u16le();
    p.rotated = r.u16le() != 0;
    if (version == 60) r.skip(10);  // design page, its hoop, overlap
    // Each fixed view value must match exactly, in this order; the first mismatch fails.
    for (uint32_t want : {7u, 19u, 0u, 0u, 0u, 25u, 1u})
      if (r.u16le() != want) return fail("view field");
    // Version 40 has no thread table; any other version reads CatOption, a string, the transform
    // and then the table.
    if (version == 40) {
      r.skip(6);  // the empty lists
    } else {
      r.u16le();  // CatOption
      readString(r);
      r.skip(24);  // transform
      r.skip(6);   // punch and motif lists, reserved
      const uint32_t n = r.u16le();
      for (uint32_t i = 0; i < n && r.ok; ++i) {
        ParsedThread t;
        t.code = readString(r);
        for (uint8_t& c : t.rgb) c = uint8_t(r.u8());
        if (r.u8() != 0 || r.u32le() != 10) return fail("thread type");
        t.description = readString(r);
        t.brand = readString(r);
        t.chart = readString(r);
        p.threads.push_back(t);
      }
    }
  }
  // This header end marker is checked for every version.
  if (!r.match("\x01\x00\xFF\xFF\x00\x00", 6)) return fail("header end");
  if (r.u16le() != 7 || !r.match("CEmbOne", 7)) return fail("CEmbOne");
  r.skip(16 + 24);  // extents twice, transform
  if (r.u16le() != 1) return fail("object flag");
  r.skip(4);
  p.embWidth = r.u16le();
  p.embHeight = r.u16le();
  r.skip(8);
  p.segmentCount = r.u16le();
  if (r.u16le() != 0xFFFF || r.u16le() != 0) return fail("object block end");
  if (r.u16le() != 7 || !r.match("CSewSeg", 7)) return fail("CSewSeg");
  // The segment and point loops also stop once the reader goes bad, so a short file ends in a
  // failed check rather than in endless reads.
  for (uint32_t i = 0; i < p.segmentCount && r.ok; ++i) {
    ParsedSegment s;
    s.kind = r.u16le();
    s.colour = r.u16le();
    const uint32_t n = r.u16le();
    for (uint32_t k = 0; k < n && r.ok; ++k) {
      const int32_t x = r.s16le();
      s.points.push_back({x, r.s16le()});
    }
    if (r.u16le() != 0x8003) return fail("segment separator");
    p.segments.push_back(s);
  }
  // The entry count is read separately and need not equal segmentCount.
  const uint32_t entries = r.u16le();
  for (uint32_t i = 0; i < entries && r.ok; ++i) {
    const uint32_t seg = r.u16le();
    p.entries.push_back({seg, r.u16le()});
  }
  // One zero word is always expected. Version 40 adds a second one; 55 and 60 add one more plus a
  // (0, i) word pair per entry, e.g. entry 2 gives 0 then 2.
  if (r.u32le() != 0) return fail("closing word");
  if (version == 40 && r.u32le() != 0) return fail("closing word");
  if (version == 55 || version == 60) {
    if (r.u32le() != 0) return fail("closing word");
    for (uint32_t i = 0; i < entries; ++i)
      if (r.u32le() != 0 || r.u32le() != i) return fail("block index");
  }
  // The object blocks must end exactly at the header's PEC offset, so any extra or missing byte is
  // caught here.
  if (!r.ok || r.pos != p.pecOffset) return fail("the PEC block does not follow the object blocks");
  if (svx::ParsePecBlock(svx::ByteView{f.data(), f.size()}, p.pecOffset, &p.block) != 0) return fail("PEC block");
  p.ok = true;
  return p;
}

// Drops only a point equal to the one just before it; a repeat further back is kept.
inline void addPoint(std::vector<Point>& t, Point q) {
  if (t.empty() || t.back() != q) t.push_back(q);
}

// The positions of the stitch data of the block at offset, from (0, y0), repeats dropped.
inline std::vector<Point> PecTrace(const std::vector<uint8_t>& image, size_t offset, int32_t y0) {
  std::vector<Point> t;
  const svx::ByteView v{image.data(), image.size()};
  svx::PecBlock b;
  if (svx::ParsePecBlock(v, offset, &b) != 0) return t;
  int32_t x = 0, y = y0;
  addPoint(t, {x, y});
  const size_t end = svx::PecStitchEnd(v, b);
  // Every item moves the position by its dx and dy, but only stitches add a point, so moves and
  // jumps shift later points without appearing themselves.
  for (size_t pos = b.stitchStart;;) {
    const svx::PecItem it = svx::DecodePecItem(v, pos, end);
    if (it.kind == svx::PecItemKind::End) break;
    pos += it.length;
    x += it.dx;
    y += it.dy;
    if (it.kind == svx::PecItemKind::Stitch) addPoint(t, {x, y});
  }
  return t;
}

// Joins the points of every segment in order, whatever its kind; a segment that starts where the
// previous one ended adds no duplicate at the join.
inline std::vector<Point> SegmentTrace(const ParsedPes& p) {
  std::vector<Point> t;
  for (const ParsedSegment& s : p.segments)
    for (const Point& q : s.points) addPoint(t, q);
  return t;
}

}  // namespace svxtest
