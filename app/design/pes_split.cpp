// Splitting and joining the designs of PES files.
#include "design/pes_split.h"

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <unistd.h>
#include <utility>
#include <vector>

#include "design/conversion.h"
#include "design/design_types.h"
#include "design/pec_format.h"
#include "design/pec_writer.h"
#include "design/pes_format.h"
#include "plat/malloc_buffer.h"
#include "plat/plat.h"

namespace svx {
namespace {

using Bytes = std::vector<uint8_t>;

constexpr int kVersionSplit = 60;
constexpr uint8_t kMergeMark = 0xFF;
constexpr uint8_t kColourChange[] = {0xFE, 0xB0, 0x01};
// A move that goes nowhere, flagged as a jump: put before a first record that cannot carry
// the flag itself.
constexpr uint8_t kZeroJump[] = {0xA0, 0x00, 0xA0, 0x00};
constexpr uint8_t kFlagBits = 0x30, kFlagJump = 0x20;
// The joined image's height: the three parts of the small hoop (100 mm wide) or the large one.
constexpr uint32_t kSmallHoopDesignWidth = 1000, kSmallHoopWidthMm = 100;
constexpr uint32_t kJoinedHeightSmall = 1720, kJoinedHeight = 3000;
// Block bytes of the part fields that the merged design no longer has.
constexpr size_t kPartFieldsFirst = 37, kPartFieldsLast = 45;
// A move between designs stays well within what the encoder splits into pieces.
constexpr int64_t kMaxMove = 60000;
constexpr uint32_t kMaxSize = 0xFFFF;

int invalid(const std::string& why) { return RefuseConversion(why); }

struct PesInput {
  MallocBuffer<> loaded;
  ByteView in;
};

int loadPes(const char* inPath, const uint8_t* inImage, uint32_t inSize, PesInput* p) {
  if (!inImage) {
    uint32_t n = 0;
    if (!inPath || ReadWholeFile(inPath, &p->loaded.p, &n) < 0) return invalid("the file cannot be read");
    inImage = p->loaded.p;
    inSize = n;
  }
  p->in = ByteView{inImage, inSize};
  if (!p->in.equalsNoCase(0, "#pes", 4)) return invalid("not a PES file (no \"#PES\")");
  return 0;
}

// The blocks of the designs of the file, each checked against the data.
int walkDesigns(ByteView img, std::vector<PecBlock>* blocks) {
  const uint32_t count = PesDesignCount(img);
  const uint32_t first = PesPecOffset(img);
  if (first < kPesHeaderStart) return invalid("its PEC offset points into the header");
  PecBlock b;
  for (uint32_t i = 0; i < count; ++i) {
    const uint64_t at = i == 0 ? first : b.next;
    if (at >= img.size || ParsePecBlock(img, size_t(at), &b) != 0)
      return invalid("design " + std::to_string(i + 1) + " of " + std::to_string(count) + " lies outside the file");
    blocks->push_back(b);
  }
  return 0;
}

// A design's block as it lies in the file, thumbnails included (as far as the file holds them).
Bytes wholeBlock(ByteView img, const PecBlock& b) {
  Bytes pec(kPecSignature, kPecSignature + kPecFileBlock);
  const size_t end = size_t(std::min<uint64_t>(b.next, img.size));
  pec.insert(pec.end(), img.data + b.offset, img.data + end);
  return pec;
}

int halfStitchBytes(const Bytes& pec) {
  const uint32_t thumb = ByteView{pec.data(), pec.size()}.u24le(kPecFileBlock + kSecThumbOffset);
  return int((thumb & 0xFFFFFE) / 2);
}

// One design of the file, read for joining: its PEC image in the current layout and its data.
struct Piece {
  Bytes pec;
  PecBlock b;
  PecDataScan s;
  uint8_t at(size_t blockOffset) const { return pec[kPecFileBlock + blockOffset]; }
  Bytes data() const { return Bytes(pec.begin() + long(s.start), pec.begin() + long(s.end)); }
};

Piece readPiece(ByteView img, const PecBlock& b) {
  Piece p;
  p.pec = PecImageOfBlock(img, b);
  ParsePecBlock(ByteView{p.pec.data(), p.pec.size()}, kPecFileBlock, &p.b);
  p.s = ScanPecData(ByteView{p.pec.data(), p.pec.size()}, p.b);
  return p;
}

// Moves written as records after a colour change: the first with the trim flag, every other
// (and every piece of a move beyond the long step's reach) with the jump flag.
int appendMoves(Bytes& out, const std::vector<std::pair<int64_t, int64_t>>& moves) {
  for (const auto& m : moves)
    if (std::max(std::abs(m.first), std::abs(m.second)) > kMaxMove) return invalid("a design lies out of reach");
  auto encode = [&](PecOut& w) {
    PecEncoder enc;
    enc.out = &w;
    for (const auto& m : moves) PecEncodeRecord(enc, int32_t(m.first), int32_t(m.second), true);
  };
  PecOut count;
  count.counting = true;
  encode(count);
  const size_t at = out.size();
  out.resize(at + count.len);
  PecOut w{out.data() + at, count.len};
  encode(w);
  return 0;
}

// The first record of an appended design moves from its origin without stitching: a record of
// two long steps gets the jump flag in place of the trim flag; anything else is preceded by a
// zero jump.
void markFirstMove(Bytes& data) {
  const ByteView v{data.data(), data.size()};
  const PecItem it = DecodePecItem(v, 0, v.size);
  if (it.kind == PecItemKind::Stitch && it.longX && it.longY) {
    const size_t y = 2;
    data[0] = uint8_t((data[0] & ~kFlagBits) | kFlagJump);
    data[y] = uint8_t((data[y] & ~kFlagBits) | kFlagJump);
    return;
  }
  if (it.kind != PecItemKind::End) data.insert(data.begin(), std::begin(kZeroJump), std::end(kZeroJump));
}

int appendColours(std::vector<uint8_t>& colours, const PecBlock& b) {
  if (colours.size() + b.colourBlocks > kMaxJoinedColours)
    return invalid("the designs have more than " + std::to_string(kMaxJoinedColours) + " colour blocks together");
  colours.insert(colours.end(), b.colours, b.colours + b.colourBlocks);
  return 0;
}

// Colour changes numbered 2, 1, 2, ... in order.
void renumberChanges(Bytes& pec) {
  const ByteView v{pec.data(), pec.size()};
  uint32_t n = 0;
  for (size_t pos = kPecFileBlock + kSecStitches;;) {
    const PecItem it = DecodePecItem(v, pos, v.size);
    if (it.kind == PecItemKind::End) return;
    if (it.kind == PecItemKind::ColourChange) pec[pos + it.length - 1] = uint8_t(n++ % 2 == 0 ? 2 : 1);
    pos += it.length;
  }
}

// Ends the joined data and completes the header: colour list, size, thumbnail offset and the
// thumbnails of the whole design and of every colour block.
int finishJoined(Bytes& pec, const std::vector<uint8_t>& colours, int64_t width, int64_t height) {
  if (width < 0 || height < 0 || width > kMaxSize || height > kMaxSize)
    return invalid("the joined design's size (" + std::to_string(width) + " x " + std::to_string(height) +
                   ") does not fit its header");
  pec.push_back(0xFF);
  renumberChanges(pec);
  uint8_t* blk = pec.data() + kPecFileBlock;
  std::memset(blk + kBlkColourList, ' ', kBlkHeaderSize - kBlkColourList);
  blk[kBlkColourCount] = uint8_t(colours.size() - 1);
  std::copy(colours.begin(), colours.end(), blk + kBlkColourList);
  StoreLe16(blk + kSecWidth, uint32_t(width));
  StoreLe16(blk + kSecHeight, uint32_t(height));
  PecSetThumbOffset(pec.data(), kPecFileBlock, pec.size());
  Bytes thumbs;
  AppendPecThumbnails(pec, uint32_t(colours.size()), &thumbs);
  pec.insert(pec.end(), thumbs.begin(), thumbs.end());
  return 0;
}

// Every design of the file one after another in one image, each moved to where its part lies.
int joinDesigns(ByteView img, const std::vector<PecBlock>& blocks, Bytes* out) {
  uint32_t hoopW = 0, hoopH = 0;
  const bool multiPosition = GetPesHoopInfo(img.data, img.size, &hoopW, &hoopH) == 1;
  Piece first = readPiece(img, blocks[0]);
  std::vector<uint8_t> colours;
  if (int r = appendColours(colours, first.b); r < 0) return r;
  Bytes pec(first.pec.begin(), first.pec.begin() + long(first.s.end));
  int64_t x = first.s.endx, y = first.s.endy;  // where the pen is
  for (size_t i = 1; i < blocks.size(); ++i) {
    Piece p = readPiece(img, blocks[i]);
    if (int r = appendColours(colours, p.b); r < 0) return r;
    const bool small = multiPosition ? hoopW == kSmallHoopWidthMm : p.b.width == kSmallHoopDesignWidth;
    const int64_t top = PecPartOffsetY(PecDesignPart(img, blocks[i]), small);
    pec.insert(pec.end(), std::begin(kColourChange), std::end(kColourChange));
    if (int r = appendMoves(pec, {{-x, top - y}}); r < 0) return r;
    Bytes data = p.data();
    markFirstMove(data);
    pec.insert(pec.end(), data.begin(), data.end());
    x = p.s.endx;
    y = top + p.s.endy;
  }
  const uint32_t w = first.b.width;
  if (int r = finishJoined(pec, colours, w, w == kSmallHoopDesignWidth ? kJoinedHeightSmall : kJoinedHeight); r < 0)
    return r;
  *out = std::move(pec);
  return 0;
}

// The parts of a multi-position design in one image: parts of a row side by side, each further
// row begun by moves back by the width of the parts less their overlap.
int mergeParts(ByteView img, const std::vector<PecBlock>& blocks, Bytes* out) {
  Piece first = readPiece(img, blocks[0]);
  const int64_t w = first.b.width, h = first.b.height;
  const int64_t v = int8_t(first.at(kBlkOverlap));
  std::vector<uint8_t> colours;
  if (int r = appendColours(colours, first.b); r < 0) return r;
  Bytes pec(first.pec.begin(), first.pec.begin() + long(first.s.end));
  std::fill(pec.begin() + kPecFileBlock + kPartFieldsFirst, pec.begin() + kPecFileBlock + kPartFieldsLast + 1, ' ');
  int64_t columns = 1, rows = 1;
  bool firstRow = true;
  uint8_t row = first.at(kBlkPartRow), rowColumns = first.at(kBlkPartColumn);
  for (size_t i = 1; i < blocks.size(); ++i) {
    Piece p = readPiece(img, blocks[i]);
    if (int r = appendColours(colours, p.b); r < 0) return r;
    pec.insert(pec.end(), std::begin(kColourChange), std::end(kColourChange));
    std::vector<std::pair<int64_t, int64_t>> moves;
    if (p.at(kBlkPartRow) == row) {
      moves.push_back({0, 0});
      if (firstRow) ++columns;
    } else {
      firstRow = false;
      ++rows;
      moves.assign(size_t(rowColumns) + 1, {v - w, 0});
    }
    if (int r = appendMoves(pec, moves); r < 0) return r;
    Bytes data = p.data();
    markFirstMove(data);
    pec.insert(pec.end(), data.begin(), data.end());
    row = p.at(kBlkPartRow);
    rowColumns = p.at(kBlkPartColumn);
  }
  if (int r = finishJoined(pec, colours, (w - v) * columns + v, (h - v) * rows + v); r < 0) return r;
  *out = std::move(pec);
  return 0;
}

std::string numberedPath(const std::string& base, size_t i) {
  char n[16];
  std::snprintf(n, sizeof n, "%03zu", i + 1);
  return base + n + ".pec";
}

// One PEC file per design; none is written when one of the names is taken and may not be
// replaced.
int writeEach(ByteView img, const std::vector<PecBlock>& blocks, const std::string& path, ExistingOutput rule) {
  const std::string base = plat::removeExtension(path);
  if (rule == ExistingOutput::Refuse)
    for (size_t i = 0; i < blocks.size(); ++i)
      if (::access(numberedPath(base, i).c_str(), F_OK) == 0) {
        RefuseConversion("'" + numberedPath(base, i) + "' exists and is kept");
        return kConvCannotWrite;
      }
  for (size_t i = 0; i < blocks.size(); ++i) {
    const Bytes pec = wholeBlock(img, blocks[i]);
    if (!WriteDesignFile(numberedPath(base, i), pec.data(), pec.size(), rule)) {
      RefuseConversion("'" + numberedPath(base, i) + "' cannot be written");
      return kConvCannotWrite;
    }
  }
  return int(blocks.size());
}

}  // namespace

bool PesIsSplitDesign(ByteView img) {
  const uint32_t first = PesPecOffset(img);
  return PesVersion(img) == kVersionSplit && PesDesignCount(img) > 1 && img.at(first + kBlkMergeFlag) == kMergeMark;
}

int SplitPes(const char* outPath, uint8_t** outBuf, uint32_t* outSize, const char* inPath, const uint8_t* inImage,
             uint32_t inSize, ExistingOutput rule) {
  ClearConversionProblem();
  PesInput input;
  if (int r = loadPes(inPath, inImage, inSize, &input); r < 0) return r;
  const ByteView img = input.in;
  if (PesIsSplitDesign(img))
    return MergeSplit(outPath, outBuf, outSize, inPath, img.data, uint32_t(img.size), rule);
  std::vector<PecBlock> blocks;
  if (int r = walkDesigns(img, &blocks); r < 0) return r;
  if (blocks.size() > 1 && !outBuf) {
    const std::string path = outPath ? outPath : plat::replaceExtension(inPath ? inPath : "", "pec");
    return writeEach(img, blocks, path, rule);
  }
  Bytes pec;
  if (blocks.size() == 1) pec = wholeBlock(img, blocks[0]);
  else if (int r = joinDesigns(img, blocks, &pec); r < 0) return r;
  const int result = halfStitchBytes(pec);
  return FinishDesignOutput(outPath, outBuf, outSize, inPath, "pec", std::move(pec), result, rule);
}

int MergeSplit(const char* outPath, uint8_t** outBuf, uint32_t* outSize, const char* inPath,
               const uint8_t* inImage, uint32_t inSize, ExistingOutput rule) {
  ClearConversionProblem();
  PesInput input;
  if (int r = loadPes(inPath, inImage, inSize, &input); r < 0) return r;
  std::vector<PecBlock> blocks;
  if (int r = walkDesigns(input.in, &blocks); r < 0) return r;
  Bytes pec;
  if (int r = mergeParts(input.in, blocks, &pec); r < 0) return r;
  const int result = halfStitchBytes(pec);
  return FinishDesignOutput(outPath, outBuf, outSize, inPath, "pec", std::move(pec), result, rule);
}

}  // namespace svx

extern "C" int SplitPesDesigns(const char* outPath, uint8_t** outBuf, uint32_t* outSize, const char* inPath,
                               const uint8_t* inImage, uint32_t inSize) {
  return svx::SplitPes(outPath, outBuf, outSize, inPath, inImage, inSize, svx::ExistingOutput::Refuse);
}

extern "C" int MergeSplitDesign(const char* outPath, uint8_t** outBuf, uint32_t* outSize, const char* inPath,
                                const uint8_t* inImage, uint32_t inSize) {
  return svx::MergeSplit(outPath, outBuf, outSize, inPath, inImage, inSize, svx::ExistingOutput::Refuse);
}
