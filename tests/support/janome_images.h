// Janome designs and card images laid out for the Janome 9000 and 8000 tests and fuzz targets.
#pragma once

#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "cards/janome8000_image.h"
#include "cards/janome9000_image.h"
#include "plat/plat.h"

namespace janometest {

using Bytes = std::vector<uint8_t>;
using svx::cards::SewDesign;

// A stream of `colours` blocks: a move, then per block `stitches` plain records walking a
// zig-zag `size` tenths wide (each block a little lower than the last), then the end record.
inline Bytes Stream(int colours, int stitches = 6, int size = 40) {
  Bytes s = {0x80, 0x02, 0x10, 0x08};
  for (int c = 0; c < colours; ++c) {
    if (c > 0) s.insert(s.end(), {0x80, 0x01});
    for (int k = 0; k < stitches; ++k) {
      s.push_back(uint8_t(int8_t(k % 2 ? -size : size)));
      s.push_back(uint8_t(int8_t(k % 2 ? -3 : -5)));
    }
  }
  s.insert(s.end(), {0x80, 0x10});
  return s;
}

// Plain records from the current point along (dx, dy) in steps of at most 100.
inline void Walk(Bytes* s, int dx, int dy) {
  while (dx || dy) {
    const int x = std::clamp(dx, -100, 100), y = std::clamp(dy, -100, 100);
    s->push_back(uint8_t(int8_t(x)));
    s->push_back(uint8_t(int8_t(y)));
    dx -= x, dy -= y;
  }
}

// A design of these codes drawing a w x h box (tenths of a millimetre) once a colour.
inline SewDesign Box(std::vector<uint32_t> codes, int w, int h) {
  SewDesign d;
  d.codes = std::move(codes);
  d.stream = {0x80, 0x02, 0x00, 0x00};
  for (size_t c = 0; c < d.codes.size(); ++c) {
    if (c > 0) d.stream.insert(d.stream.end(), {0x80, 0x01});
    Walk(&d.stream, w, 0), Walk(&d.stream, 0, -h), Walk(&d.stream, -w, 0), Walk(&d.stream, 0, h);
  }
  d.stream.insert(d.stream.end(), {0x80, 0x10});
  return d;
}

inline SewDesign Sew(int colours, int stitches = 6, int size = 40, uint32_t firstCode = 5) {
  SewDesign d;
  for (int c = 0; c < colours; ++c) d.codes.push_back(firstCode + uint32_t(c));
  d.stream = Stream(colours, stitches, size);
  return d;
}

inline svx::ByteView View(const Bytes& b) { return {b.data(), b.size()}; }
inline uint32_t U16(const Bytes& b, size_t at) { return View(b).u16le(at); }
inline Bytes Slice(const Bytes& b, size_t at, size_t n) { return Bytes(b.begin() + long(at), b.begin() + long(at + n)); }

// A JEF or SEW file read back into SEW form; false when its stream has no end in the file.
inline bool ReadBack(const Bytes& file, bool jef, SewDesign* out) {
  if (!jef) return svx::cards::ReadSewFile(View(file), out);
  const svx::ByteView f = View(file);
  const uint32_t colours = f.u32le(24);
  const size_t streamAt = 116 + 8 * size_t(colours);
  if (colours > 255 || streamAt > f.size) return false;
  out->codes.clear();
  for (uint32_t c = 0; c < colours; ++c) out->codes.push_back(f.u32le(116 + 4 * size_t(c)));
  const svx::ByteView stream{f.data + streamAt, f.size - streamAt};
  const svx::cards::JanomeWalk w = svx::cards::WalkJanomeStream(stream);
  out->stream.assign(stream.data, stream.data + w.length);
  return w.ended;
}

// The file of that name a decoder made, or null.
inline const svx::cards::DecodedFile* Find(const svx::cards::DecodedCard& card, const std::string& name) {
  for (const svx::cards::DecodedFile& f : card.files)
    if (f.name == name) return &f;
  return nullptr;
}

// The JEF and SEW files a decoder made of design i ("001.jef" and "001.sew" for the first),
// read back; false when either is missing or reads back without an end.
inline bool ReadBackDesign(const svx::cards::DecodedCard& card, size_t i, const svx::cards::DecodedFile** jef,
                           SewDesign* fromJef, SewDesign* fromSew) {
  char name[24];
  std::snprintf(name, sizeof name, "%03zu", i + 1);
  *jef = Find(card, std::string(name) + ".jef");
  const svx::cards::DecodedFile* sew = Find(card, std::string(name) + ".sew");
  return *jef && sew && ReadBack((*jef)->bytes, true, fromJef) && ReadBack(sew->bytes, false, fromSew);
}

inline Bytes ReadAll(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  return Bytes(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

// The program's own data file of that name.
inline Bytes DataFile(const char* name) { return ReadAll(plat::findDataFile(name)); }

// A Janome 9000 image of these designs over our janome.bin (empty when the layout refused).
inline Bytes J9kCard(const std::vector<SewDesign>& designs, int* message = nullptr) {
  static const Bytes templ = DataFile("janome.bin");
  Bytes image(svx::cards::kJ9kImage, 0xFF);
  const auto r = svx::cards::LayoutJanome9000(designs, {templ.data(), templ.size()}, {image.data(), image.size()});
  if (message) *message = r.message;
  return r.message ? Bytes() : image;
}

// A card of the address-list kind: two designs at 0x14000 and 0x15002.
inline Bytes J9kListCard() {
  Bytes image(0x20000, 0xFF);
  const char text[] = "832 DATA EXP L V1.0 R2.0";
  std::copy(text, text + 24, image.begin());
  const Bytes a = Stream(2), b = Stream(1, 3);
  std::copy(a.begin(), a.end(), image.begin() + 0x14000);
  std::copy(b.begin(), b.end(), image.begin() + 0x15002);
  svx::ByteSpan s{image.data(), image.size()};
  svx::cards::PutAddressPair(s, 12288, 0x14000);
  svx::cards::PutAddressPair(s, 12292, 0x15002);
  return image;
}

// A Janome 8000 image of these designs over our data files (empty when the layout refused).
inline Bytes J8kCard(const std::vector<SewDesign>& designs, int* message = nullptr) {
  static const Bytes ctrl = DataFile("8000ctrl.bin"), bmp = DataFile("8000bmp.bin");
  Bytes image(svx::cards::kJ8kImage, 0xFF);
  const auto r = svx::cards::LayoutJanome8000(designs, {ctrl.data(), ctrl.size()}, {bmp.data(), bmp.size()},
                                              {image.data(), image.size()});
  if (message) *message = r.message;
  return r.message ? Bytes() : image;
}

}  // namespace janometest
