// Dumping collections to images and loading them back; the initialisation-file form.
#include <cstdio>
#include <cstring>
#include <ctime>
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "dump_image.h"
#include "item_record.h"
#include "plat/plat.h"
#include "store.h"
#include "tables_internal.h"

namespace quib {

namespace {

// Written into a nested record's two length words and overwritten by writeNested once the record's
// true length is known.
constexpr uint16_t kLengthPlaceholder = 0xCECE;
constexpr uint32_t kIniRecordLimit = 134;  // records shorter than this are written
// Longest tag written as a key; longer tags are left out of the file.
constexpr size_t kIniTagMax = 79;
constexpr char kIniFile[] = "QUIB.INI";

// ---- Writing an image ----

bool writeEntries(uint8_t* block, svx::ByteWriter& w, int depth);

// The length counts the record from its type word on, so it appears twice, and parseEntries
// refuses a record whose two copies differ.
void writeRecordHeader(svx::ByteWriter& w, uint16_t type, uint16_t flag, uint16_t length) {
  w.u16be(length);  // record length in front of the record
  w.u16be(type);
  w.u16be(flag);
  w.u16be(length);
}

bool writeTable(const ItemView& item, svx::ByteWriter& w) {
  TableView v;
  if (item.dataLen() < 4 || !tableView(rd32(item.data()), &v)) return false;
  // Record length is the record header, the 12-byte table header and the used text bytes; it must
  // fit the 16-bit length words.
  uint32_t m = kRecordHeader + dump::kTableHeaderSize + v.used;
  if (m > 0xFFFF) return false;
  writeRecordHeader(w, QUIB_TYPE_TABLE, rd16(item.record + 2), uint16_t(m));
  w.u16be(rd16(v.hdr + th::kMagic));
  // The size word covers the table header and texts, which parseTableImage requires to equal the
  // record body length exactly.
  w.u16be(uint16_t(dump::kTableHeaderSize + v.used));
  w.u16be(rd16(v.hdr + th::kType));
  w.u16be(hdrRows(v.hdr));
  w.u16be(hdrCols(v.hdr));
  w.u16be(hdrSelection(v.hdr));
  w.put(v.data, v.used);
  return true;
}

bool writeNested(const ItemView& item, svx::ByteWriter& w, int depth) {
  uint8_t* child = item.dataLen() >= 4 ? quibBlock(rd32(item.data())) : nullptr;
  if (!child || depth >= dump::kMaxDepth) return false;
  // Offset of the length prefix, kept so both length words can be patched once the children are
  // written.
  size_t lengthAt = w.len;
  writeRecordHeader(w, QUIB_TYPE_QUIB, rd16(item.record + 2), kLengthPlaceholder);
  // The child block's first seven header words are copied as they stand.
  for (uint32_t off = 0; off < dump::kQuibHeaderSize; off += 2) w.u16be(rd16(child + off));
  if (!writeEntries(child, w, depth + 1)) return false;
  // Counts from the type word to the end: for a child with no items, 2 prefix + 6 header + 14
  // block bytes = 22 written, so m = 20.
  size_t m = w.len - lengthAt - 2;
  if (m > 0xFFFF) return false;
  w.patch16be(lengthAt, uint16_t(m));
  // The record header's length word sits 6 bytes after the prefix, behind the prefix and the type
  // and flag words.
  w.patch16be(lengthAt + 6, uint16_t(m));
  return true;
}

// Each entry is a 16-bit tag length, the tag bytes, then the typed record, whose flag word is
// copied from the item's record.
bool writeEntry(const ItemView& item, svx::ByteWriter& w, int depth) {
  w.u16be(item.tagLen);
  w.put(item.tag, item.tagLen);
  uint16_t type = item.type(), flag = rd16(item.record + 2);
  switch (type) {
    case QUIB_TYPE_TIME:
    case QUIB_TYPE_NUMERIC:
      // Time and numeric values are written as one big-endian word and must be exactly 4 bytes.
      if (item.dataLen() != 4) return false;
      writeRecordHeader(w, type, flag, uint16_t(kRecordHeader + 4));
      w.u32be(rd32(item.data()));
      return true;
    case QUIB_TYPE_TABLE:
      return writeTable(item, w);
    case QUIB_TYPE_QUIB:
      return writeNested(item, w, depth);
    default:
      // Other types keep the item's own record length and raw data bytes.
      writeRecordHeader(w, type, flag, item.recordLen);
      w.put(item.data(), item.dataLen());
      return true;
  }
}

// A failed entry ends the walk, and buildImage then refuses the whole image.
bool writeEntries(uint8_t* block, svx::ByteWriter& w, int depth) {
  uint16_t count = rd16(block + qh::kItemCount);
  for (uint32_t i = 0; i < count; ++i) {
    ItemView item;
    if (!itemAt(block, i, &item) || !writeEntry(item, w, depth)) return false;
    if (w.overflow) return false;  // stop early: it can't fit anyway
  }
  return true;
}

// The image of a collection, or false when it can't be made or exceeds 65,534 bytes.
bool buildImage(HQUIB h, std::vector<uint8_t>* image) {
  uint8_t* block = quibLookupWait(h);
  if (!block) return false;
  // The writer's capacity is the largest image: anything longer overflows and is refused.
  std::unique_ptr<uint8_t[]> buf(new uint8_t[dump::kMaxImage]);
  svx::ByteWriter w{buf.get(), dump::kMaxImage};
  // The six header bytes are reserved as zeros here and filled by finishImage once the length and
  // checksum are known.
  w.fill(dump::kHeaderSize, 0);
  if (!writeEntries(block, w, 0) || w.overflow) return false;
  image->assign(buf.get(), buf.get() + w.len);
  finishImage(image);
  return true;
}

// ---- Loading an image ----

void loadEntries(HQUIB target, const std::vector<ImageEntry>& entries);

// Sets one checked entry into the target. A table or collection that can't be made, or a set
// that fails, skips the entry; whatever was made for it is destroyed.
void loadEntry(HQUIB target, const ImageEntry& e) {
  std::vector<uint8_t> rec;
  HTABLE table = 0;
  HQUIB nested = 0;
  uint8_t le[4];
  switch (e.type) {
    case QUIB_TYPE_TIME:
    case QUIB_TYPE_NUMERIC:
      // The value is turned back into the 4 data bytes an item record holds.
      wr32(le, e.value);
      rec = makeRecord(e.type, le, 4);
      break;
    case QUIB_TYPE_TABLE:
      // A table that can't be made skips the entry before anything is set.
      table = tableFromImageLocked(e.table, target, false);
      if (!table) return;
      rec = makeHandleRecord(QUIB_TYPE_TABLE, table);
      break;
    case QUIB_TYPE_QUIB:
      // The children are loaded into the new collection before its handle record is set into the
      // target.
      nested = createQuibLocked("", target);
      if (!nested) return;
      loadEntries(nested, e.children);
      rec = makeHandleRecord(QUIB_TYPE_QUIB, nested);
      break;
    default:
      rec = makeRecord(e.type, e.body, e.bodyLength);
      break;
  }
  // The target is checked again before setting, as loadEntries does between entries; an entry with
  // an empty tag is never set.
  if (quibBlock(target) && !e.tag.empty() && setItemLocked(target, e.tag.data(), e.tag.size(), rec.data(), true))
    return;
  if (table) tableDestroyLocked(table);
  // The nested collection is destroyed only while its block still exists.
  if (nested && quibBlock(nested)) destroyQuibLocked(nested);
}

void loadEntries(HQUIB target, const std::vector<ImageEntry>& entries) {
  for (const ImageEntry& e : entries) {
    if (!quibBlock(target)) return;  // gone while a notice was out
    loadEntry(target, e);
  }
}

// The image is checked whole (on a private copy) before the first item is set.
int32_t loadImage(HQUIB h, std::vector<uint8_t> image) {
  // Entries point into image, so this copy must outlive loadEntries; as a local it lives until the
  // function returns.
  std::vector<ImageEntry> entries;
  // Parsing needs no lock, so it runs before the lock is taken.
  if (!parseImage(image.data(), image.size(), &entries)) return 0;
  Locked lock;
  if (!lock.ok() || !quibLookupWait(h)) return 0;
  loadEntries(h, entries);
  // Returns 1 even when individual entries were skipped.
  return 1;
}

// ---- The initialisation-file form ----

// Text of an item as the file holds it; empty for items that are not written.
std::string iniText(const ItemView& item) {
  // Records of kIniRecordLimit bytes or more give empty text, which quibWrite treats as not
  // written.
  if (item.recordLen >= kIniRecordLimit) return {};
  const char* d = reinterpret_cast<const char*>(item.data());
  size_t n = item.dataLen();
  switch (item.type()) {
    case QUIB_TYPE_RAW: {
      size_t k = 0;
      while (k < n && uint8_t(d[k]) >= 32) ++k;
      return std::string(d, k);
    }
    case QUIB_TYPE_STRING:
    case QUIB_TYPE_TPXDATE: {
      // A line break would end the value early and could forge further keys.
      size_t k = 0;
      while (k < n && d[k] != '\0' && d[k] != '\r' && d[k] != '\n') ++k;
      return std::string(d, k);
    }
    case QUIB_TYPE_NUMERIC:
      // Numeric data is written as signed decimal: a word of 0xFFFFFFFF gives "-1".
      return n == 4 ? std::to_string(int32_t(rd32(item.data()))) : std::string();
    case QUIB_TYPE_TIME: {
      if (n != 4) return {};
      std::time_t t = std::time_t(rd32(item.data()));
      std::tm local{};
      char text[64] = {};
      // The reentrant forms fill local buffers; if either fails the text is empty and the item is
      // left out.
      if (!localtime_r(&t, &local) || !asctime_r(&local, text)) return {};
      std::string s(text);
      // asctime ends its text with a newline, which would break the key=value line.
      if (!s.empty() && s.back() == '\n') s.pop_back();
      return s;
    }
    default:
      return {};
  }
}

bool iniKeyUsable(const ItemView& item) {
  // A key must be 1 to 79 bytes with no control byte and no '=', which would end the key early in
  // a key=value line.
  if (item.tagLen == 0 || item.tagLen > kIniTagMax) return false;
  for (uint16_t i = 0; i < item.tagLen; ++i)
    if (uint8_t(item.tag[i]) < 32 || item.tag[i] == '=') return false;
  return true;
}

std::string iniSection(const uint8_t* block) {
  const char* name = reinterpret_cast<const char*>(block + qh::kName);
  std::string s(name, strnlen(name, qh::kNameMax));
  for (char c : s)
    if (uint8_t(c) < 32) return "_unnamed";
  return s.empty() ? "_unnamed" : s;
}

}  // namespace

}  // namespace quib

using namespace quib;

extern "C" {

uint32_t quibDumpItems(HQUIB h, void* buffer, uint32_t size) {
  std::vector<uint8_t> image;
  {
    Locked lock;
    if (!lock.ok() || !buildImage(h, &image)) return 0;
  }
  // A size of 0 asks for the length needed; the image is rebuilt on each call, so it reflects the
  // collection at that moment.
  if (size == 0) return uint32_t(image.size());
  // A missing or too small buffer gets nothing and 0.
  if (!buffer || size < image.size()) return 0;
  std::memcpy(buffer, image.data(), image.size());
  return uint32_t(image.size());
}

uint32_t quibDumpItemsHex(HQUIB h, char* text, uint32_t size) {
  std::vector<uint8_t> image;
  {
    Locked lock;
    if (!lock.ok() || !buildImage(h, &image)) return 0;
  }
  // Two characters per byte; no terminating NUL is written or counted.
  uint32_t chars = uint32_t(2 * image.size());
  if (size == 0) return chars;
  if (!text || size < chars) return 0;
  writeHex(image.data(), image.size(), text);
  return chars;
}

int32_t quibLoadItems(HQUIB h, const void* image, uint32_t length) {
  // Bounds are checked before the bytes are copied for loadImage.
  if (!image || length < dump::kHeaderSize || length > dump::kMaxImage) return 0;
  const uint8_t* bytes = static_cast<const uint8_t*>(image);
  return loadImage(h, std::vector<uint8_t>(bytes, bytes + length));
}

int32_t quibLoadItemsHex(HQUIB h, const char* hex, uint32_t length) {
  std::vector<uint8_t> image;
  // Texts under 8 characters are refused before decoding; parseImage does the full check.
  if (!hex || length < 8 || !fromHex(hex, length, &image)) return 0;
  return loadImage(h, std::move(image));
}

HTABLE tableLoad(const void* image, uint32_t length, uint32_t copyMode, uint32_t, uint32_t) {
  TableImage table;
  // Parsed before the lock is taken; only copyMode 1 sets the flag passed to tableFromImageLocked.
  if (!parseOneItemTable(static_cast<const uint8_t*>(image), length, &table)) return 0;
  Locked lock;
  return lock.ok() ? tableFromImageLocked(table, 0, copyMode == 1) : 0;
}

int32_t quibWrite(HQUIB h) {
  std::string section;
  std::vector<std::pair<std::string, std::string>> keys;
  {
    Locked lock;
    // A failed lock or unknown handle returns 0 before anything is written.
    uint8_t* block = lock.ok() ? quibLookupWait(h) : nullptr;
    if (!block) return 0;
    section = iniSection(block);
    uint16_t count = rd16(block + qh::kItemCount);
    for (uint32_t i = 0; i < count; ++i) {
      ItemView item;
      // An unreadable item ends the walk; the keys gathered so far are still written.
      if (!itemAt(block, i, &item)) break;
      std::string value = iniText(item);
      // Items with empty text or unusable tags are skipped; values are copied out so the block
      // isn't read after unlocking.
      if (!value.empty() && iniKeyUsable(item)) keys.emplace_back(std::string(item.tag, item.tagLen), value);
    }
  }
  // The file is written with the lock released: it may be slow and needs no shared state.
  if (!plat::profileWriteString(section.c_str(), nullptr, nullptr, kIniFile)) return 0;
  // Keys are written in collection order; the first failure returns 0 and leaves the earlier keys
  // in the file.
  for (const auto& [key, value] : keys)
    if (!plat::profileWriteString(section.c_str(), key.c_str(), value.c_str(), kIniFile)) return 0;
  // Flushed once, after all keys.
  plat::profileFlush(kIniFile);
  return 1;
}

}  // extern "C"
