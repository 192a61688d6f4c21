// Decoding a Happy card image into EPL designs. The block address, its sizes and the addresses
// of its colour records, pictures and stream are checked against the image before anything is
// allocated.
#include <cstring>

#include "cards/card_families.h"
#include "cards/happy_image.h"
#include "design/bit_picture.h"

namespace svx::cards {
namespace {

constexpr size_t kFirstMarkAt = 10;
constexpr uint8_t kFirstMark = 0xFA;

uint32_t u24be(ByteView v, size_t at) { return v.u8(at) << 16 | v.u16be(at + 1); }

// The card's picture turned back: 56 x 56 and 16 x 56 on the card, 56 x 56 and 56 x 16 in EPL.
void turnBack(const uint8_t* in, uint8_t* out) {
  BitPicture big = MakeBitPicture(kPictureBig, kPictureBig), small = MakeBitPicture(kPictureSmallHeight, kPictureBig);
  std::memcpy(big.bits.data(), in, kPictureBigBytes);
  std::memcpy(small.bits.data(), in + kPictureBigBytes, kEplPicture - kPictureBigBytes);
  const BitPicture a = TurnBitPicture(big, QuarterTurn::Anticlockwise);
  const BitPicture b = TurnBitPicture(small, QuarterTurn::Anticlockwise);
  std::memcpy(out, a.bits.data(), kPictureBigBytes);
  std::memcpy(out + kPictureBigBytes, b.bits.data(), kEplPicture - kPictureBigBytes);
}

void put32(std::vector<uint8_t>& b, size_t at, int32_t v) { StoreLe32(b.data() + at, uint32_t(v)); }

}  // namespace

int RecogniseHappy(ByteView v) {
  const bool found = (v.at(kFirstMarkAt) == kFirstMark && v.equals(6, "OG", 2)) || v.equals(0, "HAPPY", 5);
  return found ? 0 : kNotThisFamily;
}

uint32_t HappyDesignCount(ByteView image) { return image.u8(kHappyCountAt); }

bool DecodeHappyDesign(ByteView v, uint32_t i, std::vector<uint8_t>* epl, uint32_t* records) {
  const size_t entry = kHappyDirectory + kHappyEntry * size_t(i);
  if (!v.has(entry, kHappyEntry)) return false;
  const size_t b = u24be(v, entry + 3);
  if (!v.has(b, kHappyBlockHeader)) return false;
  const uint32_t c = v.u8(b + 1), s = u24be(v, b + 10);
  const size_t stream = u24be(v, b + 13), pictures = u24be(v, b + 16);
  if (!v.has(b, kHappyBlockHeader + kHappyColourEntry * size_t(c)) || !v.has(stream, 2 * size_t(s)) ||
      !v.has(pictures, kEplPicture * (size_t(c) + 1)))
    return false;
  // Each colour's record must lie inside the image to give its colour bytes.
  for (uint32_t k = 0; k < c; ++k)
    if (!v.has(u24be(v, b + kHappyBlockHeader + kHappyColourEntry * k), kEplColourRecord)) return false;
  const int32_t a1 = v.s16be(b + 2), a2 = v.s16be(b + 4), a3 = v.s16be(b + 6), a4 = v.s16be(b + 8);
  epl->assign(kEplHeader + kEplColourEntry * c + kEplPicture * (c + 1) + 2 * size_t(s), 0);
  const int32_t fields[8] = {int32_t(s), int32_t(c), a2, a1, a2 - a4, a1 - a3, -a4, -a3};
  for (size_t f = 0; f < 8; ++f) put32(*epl, 4 * f, fields[f]);
  for (uint32_t k = 0; k < c; ++k) {
    const uint8_t* record = v.data + u24be(v, b + kHappyBlockHeader + kHappyColourEntry * k);
    uint8_t* out = epl->data() + kEplHeader + kEplColourEntry * k;
    out[0] = record[3], out[1] = record[2], out[2] = record[1];
  }
  uint8_t* pics = epl->data() + kEplHeader + kEplColourEntry * c;
  for (uint32_t p = 0; p <= c; ++p) turnBack(v.data + pictures + kEplPicture * p, pics + kEplPicture * p);
  std::memcpy(pics + kEplPicture * (c + 1), v.data + stream, 2 * size_t(s));
  *records = s;
  return true;
}

}  // namespace svx::cards
