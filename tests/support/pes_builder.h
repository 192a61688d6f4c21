// Builders of PEC and PES designs for tests. They encode stitches on their own (every step in
// the long form, the first record with the trim flag), so readers are tested against bytes
// that do not come from the encoder under test.
#pragma once

#include <cstdint>
#include <cstring>
#include <string>
#include <vector>

#include "plat/bytes.h"

namespace svxtest {

using Bytes = std::vector<uint8_t>;

struct Move {
  int32_t dx = 0, dy = 0;
  bool change = false;  // a colour change before this move
};

struct PecDesign {
  std::string label = "TEST";
  std::vector<uint8_t> colours = {1};  // colour index per colour block
  std::vector<Move> moves;             // the first move carries the pen to the first point
  uint32_t width = 100, height = 100;  // tenths of a millimetre
  bool olderLayout = false;            // width and height then in whole millimetres (w/10)
  Bytes rawStitches;                   // when set: the stitch data as given (end code included)
  int thumbnails = -1;                 // thumbnails after the data; -1: colours + 1
  uint8_t thumbFill = 0;               // every thumbnail byte
  const uint8_t* firstThumb = nullptr; // 228 bytes for the first thumbnail, when given
  uint8_t partByte = ' ';              // block byte 36
  uint8_t mergeByte = ' ';             // block byte 37
};

inline void putLong(Bytes& b, int32_t s, uint8_t flags) {
  b.push_back(uint8_t(0x80 | flags | ((s >> 8) & 0x0F)));
  b.push_back(uint8_t(s & 0xFF));
}

inline Bytes EncodeStitches(const std::vector<Move>& moves) {
  Bytes d;
  int changes = 0;
  for (size_t i = 0; i < moves.size(); ++i) {
    const Move& m = moves[i];
    if (m.change && i > 0) {
      d.insert(d.end(), {0xFE, 0xB0, uint8_t(changes % 2 == 0 ? 2 : 1)});
      ++changes;
    }
    uint8_t flags = (i == 0 || m.change) ? 0x10 : 0x00;
    putLong(d, m.dx, flags);
    putLong(d, m.dy, flags);
  }
  d.push_back(0xFF);
  return d;
}

// A PEC block (no "#PEC0001").
inline Bytes BuildPecBlock(const PecDesign& s) {
  Bytes b(512, ' ');
  std::memcpy(b.data(), "LA:", 3);
  for (size_t i = 0; i < 16 && i < s.label.size(); ++i) b[3 + i] = uint8_t(s.label[i]);
  b[19] = 0x0D;
  b[32] = 0xFF; b[33] = 0x00; b[34] = 6; b[35] = 38;
  b[36] = s.partByte;
  b[37] = s.mergeByte;
  b[48] = uint8_t(s.colours.size() - 1);
  for (size_t i = 0; i < s.colours.size(); ++i) b[49 + i] = s.colours[i];
  Bytes data = s.rawStitches.empty() ? EncodeStitches(s.moves) : s.rawStitches;
  size_t thumbOffsetPos = b.size() + 2;
  b.insert(b.end(), {0x00, 0x00, 0, 0, 0, 0x31});
  if (s.olderLayout) {
    b.insert(b.end(), {0x00, uint8_t(s.width / 10), uint8_t(s.height / 10), 0xE0, 0x01, 0xB0, 0x01});
  } else {
    b.insert(b.end(), {0xFF, 0xF0});
    svx::AppendLe16(b, s.width);
    svx::AppendLe16(b, s.height);
    b.insert(b.end(), {0xE0, 0x01, 0xB0, 0x01});
  }
  b.insert(b.end(), data.begin(), data.end());
  uint32_t thumbOffset = uint32_t(b.size() - 512);
  svx::StoreLe24(b.data() + thumbOffsetPos, thumbOffset);
  int n = s.thumbnails >= 0 ? s.thumbnails : int(s.colours.size()) + 1;
  for (int t = 0; t < n; ++t) {
    if (t == 0 && s.firstThumb)
      b.insert(b.end(), s.firstThumb, s.firstThumb + 228);
    else
      b.insert(b.end(), 228, s.thumbFill);
  }
  return b;
}

inline Bytes BuildPecFile(const std::vector<PecDesign>& designs) {
  Bytes f = {'#', 'P', 'E', 'C', '0', '0', '0', '1'};
  for (const PecDesign& d : designs) {
    Bytes b = BuildPecBlock(d);
    f.insert(f.end(), b.begin(), b.end());
  }
  return f;
}

struct PesLayout {
  std::string version = "0001";
  uint32_t hoopWidth = 130, hoopHeight = 180, rotated = 0;
  uint32_t hoopIndicator = 0;    // "0001"
  int designCount = -1;          // nDesigns as written; -1: the number of designs
  std::vector<std::string> strings = {"Name", "Cat", "Author", "Keys", "Comment", "S1", "S2"};
  uint32_t sewingArea = 0;
  uint32_t arrangement = 0;
};

inline int versionNumber(const std::string& v) { return std::stoi(v); }

// The version header that follows offset 12 (up to where the PEC block is put).
inline Bytes PesVersionHeader(const PesLayout& s, uint32_t designs) {
  Bytes h;
  int v = versionNumber(s.version);
  uint32_t count = s.designCount >= 0 ? uint32_t(s.designCount) : designs;
  auto hoopFields = [&] {
    svx::AppendLe16(h, s.hoopWidth); svx::AppendLe16(h, s.hoopHeight); svx::AppendLe16(h, s.rotated);
  };
  auto viewFields = [&] {
    for (int i = 0; i < 6; ++i) svx::AppendLe16(h, uint32_t(i + 1));  // BG, page, grid, axes, snap, interval
    svx::AppendLe16(h, s.sewingArea);
  };
  if (v == 1) {
    svx::AppendLe16(h, s.hoopIndicator);
    svx::AppendLe16(h, s.sewingArea);
  } else if (v == 20) {
    hoopFields();
    viewFields();
  } else if (v == 25 || v == 30) {
    svx::AppendLe16(h, count); svx::AppendLe16(h, 0);
    hoopFields();
    viewFields();
  } else {
    svx::AppendLe16(h, count); svx::AppendLe16(h, 0);
    size_t n = v == 60 ? 7 : 5;
    for (size_t i = 0; i < n; ++i) {
      const std::string& t = s.strings[i];
      h.push_back(uint8_t(t.size()));
      h.insert(h.end(), t.begin(), t.end());
    }
    svx::AppendLe16(h, s.arrangement);
    hoopFields();
    if (v == 60) for (uint32_t f : {900u, 1200u, 130u, 180u, 5u}) svx::AppendLe16(h, f);
    viewFields();
    if (v >= 50) {
      svx::AppendLe16(h, 0);          // CatOption
      h.push_back(0);       // DesignBitmap ""
      for (int i = 0; i < 6; ++i) { uint8_t one[4] = {0, 0, 0x80, 0x3F}; h.insert(h.end(), one, one + 4); }
      svx::AppendLe16(h, 0); svx::AppendLe16(h, 0);  // point lists
      svx::AppendLe16(h, 0);               // Reserved
      svx::AppendLe16(h, 0);               // #Colors
    } else {
      svx::AppendLe16(h, 0); svx::AppendLe16(h, 0); svx::AppendLe16(h, 0);  // two point lists, string list
    }
  }
  return h;
}

inline Bytes BuildPesFile(const PesLayout& s, const std::vector<PecDesign>& designs) {
  Bytes f = {'#', 'P', 'E', 'S'};
  f.insert(f.end(), s.version.begin(), s.version.end());
  Bytes header = PesVersionHeader(s, uint32_t(designs.size()));
  uint32_t pec = uint32_t(12 + header.size());
  f.push_back(uint8_t(pec)); f.push_back(uint8_t(pec >> 8)); f.push_back(uint8_t(pec >> 16)); f.push_back(0);
  f.insert(f.end(), header.begin(), header.end());
  for (const PecDesign& d : designs) {
    Bytes b = BuildPecBlock(d);
    f.insert(f.end(), b.begin(), b.end());
  }
  return f;
}

// A simple square design: pen to (10, 20), then a square of side `side` in two colours.
inline PecDesign SquareDesign(int32_t side = 300) {
  PecDesign s;
  s.colours = {5, 20};
  s.width = uint32_t(side + 10);
  s.height = uint32_t(side + 20);
  s.moves = {{10, 20}, {side, 0}, {0, side}, {-side, 0, true}, {0, -side}};
  return s;
}

}  // namespace svxtest
