// The shared area: its mapping, the control block, the shared heap and the global lock.
// Everything here is used with the global lock held unless said otherwise.
#pragma once

#include <cstdint>
#include <cstring>

namespace quib {

// Base of the mapped area in this process (the same address in every process).
uint8_t* areaBase();
uint32_t areaSize();

// Inside the area every address field is a 32-bit offset from the base; 0 means none.
inline uint32_t toOffset(const void* p) {
  return p ? uint32_t(static_cast<const uint8_t*>(p) - areaBase()) : 0;
}
template <class T = uint8_t>
inline T* fromOffset(uint32_t off) {
  return off ? reinterpret_cast<T*>(areaBase() + off) : nullptr;
}
// True when [p, p + n) lies inside the area.
bool inArea(const void* p, uint32_t n);

// Control block: offsets of its 32-bit fields.
namespace cbf {
constexpr uint32_t kModule = 0, kCatalog = 4, kCounter = 8, kAdviceMsg = 12, kTableHeaderSize = 16,
                   kAttached = 20, kHighQuib = 24, kHighTable = 28, kLockOwnerPid = 32,
                   kAdvisorFlag = 36, kAdvisor = 40, kThunkMsg = 44, kGlobalLock = 48,
                   kReserved52 = 52, kNamedOwner = 56, kHeapLock = 60, kNamedLock = 64,
                   kTableHeaders = 68, kQuibBlocks = 1088, kTableData = 2108, kTableOwnerPid = 5168,
                   kCommQueue = 6188, kCommUsed = 7208, kCommBlocks = 8228;
constexpr uint32_t kSize = 9248;
}  // namespace cbf

constexpr uint32_t kSlots = 255;  // slots 1..254 are given out; 0 never

// A 32-bit word of the control block, and the i-th word of one of its arrays.
uint32_t& cbWord(uint32_t offset);
inline uint32_t& cbArray(uint32_t arrayOffset, uint32_t index) { return cbWord(arrayOffset + 4 * index); }

// The shared heap (zero-filled allocations; null on failure).
void* heapAlloc(uint32_t bytes);
void* heapRealloc(void* block, uint32_t bytes);
void heapFree(void* block);
uint32_t heapBlockSize(const void* block);  // usable size of a live block

// Heap header at the start of the area (156 bytes): offsets of its 32-bit fields.
namespace hh {
constexpr uint32_t kMagic = 0, kControl = 4, kVersion = 8, kSize = 12, kFreeHead = 16,
                   kLiveBytes = 20, kLiveBlocks = 24, kNamed = 28, kProcList = 144;
}  // namespace hh
constexpr uint32_t kHeapMagic = 0x64617665, kHeapVersion = 156, kMinAreaSize = 196608;
constexpr const char* kTooSmallText =
    " Shared memory allocated is too small to start a heap.\n Resize to 196608 bytes or larger and try again";

// Heap set-up on raw memory at hb (the area's base for the library's own heap).
bool heapValid(uint8_t* hb, uint32_t mappedSize);
bool heapFormat(uint8_t* hb, uint32_t size);  // empty heap plus a fresh control block
void heapInvalidate(uint8_t* hb);
uint32_t& heapHeaderWord(uint32_t offset);

// Heap accounting for tests: false when the block chain, the free list or the counters
// disagree.
struct HeapStats {
  uint32_t liveBlocks, liveBytes, freeBlocks, freeBytes;
};
bool heapCheck(HeapStats* out);

// Maps the area and attaches this process on first use; false when the area can't be used.
bool ensureAttached();

// The global lock. acquire() attaches this process to the area on first use and returns
// false when the area can't be used (the operation then gives its failure value).
bool acquire();
void release();

// Scoped hold of the global lock; unlock()/relock() around notices and waits.
class Locked {
 public:
  Locked() : held_(acquire()) {}
  ~Locked() { if (held_) release(); }
  Locked(const Locked&) = delete;
  Locked& operator=(const Locked&) = delete;
  bool ok() const { return held_; }
  void unlock() { if (held_) { release(); held_ = false; } }
  bool relock() { if (!held_) held_ = acquire(); return held_; }

 private:
  bool held_;
};

// Little-endian access to fields of blocks in the area (the machine's order).
inline uint16_t rd16(const uint8_t* p) { uint16_t v; std::memcpy(&v, p, 2); return v; }
inline uint32_t rd32(const uint8_t* p) { uint32_t v; std::memcpy(&v, p, 4); return v; }
inline void wr16(uint8_t* p, uint16_t v) { std::memcpy(p, &v, 2); }
inline void wr32(uint8_t* p, uint32_t v) { std::memcpy(p, &v, 4); }

}  // namespace quib
