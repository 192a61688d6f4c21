// Writing PEC blocks.
#include "design/pec_writer.h"

#include <algorithm>
#include <array>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <unistd.h>

#include "design/design_messages.h"
#include "design/design_types.h"
#include "design/pec_format.h"
#include "plat/bytes.h"
#include "plat/malloc_buffer.h"
#include "plat/plat.h"

namespace svx {
namespace {

// The change code is followed by a third byte that alternates between 2 and 1.
constexpr uint8_t kChangeCode[] = {0xFE, 0xB0};
constexpr uint8_t kFlagTrim = 0x10, kFlagJump = 0x20, kLongForm = 0x80;

void putStep(PecOut& out, int32_t s, bool forceLong, uint8_t flags) {
  // The short form holds -64..63 in 7 bits, with negative values stored as s + 128 (-1 becomes
  // 0x7F).
  if (!forceLong && s >= -64 && s < 64) {
    out.put(uint8_t(s >= 0 ? s : s + 128));
    return;
  }
  // The long form is 0x80, the flags and bits 8..11 of s, then the low byte: a 12-bit two's
  // complement value. For example, -200 with no flags gives 0x8F 0x38.
  out.put(uint8_t(kLongForm | flags | ((s >> 8) & 0x0F)));
  out.put(uint8_t(s & 0xFF));
}

void putRecord(PecEncoder& enc, int32_t dx, int32_t dy, bool first, bool jump) {
  // A pending colour change is written just before the next record, so a change with no later
  // record writes nothing. The third byte is 2 for the first change, then 1, 2, 1 and so on.
  if (enc.changePending) {
    enc.out->put(kChangeCode, 2);
    enc.out->put(uint8_t(enc.changes % 2 == 0 ? 2 : 1));
    ++enc.changes;
    enc.changePending = false;
  }
  // The first record of a colour block carries the trim flag and a jump carries the jump flag;
  // both need the long form because only it has room for flags.
  const bool forceLong = first || jump;
  const uint8_t flags = first ? kFlagTrim : jump ? kFlagJump : 0;
  putStep(*enc.out, dx, forceLong, flags);
  putStep(*enc.out, dy, forceLong, flags);
  ++enc.records;
}

// The pieces a step is split into, none larger than the limit, in the encoder's order.
int splitStep(int32_t s, PecSplitOrder order, int32_t* pieces, int max) {
  int32_t mag = s < 0 ? -s : s;
  if (mag <= kPecMaxLongStep) {
    pieces[0] = s;
    return 1;
  }
  // For example, s = 4000 gives extras = 3999 / 1792 = 2 and rest = 416, so RemainderFirst yields
  // 416, 1792, 1792. For s = 3584 the -1 gives extras = 1 and rest = 1792 rather than a zero
  // remainder.
  int extras = (mag - 1) / kPecMaxLongStep;  // keeps the remainder within 1..1792
  if (extras > max - 1) extras = max - 1;
  const int32_t limit = s < 0 ? -kPecMaxLongStep : kPecMaxLongStep;
  const int32_t rest = s - extras * limit;
  int n = 0;
  if (order == PecSplitOrder::RemainderFirst) pieces[n++] = rest;
  for (int i = 0; i < extras; ++i) pieces[n++] = limit;
  if (order == PecSplitOrder::LimitFirst) pieces[n++] = rest;
  return n;
}

std::array<uint8_t, kThumbBytes> makeFrame(int kind) {
  // Every pixel starts clear, and rows 0 and 37 stay clear.
  std::array<uint8_t, kThumbBytes> f{};
  auto row = [&](size_t r, std::initializer_list<uint8_t> bytes) {
    size_t i = 0;
    for (uint8_t b : bytes) f[r * kThumbRowBytes + i++] = b;
  };
  // With the leftmost pixel in bit 0, the top and bottom edges cover pixels 4..43. Rows 2 and 3
  // (and 35, 34) step out to pixels 2..3 and 44..45, and the sides sit at pixels 1 and 46 in rows
  // 4..33, giving rounded corners.
  row(1, {0xF0, 0xFF, 0xFF, 0xFF, 0xFF, 0x0F});
  row(36, {0xF0, 0xFF, 0xFF, 0xFF, 0xFF, 0x0F});
  row(2, {0x0C, 0, 0, 0, 0, 0x30});
  row(35, {0x0C, 0, 0, 0, 0, 0x30});
  row(3, {0x04, 0, 0, 0, 0, 0x20});
  row(34, {0x04, 0, 0, 0, 0, 0x20});
  for (size_t r = 4; r <= 33; ++r) row(r, {0x02, 0, 0, 0, 0, 0x40});
  static const char* const kMarks[] = {"::::*******:", ":***::::***:", ":*******::::"};
  if (kind >= kFrameA && kind <= kFrameC) {
    // Each of the 12 characters of the chosen string becomes the first byte of one marker row,
    // starting at row 22.
    for (size_t r = 0; r < kThumbMarkerRows; ++r)
      f[(kThumbMarkerFirstRow + r) * kThumbRowBytes] = uint8_t(kMarks[kind - 1][r]);
    // The B and C frames narrow rows 2 and 35 to pixels 3 and 44.
    if (kind != kFrameA) {
      row(2, {0x08, 0, 0, 0, 0, 0x10});
      row(35, {0x08, 0, 0, 0, 0, 0x10});
    }
  }
  return f;
}

}  // namespace

void PecEncodeColourChange(PecEncoder& enc) {
  // The design's very first record carries no change code.
  if (enc.records > 0) enc.changePending = true;
  enc.firstAfterChange = true;
}

void PecEncodeRecord(PecEncoder& enc, int32_t dx, int32_t dy, bool jump) {
  // Far enough for any 32-bit move; pieces beyond are not reachable by real designs.
  constexpr int kMaxPieces = 64;
  int32_t px[kMaxPieces], py[kMaxPieces];
  // For example, dx = 4000 and dy = 100 split into {416, 1792, 1792} and {100}. This gives the
  // records (416, 100), then (1792, 0) twice. The shorter list is padded with zero moves.
  int nx = splitStep(dx, enc.order, px, kMaxPieces);
  int ny = splitStep(dy, enc.order, py, kMaxPieces);
  int n = nx > ny ? nx : ny;
  for (int i = 0; i < n; ++i) {
    int32_t x = i < nx ? px[i] : 0;
    int32_t y = i < ny ? py[i] : 0;
    if (i == 0) {
      putRecord(enc, x, y, enc.firstAfterChange, jump);
      enc.firstAfterChange = false;
    } else {
      // Extra pieces are always written long with the jump flag, whatever the original move was.
      putRecord(enc, x, y, false, true);
    }
  }
}

void PecEncodeEnd(PecEncoder& enc) { enc.out->put(uint8_t(0xFF)); }

void PecWriteBlockHeader(PecOut& out, const std::string& label, const uint8_t* colours, size_t count) {
  uint8_t h[kBlkHeaderSize];
  // Every byte not set below stays a space, including the part number at 36, which then reads as
  // not set.
  std::memset(h, ' ', sizeof h);
  std::memcpy(h + kBlkLabel, "LA:", 3);
  std::memcpy(h + kBlkLabelText, label.data(), label.size() < kBlkLabelLen ? label.size() : kBlkLabelLen);
  h[kBlkLabelEnd] = 0x0D;
  // The fixed bytes after FF 00 are the thumbnail's row length in bytes (6) and its row count
  // (38).
  const uint8_t fixed[] = {0xFF, 0x00, uint8_t(kThumbRowBytes), uint8_t(kThumbRows)};
  std::memcpy(h + kBlkFixed, fixed, sizeof fixed);
  // The count is clamped to 1..256 so count - 1 fits in one byte. colours must then hold count
  // bytes; a null list writes zeros. The list ends at most at byte 304, inside the 512-byte
  // header.
  if (count == 0) count = 1;
  if (count > 256) count = 256;
  h[kBlkColourCount] = uint8_t(count - 1);
  for (size_t i = 0; i < count; ++i) h[kBlkColourList + i] = colours ? colours[i] : 0;
  out.put(h, sizeof h);
}

void PecWriteSectionHeader(PecOut& out, uint32_t width, uint32_t height) {
  // The three zero bytes at 2..4 are the thumbnail offset, patched later. The nonzero byte at
  // block offset 518 marks the current layout. Width and height are stored as little-endian 16-bit
  // values, keeping only their low 16 bits.
  const uint8_t h[kSecHeaderSize] = {0x00, 0x00, 0, 0, 0, 0x31, 0xFF, 0xF0,
                                     uint8_t(width), uint8_t(width >> 8), uint8_t(height), uint8_t(height >> 8),
                                     0xE0, 0x01, 0xB0, 0x01};
  out.put(h, sizeof h);
}

void PecSetThumbOffset(uint8_t* buf, size_t blockStart, size_t afterEnd) {
  // The offset counts from the section start at block + 512. For example, blockStart 8 and
  // afterEnd 1036 give 516, written as a 24-bit little-endian value at block + 514.
  size_t off = afterEnd - (blockStart + kSecStart);
  ByteSpan s{buf + blockStart + kSecThumbOffset, 3};
  s.put24le(0, uint32_t(off));
}

const uint8_t* PecFrame(int kind) {
  // The four frames are built on the first call and shared after that. An out-of-range kind falls
  // back to the plain frame.
  static const std::array<uint8_t, kThumbBytes> kFrames[] = {makeFrame(0), makeFrame(1), makeFrame(2), makeFrame(3)};
  return kFrames[kind >= kFrameA && kind <= kFrameC ? kind : 0].data();
}

bool WriteFileReplacing(const std::string& path, const uint8_t* data, size_t size) {
  std::string tmp = path + ".tmp~";
  FILE* f = std::fopen(tmp.c_str(), "wb");
  if (!f) return false;
  // fclose runs even after a failed write so the file is always closed; a failure in either step
  // keeps the final file untouched and removes the temporary one.
  bool ok = (size == 0 || std::fwrite(data, 1, size, f) == size);
  ok = (std::fclose(f) == 0) && ok;
  if (!ok || std::rename(tmp.c_str(), path.c_str()) != 0) {
    ::unlink(tmp.c_str());
    return false;
  }
  return true;
}

int FinishConverterOutput(const char* outPath, uint8_t** outBuf, uint32_t* outSize, const char* inPath,
                          const char* newExtension, uint8_t* built, size_t len, int result) {
  // When a buffer pointer is given, the buffer's ownership passes to the caller and outPath is
  // ignored.
  if (outBuf) {
    *outBuf = built;
    if (outSize) *outSize = uint32_t(len);
    return result;
  }
  std::string path = outPath ? outPath : plat::replaceExtension(inPath ? inPath : "", newExtension);
  bool ok = WriteFileReplacing(path, built, len);
  // The buffer is freed whether or not the write succeeded.
  std::free(built);
  return ok ? result : -3;
}

int ReportConverterOverflow(const char* converter, size_t bufferSize, size_t needed, const char* inPath) {
  ShowDesignMessage(0, 138, kMbYesNo | kMbIconStop,
                    {converter ? converter : "", std::to_string(bufferSize), std::to_string(needed),
                     inPath ? inPath : "(NULL)"});
  return kConvOverflow;
}

}  // namespace svx

using namespace svx;

namespace {

constexpr int kGridCols = 48, kGridRows = 32;
constexpr int kThumbDrawCols = 42;
constexpr int kRecordsPerThreshold = 1344;

}  // namespace

extern "C" int RenderPecThumbnail(uint8_t* dest, int frame, const uint8_t* image, size_t size, int colour) {
  // The frame is copied first so that dest holds it even when parsing fails.
  std::memcpy(dest, PecFrame(frame), kThumbBytes);
  ByteView img{image, size};
  PecBlock b;
  if (!image || ParsePecBlock(img, kPecFileBlock, &b) != 0) return -1;
  int32_t w, h;
  size_t pos;
  if (b.olderLayout) {
    w = int32_t(b.width);
    h = int32_t(b.height);
    pos = b.stitchStart;
  } else {
    // In the current layout the stored size is one less than the span drawn. The stitch start
    // depends on the byte at block + 526: 528 when it is E0 or B0, else 526.
    w = int32_t(b.width) + 1;
    h = int32_t(b.height) + 1;
    uint8_t m = img.data[b.offset + 526];
    pos = b.offset + (m == 0xE0 || m == 0xB0 ? 528 : 526);
  }
  // The scale is the larger of floor(w/42)+1 and floor(h/32)+1, so it is at least 1. For example,
  // w = 1000 and h = 600 give s = max(24, 19) = 24, a drawn area of 42 by 25 cells, and x0 = 0, y0
  // = 3.
  const int32_t s = std::max((w + kThumbDrawCols) / kThumbDrawCols, (h + kGridRows) / kGridRows);
  const int32_t cw = (w + s - 1) / s, ch = (h + s - 1) / s;
  const int32_t x0 = (kThumbDrawCols - cw) / 2, y0 = (kGridRows - ch) / 2;

  static_assert(kGridCols * kGridRows <= 2048);
  // The grid is one count per thumbnail cell; it is kept small enough to live on the stack.
  uint32_t grid[kGridRows][kGridCols] = {};
  uint32_t counted = 0;
  int block = 0;
  int64_t x = 0, y = 0;  // 64 bits: a long crafted file cannot overflow them
  const size_t end = PecStitchEnd(img, b);
  while (pos < end) {
    PecItem it = DecodePecItem(img, pos, end);
    if (it.kind == PecItemKind::End) break;
    pos += it.length;
    if (it.kind == PecItemKind::ColourChange) {
      // Colour blocks are numbered from 0 in the order of their change codes, matching the colour
      // argument.
      ++block;
      continue;
    }
    x += it.dx;
    y += it.dy;
    // Moves outside the chosen block still advance the position so later blocks are placed
    // correctly.
    if (colour != -1 && colour != block) continue;
    ++counted;
    // The +3 shifts the drawing right inside the frame. Any stitch that lands off the grid is
    // counted in cell (0, 0) instead.
    int64_t cx = x0 + x / s + 3, cy = y0 + y / s;
    if (cx < 0 || cx >= kGridCols || cy < 0 || cy >= kGridRows) cx = cy = 0;
    ++grid[cy][cx];
  }
  // A cell is drawn only when its count exceeds one per 1344 counted stitches, which hides sparse
  // noise in dense designs. Below 1344 stitches any hit cell is drawn. Grid row r becomes
  // thumbnail row r + 3.
  const uint32_t t = counted / kRecordsPerThreshold;
  for (int r = 0; r < kGridRows; ++r)
    for (int c = 0; c < kGridCols; ++c)
      if (grid[r][c] > t) dest[(r + 3) * kThumbRowBytes + c / 8] |= uint8_t(1u << (c % 8));
  return 0;
}

std::vector<uint8_t> svx::PecCurrentLayout(ByteView in, const PecBlock& b) {
  const size_t blk = b.offset;
  // Bytes up to block + 518 are kept. FF F0, then width and height as 16-bit little-endian values,
  // replace the old bytes 518..520. Everything from the old marker at 521 on follows, so the
  // marker lands at 524 and every later byte moves 3 places on.
  std::vector<uint8_t> v(in.data, in.data + blk + kSecLayout);
  v.push_back(0xFF);
  v.push_back(0xF0);
  v.push_back(uint8_t(b.width));
  v.push_back(uint8_t(b.width >> 8));
  v.push_back(uint8_t(b.height));
  v.push_back(uint8_t(b.height >> 8));
  v.insert(v.end(), in.data + blk + kOldMarker, in.data + in.size);
  return v;
}

namespace {

// Re-encodes the rotated stitch data into out; the position just past the end code (in the
// input) in *tail. False when the data has no end code.
bool encodeRotated(ByteView img, size_t start, int32_t oldHeight, PecOut& out, size_t* tail) {
  PecEncoder enc;
  enc.out = &out;
  bool first = true;
  size_t pos = start;
  for (;;) {
    PecItem it = DecodePecItem(img, pos, img.size);
    if (it.kind == PecItemKind::End) break;
    pos += it.length;
    if (it.kind == PecItemKind::ColourChange) {
      PecEncodeColourChange(enc);
      continue;
    }
    // A move is treated as a jump when it carries long-form flags or is longer than 128 in either
    // axis.
    const bool jump = it.flags != 0 || std::abs(it.dx) > 128 || std::abs(it.dy) > 128;
    // A rotated move is (-dy, dx). The first move is taken from oldHeight so that the starting
    // position maps into the rotated frame; later moves are relative and only turned.
    PecEncodeRecord(enc, first ? oldHeight - it.dy : -it.dy, it.dx, jump);
    first = false;
  }
  // DecodePecItem reads a cut-off record as End, so the bytes here must really hold 0xFF or 0x00
  // 0xFF; anything else means the data has no end.
  if (pos >= img.size) return false;
  if (img.data[pos] == 0x00) ++pos;  // 00 FF ends the data too
  if (pos >= img.size || img.data[pos] != 0xFF) return false;
  PecEncodeEnd(enc);
  *tail = pos + 1;
  return true;
}

}  // namespace

extern "C" int RotatePec(const char* outPath, uint8_t** outBuf, uint32_t* outSize, const char* inPath,
                         const uint8_t* inImage, uint32_t inSize) {
  uint8_t* loaded = nullptr;
  if (!inImage) {
    uint32_t n = 0;
    if (ReadWholeFile(inPath, &loaded, &n) < 0) return 1;
    inImage = loaded;
    inSize = n;
  }
  // The guard frees a file loaded here on every return.
  MallocBuffer<> guard{loaded};

  ByteView in{inImage, inSize};
  PecBlock b;
  if (ParsePecBlock(in, kPecFileBlock, &b) != 0) return 1;
  std::vector<uint8_t> normal;
  if (b.olderLayout) {
    // in now points into normal, which must stay alive while in is used.
    normal = PecCurrentLayout(in, b);
    in = ByteView{normal.data(), normal.size()};
  }
  const size_t blk = kPecFileBlock, start = blk + kSecStitches;
  // Both layouts are now the current one, so the header and stitch start are checked at fixed
  // offsets.
  if (!in.has(blk, kSecStitches)) return 1;
  uint32_t width = 0, height = 0;
  in.u16le(blk + kSecWidth, &width);
  in.u16le(blk + kSecHeight, &height);

  // First pass sizes the output, so the second can never run out of room.
  PecOut count;
  count.counting = true;
  size_t tail = 0;
  if (!encodeRotated(in, start, int32_t(height), count, &tail)) return 1;
  const size_t stitchBytes = count.len;
  const size_t total = start + stitchBytes + (in.size - tail);
  uint8_t* buf = static_cast<uint8_t*>(std::malloc(total));
  if (!buf) return 2;
  PecOut out{buf, total};
  out.put(in.data, start);
  // This second pass is not checked: it reads the same input the counting pass already accepted,
  // into a buffer of exactly the counted size.
  encodeRotated(in, start, int32_t(height), out, &tail);
  // Everything after the old end code, such as the thumbnails and any further blocks, is copied
  // unchanged.
  out.put(in.data + tail, in.size - tail);
  ByteSpan span{buf, total};
  // Width and height are swapped to match the rotation.
  span.put16le(blk + kSecWidth, height);
  span.put16le(blk + kSecHeight, width);
  // This equals stitchBytes + 16: the distance from the section start to the byte after the new
  // end code, the same value PecSetThumbOffset would give.
  span.put24le(blk + kSecThumbOffset, uint32_t(stitchBytes - 1 + kSecHeaderSize + 1));

  if (!outPath && !outBuf) {
    std::string rotated = plat::removeExtension(inPath ? inPath : "") + "r.pec";
    // With neither an output path nor a buffer, the file is written to the input's name without
    // its extension, followed by "r.pec". A write failure (-3) becomes 2.
    return FinishConverterOutput(rotated.c_str(), nullptr, nullptr, nullptr, nullptr, buf, total, 0) < 0 ? 2 : 0;
  }
  return FinishConverterOutput(outPath, outBuf, outSize, inPath, "pec", buf, total, 0) < 0 ? 2 : 0;
}
