// Shared collections found by name through the catalog, advice, propagation, transactions
// and the clean-up of a process's collections.
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "area.h"
#include "item_record.h"
#include "plat/plat.h"
#include "store.h"
#include "tables.h"

namespace quib {

namespace {

// Each advice and propagation list is 32 packed words, with a companion list aligned slot for
// slot.
constexpr uint32_t kListSlots = 32;
constexpr const char* kCatalogName = "_Catalog";
constexpr const char* kIniFile = "QUIB.INI";
// Caps the profile key-list bytes, truncates values to 254 characters, and limits catalog handle
// numbers to 19 digits.
constexpr size_t kIniKeyListBytes = 10000, kIniValueMax = 254, kCatalogNumberMax = 19;

HQUIB catalog() { return cbWord(cbf::kCatalog); }

// 8 is the length of "_Catalog". Names compare the way tags do.
bool isCatalogName(const char* name) { return tagsEqual(name, std::strlen(name), kCatalogName, 8); }

std::string nameOf(const uint8_t* block) {
  auto* name = reinterpret_cast<const char*>(block + qh::kName);
  return std::string(name, strnlen(name, qh::kNameMax));
}

// The live shared collection that the catalog lists under a name, or 0.
HQUIB catalogLookupLocked(const char* name) {
  uint8_t* cat = quibBlock(catalog());
  ItemView v;
  // Catalog entries are raw items holding the handle in decimal.
  if (!cat || !findItem(cat, name, std::strlen(name), &v) || v.type() != QUIB_TYPE_RAW ||
      v.dataLen() > kCatalogNumberMax)
    return 0;
  std::string number(reinterpret_cast<const char*>(v.data()), v.dataLen());
  HQUIB h = HQUIB(std::strtoul(number.c_str(), nullptr, 10));
  uint8_t* block = quibBlock(h);
  // A listed handle that was reused by another collection does not count.
  if (!block || rd16(block + qh::kShareCount) == 0 || rd32(block + qh::kParent) != 0) return 0;
  std::string actual = nameOf(block);
  return tagsEqual(actual.data(), actual.size(), name, std::strlen(name)) ? h : 0;
}

// "_Catalog" is always taken.
bool nameTakenLocked(const char* name) { return isCatalogName(name) || catalogLookupLocked(name); }

// Loads the profile section named after the collection, storing each key as a string item without
// notices. The key-list budget counts each key plus a NUL and one final NUL, so keys "a" and "bc"
// use 6 bytes. Empty values are skipped.
void fillFromIniLocked(HQUIB h, const std::string& section) {
  size_t listBytes = 1;  // the list's final NUL
  for (const std::string& key : plat::profileKeys(section, kIniFile)) {
    listBytes += key.size() + 1;
    if (listBytes > kIniKeyListBytes) break;
    std::string value = plat::profileGet(section, key, "", kIniFile);
    if (value.size() > kIniValueMax) value.resize(kIniValueMax);
    if (value.empty() || key.empty() || key.size() > 0xFFFF) continue;
    std::vector<uint8_t> rec = makeRecord(QUIB_TYPE_STRING, value.data(), value.size());
    setItemLocked(h, key.data(), key.size(), rec.data(), false);
  }
}

HQUIB openSharedLocked(const char* name) {
  size_t len = std::strlen(name);
  if (len == 0 || len > qh::kNameMax) return 0;
  // An existing collection, or the catalog itself, gains one share, capped at 0xFFFF.
  HQUIB h = isCatalogName(name) ? catalog() : catalogLookupLocked(name);
  if (uint8_t* block = quibBlock(h)) {
    uint16_t shares = rd16(block + qh::kShareCount);
    if (shares < 0xFFFF) wr16(block + qh::kShareCount, uint16_t(shares + 1));
    return h;
  }
  h = createQuibLocked(name, 0);
  if (!h) return 0;
  // A nonzero share count is what marks a collection as shared for quibClose, catalogLookupLocked
  // and the handle listing.
  wr16(quibBlock(h) + qh::kShareCount, 1);
  fillFromIniLocked(h, name);
  char number[16];
  int n = std::snprintf(number, sizeof number, "%d", int(h));
  std::vector<uint8_t> rec = makeRecord(QUIB_TYPE_RAW, number, size_t(n));
  // The collection is checked again after the catalog write. If either step fails, it is
  // destroyed.
  if (!setItemLocked(catalog(), name, len, rec.data(), true) || !quibBlock(h)) {
    destroyQuibLocked(h);
    return 0;
  }
  return h;
}

// Removes slot i of a packed list of 32 words (and of its companion list).
void dropSlot(uint8_t* list, uint8_t* companion, uint32_t i) {
  // Later slots move down one, and the last slot is cleared in both lists, keeping them aligned
  // and gap-free.
  std::memmove(list + 4 * i, list + 4 * i + 4, 4 * (kListSlots - 1 - i));
  std::memmove(companion + 4 * i, companion + 4 * i + 4, 4 * (kListSlots - 1 - i));
  wr32(list + 4 * (kListSlots - 1), 0);
  wr32(companion + 4 * (kListSlots - 1), 0);
}

// Index of value in a packed list, or kListSlots; *firstFree receives the first empty slot.
uint32_t findSlot(const uint8_t* list, uint32_t value, uint32_t* firstFree) {
  *firstFree = kListSlots;
  // Stops at the first 0, relying on packed lists, so a value of 0 is never found.
  for (uint32_t i = 0; i < kListSlots; ++i) {
    uint32_t w = rd32(list + 4 * i);
    if (w == 0) {
      *firstFree = i;
      return kListSlots;
    }
    if (w == value) return i;
  }
  return kListSlots;
}

}  // namespace

void removeCatalogEntryLocked(const std::string& name, HQUIB h) {
  uint8_t* cat = quibBlock(catalog());
  ItemView v;
  if (!cat || name.empty() || !findItem(cat, name.data(), name.size(), &v)) return;
  std::string number(reinterpret_cast<const char*>(v.data()), v.dataLen() > 19 ? 19 : v.dataLen());
  // The entry is removed only while it still lists h.
  if (HQUIB(std::strtoul(number.c_str(), nullptr, 10)) != h) return;  // lists another one now
  setItemLocked(catalog(), name.data(), name.size(), nullptr, true);
}

}  // namespace quib

using namespace quib;

extern "C" {

HQUIB quibOpenShared(const char* name) {
  if (!name) return 0;
  Locked lock;
  return lock.ok() ? openSharedLocked(name) : 0;
}

// Tries name, then name_1, name_2 and so on, so with "log" and "log_1" taken it opens "log_2". It
// gives up past 65535 or when the name grows too long.
HQUIB quibOpenUnique(const char* name) {
  if (!name || !*name || std::strlen(name) > qh::kNameMax) return 0;
  Locked lock;
  if (!lock.ok()) return 0;
  std::string candidate = name;
  for (uint32_t n = 1; nameTakenLocked(candidate.c_str()); ++n) {
    if (n > 65535) return 0;
    char suffix[16];
    std::snprintf(suffix, sizeof suffix, "_%u", n);
    candidate = std::string(name) + suffix;
    if (candidate.size() > qh::kNameMax) return 0;
  }
  HQUIB h = openSharedLocked(candidate.c_str());
  // Items loaded from the profile are removed again without notices, so the collection starts
  // empty.
  if (h) emptyQuietLocked(h);
  return h;
}

int32_t quibRequestAdvice(HQUIB h, QUIBWND window, int32_t on) {
  Locked lock;
  if (!lock.ok()) return 0;
  uint8_t* block = quibLookupWait(h);
  if (!block) return 0;
  uint8_t* wnds = block + qh::kAdviseWnd;
  uint8_t* counts = block + qh::kAdviseCount;
  // Window 0 cannot be added, and removing it trivially succeeds.
  if (window == 0) return on ? 0 : 1;
  uint32_t free = 0, i = findSlot(wnds, window, &free);
  if (on) {
    if (i < kListSlots) {
      // A repeated request only raises the window's count.
      wr32(counts + 4 * i, rd32(counts + 4 * i) + 1);
      return 1;
    }
    // Fails when all 32 slots are used or the window does not exist.
    if (free == kListSlots || !plat::isWindow(window)) return 0;
    wr32(wnds + 4 * free, window);
    wr32(counts + 4 * free, 1);
    return 1;
  }
  if (i == kListSlots) return 0;
  uint32_t count = rd32(counts + 4 * i);
  // Each request needs its own release. The slot goes away when the count reaches 1.
  if (count > 1) wr32(counts + 4 * i, count - 1);
  else dropSlot(wnds, counts, i);
  return 1;
}

int32_t quibRequestPropagate(HQUIB h, HQUIB target, int32_t on) {
  if (target == 0) return 0;
  Locked lock;
  if (!lock.ok()) return 0;
  uint8_t* block = quibLookupWait(h);
  if (!block) return 0;
  uint8_t* targets = block + qh::kPropTarget;
  uint8_t* stamps = block + qh::kPropStamp;
  uint32_t free = 0, i = findSlot(targets, target, &free);
  if (!on) {
    if (i == kListSlots) return 0;
    dropSlot(targets, stamps, i);
    return 1;
  }
  uint8_t* tb = quibBlock(target);
  // The target must exist and differ from h.
  if (!tb || target == h) return 0;
  if (i == kListSlots) {
    if (free == kListSlots) return 0;
    i = free;
    wr32(targets + 4 * i, target);
  }
  // Repeating a request refreshes the target's 16-bit stamp.
  wr32(stamps + 4 * i, rd16(tb + qh::kStamp));
  return 1;
}

int32_t quibLock(HQUIB h) {
  Locked lock;
  if (!lock.ok()) return 0;
  uint8_t* block = quibLookupWait(h);
  if (!block) return 0;
  // Overwrites any current owner.
  wr32(block + qh::kOwnerThread, currentThreadId());
  return 1;
}

int32_t quibUnlock(HQUIB h) {
  Locked lock;
  if (!lock.ok()) return 0;
  uint8_t* block = quibLookupWait(h);
  if (!block) return 0;
  // Only the owning thread releases the lock and its held notices. Others still get 1.
  if (rd32(block + qh::kOwnerThread) == currentThreadId()) {
    wr32(block + qh::kOwnerThread, 0);
    unlockNoticesLocked(h);
  }
  return 1;
}

void quibRegisterAdvisor(QUIBWND window) {
  Locked lock;
  if (!lock.ok()) return;
  // One advisor window at a time, and a later registration replaces it.
  cbWord(cbf::kAdvisor) = window;
  cbWord(cbf::kAdvisorFlag) = 1;
}

// The window argument is ignored: whatever advisor was registered is cleared.
void quibUnregisterAdvisor(QUIBWND) {
  Locked lock;
  if (!lock.ok()) return;
  cbWord(cbf::kAdvisorFlag) = 0;
  cbWord(cbf::kAdvisor) = 0;
}

uint32_t quibGetThunkMessage(void* destination, const void* noticeBlock) {
  if (!noticeBlock) return 0;
  auto* src = static_cast<const uint8_t*>(noticeBlock);
  // A notice block holds a 16-bit tag length, the tag, a NUL and a 32-bit word. For tag length 3,
  // 6 bytes are copied and the word is read at offset 6.
  uint32_t tagLen = rd16(src);
  if (destination) std::memcpy(destination, src, 2 + tagLen + 1);
  return rd32(src + 2 + tagLen + 1);
}

void quibTaskAbort(uint32_t processId) {
  Locked lock;
  if (lock.ok()) taskAbortLocked(processId);
}

}  // extern "C"
