// The public item operations: opening, closing, information, writing and reading items,
// deep copies, substitution and unique names.
#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <string>
#include <vector>

#include "area.h"
#include "item_record.h"
#include "plat/plat.h"
#include "store.h"
#include "tables.h"

namespace quib {

namespace {

constexpr uint32_t kSubstituteTagMax = 127;
constexpr const char* kIniFile = "QUIB.INI";
constexpr const char* kDefaultUniqueName = "local_aaaaaaaa";
constexpr size_t kUniqueNameMax = 99;

// Copies at most size-1 bytes and always NUL-terminates, but returns the full length plus one
// whether or not it fit. For "abcdef" with size 4 the buffer gets "abc" and the result is 7. With
// no buffer or a zero size it only reports the needed size.
uint32_t copyOut(const std::string& value, char* buffer, uint32_t size) {
  if (buffer && size) {
    size_t n = std::min<size_t>(value.size(), size - 1);
    std::memcpy(buffer, value.data(), n);
    buffer[n] = 0;
  }
  return uint32_t(value.size() + 1);
}

// Bounded by kNameMax, so a name that fills the whole field without a NUL is still read correctly.
std::string nameOf(const uint8_t* block) {
  auto* name = reinterpret_cast<const char*>(block + qh::kName);
  return std::string(name, strnlen(name, qh::kNameMax));
}

// Handle 0 never counts as the catalog, even when the catalog word is still 0.
bool isCatalog(HQUIB h) { return h != 0 && h == cbWord(cbf::kCatalog); }

// Sets a record through the one write path, with a change notice.
int32_t setRecord(HQUIB h, const char* tag, const std::vector<uint8_t>& rec) {
  // An empty record means makeRecord refused an over-long length, so nothing is written and the
  // result is 0.
  if (!tag || rec.empty()) return 0;
  return setItemLocked(h, tag, std::strlen(tag), rec.data(), true);
}

// A null record is how setItemLocked deletes. notify chooses whether a change notice goes out.
int32_t removeItem(HQUIB h, const char* tag, bool notify) {
  return tag ? setItemLocked(h, tag, std::strlen(tag), nullptr, notify) : 0;
}

// Destroys the nested collection or table of a record that was never stored.
void discardRecord(const std::vector<uint8_t>& rec) {
  // Only quib and table records own a nested object. Its handle is the first 4 data bytes, and
  // shorter records carry none.
  if (rec.size() < kRecordHeader + 4) return;
  uint32_t handle = rd32(rec.data() + kRecordHeader);
  if (rd16(rec.data()) == QUIB_TYPE_QUIB) destroyQuibLocked(handle);
  else if (rd16(rec.data()) == QUIB_TYPE_TABLE) tableDestroyLocked(handle);
}

// Data shorter than 4 bytes yields handle 0.
uint32_t readHandle(const ItemView& v) { return v.dataLen() >= 4 ? rd32(v.data()) : 0; }

// Holds the lock for the whole call of f. If the lock fails or the block cannot be found, f is
// never run and failure is returned.
template <class T>
T withBlock(HQUIB h, T failure, auto&& f) {
  Locked lock;
  if (!lock.ok()) return failure;
  uint8_t* block = quibLookupWait(h);
  return block ? f(block) : failure;
}

}  // namespace

// Plain records are copied byte for byte. For a table or nested quib, a new object is made under
// target (nested quibs recursively through copyItemsLocked), and its handle replaces the source's
// in the copy, so the copy never points at the source's object. On failure, any partial object is
// destroyed and false is returned.
bool deepCopyRecordLocked(const ItemView& v, HQUIB target, std::vector<uint8_t>* out) {
  out->assign(v.record, v.record + v.recordLen);
  uint16_t type = v.type();
  if (type != QUIB_TYPE_TABLE && type != QUIB_TYPE_QUIB) return true;
  uint32_t source = readHandle(v);
  uint32_t copy = 0;
  if (type == QUIB_TYPE_TABLE) {
    copy = tableShareLocked(source, target, false);
  } else if ((copy = createQuibLocked("", target)) && !copyItemsLocked(copy, source)) {
    destroyQuibLocked(copy);
    copy = 0;
  }
  if (!copy) return false;
  // Overwrites the copied source handle with the new object's handle.
  wr32(out->data() + kRecordHeader, copy);
  return true;
}

// The source block and its item count are fetched again on every pass rather than kept. The loop
// therefore ends on the count as it stands after each write into target.
bool copyItemsLocked(HQUIB target, HQUIB source) {
  for (uint32_t i = 0;; ++i) {
    uint8_t* block = quibBlock(source);
    if (!block) return false;
    if (i >= rd16(block + qh::kItemCount)) return true;
    ItemView v;
    // An over-long tag stops the whole copy. Items already copied stay in target.
    if (!itemAt(block, i, &v) || v.tagLen > kCopyTagMax) return false;
    // v points into the source block, so the tag is copied out before any write.
    std::string tag(v.tag, v.tagLen);
    std::vector<uint8_t> rec;
    if (!deepCopyRecordLocked(v, target, &rec)) return false;
    // Copied items raise no change notices.
    if (!setItemLocked(target, tag.data(), tag.size(), rec.data(), false)) {
      // The record was never stored, so nothing else owns its nested object.
      discardRecord(rec);
      return false;
    }
  }
}

// Gives the readable text of an item. Raw data stops at its first NUL, numbers become signed
// decimal, and strings and TPXDATE pass through unchanged. Any other type has no text form and
// returns false.
bool textFormOf(const ItemView& v, std::string* out) {
  const char* data = reinterpret_cast<const char*>(v.data());
  switch (v.type()) {
    case QUIB_TYPE_RAW:
      out->assign(data, strnlen(data, v.dataLen()));
      return true;
    case QUIB_TYPE_TIME: {
      if (v.dataLen() < 4) return false;
      // The stored time is 32-bit seconds, formatted in local time like "Mon Jan  2 15:04:05
      // 2006".
      time_t t = time_t(rd32(v.data()));
      struct tm local {};
      char text[64] = "";
      if (localtime_r(&t, &local) && std::strftime(text, sizeof text, "%a %b %e %H:%M:%S %Y", &local))
        out->assign(text);
      else
        out->clear();
      // A time that cannot be converted still succeeds, with empty text.
      return true;
    }
    case QUIB_TYPE_NUMERIC: {
      if (v.dataLen() < 4) return false;
      char text[16];
      // The 4 bytes are read as signed, so a stored 0xFFFFFFFF prints as "-1".
      std::snprintf(text, sizeof text, "%d", int32_t(rd32(v.data())));
      out->assign(text);
      return true;
    }
    case QUIB_TYPE_STRING:
    case QUIB_TYPE_TPXDATE:
      out->assign(data, v.dataLen());
      return true;
    default:
      return false;
  }
}

// '!' starts a reference that ends at the next '.', and "!!" gives one '!'. "!." inserts the
// collection's name, while "!tag." inserts the item's text form, or nothing if the item is missing
// or has no text form. With item city = "Oslo", the template "At !city. !!" becomes "At Oslo !".
std::string substituteLocked(HQUIB h, const char* templ) {
  // The block is fetched again for each reference. An unknown handle still yields all the literal
  // text, just with empty references.
  uint8_t* block = quibLookupWait(h);
  std::string out;
  size_t len = std::strlen(templ);
  for (size_t i = 0; i < len;) {
    char c = templ[i];
    if (c != '!') {
      out += c;
      ++i;
      continue;
    }
    if (templ[i + 1] == '!') {
      out += '!';
      i += 2;
      continue;
    }
    const char* dot = std::strchr(templ + i + 1, '.');
    if (!dot) {  // no reference can end: the rest goes out as it is
      out.append(templ + i);
      break;
    }
    size_t tagLen = size_t(dot - (templ + i + 1));
    block = quibBlock(h);
    if (block && tagLen == 0) {
      out += nameOf(block);
    } else if (block && tagLen <= kSubstituteTagMax) {
      ItemView v;
      std::string text;
      if (findItem(block, templ + i + 1, tagLen, &v) && textFormOf(v, &text)) out += text;
    }
    i = size_t(dot - templ) + 1;
  }
  return out;
}

// Advances the letters after the last underscore as a base-26 count from "a" to "z".
void advanceName(std::string& name) {
  // Walks from the end, carrying like an odometer. Any character other than 'a'..'y' becomes 'a'
  // and carries left, so "local_az" becomes "local_ba" and "x_zz" wraps to "x_aa".
  for (size_t i = name.size(); i-- > 0;) {
    char& c = name[i];
    if (c == '_') return;
    if (c >= 'a' && c <= 'y') {
      ++c;
      return;
    }
    c = 'a';
  }
}

}  // namespace quib

using namespace quib;

extern "C" {

// ---- opening, closing and information ----

HQUIB quibOpen(const char* name) {
  // A null name opens a top-level collection with an empty name.
  if (name && std::strlen(name) > qh::kNameMax) return 0;
  Locked lock;
  return lock.ok() ? createQuibLocked(name ? name : "", 0) : 0;
}

void quibClose(HQUIB h) {
  Locked lock;
  if (!lock.ok()) return;
  uint8_t* block = quibLookupWait(h);
  // Nested collections belong to their parent's item and the catalog is permanent, so only
  // top-level, non-catalog handles close.
  if (!block || rd32(block + qh::kParent) != 0 || isCatalog(h)) return;
  uint16_t shares = rd16(block + qh::kShareCount);
  // A collection that is still shared just loses one share.
  if (shares > 1) {
    wr16(block + qh::kShareCount, uint16_t(shares - 1));
    return;
  }
  // The name must be read before the block is destroyed.
  std::string name = nameOf(block);
  destroyQuibLocked(h);
  // Only a shared collection (share count 1) has a catalog entry. The removal checks that the
  // entry still lists h.
  if (shares == 1) removeCatalogEntryLocked(name, h);
}

// The buffer gets the current name, and the profile then stores the advanced name. The result is
// the name's length without the NUL, or 0 if locking or writing the profile fails.
uint32_t quibGenerateNewName(char* buffer, uint32_t size) {
  Locked lock;  // one reader-writer of the file at a time, across processes
  if (!lock.ok()) return 0;
  std::string name = plat::profileGet("_General", "UniqueName", kDefaultUniqueName, kIniFile);
  if (name.empty()) name = kDefaultUniqueName;
  if (name.size() > kUniqueNameMax) name.resize(kUniqueNameMax);
  // Too small a buffer gets an empty text: half a name would not be unique.
  if (buffer && size) copyOut(size > name.size() ? name : std::string(), buffer, size);
  std::string next = name;
  advanceName(next);
  // A failed write returns 0 even though the buffer was already filled.
  if (!plat::profileWriteString("_General", "UniqueName", next.c_str(), kIniFile)) return 0;
  plat::profileFlush(kIniFile);
  return uint32_t(name.size());
}

uint32_t quibGetName(HQUIB h, char* buffer, uint32_t size) {
  // Cleared first, so an unknown handle leaves empty text.
  if (buffer && size) buffer[0] = 0;
  return withBlock<uint32_t>(h, 0, [&](uint8_t* block) { return copyOut(nameOf(block), buffer, size); });
}

uint32_t quibGetCreator(HQUIB h, char* buffer, uint32_t size) {
  // Returns the program field's length, up to 32, not counting a NUL. The buffer is zeroed before
  // the copy, so "edit" into 10 bytes gives "edit" followed by zeros and returns 4.
  if (!buffer || size == 0) return 0;
  return withBlock<uint32_t>(h, 0, [&](uint8_t* block) {
    auto* program = reinterpret_cast<const char*>(block + qh::kProgram);
    size_t len = strnlen(program, 32);
    std::memset(buffer, 0, size);
    std::memcpy(buffer, program, std::min<size_t>(len, size));
    return uint32_t(len);
  });
}

uint32_t quibGetShareCount(HQUIB h) {
  return withBlock<uint32_t>(h, 0, [](uint8_t* block) { return uint32_t(rd16(block + qh::kShareCount)); });
}

uint32_t quibItemCount(HQUIB h) {
  return withBlock<uint32_t>(h, 0, [](uint8_t* block) { return uint32_t(rd16(block + qh::kItemCount)); });
}

// An index out of range returns 0. Otherwise the result is the tag length plus one.
uint32_t quibNameItem(HQUIB h, uint32_t index, char* buffer, uint32_t size) {
  return withBlock<uint32_t>(h, 0, [&](uint8_t* block) -> uint32_t {
    ItemView v;
    if (!itemAt(block, index, &v)) return 0;
    return copyOut(std::string(v.tag, v.tagLen), buffer, size);
  });
}

uint32_t quibGetType(HQUIB h, const char* tag) {
  if (!tag) return 0;
  return withBlock<uint32_t>(h, 0, [&](uint8_t* block) -> uint32_t {
    ItemView v;
    // A missing tag gives type 0.
    return findItem(block, tag, std::strlen(tag), &v) ? v.type() : 0;
  });
}

// Returns 1 for a bad handle, and also when the lock fails. It does not wait on the handle.
int32_t quibIsBadQuibHandle(HQUIB h) {
  Locked lock;
  return lock.ok() && quibBlock(h) ? 0 : 1;
}

// Lists top-level, unshared collections by scanning slots 1 up to the high-water mark. A sizeBytes
// of 0 only counts them. Otherwise at most sizeBytes/4 handles are stored and their number
// returned. A sizeBytes of 1 to 3 gives room 0, so the result is 0.
uint32_t quibGetNonSharedHandles(HQUIB* array, uint32_t sizeBytes) {
  uint32_t room = sizeBytes / 4;
  if (room && !array) return 0;
  Locked lock;
  if (!lock.ok()) return 0;
  // Unused entries read as 0.
  if (room) std::memset(array, 0, size_t(room) * 4);
  uint32_t found = 0, high = cbWord(cbf::kHighQuib);
  for (uint32_t s = 1; s <= high && s < kSlots; ++s) {
    HQUIB h = kQuibHandleBase + s;
    uint8_t* block = quibBlock(h);
    if (!block || rd16(block + qh::kShareCount) || rd32(block + qh::kParent)) continue;
    if (sizeBytes == 0) ++found;
    else if (found < room) array[found++] = h;
  }
  return found;
}

// ---- writing items ----

int32_t quibSetItem(HQUIB h, const char* tag, const void* data, int32_t length) {
  // A length of -1 means data is NUL-terminated text, and a null pointer with -1 counts as empty.
  // For example, "abc" with -1 stores 3 bytes.
  if (!tag || length < -1 || (!data && length != 0 && length != -1)) return 0;
  size_t n = length == -1 ? (data ? std::strlen(static_cast<const char*>(data)) : 0) : size_t(length);
  if (n + kRecordHeader > 0xFFFF) return 0;  // the record length field is 16 bits
  Locked lock;
  if (!lock.ok() || isCatalog(h)) return 0;
  // An empty value removes the item rather than storing a zero-length record.
  if (n == 0) return removeItem(h, tag, true);
  return setRecord(h, tag, makeRecord(QUIB_TYPE_RAW, data, n));
}

int32_t quibSetString(HQUIB h, const char* tag, const char* text) {
  if (!tag || !text) return 0;
  size_t n = std::strlen(text);
  if (n + kRecordHeader > 0xFFFF) return 0;
  Locked lock;
  if (!lock.ok() || isCatalog(h)) return 0;
  // Empty text removes the item.
  if (n == 0) return removeItem(h, tag, true);
  return setRecord(h, tag, makeRecord(QUIB_TYPE_STRING, text, n));
}

// The catalog refuses every public write, numbers and dates included: an item of another
// type under a shared collection's name would hide that collection.
int32_t quibSetNumeric(HQUIB h, const char* tag, int32_t value) {
  Locked lock;
  if (!lock.ok() || isCatalog(h)) return 0;
  // A null tag is refused inside setRecord.
  return setRecord(h, tag, makeHandleRecord(QUIB_TYPE_NUMERIC, uint32_t(value)));
}

int32_t quibSetTime(HQUIB h, const char* tag, uint32_t timeValue) {
  Locked lock;
  if (!lock.ok() || isCatalog(h)) return 0;
  return setRecord(h, tag, makeHandleRecord(QUIB_TYPE_TIME, timeValue));
}

// The terminating NUL is stored too, so empty text becomes a 1-byte item instead of a removal.
int32_t quibSetTPXDATE(HQUIB h, const char* tag, const char* text) {
  if (!text) return 0;
  size_t n = std::strlen(text) + 1;
  if (n + kRecordHeader > 0xFFFF) return 0;
  Locked lock;
  if (!lock.ok() || isCatalog(h)) return 0;
  return setRecord(h, tag, makeRecord(QUIB_TYPE_TPXDATE, text, n));
}

// Stores a deep copy of source as a new nested collection under h, named like source. A source of
// 0, or an empty source, removes the tag.
int32_t quibSetQuib(HQUIB h, const char* tag, HQUIB source) {
  if (!tag) return 0;
  Locked lock;
  if (!lock.ok() || isCatalog(h) || source == h || !quibLookupWait(h)) return 0;
  if (source == 0) return removeItem(h, tag, true);
  uint8_t* src = quibLookupWait(source);
  if (!src || !quibLookupWait(h)) return 0;
  // The source block is fetched again after waiting on h, and the pointer from the first wait is
  // not used.
  src = quibBlock(source);
  if (!src) return 0;
  if (rd16(src + qh::kItemCount) == 0) return removeItem(h, tag, true);
  HQUIB nested = createQuibLocked(nameOf(src).c_str(), h);
  if (!nested) return 0;
  // A partial copy is destroyed, and nothing is stored.
  if (!copyItemsLocked(nested, source)) {
    destroyQuibLocked(nested);
    return 0;
  }
  std::vector<uint8_t> rec = makeHandleRecord(QUIB_TYPE_QUIB, nested);
  if (setRecord(h, tag, rec)) return 1;
  // The nested collection has no owning item, so it is destroyed here.
  destroyQuibLocked(nested);
  return 0;
}

// Same handles succeed without change. A source of 0, or a source lacking the tag, removes the tag
// from target.
int32_t quibCopyItem(HQUIB target, HQUIB source, const char* tag) {
  if (!tag || std::strlen(tag) > kCopyTagMax) return 0;
  Locked lock;
  if (!lock.ok() || isCatalog(target) || !quibLookupWait(target)) return 0;
  if (target == source) return 1;
  if (source == 0) return removeItem(target, tag, true);
  uint8_t* src = quibLookupWait(source);
  if (!src || !quibLookupWait(target) || !(src = quibBlock(source))) return 0;
  ItemView v;
  if (!findItem(src, tag, std::strlen(tag), &v)) return removeItem(target, tag, true);
  std::vector<uint8_t> rec;
  if (!deepCopyRecordLocked(v, target, &rec)) return 0;
  if (setRecord(target, tag, rec)) return 1;
  discardRecord(rec);
  return 0;
}

// Deep copies the item under newTag, quietly replacing anything already there, then removes oldTag
// with a notice. An empty newTag is refused.
int32_t quibRenameTag(HQUIB h, const char* oldTag, const char* newTag) {
  if (!oldTag || !newTag || !*newTag) return 0;
  size_t oldLen = std::strlen(oldTag), newLen = std::strlen(newTag);
  if (oldLen > kCopyTagMax || newLen > kCopyTagMax) return 0;
  Locked lock;
  if (!lock.ok() || isCatalog(h)) return 0;
  uint8_t* block = quibLookupWait(h);
  ItemView v;
  if (!block || !findItem(block, oldTag, oldLen, &v)) return 0;
  std::vector<uint8_t> rec;
  if (!deepCopyRecordLocked(v, h, &rec)) return 0;
  // The result is ignored because newTag may not exist yet.
  removeItem(h, newTag, false);
  if (!setRecord(h, newTag, rec)) {
    discardRecord(rec);
    return 0;
  }
  // A new spelling of the same tag is the item just stored: removing the old tag would lose it.
  if (!tagsEqual(oldTag, oldLen, newTag, newLen)) removeItem(h, oldTag, true);
  return 1;
}

// Copies every source item into target, overwriting equal tags and leaving target's other items
// alone. A failure part way keeps the items already merged.
int32_t quibMerge(HQUIB target, HQUIB source) {
  Locked lock;
  if (!lock.ok() || isCatalog(target) || !quibLookupWait(target)) return 0;
  if (source == 0 || source == target) return 1;
  for (uint32_t i = 0;; ++i) {
    uint8_t* src = quibLookupWait(source);
    if (!src || !quibLookupWait(target) || !(src = quibBlock(source))) return 0;
    if (i >= rd16(src + qh::kItemCount)) return 1;
    ItemView v;
    if (!itemAt(src, i, &v) || v.tagLen > kCopyTagMax) return 0;
    std::string tag(v.tag, v.tagLen);
    std::vector<uint8_t> rec;
    if (!deepCopyRecordLocked(v, target, &rec)) return 0;
    if (!setRecord(target, tag.c_str(), rec)) {
      discardRecord(rec);
      return 0;
    }
  }
}

void quibEmpty(HQUIB h) {
  Locked lock;
  // The catalog is never emptied.
  if (lock.ok() && !isCatalog(h)) emptyNoticingLocked(h);
}

// ---- reading items ----

uint32_t quibGetString(HQUIB h, const char* tag, char* buffer, uint32_t size) {
  // A missing item gives empty text and returns 1. A type without text form clears the buffer and
  // returns 0. Numeric 42 gives "42" and returns 3.
  if (!tag) return 0;
  return withBlock<uint32_t>(h, 0, [&](uint8_t* block) -> uint32_t {
    ItemView v;
    std::string text;
    if (!findItem(block, tag, std::strlen(tag), &v)) return copyOut(text, buffer, size);
    if (textFormOf(v, &text)) return copyOut(text, buffer, size);
    copyOut(text, buffer, size);
    return 0;
  });
}

// A missing tag still allocates an empty string and reports length 1. The reported length is text
// plus one, and the allocation is one byte larger still.
char* quibObtainString(HQUIB h, const char* tag, QUIBALLOCATOR allocator, uint32_t* lengthOut) {
  if (lengthOut) *lengthOut = 0;
  if (!tag || !allocator) return nullptr;
  std::string text;
  bool ok = withBlock<bool>(h, false, [&](uint8_t* block) {
    ItemView v;
    return !findItem(block, tag, std::strlen(tag), &v) || textFormOf(v, &text);
  });
  if (!ok || text.size() + 2 > 0xFFFFFFFFull) return nullptr;
  // The caller's allocator runs without the lock: it may call back into the library.
  if (lengthOut) *lengthOut = uint32_t(text.size() + 1);
  auto* out = static_cast<char*>(allocator(uint32_t(text.size() + 2)));
  if (!out) return nullptr;
  std::memcpy(out, text.data(), text.size());
  out[text.size()] = 0;
  return out;
}

// Strings are NUL-terminated and return length plus one. Raw data copies min(n, size) bytes, adds
// a NUL only if room remains, and returns n. For 5 raw bytes and size 3, 3 bytes are copied and 5
// is returned. Other types return 0.
uint32_t quibGetItem(HQUIB h, const char* tag, void* buffer, uint32_t size) {
  if (!tag) return 0;
  return withBlock<uint32_t>(h, 0, [&](uint8_t* block) -> uint32_t {
    ItemView v;
    if (!findItem(block, tag, std::strlen(tag), &v)) return 0;
    if (v.type() == QUIB_TYPE_STRING)
      return copyOut(std::string(reinterpret_cast<const char*>(v.data()), v.dataLen()),
                     static_cast<char*>(buffer), size);
    if (v.type() != QUIB_TYPE_RAW) return 0;
    uint32_t n = v.dataLen();
    if (buffer && size) {
      std::memcpy(buffer, v.data(), std::min(n, size));
      if (n < size) static_cast<uint8_t*>(buffer)[n] = 0;
    }
    return n;
  });
}

void* quibObtainItem(HQUIB h, const char* tag, QUIBALLOCATOR allocator, uint32_t* lengthOut) {
  if (lengthOut) *lengthOut = 0;
  if (!tag || !allocator) return nullptr;
  std::string bytes;
  // The bytes are copied under the lock, and the allocator is called only after withBlock has
  // released it.
  uint32_t query = withBlock<uint32_t>(h, 0, [&](uint8_t* block) -> uint32_t {
    ItemView v;
    if (!findItem(block, tag, std::strlen(tag), &v)) return 0;
    if (v.type() != QUIB_TYPE_STRING && v.type() != QUIB_TYPE_RAW) return 0;
    bytes.assign(reinterpret_cast<const char*>(v.data()), v.dataLen());
    // Strings report one extra byte for the NUL added after the data.
    return v.type() == QUIB_TYPE_STRING ? v.dataLen() + 1u : v.dataLen();
  });
  if (query == 0) return nullptr;
  if (lengthOut) *lengthOut = query;
  auto* out = static_cast<uint8_t*>(allocator(query + 1));
  if (!out) return nullptr;
  std::memcpy(out, bytes.data(), bytes.size());
  out[bytes.size()] = 0;
  return out;
}

// Numbers return their value. Strings are parsed as base-10 and clamped, so "9999999999" gives
// 2147483647 and non-numeric text gives 0. Missing items and other types also give 0.
int32_t quibGetNumeric(HQUIB h, const char* tag) {
  if (!tag) return 0;
  return withBlock<int32_t>(h, 0, [&](uint8_t* block) -> int32_t {
    ItemView v;
    if (!findItem(block, tag, std::strlen(tag), &v)) return 0;
    if (v.type() == QUIB_TYPE_NUMERIC && v.dataLen() >= 4) return int32_t(rd32(v.data()));
    if (v.type() != QUIB_TYPE_STRING) return 0;
    std::string text(reinterpret_cast<const char*>(v.data()), v.dataLen());
    long long value = std::strtoll(text.c_str(), nullptr, 10);
    return int32_t(std::clamp<long long>(value, INT32_MIN, INT32_MAX));
  });
}

// Sets *timeOut and returns 1 only for a time item with 4 data bytes.
int32_t quibGetTime(HQUIB h, const char* tag, uint32_t* timeOut) {
  if (!tag) return 0;
  return withBlock<int32_t>(h, 0, [&](uint8_t* block) -> int32_t {
    ItemView v;
    if (!findItem(block, tag, std::strlen(tag), &v) || v.type() != QUIB_TYPE_TIME || v.dataLen() < 4)
      return 0;
    if (timeOut) *timeOut = rd32(v.data());
    return 1;
  });
}

// The buffer must hold all the data, including the stored NUL. Otherwise nothing is copied and 0
// is returned.
uint32_t quibGetTPXDATE(HQUIB h, const char* tag, char* buffer, uint32_t size) {
  if (!tag || !buffer) return 0;
  return withBlock<uint32_t>(h, 0, [&](uint8_t* block) -> uint32_t {
    ItemView v;
    if (!findItem(block, tag, std::strlen(tag), &v) || v.type() != QUIB_TYPE_TPXDATE || size < v.dataLen())
      return 0;
    std::memcpy(buffer, v.data(), v.dataLen());
    return v.dataLen();
  });
}

// Returns a new top-level deep copy, separate from the nested collection. A missing tag returns a
// new empty collection, and another type returns 0.
HQUIB quibGetQuib(HQUIB h, const char* tag) {
  if (!tag) return 0;
  return withBlock<HQUIB>(h, 0, [&](uint8_t* block) -> HQUIB {
    ItemView v;
    if (!findItem(block, tag, std::strlen(tag), &v)) return createQuibLocked("Empty from QuibGetQuib", 0);
    if (v.type() != QUIB_TYPE_QUIB) return 0;
    HQUIB nested = readHandle(v);
    uint8_t* nb = quibBlock(nested);
    if (!nb) return 0;
    HQUIB copy = createQuibLocked(nameOf(nb).c_str(), 0);
    if (copy && !copyItemsLocked(copy, nested)) {
      destroyQuibLocked(copy);
      copy = 0;
    }
    return copy;
  });
}

// Case-insensitive comparison, where -1 also signals missing input or item. With count -1 only the
// shorter length is compared, so data "abc" against "AB" gives 0. A fixed count needs both sides
// to have that many bytes.
int32_t quibCompare(HQUIB h, const char* tag, const char* text, int32_t count) {
  if (!tag || !text || count < -1) return -1;
  return withBlock<int32_t>(h, -1, [&](uint8_t* block) -> int32_t {
    ItemView v;
    if (!findItem(block, tag, std::strlen(tag), &v)) return -1;
    size_t textLen = std::strlen(text), dataLen = v.dataLen(), span;
    if (count == -1) {
      span = std::min(textLen, dataLen);
    } else {
      span = size_t(count);
      if (dataLen < span || textLen < span) return -1;
    }
    for (size_t i = 0; i < span; ++i) {
      int a = std::toupper(v.data()[i]), b = std::toupper(uint8_t(text[i]));
      if (a != b) return a > b ? 1 : -1;
    }
    return 0;
  });
}

// Returns the needed size, as copyOut does.
uint32_t quibSubstitute(HQUIB h, const char* templ, char* buffer, uint32_t size) {
  if (!templ) return 0;
  Locked lock;
  if (!lock.ok()) return 0;
  return copyOut(substituteLocked(h, templ), buffer, size);
}

// ---- memory for callers ----

void* quibAlloc(uint32_t bytes) {
  void* block = ensureAttached() ? heapAlloc(bytes) : nullptr;
  // A failed allocation also shows a message box.
  if (!block) plat::messageBox(0, "quibAlloc returned NULL ptr", "QUIB32.DLL", 0);
  return block;
}

void quibFree(void* block) {
  // Only blocks inside the shared area are freed. Other pointers are ignored.
  if (block && ensureAttached() && inArea(block, 1)) heapFree(block);
}

}  // extern "C"
