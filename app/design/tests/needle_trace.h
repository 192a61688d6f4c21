// Needle positions of a HUC image or a PEC file image, read plainly for tests, and the check
// that one design follows another's path: the same needles in the same order and colour blocks,
// where a stitch split into pieces is the same path and a stitch in place may be added.
#pragma once

#include <algorithm>
#include <cstdint>
#include <cstdlib>
#include <string>
#include <vector>

#include "design/pec_format.h"
#include "plat/bytes.h"

namespace svxtest {

struct TraceNeedle {
  int64_t x = 0, y = 0;
  int block = 0;
  bool inPlace = false;  // a stitch that does not move
  int64_t fromX = 0, fromY = 0;  // where the stitch began
};

struct NeedleTrace {
  std::vector<TraceNeedle> needles;
  int blocks = 0;
  int64_t x = 0, y = 0;
  int block = 0;
  int64_t startX = 0, startY = 0;  // where the pen stood before the first needle
  void stitch(int64_t dx, int64_t dy) {
    if (needles.empty()) startX = x, startY = y;
    needles.push_back({x + dx, y + dy, block, dx == 0 && dy == 0, x, y});
    x += dx, y += dy;
  }
};

// HUC: from the first block's start; blocks from their table entries; 80 01 a long move,
// 80 00 and 80 03 a stitch in place, other escapes nothing.
inline NeedleTrace TraceHuc(const std::vector<uint8_t>& f) {
  NeedleTrace t;
  svx::ByteView v{f.data(), f.size()};
  const size_t blocks = v.u8(0);
  size_t at = 29 + 7 * blocks;
  t.blocks = int(blocks);
  for (size_t b = 0; b < blocks; ++b) {
    const size_t e = 29 + 7 * b;
    const size_t end = std::min(f.size(), at + 2 * size_t(v.u16be(e)));
    t.block = int(b);
    t.x = v.s16be(e + 3), t.y = v.s16be(e + 5);
    while (at + 2 <= end) {
      if (f[at] != 0x80) {
        t.stitch(int8_t(f[at]), int8_t(f[at + 1]));
        at += 2;
      } else if (f[at + 1] == 0x01 && at + 8 <= end) {
        t.x += v.s16be(at + 2), t.y += v.s16be(at + 4);
        at += 8;
      } else {
        if (f[at + 1] == 0x00 || f[at + 1] == 0x03) t.stitch(0, 0);
        at += 2;
      }
    }
    at = end;
  }
  return t;
}

// PEC file image: the first block's records; long steps with trim or jump bits move.
inline NeedleTrace TracePec(const std::vector<uint8_t>& f) {
  NeedleTrace t;
  svx::ByteView v{f.data(), f.size()};
  svx::PecBlock b;
  if (svx::ParsePecBlock(v, svx::kPecFileBlock, &b) != 0) return t;
  const size_t end = svx::PecStitchEnd(v, b);
  t.blocks = 1;
  for (size_t pos = b.stitchStart; pos < end;) {
    const svx::PecItem it = svx::DecodePecItem(v, pos, end);
    if (it.kind == svx::PecItemKind::End || it.length == 0) break;
    pos += it.length;
    if (it.kind == svx::PecItemKind::ColourChange) {
      t.block = t.blocks++;
    } else if (it.flags & 0x30) {
      t.x += it.dx, t.y += it.dy;
    } else {
      t.stitch(it.dx, it.dy);
    }
  }
  return t;
}

namespace detail {
inline std::string at(const TraceNeedle& n) {
  return "(" + std::to_string(n.x) + ", " + std::to_string(n.y) + ") block " + std::to_string(n.block);
}
// p lies on the segment from a to b, strictly between them, within a unit of rounding.
inline bool between(const TraceNeedle& a, const TraceNeedle& b, int64_t px, int64_t py) {
  const int64_t sx = b.x - a.x, sy = b.y - a.y, qx = px - a.x, qy = py - a.y;
  const int64_t cross = sx * qy - sy * qx, dot = sx * qx + sy * qy, len2 = sx * sx + sy * sy;
  const int64_t reach = std::max(std::llabs(sx), std::llabs(sy));
  return dot > 0 && dot < len2 && std::llabs(cross) <= reach;
}
inline std::string compare(const NeedleTrace& want, const NeedleTrace& got) {
  const int64_t ox = got.startX - want.startX, oy = got.startY - want.startY;
  size_t i = 0;
  for (size_t j = 0; j < got.needles.size(); ++j) {
    TraceNeedle g = got.needles[j];
    g.x -= ox, g.y -= oy;
    if (i < want.needles.size() && g.x == want.needles[i].x && g.y == want.needles[i].y) {
      if (g.block != want.needles[i].block)
        return "needle " + std::to_string(i) + " at " + at(want.needles[i]) + " comes in block " +
               std::to_string(g.block);
      ++i;
      continue;
    }
    if (g.inPlace) continue;
    if (i < want.needles.size()) {
      const TraceNeedle& w = want.needles[i];
      if (between(TraceNeedle{w.fromX, w.fromY}, w, g.x, g.y)) continue;
    }
    return "needle " + std::to_string(i) + ": want " +
           (i < want.needles.size() ? at(want.needles[i]) : std::string("no more")) + ", got " + at(g);
  }
  if (i < want.needles.size()) return "needle " + std::to_string(i) + " at " + at(want.needles[i]) + " is missing";
  return "";
}
}  // namespace detail

// Empty when got follows want's path, the two aligned where the pen stood before the first
// needle; else why not.
inline std::string ComparePaths(const NeedleTrace& want, const NeedleTrace& got) {
  if (want.needles.empty() || got.needles.empty())
    return want.needles.size() == got.needles.size() ? "" : "one side has no needles";
  return detail::compare(want, got);
}

}  // namespace svxtest
