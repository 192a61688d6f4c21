// Collection internals shared by the item, table and dump code. All functions expect the
// global lock to be held; those that send notices release and retake it.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

#include "area.h"
#include "quib.h"

namespace quib {

constexpr uint32_t kQuibHandleBase = 0x4000;
constexpr uint32_t kTableHandleBase = 0x8000;

// Collection block header (little-endian, 678 bytes).
namespace qh {
constexpr uint32_t kMagic = 0, kFormat = 2, kStamp = 4, kItemCount = 6, kShareCount = 8, kUsed = 10,
                   kHeaderSize = 12, kName = 14, kCreatorPid = 78, kOwnerThread = 82, kProgram = 86,
                   kUnits = 118, kParent = 122, kAdviseWnd = 126, kAdviseCount = 254,
                   kPropTarget = 382, kPropStamp = 510, kTagCache = 638, kItems = 678;
constexpr uint16_t kMagicValue = 0x1010, kFormatValue = 0xCE00;
constexpr uint32_t kNameMax = 64, kUnitBytes = 2048, kMaxUnits = 31, kMaxTotal = 63483;
}  // namespace qh

// Item record: u16 type, u16 changed flag, u16 record length (6 + data), data.
constexpr uint32_t kRecordHeader = 6;
constexpr uint32_t kCopyTagMax = 99;

// One entry of a collection's item area, as pointers into the block (valid until the next
// change of the collection).
struct ItemView {
  const char* tag = nullptr;
  uint16_t tagLen = 0;
  const uint8_t* record = nullptr;  // the item record
  uint16_t recordLen = 0;
  uint16_t type() const { return rd16(record); }
  const uint8_t* data() const { return record + kRecordHeader; }
  uint16_t dataLen() const { return uint16_t(recordLen - kRecordHeader); }
};

// The block of a live collection, or null (a slot holding a damaged block is cleared).
uint8_t* quibBlock(HQUIB h);
// As quibBlock, but first waits (releasing the lock between 1 ms polls) while another thread
// holds the collection's transaction. Null when the collection is gone.
uint8_t* quibLookupWait(HQUIB h);

// Entry access: the i-th entry in storage order, or the entry of a tag (case-insensitive).
// Both stop at a damaged entry (false). findItem uses and feeds the tag cache.
bool itemAt(uint8_t* block, uint32_t index, ItemView* out);
bool findItem(uint8_t* block, const char* tag, size_t tagLen, ItemView* out);

// The one path behind every write: record (type, flag, length, data) or null to remove.
// Returns 1 or 0. May release and retake the lock to send the change notice.
int setItemLocked(HQUIB h, const char* tag, size_t tagLen, const uint8_t* record, bool notify);

// Makes a private collection (share count 0) with the given name and parent (0: top level).
HQUIB createQuibLocked(const char* name, HQUIB parent);
// Destroys a collection with its nested collections and tables.
void destroyQuibLocked(HQUIB h);
// Sends the change notice of a tag to advise windows and propagation targets.
void noticeLocked(HQUIB h, const char* tag, size_t tagLen);
// The calling thread's id, as transactions record it.
uint32_t currentThreadId();
// True when the collection is in a transaction (any owner).
bool inTransaction(const uint8_t* block);

// Tags are equal when their lengths match and their characters match without regard to
// ASCII case.
bool tagsEqual(const char* a, size_t aLen, const char* b, size_t bLen);
// As findItem, without feeding the tag cache (the write path).
bool findItemForWrite(uint8_t* block, const char* tag, size_t tagLen, ItemView* out);
// Removes every item without notices, destroying nested collections and tables.
void emptyQuietLocked(HQUIB h);
// Removes every item with a change notice each (at most the items present at the start, so
// a window that adds items while notified can't keep it going).
void emptyNoticingLocked(HQUIB h);
// After a transaction ended: removal notices in queue order, then the changed items.
void unlockNoticesLocked(HQUIB h);
// Destroys the top-level private collections and free-standing tables of a process.
void taskAbortLocked(uint32_t pid);
// Checks of the whole store, for tests: entries, used bytes, units and the tag cache.
bool quibInvariantsHold(HQUIB h);
uint32_t liveQuibCount();

// Deep copies: a record made for the target collection (its nested collection or table
// copied), and every item of source appended to target without notices. Tags over 99
// characters fail the copy.
bool deepCopyRecordLocked(const ItemView& v, HQUIB target, std::vector<uint8_t>* out);
bool copyItemsLocked(HQUIB target, HQUIB source);
// The text form of an item (quibGetString); false for tables and collections.
bool textFormOf(const ItemView& v, std::string* out);
// Removes the catalog entry of a shared collection that was just destroyed.
void removeCatalogEntryLocked(const std::string& name, HQUIB h);

}  // namespace quib
