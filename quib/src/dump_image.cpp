// Parsing and checking of collection images, and the hex text (see dump_image.h).
#include "dump_image.h"

#include <cstring>

#include "store.h"

namespace quib {

namespace {

// Declared ahead because parseRecord and parseEntries call each other for nested collections.
bool parseEntries(const uint8_t* p, size_t n, int depth, std::vector<ImageEntry>* entries);

// Checks the record body for its type and fills the entry.
bool parseRecord(uint16_t type, const uint8_t* body, size_t n, int depth, ImageEntry* e) {
  e->type = type;
  switch (type) {
    case QUIB_TYPE_RAW:
    case QUIB_TYPE_STRING:
    case QUIB_TYPE_TPXDATE:
      // String-like bodies are kept as pointers into the image, not copied.
      e->body = body;
      e->bodyLength = uint32_t(n);
      return true;
    case QUIB_TYPE_TIME:
    case QUIB_TYPE_NUMERIC: {
      if (n != 4) return false;
      svx::ByteReader r{body, n};
      // Read big-endian into host order.
      e->value = r.u32be();
      return r.ok;
    }
    case QUIB_TYPE_TABLE:
      return parseTableImage(body, n, &e->table);
    case QUIB_TYPE_QUIB:
      // A nested body is the 14-byte block header then its entries, parsed one level deeper; depth
      // is capped at kMaxDepth.
      return n >= dump::kQuibHeaderSize && depth < dump::kMaxDepth &&
             parseEntries(body + dump::kQuibHeaderSize, n - dump::kQuibHeaderSize, depth + 1, &e->children);
    default:
      // An unknown type fails the whole image.
      return false;
  }
}

bool parseEntries(const uint8_t* p, size_t n, int depth, std::vector<ImageEntry>* entries) {
  svx::ByteReader r{p, n};
  while (!r.atEnd()) {
    ImageEntry e;
    uint32_t tagLength = r.u16be();
    // Tags over 255 bytes are refused.
    if (!r.ok || tagLength > dump::kMaxTag) return false;
    const uint8_t* tag = r.bytes(tagLength);
    uint32_t recordLength = r.u16be();
    const uint8_t* record = r.bytes(recordLength);
    // One r.ok check covers the tag and record reads together.
    if (!r.ok || recordLength < kRecordHeader) return false;
    svx::ByteReader rec{record, recordLength};
    uint16_t type = uint16_t(rec.u16be());
    rec.u16be();  // changed flag: state of a running transaction, not carried over
    // The record's own length word must repeat the prefix length.
    if (rec.u16be() != recordLength) return false;
    // A tag ends at its first NUL, as a C text would.
    e.tag = std::string_view(reinterpret_cast<const char*>(tag), strnlen(reinterpret_cast<const char*>(tag), tagLength));
    // The body after the record header is checked by type; one bad entry fails the whole list.
    if (!parseRecord(type, record + kRecordHeader, recordLength - kRecordHeader, depth, &e)) return false;
    entries->push_back(std::move(e));
  }
  return true;
}

}  // namespace

uint16_t imageChecksum(const uint8_t* image, size_t length) {
  uint32_t sum = 0;
  // Bytes after the header summed and cut to 16 bits; bytes 0xFF, 0xFF, 0x02 give 0x0200.
  for (size_t i = dump::kHeaderSize; i < length; ++i) sum += image[i];
  return uint16_t(sum);
}

void finishImage(std::vector<uint8_t>* image) {
  svx::ByteSpan s{image->data(), image->size()};
  // The checksum excludes the header, so writing the length and marker first doesn't change it.
  s.put16be(dump::kLength, uint32_t(image->size()));
  s.put8(dump::kMarker, dump::kMarkerHigh);
  s.put8(dump::kMarker + 1, dump::kMarkerLow);
  s.put16be(dump::kChecksum, imageChecksum(image->data(), image->size()));
}

bool parseImage(const uint8_t* image, size_t length, std::vector<ImageEntry>* entries) {
  // Cleared first so a refused image leaves the list empty.
  entries->clear();
  if (!image || length < dump::kHeaderSize || length > dump::kMaxImage) return false;
  svx::ByteReader r{image, length};
  // The first word must equal the actual length.
  if (r.u16be() != length) return false;
  if (image[dump::kMarker] != dump::kMarkerHigh || image[dump::kMarker + 1] != dump::kMarkerLow) return false;
  // The marker word is skipped; its bytes were checked above.
  r.u16be();
  if (r.u16be() != imageChecksum(image, length)) return false;
  if (!parseEntries(image + dump::kHeaderSize, length - dump::kHeaderSize, 0, entries)) {
    // Entries parsed before the fault are dropped.
    entries->clear();
    return false;
  }
  return true;
}

bool parseTableImage(const uint8_t* p, size_t n, TableImage* out) {
  svx::ByteReader r{p, n};
  TableImage t;
  t.magic = uint16_t(r.u16be());
  t.size = uint16_t(r.u16be());
  t.type = uint16_t(r.u16be());
  t.rows = uint16_t(r.u16be());
  t.columns = uint16_t(r.u16be());
  t.selection = uint16_t(r.u16be());
  // The size word must equal n exactly, and a table needs at least one column.
  if (!r.ok || t.magic != th::kMagicValue || t.size != n || t.columns == 0) return false;
  t.data = p + dump::kTableHeaderSize;
  t.dataLength = uint32_t(n - dump::kTableHeaderSize);
  // In memory the table's total size (48 + data) must fit its 16-bit field and 64 units.
  uint32_t total = t.dataLength + th::kSize;
  if (t.dataLength == 0 || total > 0xFFFF || total / th::kUnitBytes + 1 > th::kMaxUnits) return false;
  // The data must end in a NUL, so memchr below always finds one inside the data.
  if (t.data[t.dataLength - 1] != 0) return false;
  // Exactly the announced texts: short images are refused, not completed.
  uint64_t expected = textCount(t.columns, t.rows), texts = 0;
  // Each pass steps past one NUL-terminated text: data "a\0\0b\0" holds three texts, one of them
  // empty.
  for (const uint8_t* q = t.data; q < t.data + t.dataLength; ++texts) {
    // More texts than announced are refused before the next search.
    if (texts >= expected) return false;
    q = static_cast<const uint8_t*>(std::memchr(q, 0, size_t(t.data + t.dataLength - q))) + 1;
  }
  if (texts != expected) return false;
  *out = t;
  return true;
}

bool parseOneItemTable(const uint8_t* image, size_t length, TableImage* out) {
  if (!image || length < dump::kOneItemTableBase) return false;
  // Reading starts at offset 6, the tag-length word.
  svx::ByteReader r{image, length, dump::kOneItemTagLength};
  uint32_t tagLength = r.u16be();
  if (tagLength > dump::kMaxTag) return false;
  // The table header begins after the fixed 16 bytes plus the tag.
  size_t base = dump::kOneItemTableBase + tagLength;
  if (base + dump::kTableHeaderSize > length) return false;
  svx::ByteReader hdr{image + base, length - base, dump::kTableSize};
  // The size word at offset 2 of the table header sets how many bytes go to parseTableImage; it
  // may not run past the buffer.
  size_t tableLength = hdr.u16be();
  if (!hdr.ok || tableLength > length - base) return false;
  return parseTableImage(image + base, tableLength, out);
}

void writeHex(const uint8_t* bytes, size_t n, char* out) {
  static const char kDigits[] = "0123456789ABCDEF";
  for (size_t i = 0; i < n; ++i) {
    // 0x3C is written as 'C' then '3'.
    out[2 * i] = kDigits[bytes[i] & 0x0F];
    out[2 * i + 1] = kDigits[bytes[i] >> 4];
  }
}

std::string toHex(const uint8_t* bytes, size_t n) {
  // Sized to two characters per byte and filled in place.
  std::string s(2 * n, '\0');
  writeHex(bytes, n, s.data());
  return s;
}

bool fromHex(const char* text, size_t length, std::vector<uint8_t>* out) {
  auto nibble = [](char c) -> int {
    // Accepts either letter case; anything else fails the decode.
    if (c >= '0' && c <= '9') return c - '0';
    if (c >= 'A' && c <= 'F') return c - 'A' + 10;
    if (c >= 'a' && c <= 'f') return c - 'a' + 10;
    return -1;
  };
  // Sized up front; a bad digit fails the call with out partly filled.
  out->assign(length / 2, 0);
  for (size_t i = 0; i < length / 2; ++i) {
    // The first character of each pair is the low nibble, matching writeHex.
    int lo = nibble(text[2 * i]), hi = nibble(text[2 * i + 1]);
    if (lo < 0 || hi < 0) return false;
    (*out)[i] = uint8_t(hi << 4 | lo);
  }
  return true;
}

}  // namespace quib
