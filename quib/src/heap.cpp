// The shared heap: a first-fit allocator whose whole state lives inside the heap memory, so
// every process that maps the area at the same base sees the same heap. All links are offsets
// from the heap's base. Blocks carry boundary tags so that neighbours coalesce in O(1).
//
// Heap header (156 bytes at the heap base):
//   0 magic 0x64617665   4 control block offset   8 version (156)   12 heap size
//   16 first free block  20 bytes in live blocks  24 live block count
//   28 named-block hash lists, 29 x u32            144 attached-process list (see attach.cpp)
//   148, 152 reserved
// Block: u32 size | used bit, u32 size of the block before (0 for the first); payload at +8.
// A free block keeps the next and previous free block in its first 8 payload bytes.
#include <atomic>
#include <cctype>
#include <cstring>

#include "area.h"
#include "plat/plat.h"
#include "quib.h"

namespace quib {

namespace {

constexpr uint32_t kFirstBlock = 160;  // first 8-aligned offset after the header
constexpr uint32_t kBlockHeader = 8, kMinBlock = 16;
constexpr uint32_t kNamedLists = 29;
// Named block: u32 next, u32 open count, u32 data size, name (NUL-terminated, 8-aligned), data.
constexpr uint32_t kNamedNext = 0, kNamedCount = 4, kNamedSize = 8, kNamedName = 12;

uint32_t& word(uint8_t* hb, uint32_t off) { return *reinterpret_cast<uint32_t*>(hb + off); }
int32_t& lockWord(uint8_t* hb, uint32_t cbOffset) {
  return *reinterpret_cast<int32_t*>(hb + word(hb, hh::kControl) + cbOffset);
}

uint32_t heapEnd(uint8_t* hb) { return word(hb, hh::kSize) & ~7u; }
uint32_t sizeOf(uint8_t* hb, uint32_t b) { return word(hb, b) & ~7u; }
bool isUsed(uint8_t* hb, uint32_t b) { return word(hb, b) & 1u; }
void setBlock(uint8_t* hb, uint32_t b, uint32_t size, bool used) {
  word(hb, b) = size | (used ? 1u : 0u);
  word(hb, b + size + 4) = size;  // the next block's "size before"
}

void listRemove(uint8_t* hb, uint32_t b) {
  uint32_t next = word(hb, b + 8), prev = word(hb, b + 12);
  if (prev) word(hb, prev + 8) = next; else word(hb, hh::kFreeHead) = next;
  if (next) word(hb, next + 12) = prev;
}
void listPush(uint8_t* hb, uint32_t b) {
  uint32_t head = word(hb, hh::kFreeHead);
  word(hb, b + 8) = head;
  word(hb, b + 12) = 0;
  if (head) word(hb, head + 12) = b;
  word(hb, hh::kFreeHead) = b;
}

// Frees block b (already unlinked and marked) and merges it with free neighbours.
void releaseBlock(uint8_t* hb, uint32_t b) {
  uint32_t size = sizeOf(hb, b);
  uint32_t next = b + size;
  if (!isUsed(hb, next)) {
    listRemove(hb, next);
    size += sizeOf(hb, next);
  }
  uint32_t before = word(hb, b + 4);
  if (before && !isUsed(hb, b - before)) {
    b -= before;
    listRemove(hb, b);
    size += before;
  }
  setBlock(hb, b, size, false);
  listPush(hb, b);
}

// Cuts a used block b down to `need` bytes when the rest makes a block of its own.
void trimBlock(uint8_t* hb, uint32_t b, uint32_t need) {
  uint32_t size = sizeOf(hb, b);
  if (size - need < kMinBlock) return;
  setBlock(hb, b, need, true);
  setBlock(hb, b + need, size - need, true);
  releaseBlock(hb, b + need);
}

uint32_t blockNeed(uint32_t bytes) {
  uint64_t need = (uint64_t(bytes) + kBlockHeader + 7) & ~uint64_t(7);
  if (need < kMinBlock) need = kMinBlock;
  return need > 0x7FFFFFF8u ? 0 : uint32_t(need);
}

// Block offset of a payload pointer, or 0 when it isn't a live block of this heap.
uint32_t blockOf(uint8_t* hb, const void* p) {
  auto* bp = static_cast<const uint8_t*>(p);
  if (bp < hb + kFirstBlock + kBlockHeader || bp >= hb + heapEnd(hb)) return 0;
  uint32_t b = uint32_t(bp - hb) - kBlockHeader;
  if (b & 7u || !isUsed(hb, b)) return 0;
  uint32_t size = sizeOf(hb, b);
  if (size < kMinBlock || b + size > heapEnd(hb) - kBlockHeader) return 0;
  return b;
}

void spinTake(int32_t& w) {
  std::atomic_ref<int32_t> a(w);
  while (a.fetch_add(1) != -1) {
    a.fetch_sub(1);
    plat::sleepMs(1);
  }
}
void spinGive(int32_t& w) { std::atomic_ref<int32_t>(w).fetch_sub(1); }

struct HeapLock {
  explicit HeapLock(uint8_t* hb) : w(lockWord(hb, cbf::kHeapLock)) { spinTake(w); }
  ~HeapLock() { spinGive(w); }
  int32_t& w;
};

void* allocUnlocked(uint8_t* hb, uint32_t bytes) {
  uint32_t need = blockNeed(bytes);
  if (!need) return nullptr;
  for (uint32_t b = word(hb, hh::kFreeHead); b; b = word(hb, b + 8)) {
    if (sizeOf(hb, b) < need) continue;
    listRemove(hb, b);
    setBlock(hb, b, sizeOf(hb, b), true);
    trimBlock(hb, b, need);
    uint32_t size = sizeOf(hb, b);
    std::memset(hb + b + kBlockHeader, 0, size - kBlockHeader);
    word(hb, hh::kLiveBytes) += size;
    word(hb, hh::kLiveBlocks) += 1;
    return hb + b + kBlockHeader;
  }
  return nullptr;
}

void freeUnlocked(uint8_t* hb, void* p) {
  uint32_t b = blockOf(hb, p);
  if (!b) return;  // not ours, or freed already: ignoring it keeps the heap intact
  word(hb, hh::kLiveBytes) -= sizeOf(hb, b);
  word(hb, hh::kLiveBlocks) -= 1;
  releaseBlock(hb, b);
}

void* reallocUnlocked(uint8_t* hb, void* p, uint32_t bytes) {
  if (!p) return allocUnlocked(hb, bytes);
  uint32_t b = blockOf(hb, p);
  uint32_t need = blockNeed(bytes);
  if (!b || !need) return nullptr;
  uint32_t size = sizeOf(hb, b);
  if (need <= size) {
    trimBlock(hb, b, need);
    word(hb, hh::kLiveBytes) -= size - sizeOf(hb, b);
    return p;
  }
  uint32_t next = b + size;
  if (!isUsed(hb, next) && size + sizeOf(hb, next) >= need) {
    listRemove(hb, next);
    setBlock(hb, b, size + sizeOf(hb, next), true);
    trimBlock(hb, b, need);
    uint32_t grown = sizeOf(hb, b);
    std::memset(hb + b + size, 0, grown - size);
    word(hb, hh::kLiveBytes) += grown - size;
    return p;
  }
  void* moved = allocUnlocked(hb, bytes);
  if (!moved) return nullptr;
  std::memcpy(moved, p, size - kBlockHeader);
  freeUnlocked(hb, p);
  return moved;
}

// Lays out an empty heap with its control block. False when the memory is too small.
bool formatHeap(uint8_t* hb, uint32_t size) {
  if (size < kMinAreaSize) return false;
  std::memset(hb, 0, kFirstBlock);
  word(hb, hh::kSize) = size;
  uint32_t end = heapEnd(hb);
  // One free block spanning everything, then a used sentinel of size 0 that stops merging.
  uint32_t span = end - kBlockHeader - kFirstBlock;
  word(hb, kFirstBlock + 4) = 0;
  setBlock(hb, kFirstBlock, span, false);
  word(hb, end - kBlockHeader) = 1;
  listPush(hb, kFirstBlock);
  void* cb = allocUnlocked(hb, cbf::kSize);
  if (!cb) return false;
  word(hb, hh::kControl) = uint32_t(static_cast<uint8_t*>(cb) - hb);
  for (uint32_t off : {cbf::kGlobalLock, cbf::kReserved52, cbf::kHeapLock, cbf::kNamedLock})
    lockWord(hb, off) = -1;
  word(hb, hh::kVersion) = kHeapVersion;
  word(hb, hh::kMagic) = kHeapMagic;  // last: the header is valid only when complete
  return true;
}

// ---- named blocks ----

uint32_t nameHash(const char* name) {
  uint32_t sum = 0;
  // Upper-cased, so that names equal without regard to case land in the same list.
  for (const char* c = name; *c; ++c) sum += uint8_t(std::toupper(uint8_t(*c)));
  return sum % kNamedLists;
}

bool sameName(const char* a, const char* b) {
  for (; *a && *b; ++a, ++b)
    if (std::toupper(uint8_t(*a)) != std::toupper(uint8_t(*b))) return false;
  return *a == *b;
}

uint32_t namedDataOffset(size_t nameLen) { return (kNamedName + uint32_t(nameLen) + 1 + 7) & ~7u; }

thread_local uint32_t t_namedDepth = 0;

}  // namespace

bool heapValid(uint8_t* hb, uint32_t mappedSize) {
  return word(hb, hh::kMagic) == kHeapMagic && word(hb, hh::kVersion) == kHeapVersion &&
         word(hb, hh::kSize) >= kMinAreaSize && word(hb, hh::kSize) <= mappedSize &&
         word(hb, hh::kControl) >= kFirstBlock &&
         word(hb, hh::kControl) + cbf::kSize <= word(hb, hh::kSize);
}

bool heapFormat(uint8_t* hb, uint32_t size) { return formatHeap(hb, size); }

void heapInvalidate(uint8_t* hb) { word(hb, hh::kMagic) = 0; }

uint32_t& heapHeaderWord(uint32_t off) { return word(areaBase(), off); }

void* heapAlloc(uint32_t bytes) {
  uint8_t* hb = areaBase();
  HeapLock lock(hb);
  return allocUnlocked(hb, bytes);
}

void* heapRealloc(void* block, uint32_t bytes) {
  uint8_t* hb = areaBase();
  HeapLock lock(hb);
  return reallocUnlocked(hb, block, bytes);
}

void heapFree(void* block) {
  if (!block) return;
  uint8_t* hb = areaBase();
  HeapLock lock(hb);
  freeUnlocked(hb, block);
}

uint32_t heapBlockSize(const void* block) {
  uint8_t* hb = areaBase();
  uint32_t b = blockOf(hb, block);
  return b ? sizeOf(hb, b) - kBlockHeader : 0;
}

bool heapCheck(HeapStats* out) {
  uint8_t* hb = areaBase();
  HeapLock lock(hb);
  HeapStats s{};
  uint32_t end = heapEnd(hb) - kBlockHeader, before = 0, freeInChain = 0;
  bool ok = true;
  uint32_t b = kFirstBlock;
  while (b < end) {
    uint32_t size = sizeOf(hb, b);
    if (size < kMinBlock || b + size > end || word(hb, b + 4) != before) { ok = false; break; }
    if (isUsed(hb, b)) {
      s.liveBlocks++;
      s.liveBytes += size;
    } else {
      if (before && !isUsed(hb, b - before)) ok = false;  // two free neighbours: missed merge
      s.freeBytes += size;
      freeInChain++;
    }
    before = size;
    b += size;
  }
  if (b != end) ok = false;
  uint32_t listed = 0;
  for (uint32_t f = word(hb, hh::kFreeHead); f && listed <= freeInChain; f = word(hb, f + 8)) listed++;
  s.freeBlocks = freeInChain;
  if (listed != freeInChain) ok = false;
  if (s.liveBlocks != word(hb, hh::kLiveBlocks) || s.liveBytes != word(hb, hh::kLiveBytes)) ok = false;
  if (out) *out = s;
  return ok;
}

}  // namespace quib

using namespace quib;

namespace {
uint8_t* heapOf(HBHEAP heap) {
  auto* hb = static_cast<uint8_t*>(heap);
  return hb && word(hb, hh::kMagic) == kHeapMagic ? hb : nullptr;
}
}  // namespace

extern "C" {

HBHEAP bhInit(void* base, uint32_t size) {
  auto* hb = static_cast<uint8_t*>(base);
  if (!hb) return nullptr;
  if (ensureAttached() && hb == areaBase()) return hb;  // the library's own heap
  if (word(hb, hh::kMagic) == kHeapMagic && word(hb, hh::kVersion) == kHeapVersion &&
      word(hb, hh::kSize) <= size)
    return hb;
  if (word(hb, hh::kMagic) == kHeapMagic)
    plat::messageBox(0, "The existing heap structure has a different version", "ORBHEAP32.DLL", 0);
  if (size < kMinAreaSize) {
    plat::messageBox(0, kTooSmallText, "ORBHEAP32.DLL", 0);
    return nullptr;
  }
  return formatHeap(hb, size) ? hb : nullptr;
}

void bhDestroy(HBHEAP heap) {
  if (uint8_t* hb = heapOf(heap)) heapInvalidate(hb);
}

void* bhAlloc(HBHEAP heap, uint32_t bytes) {
  uint8_t* hb = heapOf(heap);
  if (!hb) return nullptr;
  HeapLock lock(hb);
  return allocUnlocked(hb, bytes);
}

void* bhcAlloc(HBHEAP heap, uint32_t count, uint32_t size) {
  uint64_t total = uint64_t(count) * size;
  return total > 0xFFFFFFFFull ? nullptr : bhAlloc(heap, uint32_t(total));
}

void* bhRealloc(HBHEAP heap, void* block, uint32_t bytes) {
  uint8_t* hb = heapOf(heap);
  if (!hb) return nullptr;
  HeapLock lock(hb);
  return reallocUnlocked(hb, block, bytes);
}

void bhFree(HBHEAP heap, void* block) {
  uint8_t* hb = heapOf(heap);
  if (!hb || !block) return;
  HeapLock lock(hb);
  freeUnlocked(hb, block);
}

void bhLock(HBHEAP heap) {
  uint8_t* hb = heapOf(heap);
  if (!hb) return;
  uint32_t me = plat::threadId();
  std::atomic_ref<uint32_t> owner(word(hb, word(hb, hh::kControl) + cbf::kNamedOwner));
  if (owner.load() == me) {  // re-entrant for the thread that holds it
    ++t_namedDepth;
    return;
  }
  spinTake(lockWord(hb, cbf::kNamedLock));
  owner.store(me);
  t_namedDepth = 1;
}

void bhUnlock(HBHEAP heap) {
  uint8_t* hb = heapOf(heap);
  if (!hb) return;
  std::atomic_ref<uint32_t> owner(word(hb, word(hb, hh::kControl) + cbf::kNamedOwner));
  if (owner.load() != plat::threadId() || t_namedDepth == 0) return;
  if (--t_namedDepth) return;
  owner.store(0);
  spinGive(lockWord(hb, cbf::kNamedLock));
}

void* bhCreate(HBHEAP heap, const char* name, uint32_t size, int32_t* createdOut) {
  uint8_t* hb = heapOf(heap);
  if (createdOut) *createdOut = 0;
  if (!hb || !name || !*name) return nullptr;
  size_t nameLen = std::strlen(name);
  if (nameLen > 0xFFFF) return nullptr;
  bhLock(heap);
  uint32_t& head = word(hb, hh::kNamed + 4 * nameHash(name));
  for (uint32_t n = head; n; n = word(hb, n + kNamedNext)) {
    if (sameName(reinterpret_cast<char*>(hb + n + kNamedName), name)) {
      word(hb, n + kNamedCount) += 1;
      return hb + n + namedDataOffset(std::strlen(reinterpret_cast<char*>(hb + n + kNamedName)));
    }
  }
  uint32_t dataOff = namedDataOffset(nameLen);
  void* p = bhAlloc(heap, uint32_t(std::min<uint64_t>(uint64_t(dataOff) + size, 0xFFFFFFFFull)));
  if (!p || uint64_t(dataOff) + size > 0xFFFFFFFFull) {
    bhFree(heap, p);
    bhUnlock(heap);
    return nullptr;
  }
  uint32_t n = uint32_t(static_cast<uint8_t*>(p) - hb);
  word(hb, n + kNamedCount) = 1;
  word(hb, n + kNamedSize) = size;
  std::memcpy(hb + n + kNamedName, name, nameLen + 1);
  word(hb, n + kNamedNext) = head;
  head = n;
  if (createdOut) *createdOut = 1;
  return hb + n + dataOff;
}

void bhDelete(HBHEAP heap, const char* name) {
  uint8_t* hb = heapOf(heap);
  if (!hb || !name) return;
  bhLock(heap);
  uint32_t* link = &word(hb, hh::kNamed + 4 * nameHash(name));
  for (uint32_t n = *link; n; link = &word(hb, n + kNamedNext), n = *link) {
    if (!sameName(reinterpret_cast<char*>(hb + n + kNamedName), name)) continue;
    if (--word(hb, n + kNamedCount) == 0) {
      *link = word(hb, n + kNamedNext);
      bhFree(heap, hb + n);
    }
    break;
  }
  bhUnlock(heap);
}

}  // extern "C"
