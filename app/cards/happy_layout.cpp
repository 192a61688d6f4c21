// Laying out the Happy card image from EPL designs: every design is walked and checked first,
// every block measured against the capacity by its own length before it is written.
#include <strings.h>

#include <cstring>

#include "cards/card_bytes.h"
#include "cards/card_designs.h"
#include "cards/happy_image.h"
#include "design/bit_picture.h"

namespace svx::cards {
namespace {

// The first directory entry opens with these two bytes; every later entry opens with two zero
// bytes instead.
constexpr uint8_t kFirstEntry[] = {0xFA, 0x01};
constexpr uint8_t kUnknownA = 0x83, kUnknownB = 0x84;  // not allowed inside a colour's records
// A jump record (0x82) takes four bytes, so it counts as two record units in n.
constexpr size_t kJumpRecord = 4;
// Each colour entry stores n divided by this at offset 11, with the remainder dropped.
constexpr uint32_t kCountPerLine = 6;

struct Capacity {
  const char* type;
  uint32_t bytes;
};
constexpr Capacity kCapacities[] = {
    {"29F040", 524288}, {"29C040", 524288}, {"29F400", 524288}, {"29C010", 131072},
    {"29C020", 262144}, {"28F020", 262144}, {"29F016", 2097152},
};
constexpr uint32_t kOtherCapacity = 1048576;

bool put24be(ByteSpan& s, size_t at, uint32_t v) {
  return s.put8(at, v >> 16) && s.put16be(at + 1, v & 0xFFFF);
}

// Walks one colour from its colour record at i: n and the position after its end record.
bool walkColour(ByteView e, size_t i, size_t end, uint32_t* n, size_t* next) {
  *n = 2;
  // n starts at 2 for the 4-byte colour record itself. Example: a colour record, one plain record
  // and an 0x80 end record give n = 2 + 1 + 1 = 4 and next = i + 8, which is 2n bytes on.
  i += kEplColourRecord;
  // A colour that reaches the end of the stream without an end record fails at the bottom of the
  // loop.
  while (i + 2 <= end) {
    const uint8_t b0 = e.data[i];
    if (b0 == kUnknownA || b0 == kUnknownB) return false;
    if (b0 == kEplEndColour || b0 == kEplEndLast) {
      *n += 1;  // the end record counts: the next colour's address is this one's plus 2n
      *next = i + 2;
      return true;
    }
    const size_t step = b0 == kEplJump ? kJumpRecord : 2;
    // A jump record cut off by the stream's end fails the whole design rather than being
    // shortened.
    if (i + step > end) return false;
    *n += uint32_t(step / 2);
    i += step;
  }
  return false;
}

// A picture of 56 x 56 then 56 x 16 turned a quarter on the way to the card.
void turnPicture(const uint8_t* in, uint8_t* out) {
  // The small part is 56 wide and 16 high before the turn; the decoder's turnBack builds it 16 by
  // 56 and turns it anticlockwise to undo this.
  BitPicture big = MakeBitPicture(kPictureBig, kPictureBig), small = MakeBitPicture(kPictureBig, kPictureSmallHeight);
  std::memcpy(big.bits.data(), in, kPictureBigBytes);
  std::memcpy(small.bits.data(), in + kPictureBigBytes, kEplPicture - kPictureBigBytes);
  const BitPicture a = TurnBitPicture(big, QuarterTurn::Clockwise), b = TurnBitPicture(small, QuarterTurn::Clockwise);
  std::memcpy(out, a.bits.data(), kPictureBigBytes);
  std::memcpy(out + kPictureBigBytes, b.bits.data(), kEplPicture - kPictureBigBytes);
}

// The caller has already checked the block's length against the image, so the results of the puts
// are not checked here.
void writeBlock(const EplDesign& d, uint32_t i, size_t at, ByteSpan& img) {
  const ByteView e = d.bytes;
  const size_t pictures = at + kHappyBlockHeader + kHappyColourEntry * d.colours;
  const size_t stream = pictures + kEplPicture * (d.colours + 1);
  img.put8(at, i + 1);
  img.put8(at + 1, d.colours);
  // EPL fields 3 and 2 become a1 and a2, and the negated fields 7 and 6 become a3 and a4. Fields 4
  // and 5 are not stored; the decoder rebuilds them as a2 - a4 and a1 - a3.
  img.put16be(at + 2, e.u32le(12));
  img.put16be(at + 4, e.u32le(8));
  img.put16be(at + 6, uint32_t(-e.s32le(28)));
  img.put16be(at + 8, uint32_t(-e.s32le(24)));
  put24be(img, at + 10, d.records);
  put24be(img, at + 13, uint32_t(stream));
  put24be(img, at + 16, uint32_t(pictures));
  fill(img, at + 19, 5, 0);
  // Each colour's first record lies 2 × (sum of earlier counts) past the stream start. inEpl
  // mirrors that offset in the EPL, so the colour bytes come from that colour's own record.
  size_t record = stream;
  for (uint32_t c = 0; c < d.colours; ++c) {
    const size_t entry = at + kHappyBlockHeader + kHappyColourEntry * c;
    const size_t inEpl = d.stream + (record - stream);
    put24be(img, entry, uint32_t(record));
    put24be(img, entry + 3, uint32_t(pictures + kEplPicture * (c + 1)));
    img.put16be(entry + 6, d.counts[c]);
    // The colour bytes are stored in reverse order; DecodeHappyDesign reverses them back.
    const uint8_t colour[3] = {e.data[inEpl + 3], e.data[inEpl + 2], e.data[inEpl + 1]};
    img.putBytes(entry + 8, colour, 3);
    img.put16be(entry + 11, d.counts[c] / kCountPerLine);
    record += 2 * size_t(d.counts[c]);
  }
  for (uint32_t p = 0; p <= d.colours; ++p)
    turnPicture(e.data + d.pictures + kEplPicture * p, img.data + pictures + kEplPicture * p);
  img.putBytes(stream, e.data + d.stream, 2 * size_t(d.records));
}

}  // namespace

// A null or unknown type gets 1 MiB. The name comparison ignores case.
uint32_t HappyCapacity(const char* type) {
  for (const Capacity& c : kCapacities)
    if (type && strcasecmp(type, c.type) == 0) return c.bytes;
  return kOtherCapacity;
}

int ReadEplDesign(ByteView epl, EplDesign* out) {
  uint32_t s = 0, c = 0;
  if (!epl.has(0, kEplHeader) || !epl.u32le(kEplRecords, &s) || !epl.u32le(kEplColours, &c)) return kMsgNotRecognised;
  // Colours and records must fit the block's one-byte and 24-bit fields.
  if (c == 0 || c > 0xFF || s == 0 || s > 0xFFFFFF) return kMsgNotRecognised;
  out->bytes = epl;
  out->records = s, out->colours = c;
  out->pictures = kEplHeader + kEplColourEntry * c;
  out->stream = out->pictures + kEplPicture * (c + 1);
  // Since c ≤ 255 and s ≤ 0xFFFFFF, this cannot overflow. Example: c = 1 and s = 10 give pictures
  // 44, stream 1052 and end 1072.
  const size_t end = out->stream + 2 * size_t(s);
  if (end > epl.size) return kMsgNotRecognised;
  size_t i = out->stream;
  // Records left after the last colour's end record are not checked.
  for (uint32_t k = 0; k < c; ++k) {
    uint32_t n = 0;
    if (!walkColour(epl, i, end, &n, &i)) return kMsgNotRecognised;
    out->counts.push_back(n);
  }
  return 0;
}

// For c = 1 and s = 10 this is 24 + 13 + 1008 + 20 = 1065, which is the EPL's 1072 bytes plus c -
// 8.
size_t HappyBlockLength(const EplDesign& d) {
  return kHappyBlockHeader + kHappyColourEntry * d.colours + kEplPicture * (d.colours + 1) + 2 * size_t(d.records);
}

int LayoutHappyImage(const std::vector<EplDesign>& designs, ByteSpan image, HappyLayoutResult* out) {
  if (designs.empty()) return kMsgNoDesigns;
  if (designs.size() > kHappyMaxDesigns) return kMsgTooManyDesigns;
  std::memset(image.data, 0xFF, image.size);
  // The lengths 6 and 3 include each text's closing zero byte.
  image.putBytes(0, "HAPPY", 6);
  image.putBytes(6, "OG", 3);
  image.put8(kHappyCountAt, uint32_t(designs.size()));
  size_t at = kHappyBlocks;
  for (size_t i = 0; i < designs.size(); ++i) {
    const size_t length = HappyBlockLength(designs[i]);
    // This is written as a subtraction so that at + length cannot wrap.
    if (length > image.size || at > image.size - length) {
      out->failedDesign = i;
      return kMsgCardFull;
    }
    const size_t entry = kHappyDirectory + kHappyEntry * i;
    if (i == 0)
      image.putBytes(entry, kFirstEntry, 2);
    else
      fill(image, entry, 2, 0);
    image.put8(entry + 2, uint32_t(i + 1));
    put24be(image, entry + 3, uint32_t(at));
    writeBlock(designs[i], uint32_t(i), at, image);
    out->stitches += designs[i].records;
    at += length;
  }
  // The entry after the last design holds two zero bytes and then the 24-bit end address of the
  // blocks.
  const size_t tail = kHappyDirectory + kHappyEntry * designs.size();
  fill(image, tail, 2, 0);
  put24be(image, tail + 2, uint32_t(at));
  out->cardSize = uint32_t(at);
  return 0;
}

}  // namespace svx::cards
