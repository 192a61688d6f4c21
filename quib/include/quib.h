/* quib32: collections of tagged items and tables, shared by all threads and processes.
 * Every operation takes the one global lock of the shared area. Handles are valid in every
 * process. Failure values: 0 for handles, counts and flags, -1 for indexes and comparisons,
 * NULL for obtained buffers. */
#ifndef QUIB_H
#define QUIB_H

#include <stdint.h>

#ifdef __cplusplus
extern "C" {
#endif

/* A collection handle is 0x4000 plus its slot number, and only slots 1..254 are handed out, so
   0x4001 is slot 1 and 0x40FE is slot 254. */
typedef uint32_t HQUIB;  /* 0x4001..0x40FE, 0 = none */
/* A table handle is 0x8000 plus its slot number in the same way: slot 1 is 0x8001 and slot 254 is
   0x80FE. */
typedef uint32_t HTABLE; /* 0x8001..0x80FE, 0 = none */
typedef uint32_t QUIBWND; /* a window handle of the platform layer */

/* Item types */
enum {
  /* This is 0, the same as the header's zero failure value, so a type of 0 cannot tell an absent
     item apart from a failed call. */
  QUIB_TYPE_NONE = 0,
  QUIB_TYPE_RAW = 1,
  /* The fuzz driver uses this type to pick the items it passes to quibGetTable. */
  QUIB_TYPE_TABLE = 2,
  QUIB_TYPE_QUIB = 3,
  QUIB_TYPE_TIME = 4,
  QUIB_TYPE_NUMERIC = 5,
  QUIB_TYPE_STRING = 6,
  QUIB_TYPE_TPXDATE = 7
};

/* Special rows of table operations */
enum { TABLE_ROW_HEADER = -1, TABLE_ROW_APPEND = -4, TABLE_ROW_NAMES = -5, TABLE_ROW_TAIL = -6 };

/* A caller's allocator for the obtain operations. */
typedef void* (*QUIBALLOCATOR)(uint32_t bytes);

/* ---- Opening, closing and information ---- */
HQUIB quibOpen(const char* name);
void quibClose(HQUIB h);
HQUIB quibOpenUnique(const char* name);
uint32_t quibGenerateNewName(char* buffer, uint32_t size);
uint32_t quibGetName(HQUIB h, char* buffer, uint32_t size);
uint32_t quibGetCreator(HQUIB h, char* buffer, uint32_t size);
uint32_t quibGetShareCount(HQUIB h);
/* The fuzz driver walks indexes from 0 while they stay below this count and names each item with
   quibNameItem. A zero result from quibNameItem skips that index. */
uint32_t quibItemCount(HQUIB h);
uint32_t quibNameItem(HQUIB h, uint32_t index, char* buffer, uint32_t size);
uint32_t quibGetType(HQUIB h, const char* tag);
int32_t quibIsBadQuibHandle(HQUIB h);
uint32_t quibGetNonSharedHandles(HQUIB* array, uint32_t sizeBytes);

/* ---- Writing items: 1 on success, 0 on failure ---- */
int32_t quibSetItem(HQUIB h, const char* tag, const void* data, int32_t length);
int32_t quibSetString(HQUIB h, const char* tag, const char* text);
int32_t quibSetNumeric(HQUIB h, const char* tag, int32_t value);
int32_t quibSetTime(HQUIB h, const char* tag, uint32_t timeValue);
int32_t quibSetTPXDATE(HQUIB h, const char* tag, const char* text);
int32_t quibSetQuib(HQUIB h, const char* tag, HQUIB source);
int32_t quibCopyItem(HQUIB target, HQUIB source, const char* tag);
int32_t quibRenameTag(HQUIB h, const char* oldTag, const char* newTag);
int32_t quibMerge(HQUIB target, HQUIB source);
void quibEmpty(HQUIB h);

/* ---- Reading items ---- */
uint32_t quibGetString(HQUIB h, const char* tag, char* buffer, uint32_t size);
char* quibObtainString(HQUIB h, const char* tag, QUIBALLOCATOR allocator, uint32_t* lengthOut);
uint32_t quibGetItem(HQUIB h, const char* tag, void* buffer, uint32_t size);
void* quibObtainItem(HQUIB h, const char* tag, QUIBALLOCATOR allocator, uint32_t* lengthOut);
int32_t quibGetNumeric(HQUIB h, const char* tag);
int32_t quibGetTime(HQUIB h, const char* tag, uint32_t* timeOut);
uint32_t quibGetTPXDATE(HQUIB h, const char* tag, char* buffer, uint32_t size);
HQUIB quibGetQuib(HQUIB h, const char* tag);
/* This is a comparison, so it returns -1 on failure, as the header's convention states. */
int32_t quibCompare(HQUIB h, const char* tag, const char* text, int32_t count);
uint32_t quibSubstitute(HQUIB h, const char* templ, char* buffer, uint32_t size);

/* ---- Memory for callers (shared heap) ---- */
void* quibAlloc(uint32_t bytes);
void quibFree(void* block);

/* ---- Tables ---- */
HTABLE tableCreate(uint32_t columns, uint32_t type);
void tableDestroy(HTABLE t);
HTABLE tableCopy(HTABLE t, uint32_t ignored);
int32_t tableAddRow(HTABLE t, int32_t row);
int32_t tableDeleteRow(HTABLE t, int32_t row);
/* The row data is its fields back to back, each ended by a NUL. The length counts the last NUL
   too, so the 4-field sample row is sizeof kRow bytes. TABLE_ROW_APPEND adds the row at the end. */
int32_t tableSetRow(HTABLE t, int32_t row, const void* data, uint32_t length);
uint32_t tableGetRow(HTABLE t, int32_t row, void* buffer, uint32_t size);
int32_t tableSetItem(HTABLE t, int32_t row, int32_t column, const char* text);
int32_t tableSetField(HTABLE t, int32_t row, int32_t column, const char* text);
uint32_t tableGetItem(HTABLE t, int32_t row, int32_t column, char* buffer, uint32_t size);
/* Rows below 0 are the special rows. The fuzz driver reads row -1 with columns from -5 upward.
   Reading rows in ascending order is measured separately from scattered order. */
uint32_t tableGetField(HTABLE t, int32_t row, int32_t column, char* buffer, uint32_t size);
int32_t tableRowCount(HTABLE t);
int32_t tableColCount(HTABLE t);
int32_t tableGetType(HTABLE t);
uint32_t tableGetStamp(HTABLE t);
int32_t tableGetSelection(HTABLE t);
int32_t tableSetSelection(HTABLE t, int32_t row);
int32_t tableGetColIndex(HTABLE t, const char* name);
int32_t tableFindField(HTABLE t, const char* text, int32_t length, int32_t startRow, int32_t column);
int32_t tableFindAbbrev(HTABLE t, const char* text, int32_t length, int32_t startRow, int32_t column);
int32_t tableCompare(HTABLE a, HTABLE b, int32_t startRow, uint32_t flags);
int32_t tableDataToCollection(HTABLE t, HQUIB h);
int32_t tableDataToClipboard(HTABLE t, uint32_t mode);
HTABLE tableDataFromClipboard(QUIBWND owner);
/* The fuzz driver passes copyMode 0 for its own memory and 1 only for a block obtained from
   quibAlloc. */
HTABLE tableLoad(const void* image, uint32_t length, uint32_t copyMode, uint32_t ignored1, uint32_t ignored2);

/* ---- Table items of a collection ---- */
int32_t quibSetTable(HQUIB h, const char* tag, HTABLE t);
/* Every table the fuzz driver gets this way, it later passes to tableDestroy. */
HTABLE quibGetTable(HQUIB h, const char* tag);
int32_t quibTableRowCount(HQUIB h, const char* tag);
int32_t quibTableColCount(HQUIB h, const char* tag);
uint32_t quibTableGetStamp(HQUIB h, const char* tag);
uint32_t quibTableGetRow(HQUIB h, const char* tag, int32_t row, void* buffer, uint32_t size);
uint32_t quibTableGetField(HQUIB h, const char* tag, int32_t row, int32_t column, char* buffer, uint32_t size);
int32_t quibTableGetColIndex(HQUIB h, const char* tag, const char* name);
int32_t quibTableFindField(HQUIB h, const char* tag, const char* text, int32_t length, int32_t startRow, int32_t column);
int32_t quibTableFindAbbrev(HQUIB h, const char* tag, const char* text, int32_t length, int32_t startRow, int32_t column);
int32_t quibTableGetSelection(HQUIB h, const char* tag);
int32_t quibTableSetSelection(HQUIB h, const char* tag, int32_t row);
int32_t quibTableDataToCollection(HQUIB target, HQUIB source, const char* tag);
int32_t quibTableDataToClipboard(HQUIB h, const char* tag, uint32_t mode);
uint32_t quibGetTableHandles(HTABLE* array, uint32_t sizeBytes);

/* ---- Byte-stream form ---- */
uint32_t quibDumpItems(HQUIB h, void* buffer, uint32_t size);
uint32_t quibDumpItemsHex(HQUIB h, char* text, uint32_t size);
/* A return of 1 means the image was taken. The image starts with its total length as a big-endian
   16-bit value (a 10-byte image starts 0x00 0x0A), then the bytes 0xCE 0x00. Next comes a
   big-endian 16-bit sum of every byte from offset 6 on. Images are at most 65534 bytes. */
int32_t quibLoadItems(HQUIB h, const void* image, uint32_t length);
/* The fuzz driver writes each byte with its low hex digit first, so 0x3A is sent as "A3". */
int32_t quibLoadItemsHex(HQUIB h, const char* hex, uint32_t length);
int32_t quibWrite(HQUIB h);

/* ---- Shared collections, advice, propagation, transactions ---- */
HQUIB quibOpenShared(const char* name);
int32_t quibRequestAdvice(HQUIB h, QUIBWND window, int32_t on);
int32_t quibRequestPropagate(HQUIB h, HQUIB target, int32_t on);
int32_t quibLock(HQUIB h);
int32_t quibUnlock(HQUIB h);
void quibRegisterAdvisor(QUIBWND window);
void quibUnregisterAdvisor(QUIBWND ignored);
/* Copies a notice block (16-bit length, tag, NUL) to destination and returns the 32-bit value
 * that follows the tag's NUL. */
uint32_t quibGetThunkMessage(void* destination, const void* noticeBlock);
void quibTaskAbort(uint32_t processId);

/* ---- The based heap ---- */
typedef void* HBHEAP;
HBHEAP bhInit(void* base, uint32_t size);
void bhDestroy(HBHEAP heap);
void* bhAlloc(HBHEAP heap, uint32_t bytes);
void* bhcAlloc(HBHEAP heap, uint32_t count, uint32_t size);
void* bhRealloc(HBHEAP heap, void* block, uint32_t bytes);
void bhFree(HBHEAP heap, void* block);
void* bhCreate(HBHEAP heap, const char* name, uint32_t size, int32_t* createdOut);
void bhDelete(HBHEAP heap, const char* name);
void bhLock(HBHEAP heap);
void bhUnlock(HBHEAP heap);

#ifdef __cplusplus
}
#endif

#endif /* QUIB_H */
