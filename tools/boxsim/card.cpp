// Card model: flash programming, erase, mirroring, image files.
#include "card.h"

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <memory>

namespace boxsim {

namespace {
// Deleter for FilePtr, so the stream is closed on every return path of cardLoad and cardSave,
// early error returns included.
struct FileCloser {
  void operator()(FILE* f) const {
    if (f) std::fclose(f);
  }
};
using FilePtr = std::unique_ptr<FILE, FileCloser>;
}  // namespace

// The byte vector covers the read-only area and the chip together, all set to 0xFF as if erased. A
// size of 0 takes the family's chip size.
void cardInit(Card* card, const ChipFamily& family, uint32_t size, bool present) {
  card->base = family.base;
  card->size = size ? size : family.size;
  card->flash = family.flash;
  card->present = present;
  card->bytes.assign(size_t(card->base) + card->size, 0xFF);
}

// Addresses below base map to themselves. Addresses at or above base wrap inside the chip. For
// example, with base 0x80000 and size 0x20000, address 0xA0000 gives 0x80000 + (0x20000 % 0x20000)
// = 0x80000, which is the chip's first byte.
size_t cardIndex(const Card& card, uint32_t address) {
  if (address < card.base) return address;
  return card.base + (address - card.base) % card.size;
}

// An absent card, or one with no bytes, reads as 0xFF on every address, the same as erased flash.
uint8_t cardRead(const Card& card, uint32_t address) {
  if (!card.present || card.bytes.empty()) return 0xFF;
  return card.bytes[cardIndex(card, address)];
}

void cardReadBlock(const Card& card, uint32_t address, uint8_t* out, size_t count) {
  for (size_t i = 0; i < count; ++i) out[i] = cardRead(card, uint32_t(address + i));
}

// Bytes aimed below base are skipped and are not counted, so the result can be less than count.
size_t cardWrite(Card* card, uint32_t address, const uint8_t* data, size_t count) {
  if (!card->present || card->bytes.empty()) return 0;
  size_t landed = 0;
  for (size_t i = 0; i < count; ++i) {
    uint32_t a = uint32_t(address + i);
    if (a < card->base) continue;
    uint8_t& cell = card->bytes[cardIndex(*card, a)];
    // On flash a write can only clear bits. For example, an old 0xF0 written with 0x3C becomes
    // 0x30. Other chips take the data as it is.
    cell = card->flash ? uint8_t(cell & data[i]) : data[i];
    ++landed;
  }
  return landed;
}

// Only the chip part from base onward is filled; the read-only area below it is left as it is.
void cardErase(Card* card) {
  if (!card->present || card->bytes.size() < card->base) return;
  std::fill(card->bytes.begin() + card->base, card->bytes.end(), 0xFF);
}

// The whole file is read into a temporary vector before the card is touched, so the card stays
// unchanged if the open fails, the read fails or the file is too large. The size is checked after
// each chunk, so reading an oversized file stops early. A file of exactly bytes.size() bytes is
// accepted.
bool cardLoad(Card* card, const std::string& path, std::string* err) {
  FilePtr f(std::fopen(path.c_str(), "rb"));
  if (!f) {
    *err = path + ": " + std::strerror(errno);
    return false;
  }
  std::vector<uint8_t> data;
  uint8_t buf[65536];
  size_t n;
  while ((n = std::fread(buf, 1, sizeof buf, f.get())) > 0) {
    data.insert(data.end(), buf, buf + n);
    if (data.size() > card->bytes.size()) {
      *err = path + ": larger than the card (" + std::to_string(card->bytes.size()) + " bytes)";
      return false;
    }
  }
  if (std::ferror(f.get())) {
    *err = path + ": read error";
    return false;
  }
  // The image starts at index 0, so its first base bytes fill the read-only area. Whatever the
  // file does not reach is set to 0xFF.
  std::fill(card->bytes.begin(), card->bytes.end(), 0xFF);
  std::copy(data.begin(), data.end(), card->bytes.begin());
  return true;
}

// The card is written to path + ".part" and renamed over path only when complete. On any failure
// the temporary file is removed and an existing file at path is left as it was.
bool cardSave(const Card& card, const std::string& path, std::string* err) {
  std::string tmp = path + ".part";
  {
    FilePtr f(std::fopen(tmp.c_str(), "wb"));
    if (!f) {
      *err = tmp + ": " + std::strerror(errno);
      return false;
    }
    bool ok = std::fwrite(card.bytes.data(), 1, card.bytes.size(), f.get()) == card.bytes.size();
    // fflush is checked so that errors held back in the stdio buffer show up before the rename.
    ok = std::fflush(f.get()) == 0 && ok;
    if (!ok) {
      *err = tmp + ": write error";
      // The stream is closed before the partial file is removed.
      f.reset();
      std::remove(tmp.c_str());
      return false;
    }
  }
  if (std::rename(tmp.c_str(), path.c_str()) != 0) {
    *err = path + ": " + std::strerror(errno);
    std::remove(tmp.c_str());
    return false;
  }
  return true;
}

}  // namespace boxsim
