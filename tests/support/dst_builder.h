// Builders of 3-byte record designs (DST, TAP, DSZ, DSB, Barudan) for tests. Each encodes moves
// on its own, so the converters are checked against bytes made independently of their decoders.
#pragma once

#include <cstdint>
#include <cstring>
#include <string>
#include <vector>

namespace svxtest {

using Bytes = std::vector<uint8_t>;

enum class DstKind { Stitch, Jump, Change };

struct DstMove {
  int32_t dx = 0, dy = 0;  // PEC orientation, |dx|, |dy| <= 121
  DstKind kind = DstKind::Stitch;
};

inline DstMove St(int32_t dx, int32_t dy) { return {dx, dy, DstKind::Stitch}; }
inline DstMove Jp(int32_t dx, int32_t dy) { return {dx, dy, DstKind::Jump}; }
inline DstMove Cc() { return {0, 0, DstKind::Change}; }

// Balanced ternary digits of v (-121..121), lowest first: -1, 0 or +1 each.
inline void Ternary(int32_t v, int digits[5]) {
  for (int i = 0; i < 5; ++i) {
    int r = ((v % 3) + 3) % 3;
    if (r == 2) r = -1;
    digits[i] = r;
    v = (v - r) / 3;
  }
}

// One DST record: bit pairs (plus, minus) per weight as the format lays them out.
inline void PutDstRecord(Bytes& b, const DstMove& m) {
  if (m.kind == DstKind::Change) {
    b.insert(b.end(), {0x00, 0x00, 0xC3});
    return;
  }
  int x[5], y[5];
  Ternary(m.dx, x);
  Ternary(m.dy, y);
  uint8_t r[3] = {0, 0, 0x03};
  auto set = [&](int byte, int bit) { r[byte] |= uint8_t(1u << bit); };
  // Weight 1 and 9 in b0, 3 and 27 in b1, 81 in b2.
  const struct { int digit, byte, plusX, minusX, plusY, minusY; } kBits[] = {
      {0, 0, 0, 1, 6, 7}, {2, 0, 2, 3, 4, 5}, {1, 1, 0, 1, 6, 7}, {3, 1, 2, 3, 4, 5}, {4, 2, 2, 3, 4, 5}};
  for (const auto& k : kBits) {
    if (x[k.digit] > 0) set(k.byte, k.plusX);
    if (x[k.digit] < 0) set(k.byte, k.minusX);
    if (y[k.digit] > 0) set(k.byte, k.plusY);
    if (y[k.digit] < 0) set(k.byte, k.minusY);
  }
  if (m.kind == DstKind::Jump) r[2] |= 0x80;
  b.insert(b.end(), r, r + 3);
}

// A 512-byte header: the label line, a few numbers, padding; or sixteen spaces (headerless).
inline Bytes DstHeader(const std::string& label, bool headerless = false) {
  Bytes h(512, ' ');
  if (!headerless) {
    std::string line = "LA:" + label;
    line.resize(19, ' ');
    std::memcpy(h.data(), line.data(), 19);
    h[19] = 0x0D;
    const char* rest = "ST:      3\rCO:  0\r+X:    0\r-X:    0\r";
    std::memcpy(h.data() + 20, rest, std::strlen(rest));
  }
  return h;
}

inline Bytes BuildDst(const std::vector<DstMove>& moves, const std::string& label = "TEST",
                      bool headerless = false, bool end = true) {
  Bytes b = DstHeader(label, headerless);
  for (const DstMove& m : moves) PutDstRecord(b, m);
  if (end) b.insert(b.end(), {0x00, 0x00, 0xF3});
  return b;
}

inline Bytes BuildTap(const std::vector<DstMove>& moves) {
  Bytes b;
  for (const DstMove& m : moves) PutDstRecord(b, m);
  b.insert(b.end(), {0x00, 0x00, 0xF3});
  return b;
}

inline uint8_t Magnitude(int32_t v) { return uint8_t(v < 0 ? -v : v); }

// DSZ: y magnitude, x magnitude, flags (bit 0 jump, bit 1 change, bits 5-6 the sign quadrant).
inline Bytes BuildDsz(const std::vector<DstMove>& moves, const std::string& label = "TEST") {
  Bytes b = DstHeader(label);
  for (const DstMove& m : moves) {
    int q = m.dx >= 0 ? (m.dy >= 0 ? 1 : 0) : (m.dy >= 0 ? 3 : 2);
    uint8_t f = uint8_t(q << 5);
    if (m.kind == DstKind::Jump) f |= 0x01;
    if (m.kind == DstKind::Change) f |= 0x02;
    b.insert(b.end(), {Magnitude(m.dy), Magnitude(m.dx), f});
  }
  b.insert(b.end(), {0x00, 0x00, 0x91});
  return b;
}

// The sign quadrant of DSB and Barudan records: 0 y negative, 1 both negative, 2 both
// positive, 3 x negative.
inline int BarudanQuadrant(int32_t dx, int32_t dy) {
  return dx >= 0 ? (dy >= 0 ? 2 : 0) : (dy >= 0 ? 3 : 1);
}

// DSB: flags (bit 0 jump, bit 3 change, bits 5-6 quadrant), y magnitude, x magnitude.
inline Bytes BuildDsb(const std::vector<DstMove>& moves, const std::string& label = "TEST") {
  Bytes b = DstHeader(label);
  for (const DstMove& m : moves) {
    uint8_t f = uint8_t(0x80 | BarudanQuadrant(m.dx, m.dy) << 5);
    if (m.kind == DstKind::Jump) f |= 0x01;
    if (m.kind == DstKind::Change) f |= 0x08;
    b.insert(b.end(), {f, Magnitude(m.dy), Magnitude(m.dx)});
  }
  b.insert(b.end(), {0xF8, 0x00, 0x00});
  return b;
}

// Barudan records (function code in the low five bits, quadrant in bits 5-6) after a prefix;
// a change selects needle `needle` (function code needle + 8).
inline Bytes BuildBarudan(const Bytes& prefix, const std::vector<DstMove>& moves, int needle = 2) {
  Bytes b = prefix;
  for (const DstMove& m : moves) {
    uint8_t f = uint8_t(0x80 | BarudanQuadrant(m.dx, m.dy) << 5);
    if (m.kind == DstKind::Jump) f |= 0x01;
    if (m.kind == DstKind::Change) f = uint8_t(0x80 | (needle + 8));
    b.insert(b.end(), {f, Magnitude(m.dy), Magnitude(m.dx)});
  }
  b.insert(b.end(), {0xF8, 0x00, 0x00});
  return b;
}

}  // namespace svxtest
