// Collection internals: handle slots, blocks, entries, the tag cache, the one write path,
// change notices and transactions' communicate queues.
#include <cctype>
#include <cstring>
#include <string>
#include <vector>

#include "area.h"
#include "plat/plat.h"
#include "store.h"
#include "tables.h"

namespace quib {

namespace {

// Ten 4-byte tag-cache slots and 32 slots per advise or propagation list fill their header ranges
// exactly: 638 to 678 is 40 bytes and 126 to 254 is 128 bytes. The communicate queue grows in
// steps of 1023 bytes.
constexpr uint32_t kCacheSlots = 10, kAdviseSlots = 32, kQueueUnit = 1023;

// Gives the 2048-byte units for a block of total bytes, always leaving at least 5 spare bytes and
// capped at 31. Total 678 gives 682/2048 + 1 = 1 unit, and total 2044 gives 2048/2048 + 1 = 2. The
// largest allowed total, 63483, gives 63487/2048 + 1 = 31, the cap.
uint32_t unitsFor(uint32_t total) {
  uint32_t units = (total + 4) / qh::kUnitBytes + 1;
  return units > qh::kMaxUnits ? qh::kMaxUnits : units;
}

// Slot 0 is never a valid handle, so slot numbers run from 1 up to below kSlots.
uint32_t slotOf(HQUIB h) { return h - kQuibHandleBase; }
bool handleInRange(HQUIB h) { return h > kQuibHandleBase && h < kQuibHandleBase + kSlots; }

uint8_t* items(uint8_t* block) { return block + qh::kItems; }
uint16_t used(const uint8_t* block) { return rd16(block + qh::kUsed); }

// The header invariants: sane sizes and used bytes within the allocated units.
bool headerSound(const uint8_t* block) {
  uint32_t units = rd32(block + qh::kUnits);
  return rd16(block + qh::kFormat) == qh::kFormatValue && rd16(block + qh::kHeaderSize) == qh::kItems &&
         units >= 1 && units <= qh::kMaxUnits && qh::kItems + used(block) <= units * qh::kUnitBytes &&
         inArea(block, units * qh::kUnitBytes);
}

// Reads the entry starting at offset off of the item area; false when it reaches beyond
// the used bytes.
bool entryAt(uint8_t* block, uint32_t off, ItemView* out) {
  // An entry is a u16 tag length, the tag, a u16 record length m, then the m-byte record, whose
  // own header is u16 type, u16 changed flag and u16 length. An empty tag or a record shorter than
  // 6 bytes reads as damage. For tag "AB" and an 8-byte record at offset 0, the used bytes must
  // reach 2 + 2 + 2 + 8 = 14.
  uint32_t end = used(block);
  if (off + 2 > end) return false;
  uint8_t* p = items(block) + off;
  uint32_t n = rd16(p);
  if (n == 0 || off + 2 + n + 2 > end) return false;
  uint32_t m = rd16(p + 2 + n);
  if (m < kRecordHeader || off + 4 + n + m > end) return false;
  out->tag = reinterpret_cast<const char*>(p + 2);
  out->tagLen = uint16_t(n);
  out->record = p + 4 + n;
  out->recordLen = uint16_t(m);
  return true;
}

// The size is the two length prefixes plus the tag and record bytes.
uint32_t entrySize(const ItemView& v) { return 4u + v.tagLen + v.recordLen; }
// The tag starts 2 bytes after its entry, past the tag length prefix.
uint32_t entryOffset(uint8_t* block, const ItemView& v) {
  return uint32_t(reinterpret_cast<const uint8_t*>(v.tag) - items(block)) - 2;
}

// The cache holds tag offsets (entry offset + 2), so 0 can mark an empty slot even for the entry
// at offset 0. The newest offset goes in front and the oldest of the ten falls off the end.
void cachePut(uint8_t* block, uint32_t tagOffset) {
  uint8_t* cache = block + qh::kTagCache;
  std::memmove(cache + 4, cache, 4 * (kCacheSlots - 1));
  wr32(cache, tagOffset);
}

// Drops cached offsets at or beyond `from`, keeping the rest packed at the front.
void cacheTrim(uint8_t* block, uint32_t from) {
  uint8_t* cache = block + qh::kTagCache;
  uint32_t kept = 0;
  for (uint32_t i = 0; i < kCacheSlots; ++i) {
    uint32_t off = rd32(cache + 4 * i);
    // After removeEntry every later entry has moved down, so offsets at or past the removed tag
    // are stale. Zero slots are dropped as well, and cacheTrim(block, 0) empties the whole cache.
    if (off && off < from) wr32(cache + 4 * kept++, off);
  }
  for (; kept < kCacheSlots; ++kept) wr32(cache + 4 * kept, 0);
}

bool findInCache(uint8_t* block, const char* tag, size_t tagLen, ItemView* out) {
  for (uint32_t i = 0; i < kCacheSlots; ++i) {
    uint32_t off = rd32(block + qh::kTagCache + 4 * i);
    if (off < 2) return false;  // empty slot ends the cache
    ItemView v;
    // A cached offset is only a hint. It is decoded and its tag compared again, so a stale offset
    // just misses.
    if (entryAt(block, off - 2, &v) && tagsEqual(v.tag, v.tagLen, tag, tagLen)) {
      *out = v;
      return true;
    }
  }
  return false;
}

bool findByScan(uint8_t* block, const char* tag, size_t tagLen, ItemView* out) {
  // Walks kItemCount entries in storage order from offset 0, so the cost grows with the position
  // of the tag.
  uint32_t off = 0, count = rd16(block + qh::kItemCount);
  for (uint32_t i = 0; i < count; ++i) {
    ItemView v;
    if (!entryAt(block, off, &v)) return false;  // damaged: read as absent
    if (tagsEqual(v.tag, v.tagLen, tag, tagLen)) {
      *out = v;
      return true;
    }
    off += entrySize(v);
  }
  return false;
}

// The block size for `total` bytes; on failure shows the message the users know and gives null.
uint8_t* resizeBlock(HQUIB h, uint8_t* block, uint32_t total) {
  // When the unit count is unchanged, the same pointer comes back and nothing is reallocated.
  uint32_t units = unitsFor(total);
  if (units == rd32(block + qh::kUnits)) return block;
  auto* moved = static_cast<uint8_t*>(heapRealloc(block, units * qh::kUnitBytes));
  if (!moved) {
    // The global lock is dropped while the message box is up. The caller then gets null and gives
    // up its write.
    release();
    plat::messageBox(0, "quib ReAlloc failed", "QUIB DEBUG MSG", 0);
    acquire();
    return nullptr;
  }
  wr32(moved + qh::kUnits, units);
  // The block may have moved, so the slot table gets the new offset. Callers must use the returned
  // pointer and re-read any ItemView into the old block.
  cbArray(cbf::kQuibBlocks, slotOf(h)) = toOffset(moved);
  return moved;
}

// Destroys what an item owns (its nested collection or table) before it is overwritten.
void destroyItemValue(const ItemView& v) {
  // The first 4 data bytes of a collection or table item hold its handle; shorter data owns
  // nothing.
  if (v.dataLen() < 4) return;
  uint32_t handle = rd32(v.data());
  if (v.type() == QUIB_TYPE_QUIB) destroyQuibLocked(handle);
  else if (v.type() == QUIB_TYPE_TABLE) tableDestroyLocked(handle);
}

bool wouldDestroy(const ItemView& v) {
  return v.type() == QUIB_TYPE_QUIB || v.type() == QUIB_TYPE_TABLE;
}

// The nested collection of an item that a write will destroy, when it has items and someone
// listens to it (windows or propagation targets); else 0.
HQUIB nestedToEmpty(const ItemView& v, const uint8_t* record) {
  if (v.type() != QUIB_TYPE_QUIB || v.dataLen() < 4) return 0;
  // A replacement of the same length and type that names the same collection handle destroys
  // nothing, so nothing needs emptying.
  if (record && v.recordLen == rd16(record + 4) && rd16(record) == QUIB_TYPE_QUIB &&
      std::memcmp(v.data(), record + kRecordHeader, 4) == 0)
    return 0;  // the same collection stays
  HQUIB nested = rd32(v.data());
  uint8_t* nb = quibBlock(nested);
  // A gone or empty nested collection has no items to announce.
  if (!nb || rd16(nb + qh::kItemCount) == 0) return 0;
  return rd32(nb + qh::kAdviseWnd) || rd32(nb + qh::kPropTarget) ? nested : 0;
}

void removeEntry(uint8_t* block, const ItemView& v) {
  // Example: with used 100 and a 30-byte entry at offset 20, bytes 50 to 99 move down to 20, bytes
  // 70 to 99 are zeroed and used becomes 70. The block is not shrunk here; the caller resizes it.
  uint32_t off = entryOffset(block, v), size = entrySize(v), end = used(block);
  std::memmove(items(block) + off, items(block) + off + size, end - off - size);
  std::memset(items(block) + end - size, 0, size);
  wr16(block + qh::kUsed, uint16_t(end - size));
  wr16(block + qh::kItemCount, uint16_t(rd16(block + qh::kItemCount) - 1));
  cacheTrim(block, off + 2);
}

// ---- communicate queue (tags removed during a transaction) ----

void queueAdd(uint32_t slot, const char* tag, size_t tagLen) {
  // A slot's queue is the removed tags packed one after another, each ending in a NUL. kCommUsed
  // counts its bytes and kCommBlocks its 1023-byte units.
  uint32_t usedBytes = cbArray(cbf::kCommUsed, slot);
  uint32_t blocks = cbArray(cbf::kCommBlocks, slot);
  uint8_t* buf = fromOffset(cbArray(cbf::kCommQueue, slot));
  uint32_t need = usedBytes + uint32_t(tagLen) + 1;
  if (!buf || need > blocks * kQueueUnit) {
    // The size is rounded up to whole units: 1020 bytes used plus a 5-character tag need 1026
    // bytes, so 2 units.
    uint32_t grown = (need + kQueueUnit - 1) / kQueueUnit;
    auto* moved = static_cast<uint8_t*>(heapRealloc(buf, grown * kQueueUnit));
    if (!moved) return;  // the removal notice is lost, the removal itself stands
    buf = moved;
    cbArray(cbf::kCommQueue, slot) = toOffset(buf);
    cbArray(cbf::kCommBlocks, slot) = grown;
  }
  std::memcpy(buf + usedBytes, tag, tagLen);
  buf[usedBytes + tagLen] = 0;
  cbArray(cbf::kCommUsed, slot) = need;
}

void queueWithdraw(uint32_t slot, const char* tag, size_t tagLen) {
  auto* buf = fromOffset<char>(cbArray(cbf::kCommQueue, slot));
  if (!buf) return;
  uint32_t end = cbArray(cbf::kCommUsed, slot), off = 0;
  // Every occurrence of the tag is removed, compared without regard to case. After a removal off
  // stays put, because the next tag has moved into its place.
  while (off < end) {
    size_t n = strnlen(buf + off, end - off);
    if (tagsEqual(buf + off, n, tag, tagLen)) {
      std::memmove(buf + off, buf + off + n + 1, end - off - n - 1);
      end -= uint32_t(n + 1);
    } else {
      off += uint32_t(n + 1);
    }
  }
  cbArray(cbf::kCommUsed, slot) = end;
}

void queueFree(uint32_t slot) {
  // Runs when the collection is destroyed and when its transaction's notices are sent; all three
  // counters return to 0.
  heapFree(fromOffset(cbArray(cbf::kCommQueue, slot)));
  cbArray(cbf::kCommQueue, slot) = 0;
  cbArray(cbf::kCommUsed, slot) = 0;
  cbArray(cbf::kCommBlocks, slot) = 0;
}

void lowerHighWater() {
  // The high-water slot bounds the slot scans. It moves down past empty slots and stops at 0.
  uint32_t high = cbWord(cbf::kHighQuib);
  while (high > 0 && cbArray(cbf::kQuibBlocks, high) == 0) --high;
  cbWord(cbf::kHighQuib) = high;
}

}  // namespace

bool tagsEqual(const char* a, size_t aLen, const char* b, size_t bLen) {
  if (aLen != bLen) return false;
  for (size_t i = 0; i < aLen; ++i)
    if (std::toupper(uint8_t(a[i])) != std::toupper(uint8_t(b[i]))) return false;
  return true;
}

uint8_t* quibBlock(HQUIB h) {
  if (!handleInRange(h)) return nullptr;
  uint32_t& slot = cbArray(cbf::kQuibBlocks, slotOf(h));
  uint8_t* block = fromOffset(slot);
  if (!block) return nullptr;
  // A block that no longer carries the magic value loses its slot. One with the magic but a broken
  // header stays in its slot and only reads as null.
  if (!inArea(block, qh::kItems) || rd16(block + qh::kMagic) != qh::kMagicValue) {
    slot = 0;  // not a collection any more: the handle is bad from now on
    return nullptr;
  }
  return headerSound(block) ? block : nullptr;  // a damaged collection fails every operation
}

// The owner field holds the id of the thread running the transaction; 0 means there is none.
bool inTransaction(const uint8_t* block) { return rd32(block + qh::kOwnerThread) != 0; }

uint32_t currentThreadId() {
  thread_local uint32_t id = plat::threadId();  // asked once: it is a system call
  return id;
}

uint8_t* quibLookupWait(HQUIB h) {
  for (uint32_t polls = 1;; ++polls) {
    uint8_t* block = quibBlock(h);
    if (!block) return nullptr;
    // The block is fetched again on each poll, since it can move or be destroyed while the lock is
    // released.
    uint32_t owner = rd32(block + qh::kOwnerThread);
    if (owner == 0 || owner == currentThreadId()) return block;
    // A thread that ended inside its transaction would block everyone for ever.
    if (polls % 200 == 0 && !plat::processAlive(owner)) {
      wr32(block + qh::kOwnerThread, 0);
      continue;
    }
    // Releasing the lock lets the owner thread finish its transaction.
    release();
    plat::sleepMs(1);
    acquire();
  }
}

bool itemAt(uint8_t* block, uint32_t index, ItemView* out) {
  // The index is checked against the count first. The walk then decodes every earlier entry, so
  // reaching index i takes i steps.
  if (index >= rd16(block + qh::kItemCount)) return false;
  uint32_t off = 0;
  for (uint32_t i = 0;; ++i) {
    if (!entryAt(block, off, out)) return false;
    if (i == index) return true;
    off += entrySize(*out);
  }
}

bool findItem(uint8_t* block, const char* tag, size_t tagLen, ItemView* out) {
  if (findInCache(block, tag, tagLen, out)) return true;
  if (!findByScan(block, tag, tagLen, out)) return false;
  // Only a scan hit is cached, stored as the tag offset (entry offset + 2).
  cachePut(block, entryOffset(block, *out) + 2);
  return true;
}

bool findItemForWrite(uint8_t* block, const char* tag, size_t tagLen, ItemView* out) {
  // The write path keeps the cache itself: appends call cachePut and removals call cacheTrim.
  return findInCache(block, tag, tagLen, out) || findByScan(block, tag, tagLen, out);
}

HQUIB createQuibLocked(const char* name, HQUIB parent) {
  size_t nameLen = name ? std::strlen(name) : 0;
  // Returns 0 for a name over 64 characters, no free slot, a parent that is not a live collection,
  // or a failed allocation.
  if (nameLen > qh::kNameMax) return 0;
  // The first free slot from 1 upward is taken.
  uint32_t slot = 1;
  while (slot < kSlots && cbArray(cbf::kQuibBlocks, slot)) ++slot;
  if (slot >= kSlots) return 0;
  uint8_t* parentBlock = parent ? quibBlock(parent) : nullptr;
  if (parent && !parentBlock) return 0;
  auto* block = static_cast<uint8_t*>(heapAlloc(qh::kUnitBytes));
  if (!block) return 0;
  uint32_t& counter = cbWord(cbf::kCounter);
  wr16(block + qh::kMagic, qh::kMagicValue);
  wr16(block + qh::kFormat, qh::kFormatValue);
  // The stamp is the low 16 bits of a global counter. The advise and propagation lists compare it
  // to tell this collection apart from a later one in the same slot.
  wr16(block + qh::kStamp, uint16_t(counter));
  // The counter never becomes 0 or 1: when adding 1 would give 0 or 1, it is set to 2.
  counter = counter + 1 < 2 ? 2 : counter + 1;
  wr16(block + qh::kHeaderSize, uint16_t(qh::kItems));
  if (nameLen) std::memcpy(block + qh::kName, name, nameLen);
  if (parentBlock) {
    // A nested collection takes its creator process and program from its parent.
    std::memcpy(block + qh::kCreatorPid, parentBlock + qh::kCreatorPid, 4);
    std::memcpy(block + qh::kProgram, parentBlock + qh::kProgram, 32);
  } else {
    wr32(block + qh::kCreatorPid, plat::processId());
    // Fixed for the process; never destroyed, so collections made late at exit still get it.
    static const std::string& program = *new std::string(plat::programFileName());
    // At most 31 of the 32 program bytes are written.
    std::memcpy(block + qh::kProgram, program.data(), std::min<size_t>(program.size(), 31));
  }
  wr32(block + qh::kUnits, 1);
  wr32(block + qh::kParent, parent);
  cbArray(cbf::kQuibBlocks, slot) = toOffset(block);
  if (slot > cbWord(cbf::kHighQuib)) cbWord(cbf::kHighQuib) = slot;
  return kQuibHandleBase + slot;
}

void destroyQuibLocked(HQUIB h) {
  if (!quibBlock(h)) return;
  uint32_t high = cbWord(cbf::kHighQuib);
  // Children are found by their parent field and destroyed depth first, before their parent.
  for (uint32_t s = 1; s <= high && s < kSlots; ++s) {
    uint8_t* child = quibBlock(kQuibHandleBase + s);
    if (child && rd32(child + qh::kParent) == h) destroyQuibLocked(kQuibHandleBase + s);
  }
  tableDestroyOwnedBy(h);
  // The block is fetched again after the children and tables are gone, and h is checked once more.
  uint8_t* block = quibBlock(h);
  if (!block) return;
  queueFree(slotOf(h));
  wr16(block + qh::kMagic, 0);  // a stale pointer to the freed block never looks live
  heapFree(block);
  cbArray(cbf::kQuibBlocks, slotOf(h)) = 0;
  lowerHighWater();
}

void emptyNoticingLocked(HQUIB h) {
  uint8_t* block = quibLookupWait(h);
  for (uint32_t left = block ? rd16(block + qh::kItemCount) : 0; left > 0; --left) {
    ItemView v;
    if (!(block = quibLookupWait(h)) || !itemAt(block, 0, &v)) return;
    // The tag is copied because the view points into a block that setItemLocked may move or
    // rewrite.
    std::string tag(v.tag, v.tagLen);
    if (!setItemLocked(h, tag.data(), tag.size(), nullptr, true)) return;
  }
}

void emptyQuietLocked(HQUIB h) {
  for (;;) {
    uint8_t* block = quibBlock(h);
    ItemView v;
    // Removes item 0 until none is left or a removal fails; setItemLocked itself waits out other
    // transactions.
    if (!block || !itemAt(block, 0, &v)) break;
    std::string tag(v.tag, v.tagLen);
    if (!setItemLocked(h, tag.data(), tag.size(), nullptr, false)) break;
  }
  if (uint8_t* block = quibBlock(h)) {
    if (rd16(block + qh::kItemCount)) {  // a damaged tail: drop it whole
      wr16(block + qh::kItemCount, 0);
      wr16(block + qh::kUsed, 0);
      cacheTrim(block, 0);
    }
    // The emptied block shrinks back to one unit.
    resizeBlock(h, block, qh::kItems);
  }
}

int setItemLocked(HQUIB h, const char* tag, size_t tagLen, const uint8_t* record, bool notify) {
  // Tags must be 1 to 65535 bytes long, since entries store their length in 16 bits.
  if (!tag || tagLen == 0 || tagLen > 0xFFFF) return 0;
  // The record length comes from the record's own header, at byte 4.
  uint32_t recLen = record ? rd16(record + 4) : 0;
  if (record && recLen < kRecordHeader) return 0;
  if (recLen == kRecordHeader) record = nullptr;  // no data: remove
  uint8_t* block = nullptr;
  ItemView v;
  bool found = false;
  // A nested collection that is about to go is emptied first, so that its own windows and
  // targets hear of its items; that releases the lock, so the entry is looked up again.
  for (int pass = 0;; ++pass) {
    block = quibLookupWait(h);
    if (!block) return 0;
    found = findItemForWrite(block, tag, tagLen, &v);
    // After four passes nothing more is emptied, so the loop always ends.
    HQUIB nested = found && pass < 4 ? nestedToEmpty(v, record) : 0;
    if (!nested) break;
    emptyNoticingLocked(nested);
  }
  bool tx = inTransaction(block);
  // Inside a transaction each written item carries flag 1, which unlockNoticesLocked turns into a
  // notice when the transaction ends. Outside one, the record's own flag is kept. A removal has no
  // flag.
  uint16_t newFlag = record ? (tx ? 1 : rd16(record + 2)) : 0;
  uint32_t slot = slotOf(h);

  if (found) {
    // A same-length write overwrites the entry in place, so no other entry moves and the tag cache
    // stays correct.
    if (record && v.recordLen == recLen) {
      if (v.type() == rd16(record) && rd16(v.record + 2) == newFlag &&
          std::memcmp(v.record + 4, record + 4, recLen - 4) == 0 && std::memcmp(v.tag, tag, tagLen) == 0)
        return 1;
      // The old value goes unless the new record holds the very same handle.
      if (wouldDestroy(v) && (v.type() != rd16(record) ||
                              std::memcmp(v.data(), record + kRecordHeader, recLen - kRecordHeader) != 0))
        destroyItemValue(v);
      auto* entry = const_cast<uint8_t*>(reinterpret_cast<const uint8_t*>(v.tag));
      // The tag bytes are rewritten too, since the match ignored case: writing "name" over "NAME"
      // stores the new spelling.
      std::memcpy(entry, tag, tagLen);
      auto* rec = const_cast<uint8_t*>(v.record);
      std::memcpy(rec, record, recLen);
      wr16(rec + 2, newFlag);
      // In a transaction the flag stands in for the notice.
      if (notify && !tx) noticeLocked(h, tag, tagLen);
      return 1;
    }
    // Computes the block size after the change: header plus used bytes, minus the old entry, plus
    // the new one. With used 100, an old 20-byte entry, and a 3-byte tag with a 10-byte record,
    // this gives 678 + 100 - 20 + 17 = 775.
    uint32_t after = qh::kItems + used(block) - entrySize(v) + (record ? 4 + tagLen + recLen : 0);
    if (record && after > qh::kMaxTotal) return 0;
    // Grow first when the item gets bigger, so that a failure leaves everything as it was.
    if (unitsFor(after) > rd32(block + qh::kUnits)) {
      // Offsets survive a move and pointers do not, so the entry is re-read at the same offset in
      // the new block.
      uint32_t off = entryOffset(block, v);
      block = resizeBlock(h, block, after);
      if (!block || !entryAt(block, off, &v)) return 0;
    }
    // A changed-size item is removed here and appended below, so it moves to the end of storage
    // order.
    destroyItemValue(v);
    removeEntry(block, v);
    // In a transaction a removal is queued for a notice at unlock. Writing the tag again withdraws
    // any removal queued earlier.
    if (tx) {
      if (record) queueWithdraw(slot, tag, tagLen);
      else queueAdd(slot, tag, tagLen);
    }
    if (!record) {
      resizeBlock(h, block, qh::kItems + used(block));
      if (notify && !tx) noticeLocked(h, tag, tagLen);
      return 1;
    }
  } else if (!record) {
    if (notify && !tx) noticeLocked(h, tag, tagLen);
    return 1;
  }

  // The new entry is appended at the end of the used bytes.
  uint32_t off = used(block), entry = 4 + uint32_t(tagLen) + recLen;
  uint32_t total = qh::kItems + off + entry;
  if (total > qh::kMaxTotal) return 0;
  block = resizeBlock(h, block, total);
  if (!block) return 0;
  uint8_t* p = items(block) + off;
  wr16(p, uint16_t(tagLen));
  std::memcpy(p + 2, tag, tagLen);
  wr16(p + 2 + tagLen, uint16_t(recLen));
  std::memcpy(p + 4 + tagLen, record, recLen);
  // The flag chosen above is written over the copied record's flag.
  wr16(p + 4 + tagLen + 2, newFlag);
  wr16(block + qh::kUsed, uint16_t(off + entry));
  wr16(block + qh::kItemCount, uint16_t(rd16(block + qh::kItemCount) + 1));
  cachePut(block, off + 2);
  if (notify && !tx) noticeLocked(h, tag, tagLen);
  return 1;
}

void noticeLocked(HQUIB h, const char* tag, size_t tagLen) {
  uint8_t* block = quibBlock(h);
  if (!block || tagLen > 0xFFFF) return;
  bool hasAdvice = rd32(block + qh::kAdviseWnd) != 0, hasTargets = rd32(block + qh::kPropTarget) != 0;
  if (!hasAdvice && !hasTargets) return;
  std::string tagText(tag, tagLen);  // the tag may point into a block that moves
  // Each send releases the lock. alive() fetches the block again afterwards and stops both loops
  // once the collection is gone or its slot holds one with another stamp.
  uint16_t stamp = rd16(block + qh::kStamp);
  auto alive = [&]() {
    block = quibBlock(h);
    return block && rd16(block + qh::kStamp) == stamp;
  };
  // The notice starts with the u16 tag length followed by the tag. Its address goes out as the
  // message's last argument, and it is freed after both loops.
  auto* notice = static_cast<uint8_t*>(heapAlloc(uint32_t(2 + tagLen + 1 + 4)));
  if (!notice) return;
  wr16(notice, uint16_t(tagLen));
  std::memcpy(notice + 2, tagText.data(), tagLen);
  uint32_t message = cbWord(cbf::kAdviceMsg);

  // The windows list is packed, so the first 0 ends it.
  for (uint32_t i = 0; i < kAdviseSlots && alive();) {
    uint8_t* wnds = block + qh::kAdviseWnd;
    uint8_t* counts = block + qh::kAdviseCount;
    uint32_t wnd = rd32(wnds + 4 * i);
    if (wnd == 0) break;
    // A window that no longer exists is removed by shifting both lists left and clearing the last
    // slot. i stays, so the entry moved into place is checked next.
    if (!plat::isWindow(wnd)) {
      std::memmove(wnds + 4 * i, wnds + 4 * i + 4, 4 * (kAdviseSlots - 1 - i));
      std::memmove(counts + 4 * i, counts + 4 * i + 4, 4 * (kAdviseSlots - 1 - i));
      wr32(wnds + 4 * (kAdviseSlots - 1), 0);
      wr32(counts + 4 * (kAdviseSlots - 1), 0);
      continue;
    }
    // Only windows whose count is above 0 get the message.
    if (rd32(counts + 4 * i) > 0) {
      release();
      plat::sendMessage(wnd, message, h, reinterpret_cast<intptr_t>(notice));
      acquire();
    }
    ++i;
  }
  for (uint32_t i = 0; i < kAdviseSlots && alive();) {
    uint8_t* targets = block + qh::kPropTarget;
    uint8_t* stamps = block + qh::kPropStamp;
    uint32_t target = rd32(targets + 4 * i);
    if (target == 0) break;
    uint8_t* tb = quibBlock(target);
    // A target that is gone, or whose stamp differs from the one recorded for it, now holds some
    // other collection, so it is dropped the same way.
    if (!tb || rd16(tb + qh::kStamp) != rd32(stamps + 4 * i)) {
      std::memmove(targets + 4 * i, targets + 4 * i + 4, 4 * (kAdviseSlots - 1 - i));
      std::memmove(stamps + 4 * i, stamps + 4 * i + 4, 4 * (kAdviseSlots - 1 - i));
      wr32(targets + 4 * (kAdviseSlots - 1), 0);
      wr32(stamps + 4 * (kAdviseSlots - 1), 0);
      continue;
    }
    release();
    // The tag is sent from the copy, since the lock is released and the block can move.
    quibCopyItem(target, h, tagText.c_str());
    acquire();
    ++i;
  }
  heapFree(notice);
}

void unlockNoticesLocked(HQUIB h) {
  uint32_t slot = slotOf(h);
  std::vector<std::string> removed;
  // The queue is read into strings and freed before any notice goes out, since each notice
  // releases the lock.
  if (auto* buf = fromOffset<char>(cbArray(cbf::kCommQueue, slot))) {
    uint32_t end = cbArray(cbf::kCommUsed, slot);
    for (uint32_t off = 0; off < end;) {
      size_t n = strnlen(buf + off, end - off);
      removed.emplace_back(buf + off, n);
      off += uint32_t(n + 1);
    }
  }
  queueFree(slot);
  for (const std::string& tag : removed) noticeLocked(h, tag.data(), tag.size());
  for (;;) {
    uint8_t* block = quibBlock(h);
    if (!block || inTransaction(block)) return;  // gone, or a new transaction began
    ItemView v;
    bool found = false;
    // After each notice the scan restarts from item 0, since the collection may have changed while
    // the lock was released. Each flag is cleared before its notice, so the loop ends once no
    // flagged item remains.
    for (uint32_t i = 0; itemAt(block, i, &v); ++i)
      if (rd16(v.record + 2)) { found = true; break; }
    if (!found) return;
    wr16(const_cast<uint8_t*>(v.record) + 2, 0);
    std::string tag(v.tag, v.tagLen);
    noticeLocked(h, tag.data(), tag.size());
  }
}

void taskAbortLocked(uint32_t pid) {
  uint32_t high = cbWord(cbf::kHighQuib);
  for (uint32_t s = 1; s <= high && s < kSlots; ++s) {
    HQUIB h = kQuibHandleBase + s;
    uint8_t* block = quibBlock(h);
    // Only top-level, unshared collections created by the process are destroyed. Their nested
    // collections go with them through destroyQuibLocked.
    if (block && rd16(block + qh::kShareCount) == 0 && rd32(block + qh::kParent) == 0 &&
        rd32(block + qh::kCreatorPid) == pid)
      destroyQuibLocked(h);
  }
  tableDestroyOfProcess(pid);
}

bool quibInvariantsHold(HQUIB h) {
  uint8_t* block = quibBlock(h);
  if (!block) return false;
  uint32_t count = rd16(block + qh::kItemCount), off = 0;
  ItemView v;
  for (uint32_t i = 0; i < count; ++i) {
    // Each record's own length field must match the length stored in its entry.
    if (!entryAt(block, off, &v) || rd16(v.record + 4) != v.recordLen) return false;
    off += entrySize(v);
  }
  // The entries must fill exactly the used bytes, and the block must hold exactly the units
  // unitsFor gives for them.
  if (off != used(block) || rd32(block + qh::kUnits) != unitsFor(qh::kItems + off)) return false;
  for (uint32_t i = 0; i < kCacheSlots; ++i) {
    uint32_t c = rd32(block + qh::kTagCache + 4 * i);
    // Every non-empty cache slot must decode to an entry.
    if (c && (c < 2 || !entryAt(block, c - 2, &v))) return false;
  }
  return true;
}

uint32_t liveQuibCount() {
  uint32_t n = 0;
  // Counts every slot, not only those up to the high-water mark.
  for (uint32_t s = 1; s < kSlots; ++s)
    if (cbArray(cbf::kQuibBlocks, s)) ++n;
  return n;
}

}  // namespace quib
