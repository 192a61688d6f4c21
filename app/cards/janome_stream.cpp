// The Janome stitch stream: walking it, SEW form of JEF and SEW files, and the files the
// Janome card decoders write.
#include "cards/janome_stream.h"

#include <algorithm>
#include <ctime>


namespace svx::cards {
namespace {

// JEF header offsets: the colour count at 24, the record count at 28 and the 14-digit date and
// time at 8.
constexpr size_t kJefCountAt = 24;
constexpr size_t kJefRecordsAt = 28;
constexpr size_t kJefDateAt = 8;
constexpr size_t kJefMarkFrom = 68, kJefMarkTo = 84;
constexpr uint32_t kJefTen = 10, kJefThreadKind = 13;
// The two halves of the pair that GetAddressPair reads as empty: low 0xAAAA, and 0x0AAA under the
// mark nibble.
constexpr uint32_t kEmptyLow = 0xAAAA, kEmptyHigh = 0x0AAA;

void widen(PictureExtents* e, int32_t x, int32_t y) {
  e->minx = std::min(e->minx, x), e->maxx = std::max(e->maxx, x);
  e->miny = std::min(e->miny, y), e->maxy = std::max(e->maxy, y);
}

}  // namespace

JanomeWalk WalkJanomeStream(ByteView s) {
  JanomeWalk w;
  // The first colour block gets its count slot before any change record is seen, so blockCounts
  // holds one entry per colour block.
  w.blockCounts.push_back(0);
  int32_t x = 0, y = 0;
  size_t i = 0;
  // Records are read in pairs of bytes; a lone trailing byte is never read and is not counted in
  // length.
  while (s.has(i, 2)) {
    const uint8_t b0 = s.data[i], b1 = s.data[i + 1];
    if (b0 != kJanEscape) {
      // Bytes 05 FE move x by +5 and y by +2: dy is subtracted because the stream counts y upward
      // and points grow downward.
      x += int8_t(b0), y -= int8_t(b1);
      widen(&w.extents, x, y);
      w.points.push_back({x, y});
      // Blocks are numbered from 0, so a point belongs to block colours - 1.
      w.colourOf.push_back(w.colours - 1);
      w.records += 1, w.blockCounts.back() += 1;
      i += 2;
    } else if (b1 == kJanEndCode) {
      w.records += 1;
      w.length = i + 2;
      w.ended = true;
      return w;
    } else if (b1 & 1) {
      ++w.colours;
      w.blockCounts.push_back(1);
      w.records += 2;
      i += 2;
    } else {
      // A move cut off by the end of the bytes stops the walk with ended false; a move widens the
      // extents but adds no point.
      if (!s.has(i + 2, 2)) break;
      x += int8_t(s.data[i + 2]), y -= int8_t(s.data[i + 3]);
      widen(&w.extents, x, y);
      w.records += 2, w.blockCounts.back() += 2;
      i += 4;
    }
  }
  // Without an end record, length is the offset where the walk stopped, clamped to the bytes.
  w.length = std::min(i, s.size);
  return w;
}

bool ReadSewFile(ByteView file, SewDesign* out) {
  uint32_t colours = 0;
  // The code table between offsets 2 and 50 holds at most (50 - 2) / 2 = 24 codes, and the file
  // must hold the whole 7,544-byte header.
  if (!file.u16le(0, &colours) || colours > (kSewCountsAt - kSewCodesAt) / 2 || file.size < kSewHeader) return false;
  out->codes.clear();
  for (uint32_t c = 0; c < colours; ++c) out->codes.push_back(file.u16le(kSewCodesAt + 2 * size_t(c)));
  const ByteView stream{file.data + kSewHeader, file.size - kSewHeader};
  const JanomeWalk w = WalkJanomeStream(stream);
  // The stream is stored even when no end record was found, so out changes on a false return too.
  out->stream.assign(stream.data, stream.data + w.length);
  return w.ended;
}

std::vector<uint8_t> SewFile(const std::vector<uint32_t>& codes, const std::vector<uint32_t>& blockCounts,
                             ByteView stream) {
  // Zero-filled, so unused code and block-count slots stay 0.
  std::vector<uint8_t> f(kSewHeader + stream.size, 0);
  ByteSpan h{f.data(), f.size()};
  h.put16le(0, uint32_t(codes.size()));
  for (size_t c = 0; c < codes.size(); ++c) h.put16le(kSewCodesAt + 2 * c, codes[c]);
  for (size_t b = 0; b < blockCounts.size(); ++b) h.put16le(kSewCountsAt + 2 * b, blockCounts[b]);
  h.putBytes(kSewHeader, stream.data, stream.size);
  return f;
}

std::vector<uint8_t> DecodedJefHeader(const std::vector<uint32_t>& codes, uint32_t records) {
  const size_t n = codes.size();
  // With 3 colours the header is 116 + 24 = 140 bytes; that size goes at offset 0 as the offset of
  // the stitches.
  std::vector<uint8_t> f(kJefColoursAt + 8 * n, 0);
  ByteSpan h{f.data(), f.size()};
  h.put32le(0, uint32_t(f.size()));
  h.put32le(4, kJefTen);
  const std::time_t now = std::time(nullptr);
  std::tm local{};
  localtime_r(&now, &local);
  char date[32];
  // Fourteen digits, year to second; only those 14 bytes are copied, not the terminating null.
  std::snprintf(date, sizeof date, "%4d%02d%02d%02d%02d%02d", local.tm_year + 1900, local.tm_mon + 1, local.tm_mday,
                local.tm_hour, local.tm_min, local.tm_sec);
  h.putBytes(kJefDateAt, date, 14);
  h.put32le(kJefCountAt, uint32_t(n));
  h.put32le(kJefRecordsAt, records);
  for (size_t i = kJefMarkFrom; i < kJefMarkTo; ++i) f[i] = 0xFF;
  for (size_t k = 0; k < n; ++k) {
    // The codes table starts at 116, and a table of 13s, one per colour, follows it at 116 + 4n.
    h.put32le(kJefColoursAt + 4 * k, codes[k]);
    h.put32le(kJefColoursAt + 4 * n + 4 * k, kJefThreadKind);
  }
  return f;
}

bool PutAddressPair(ByteSpan& image, size_t at, uint32_t target) {
  // Target 0x1234 is written as 0x0034 then 0xF012.
  return image.put16le(at, target & 0xFF) && image.put16le(at + 2, (target >> 8) | kPairMark);
}

bool GetAddressPair(ByteView image, size_t at, uint32_t* target) {
  uint32_t low = 0, high = 0;
  if (!image.u16le(at, &low) || !image.u16le(at + 2, &high)) return false;
  if ((high & 0xF000) != kPairMark || (low == kEmptyLow && (high & 0x0FFF) == kEmptyHigh)) return false;
  // The reverse of PutAddressPair: 0x0034 with 0xF012 gives 0x12 * 256 + 0x34 = 0x1234.
  const uint32_t x = (high & 0x0FFF) * 256 + low;
  // A target past the image size is refused.
  if (x > image.size) return false;
  *target = x;
  return true;
}

}  // namespace svx::cards
