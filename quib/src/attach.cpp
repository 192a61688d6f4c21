// Mapping the shared area, attaching processes to it and the global lock.
//
// Attach and detach of processes are serialised by the platform's attach lock (a file lock in
// the home), so two processes starting at once never both initialise the area. The area keeps
// a list of attached process ids (a heap block referenced from heap header word 144: u32
// capacity, u32 count, then the ids). Each attach first drops the processes on that list that
// no longer exist, destroying their private collections and free-standing tables; when none
// of them is alive the area is started afresh, so a crashed process leaves nothing behind.
//
// The global lock is the word at offset 48 of the control block (-1 free): take by atomic
// increment (0 = taken), undo and sleep 1 ms otherwise. The holder writes its process id into
// the reserved word at offset 32 right after taking it and clears it before giving it back.
// A waiter that has polled for a while looks at that id; when the process is gone, the waiter
// swaps the id for its own with a compare-exchange and carries on as the holder (the lock word
// still counts the dead holder's increment, so the waiter's later release frees it). Only one
// waiter can win that exchange. What the dead holder was changing may be half done; recovery
// keeps the other processes running, it can't undo that change.
#include <dlfcn.h>

#include <atomic>
#include <cstdio>
#include <cstdlib>
#include <mutex>
#include <string>

#include "area.h"
#include "plat/plat.h"
#include "store.h"
#include "tables.h"

namespace quib {

namespace {

constexpr const char* kAreaName = "VOZA_VA";
constexpr const char* kRegistryKey = "HKEY_CLASSES_ROOT\\SOFTWARE\\VARDEN\\QUIB32\\SHAREDMEM";
constexpr uintptr_t kDefaultBase = 0x40000000;
constexpr uint32_t kDefaultSize = 0x200000;
constexpr uint32_t kRecoverAfterPolls = 200;  // about 200 ms of waiting

enum State { kNone, kAttached, kFailed, kDetached };
std::atomic<int> g_state{kNone};
std::mutex g_attachMutex;
plat::SharedArea g_area;
uint32_t g_pid = 0;

uint32_t readRegistryHex(const char* value, uint32_t def) {
  std::string text;
  if (!plat::registryGet(std::string(kRegistryKey) + "\\" + value, "", &text) || text.empty())
    return def;
  char* end = nullptr;
  unsigned long v = std::strtoul(text.c_str(), &end, 16);
  return (end == text.c_str() || v == 0 || v > 0xFFFFFFFFul) ? def : uint32_t(v);
}

// The attached-process list, or null when there is none or it doesn't hold together.
uint32_t* procList() {
  auto* list = fromOffset<uint32_t>(heapHeaderWord(hh::kProcList));
  if (!list || !inArea(list, 8) || list[1] > list[0] || list[0] > areaSize() / 4 ||
      !inArea(list, 8 + 4 * list[0]))
    return nullptr;
  return list;
}

bool procListAdd(uint32_t pid) {
  uint32_t* list = procList();
  uint32_t cap = list ? list[0] : 0, count = list ? list[1] : 0;
  if (count == cap) {
    uint32_t grown = cap ? cap * 2 : 16;
    auto* moved = static_cast<uint32_t*>(heapRealloc(list, 8 + 4 * grown));
    if (!moved) return false;
    moved[0] = grown;
    list = moved;
    heapHeaderWord(hh::kProcList) = toOffset(list);
  }
  list[2 + count] = pid;
  list[1] = count + 1;
  return true;
}

void procListRemoveAt(uint32_t i) {
  uint32_t* list = procList();
  uint32_t count = list[1];
  for (uint32_t j = i; j + 1 < count; ++j) list[2 + j] = list[3 + j];
  list[1] = count - 1;
}

bool anyListedAlive() {
  uint32_t* list = procList();
  if (!list) return false;
  for (uint32_t i = 0; i < list[1]; ++i)
    if (plat::processAlive(list[2 + i])) return true;
  return false;
}

// Drops listed processes that ended without detaching, with everything they left, and this
// process itself when it is listed (at detach).
void sweepDeadLocked() {
  uint32_t* list = procList();
  for (uint32_t i = 0; list && i < list[1];) {
    uint32_t pid = list[2 + i];
    if (pid != g_pid && plat::processAlive(pid)) { ++i; continue; }
    procListRemoveAt(i);
    taskAbortLocked(pid);
    list = procList();
  }
  cbWord(cbf::kAttached) = list ? list[1] : 0;
}

uint32_t moduleHandle() {
  Dl_info info{};
  if (dladdr(reinterpret_cast<void*>(&moduleHandle), &info) && info.dli_fbase)
    return uint32_t(reinterpret_cast<uintptr_t>(info.dli_fbase));
  return 0;
}

// The first process sets up the control block and makes the catalog.
bool initControlBlockLocked() {
  cbWord(cbf::kAdvisorFlag) = 0;
  cbWord(cbf::kAdvisor) = 0;
  cbWord(cbf::kCatalog) = 0;
  cbWord(cbf::kCounter) = 0;
  cbWord(cbf::kHighQuib) = 0;
  cbWord(cbf::kHighTable) = 0;
  cbWord(cbf::kModule) = moduleHandle();
  cbWord(cbf::kAdviceMsg) = plat::registerWindowMessage("Quib_Advice");
  cbWord(cbf::kThunkMsg) = plat::registerWindowMessage("Thunk_Advice");
  cbWord(cbf::kCounter) = 1;
  HQUIB catalog = createQuibLocked("_Catalog", 0);
  if (!catalog) return false;
  wr16(quibBlock(catalog) + qh::kShareCount, 1);
  cbWord(cbf::kCatalog) = catalog;
  cbWord(cbf::kTableHeaderSize) = 48;
  cbWord(cbf::kAttached) = 0;
  return true;
}

bool takeLock(bool mayRecover);
void giveLock();

void detachAtExit();

bool attachLocked() {
  uint32_t base = readRegistryHex("QuibBaseAddress", kDefaultBase);
  uint32_t size = readRegistryHex("QuibMemorySize", kDefaultSize);
  if (size < kMinAreaSize) {
    plat::messageBox(0, kTooSmallText, "ORBHEAP32.DLL", 0);
    return false;
  }
  plat::AttachLock serial(kAreaName);
  std::string err;
  if (!plat::mapSharedArea(kAreaName, base, size, &g_area, &err)) {
    plat::messageBox(0, ("Cannot map QUIB shared mem area: " + err).c_str(), "QUIB32.DLL", 0);
    return false;
  }
  auto* hb = static_cast<uint8_t*>(g_area.base);
  if (rd32(hb + hh::kMagic) == kHeapMagic && rd32(hb + hh::kSize) > size && anyListedAlive()) {
    // Others work in a bigger area: starting it afresh under them would wreck their data.
    plat::messageBox(0, "Cannot bhInit QUIB shared mem area", "QUIB32.DLL", 0);
    plat::unmapSharedArea(&g_area);
    return false;
  }
  bool fresh = !heapValid(hb, size);
  if (!fresh && !anyListedAlive()) fresh = true;  // left behind by processes that crashed
  if (fresh && rd32(hb + hh::kMagic) == kHeapMagic && rd32(hb + hh::kVersion) != kHeapVersion)
    plat::messageBox(0, "The existing heap structure has a different version", "ORBHEAP32.DLL", 0);
  if (fresh && !heapFormat(hb, size)) {
    plat::messageBox(0, "Cannot bhInit QUIB shared mem area", "QUIB32.DLL", 0);
    plat::unmapSharedArea(&g_area);
    return false;
  }
  g_pid = plat::processId();
  g_state = kAttached;  // areaBase() and the lock work from here on
  takeLock(true);
  bool ok = true;
  if (fresh) ok = initControlBlockLocked();
  else sweepDeadLocked();
  ok = ok && procListAdd(g_pid);
  if (ok) cbWord(cbf::kAttached) = procList()[1];
  giveLock();
  if (!ok) {
    g_state = kFailed;
    plat::messageBox(0, "Cannot bhInit QUIB shared mem area", "QUIB32.DLL", 0);
    return false;
  }
  // Touch what detach needs so that it outlives our exit handler.
  (void)plat::home();
  std::atexit(detachAtExit);
  return true;
}

std::atomic_ref<int32_t> lockWordRef() {
  return std::atomic_ref<int32_t>(reinterpret_cast<int32_t&>(cbWord(cbf::kGlobalLock)));
}
std::atomic_ref<uint32_t> holderRef() { return std::atomic_ref<uint32_t>(cbWord(cbf::kLockOwnerPid)); }

// Takes over the lock of a holder whose process has ended. True when this thread now holds it.
bool recoverFromDeadHolder() {
  uint32_t holder = holderRef().load();
  if (holder == 0 || holder == g_pid || plat::processAlive(holder)) return false;
  return holderRef().compare_exchange_strong(holder, g_pid);
}

bool takeLock(bool mayRecover) {
  auto word = lockWordRef();
  for (uint32_t polls = 1;; ++polls) {
    if (word.fetch_add(1) == -1) {
      holderRef().store(g_pid);
      return true;
    }
    word.fetch_sub(1);
    if (mayRecover && polls % kRecoverAfterPolls == 0 && recoverFromDeadHolder()) return true;
    plat::sleepMs(1);
  }
}

void giveLock() {
  holderRef().store(0);
  lockWordRef().fetch_sub(1);
}

// Runs when the process ends: its private collections and tables go; the last process
// leaving removes the area so that the next one starts afresh. The home may be gone already
// (test homes are removed before exit): without the attach lock we still detach.
void detachAtExit() {
  if (g_state != kAttached) return;
  plat::AttachLock serial(kAreaName);
  takeLock(true);
  sweepDeadLocked();  // this process, and any that ended without detaching
  uint32_t left = cbWord(cbf::kAttached);
  giveLock();
  g_state = kDetached;
  if (left == 0) {
    heapInvalidate(areaBase());
    plat::removeSharedArea(kAreaName);
  }
}

}  // namespace

uint8_t* areaBase() { return static_cast<uint8_t*>(g_area.base); }
uint32_t areaSize() { return g_area.size; }

bool inArea(const void* p, uint32_t n) {
  auto* bp = static_cast<const uint8_t*>(p);
  uint8_t* base = areaBase();
  return base && bp >= base && bp <= base + g_area.size && n <= uint32_t(base + g_area.size - bp);
}

uint32_t& cbWord(uint32_t offset) {
  return *reinterpret_cast<uint32_t*>(areaBase() + heapHeaderWord(hh::kControl) + offset);
}

bool ensureAttached() {
  int state = g_state.load();
  if (state == kAttached) return true;
  if (state != kNone) return false;
  std::lock_guard<std::mutex> guard(g_attachMutex);
  if (g_state.load() == kNone && !attachLocked() && g_state.load() == kNone) g_state = kFailed;
  return g_state.load() == kAttached;
}

bool acquire() { return ensureAttached() && takeLock(true); }
void release() { giveLock(); }

uint32_t attachedProcessCount() { return cbWord(cbf::kAttached); }

}  // namespace quib
