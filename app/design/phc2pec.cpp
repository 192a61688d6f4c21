// PHC, PHB and PHD packs: PEC stitch data of one or more designs behind a header with the
// pack's extents and thumbnails. The designs are joined into one PEC image, or written one
// PEC file each.
#include <algorithm>
#include <cctype>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include "plat/bytes.h"
#include "design/converters.h"
#include "design/design_measure.h"
#include "design/design_messages.h"
#include "design/design_types.h"
#include "design/dst_family.h"
#include "design/pec_format.h"
#include "design/pec_writer.h"
#include "design/thread_colours.h"
#include "plat/malloc_buffer.h"

namespace {

using namespace svx;

// Header words (i16) of a "#phc" file: smallest x, largest x, smallest y, largest y. The
// header of the other families is longer by 36 bytes for each letter before 'C' (the same
// step as the end field that the signature check reads), and the words move with it.
constexpr size_t kPhcMinX = 60, kPhcMaxX = 62, kPhcMinY = 64, kPhcMaxY = 66;
constexpr size_t kFamilyStep = 36;

// The stitch data of a design follows a start marker and opens with a long record carrying
// the trim flag. The 4-byte markers stand alone; a 2-byte one is taken only behind a record
// header, being too short to tell from other bytes.
constexpr uint8_t kMarkerPhc[] = {0xB0, 0x01, 0xE0, 0x01};
constexpr uint8_t kMarkerPhb[] = {0xE0, 0x01, 0xB0, 0x01};
constexpr size_t kMarkerBytes = 4, kShortMarkerBytes = 2;
constexpr uint8_t kChange[] = {0xFE, 0xB0, 0x01};
constexpr uint32_t kMaxColourBlocks = 256;
constexpr uint32_t kDefaultColourCycle = 61;

// A design record's header ends a fixed distance before its start marker: a "#phc0001" pack
// keeps 8 further bytes between the stored size and the marker, the other packs none. Fields
// from the header's start (a u32 length): rotation in degrees (i16) at 4, mirroring at 6 (not
// zero: mirrored left to right), stored width and height (u16) at 9 and 11. The colour list
// (a count n, then n PEC colour indices) lies right before the header.
constexpr size_t kHeaderBeforeMarkerFirstReader = 21;
constexpr size_t kHeaderBeforeMarkerSecondReader = 13;
constexpr size_t kRotationAt = 4, kMirrorAt = 6, kWidthAt = 9, kHeightAt = 11;
constexpr uint32_t kStoredFullSize = 1000;
constexpr int kRightAngle = 90;
constexpr int kRotationMessage = 196;

struct Pack {
  ByteView in;
  size_t headerEnd = 0;  // the first byte after the extent words
  int32_t w = 0, h = 0;  // twice the larger absolute extents
  bool firstReader = false;
};

struct DesignRecord {
  size_t marker = 0;           // offset of the start marker in the pack
  size_t start = 0, end = 0;   // stitch bytes, without the end code
  uint32_t blocks = 1;
  size_t header = SIZE_MAX;    // the record header, when the pack holds one for this design
  int rotation = 0;            // degrees
  bool mirrored = false;
  std::vector<uint8_t> stitches;  // as written into the PEC image
};

bool opensWithTrim(ByteView d, size_t at) {
  return d.has(at, 4) && (d.data[at] & 0xF0) == 0x90 && (d.data[at + 2] & 0xF0) == 0x90;
}

// The length of the start marker at `at` (4 or 2), or 0 when none opens a design there.
size_t markerLength(ByteView d, size_t at) {
  if (!d.has(at, kMarkerBytes)) return 0;
  const uint8_t* p = d.data + at;
  if ((std::memcmp(p, kMarkerPhc, kMarkerBytes) == 0 || std::memcmp(p, kMarkerPhb, kMarkerBytes) == 0) &&
      opensWithTrim(d, at + kMarkerBytes))
    return kMarkerBytes;
  if ((std::memcmp(p, kMarkerPhc, kShortMarkerBytes) == 0 || std::memcmp(p, kMarkerPhb, kShortMarkerBytes) == 0) &&
      opensWithTrim(d, at + kShortMarkerBytes))
    return kShortMarkerBytes;
  return 0;
}

// The stitch bytes of a design from start up to its end code (or the end of the data).
size_t stitchEnd(ByteView d, size_t start, uint32_t* changes) {
  size_t pos = start;
  while (pos < d.size) {
    PecItem it = DecodePecItem(d, pos, d.size);
    if (it.kind == PecItemKind::End) break;
    if (it.kind == PecItemKind::ColourChange) ++*changes;
    pos += it.length;
  }
  return pos;
}

// -2 when the header does not hold the signature's fields.
int readPackHeader(const uint8_t* image, uint32_t size, Pack* p) {
  p->in = ByteView{image, size};
  if (ValidatePhcFile(image, size) < 0) return -2;
  p->firstReader = p->in.equalsNoCase(0, "#phc0001", 8);
  int letter = std::toupper(image[3]);
  if (letter == 'D') letter = 'C';
  const size_t shift = size_t('C' - letter) * kFamilyStep;  // letters 'B' to 'C' (checked above)
  if (!p->in.has(kPhcMinX + shift, 8)) return -2;
  p->w = 2 * std::max(std::abs(p->in.s16le(kPhcMinX + shift)), std::abs(p->in.s16le(kPhcMaxX + shift)));
  p->h = 2 * std::max(std::abs(p->in.s16le(kPhcMinY + shift)), std::abs(p->in.s16le(kPhcMaxY + shift)));
  p->headerEnd = kPhcMaxY + 2 + shift;
  return 0;
}

void readRecordHeader(const Pack& p, DesignRecord* r) {
  const size_t back = p.firstReader ? kHeaderBeforeMarkerFirstReader : kHeaderBeforeMarkerSecondReader;
  if (r->marker < p.headerEnd + back) return;
  // The length counts the rest of the record from its end: it covers the stitch data and
  // stays within the file, and a stored size is never zero; else this is no record header.
  const size_t at = r->marker - back;
  uint32_t rest = 0, w = 0, h = 0;
  p.in.u32le(at, &rest);
  p.in.u16le(at + kWidthAt, &w);
  p.in.u16le(at + kHeightAt, &h);
  if (at + 4 + size_t(rest) < r->end || at + 4 + size_t(rest) > p.in.size || w == 0 || h == 0) return;
  r->header = at;
  r->rotation = p.in.s16le(r->header + kRotationAt);
  r->mirrored = p.in.data[r->header + kMirrorAt] != 0;
}

// Every design record of the pack, in file order; a record's data never reaches past the file.
std::vector<DesignRecord> findDesigns(const Pack& p) {
  std::vector<DesignRecord> designs;
  for (size_t at = p.headerEnd; at + kShortMarkerBytes < p.in.size;) {
    const size_t marker = markerLength(p.in, at);
    if (!marker) { ++at; continue; }
    DesignRecord r;
    r.marker = at;
    r.start = at + marker;
    uint32_t changes = 0;
    r.end = stitchEnd(p.in, r.start, &changes);
    r.blocks = changes + 1;
    readRecordHeader(p, &r);
    if (marker == kShortMarkerBytes && r.header == SIZE_MAX) { ++at; continue; }
    at = std::max(r.end, r.start + 1);
    designs.push_back(std::move(r));
  }
  return designs;
}

// Mirroring (x negated) first, then the rotation clockwise on the screen, whose y grows down.
void turn(int quarters, bool mirrored, int32_t* dx, int32_t* dy) {
  if (mirrored) *dx = -*dx;
  for (int i = 0; i < quarters; ++i) {
    const int32_t x = *dx;
    *dx = -*dy;
    *dy = x;
  }
}

// The design's stitch bytes as they go into the PEC image: copied, or re-encoded turned and
// mirrored as its record asks. False (message 196 shown) for an angle that is not a multiple
// of 90 degrees.
bool prepareStitches(const Pack& p, DesignRecord* r) {
  const uint8_t* from = p.in.data + r->start;
  if (r->rotation == 0 && !r->mirrored) {
    r->stitches.assign(from, p.in.data + r->end);
    return true;
  }
  if (r->rotation % kRightAngle != 0) {
    ShowDesignMessage(0, kRotationMessage, kMbOk | kMbIconExclamation, {std::to_string(r->rotation)});
    return false;
  }
  const int quarters = ((r->rotation / kRightAngle) % 4 + 4) % 4;
  for (int pass = 0; pass < 2; ++pass) {  // the first pass measures, the second writes
    PecOut out{pass ? r->stitches.data() : nullptr, pass ? r->stitches.size() : 0};
    out.counting = pass == 0;
    PecEncoder enc;
    enc.out = &out;
    for (size_t pos = r->start; pos < r->end;) {
      const PecItem it = DecodePecItem(p.in, pos, r->end);
      if (it.kind == PecItemKind::End) break;
      pos += it.length;
      if (it.kind == PecItemKind::ColourChange) {
        PecEncodeColourChange(enc);
        continue;
      }
      int32_t dx = it.dx, dy = it.dy;
      turn(quarters, r->mirrored, &dx, &dy);
      const bool jump = it.flags != 0 || std::abs(it.dx) > 128 || std::abs(it.dy) > 128;
      PecEncodeRecord(enc, dx, dy, jump);
    }
    if (pass == 0) r->stitches.resize(out.len);
  }
  return true;
}

// The colours of the design's blocks: its own list when that names exactly its blocks with
// palette indices, else the plain cycle continuing from the blocks before it.
void appendColours(const Pack& p, const DesignRecord& r, std::vector<uint8_t>* colours) {
  const size_t n = r.blocks, h = r.header;
  if (h != SIZE_MAX && h >= n + 1 && p.in.data[h - n - 1] == n &&
      std::all_of(p.in.data + h - n, p.in.data + h, [](uint8_t c) { return c <= kBrotherLargestWritten; })) {
    colours->insert(colours->end(), p.in.data + h - n, p.in.data + h);
    return;
  }
  for (size_t i = 0; i < n; ++i) colours->push_back(uint8_t(colours->size() % kDefaultColourCycle + 1));
}

bool storedFullSize(const Pack& p, const DesignRecord& r) {
  if (r.header == SIZE_MAX) return true;  // nothing stored: the header extents stand
  uint32_t sw = 0, sh = 0;
  p.in.u16le(r.header + kWidthAt, &sw);
  p.in.u16le(r.header + kHeightAt, &sh);
  return sw == kStoredFullSize && sh == kStoredFullSize;
}

// A pack read whole: its header and every design record in it.
struct OpenPack {
  Pack p;
  std::vector<DesignRecord> designs;
};

// Writes the PEC file image of the chosen designs into out (which may only count); the records
// written.
int writePec(const OpenPack& pack, const std::vector<size_t>& chosen, const std::vector<uint8_t>& colours,
             PecOut& out) {
  const Pack& p = pack.p;
  out.put(kPecSignature, kPecFileBlock);
  PecWriteBlockHeader(out, "design", colours.data(), colours.size());
  PecWriteSectionHeader(out, uint32_t(p.w), uint32_t(p.h));
  for (size_t i = 0; i < chosen.size(); ++i) {
    if (i > 0) out.put(kChange, sizeof kChange);
    const std::vector<uint8_t>& stitches = pack.designs[chosen[i]].stitches;
    out.put(stitches.data(), stitches.size());
  }
  out.put(uint8_t(0xFF));
  const size_t afterEnd = out.len;
  out.put(PecFrame(kFramePlain), kThumbBytes);
  if (out.counting || out.overflow) return 0;
  uint8_t* buf = out.data;
  PecSetThumbOffset(buf, kPecFileBlock, afterEnd);
  // A design not stored at the full 1000 x 1000 takes the size it really covers.
  const bool full =
      std::all_of(chosen.begin(), chosen.end(), [&](size_t d) { return storedFullSize(p, pack.designs[d]); });
  DesignMeasure m;
  if (!full && MeasureDesign(ByteView{buf, out.len}, &m) == 0) {
    ByteSpan span{buf, out.len};
    span.put16le(kPecFileBlock + kSecWidth, uint32_t(m.maxx));
    span.put16le(kPecFileBlock + kSecHeight, uint32_t(m.maxy));
  }
  RenderPecThumbnail(buf + afterEnd, kFramePlain, buf, afterEnd, -1);
  return CountPecRecords(buf + kPecFileBlock + kSecStitches, afterEnd - kPecFileBlock - kSecStitches);
}

// Plans one PEC image of the chosen designs of the pack (joined with FE B0 01).
int planPec(const std::shared_ptr<const OpenPack>& pack, std::vector<size_t> chosen, PecPlan* plan) {
  uint32_t blocks = 0;
  for (size_t d : chosen) blocks += pack->designs[d].blocks;
  if (blocks > kMaxColourBlocks) return RefuseConversion("PHC2PEC: more than 256 colour blocks");
  std::vector<uint8_t> colours;
  for (size_t d : chosen) appendColours(pack->p, pack->designs[d], &colours);

  plan->capacity = kPecFileBlock + kBlkHeaderSize + kSecHeaderSize + 1 + kThumbBytes;
  for (size_t d : chosen) plan->capacity += pack->designs[d].stitches.size() + sizeof kChange;
  plan->write = [pack, chosen = std::move(chosen), colours = std::move(colours)](PecOut& out) {
    return writePec(*pack, chosen, colours, out);
  };
  return 0;
}

// Reads the pack and its designs; 0, or the converter's negative result.
int readPack(ByteView in, OpenPack* pack) {
  if (readPackHeader(in.data, uint32_t(in.size), &pack->p) < 0) return -2;
  pack->designs = findDesigns(pack->p);
  if (pack->designs.empty()) return RefuseConversion("PHC2PEC: the pack holds no design");
  for (DesignRecord& d : pack->designs)
    if (!prepareStitches(pack->p, &d))
      return RefuseConversion("PHC2PEC: a design is rotated by " + std::to_string(d.rotation) + " degrees");
  return 0;
}

// The PHC reader: every design of the pack in one PEC image.
int readWholePack(const ConverterInput& input, const char*, PecPlan* plan) {
  auto pack = std::make_shared<OpenPack>();
  if (int rc = readPack(input.in, pack.get()); rc < 0) return rc;
  std::vector<size_t> all(pack->designs.size());
  for (size_t i = 0; i < all.size(); ++i) all[i] = i;
  return planPec(pack, std::move(all), plan);
}

}  // namespace

extern "C" int PHC2PEC(const char* outPath, uint8_t** outBuf, uint32_t* outSize, const char* inPath,
                       const uint8_t* inImage, uint32_t inSize) {
  return RunPecConverter("PHC2PEC", kTypePhc, readWholePack, outPath, outBuf, outSize, inPath, inImage, inSize);
}

extern "C" int PHCWriteDesigns(const char* inPath, const char* outDir, int overwrite) {
  ClearConversionProblem();
  ConverterInput input;
  if (LoadConverterInput(kTypePhc, inPath, nullptr, 0, &input) < 0) return -1;
  auto pack = std::make_shared<OpenPack>();
  if (int rc = readPack(input.in, pack.get()); rc < 0) return rc;
  std::vector<std::string> paths;
  for (const DesignRecord& d : pack->designs) {
    char name[16];
    std::snprintf(name, sizeof name, "%08lX.pec", static_cast<unsigned long>(d.marker));
    paths.push_back(std::string(outDir) + "/" + name);
    std::FILE* existing = overwrite ? nullptr : std::fopen(paths.back().c_str(), "rb");
    if (existing) {
      std::fclose(existing);
      return RefuseConversion("PHC2PEC: '" + paths.back() + "' exists already");
    }
  }
  for (size_t i = 0; i < pack->designs.size(); ++i) {
    PecPlan plan;
    int rc = planPec(pack, {i}, &plan);
    if (rc >= 0) rc = WritePecPlan("PHC2PEC", plan, paths[i].c_str(), nullptr, nullptr, inPath);
    if (rc < 0) return rc;
  }
  return int(pack->designs.size());
}
