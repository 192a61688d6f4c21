// The flash chip table, as data. Codes 1F22, 1F21, 1FA0 and 1FA3 stand in two lists with
// different chip types: the command that answered decides.
#include "link/chip_table.h"

#include <strings.h>

namespace svx::link {

namespace {

// Answers of "id3", which ChipListOfCommand maps to this list.
constexpr ChipRow kId3[] = {
    {0x89B4, "Intel 28F010", "28F010"},    {0x89BD, "Intel 28F020", "28F020"},
    {0x31B4, "Catalyst 28F010", "28F010"}, {0x31BD, "Catalyst 28F020", "28F020"},
    {0xD5B4, "ISSI 28F010", "28F010"},     {0x01A7, "AMD Am28F010", "28F010"},
    {0x0129, "AMD Am28F020A", "28F020"},   {0x012A, "AMD Am28F020", "28F020"},
    {0x20F4, "SGS M28F201", "28F020"},
};

// Answers of "id0".
constexpr ChipRow kId0[] = {
    {0x7373, "Scan 'n Sew 1", "SnS1"},
    {0x7261, "SRAM", "SRAM"},
};

// This list is shared by "id2" and "id4". Here the codes 1F22, 1F21, 1FA0 and 1FA3 give type
// 29F080.
constexpr ChipRow kId24[] = {
    {0x20E2, "SGS M29F040B", "29F040"},       {0x20F1, "SGS M29F080A", "29F080"},
    {0x20AD, "SGS M29F016B", "29F016"},       {0x20AC, "SGS M29F032D", "29F032"},
    {0xAD40, "Hyundai HY29F040", "29F040"},   {0xADA4, "Hyundai HY29F040A", "29F040"},
    {0xADD5, "Hyundai HY29F080", "29F080"},   {0x01A4, "AMD Am29F040B", "29F040"},
    {0x01D5, "AMD Am29F080B", "29F080"},      {0x01AD, "AMD Am29F016D", "29F016"},
    {0x013D, "AMD Am29F017D", "29F016"},      {0x0141, "AMD Am29F032B", "29F032"},
    {0x04A4, "Fujitsu MBM29F040", "29F040"},  {0x04D5, "Fujitsu MBM29F080A", "29F080"},
    {0x04AD, "Fujitsu MBM29F016A", "29F016"}, {0x043D, "Fujitsu MBM29F017A", "29F016"},
    {0x04D4, "Fujitsu MBM29F033C", "29F032"}, {0x3786, "AMIC A29040A", "29F040"},
    {0x1F22, "Atmel AT49F008", "29F080"},     {0x1F21, "Atmel AT49F008AT", "29F080"},
    {0x1FA0, "Atmel AT49F8192A", "29F080"},   {0x1FA3, "Atmel AT49F8192AT", "29F080"},
    {0x1F13, "Atmel AT49F040", "29F040"},     {0x1FD5, "Atmel AT29C010A", "29C010"},
    {0x1F25, "Atmel AT29C020", "29C020"},     {0x1FA4, "Atmel AT29C040A", "29C040"},
};

// This list is shared by "id5" and "id6". Here the same four Atmel codes give type 29F800.
constexpr ChipRow kId56[] = {
    {0xC223, "Macronix MX29F400T", "29F400"}, {0xC2AB, "Macronix MX29F400B", "29F400"},
    {0xC2D6, "Macronix MX29F800T", "29F800"}, {0xC258, "Macronix MX29F800B", "29F800"},
    {0x0123, "AMD Am29F400T", "29F400"},      {0x01AB, "AMD Am29F400B", "29F400"},
    {0x01D6, "AMD Am29F800T", "29F800"},      {0x0158, "AMD Am29F800B", "29F800"},
    {0x0423, "Fujitsu MBM29F400T", "29F400"}, {0x04AB, "Fujitsu MBM29F400B", "29F400"},
    {0x04D6, "Fujitsu MBM29F800T", "29F800"}, {0x0458, "Fujitsu MBM29F800B", "29F800"},
    {0xAD23, "Hyundai HY29F400T", "29F400"},  {0xADAB, "Hyundai HY29F400B", "29F400"},
    {0xADD6, "Hyundai HY29F800T", "29F800"},  {0xAD58, "Hyundai HY29F800B", "29F800"},
    {0x2023, "SGS M29F400T", "29F400"},       {0x20AB, "SGS M29F400B", "29F400"},
    {0x20D6, "SGS M29F800T", "29F800"},       {0x2058, "SGS M29F800B", "29F800"},
    {0x1F22, "Atmel AT49F008A", "29F800"},    {0x1F21, "Atmel AT49F008AT", "29F800"},
    {0x1FA0, "Atmel AT49F8192A", "29F800"},   {0x1FA3, "Atmel AT49F8192AT", "29F800"},
};

// Answers of "id1".
constexpr ChipRow kId1[] = {
    {0x89A2, "Intel 28F008SA", "28F008"},
    {0x8978, "Intel E28F004", "28F004"},
};

struct ListRef {
  const ChipRow* rows;
  int count;
};

template <size_t N>
constexpr ListRef ref(const ChipRow (&rows)[N]) {
  return {rows, int(N)};
}

// The array is indexed by ChipList, so its order must follow the enum: kId0, kId1, kId24, kId3,
// kId56. An enumerator added before kChipListCount without a list here leaves an entry with null
// rows and a count of 0.
constexpr ListRef kLists[kChipListCount] = {ref(kId0), ref(kId1), ref(kId24), ref(kId3), ref(kId56)};

}  // namespace

const ChipRow* ChipRows(int list, int* count) {
  // A list outside 0 to kChipListCount-1 gives null and a count of 0, so ChipFind then finds
  // nothing.
  if (list < 0 || list >= kChipListCount) {
    *count = 0;
    return nullptr;
  }
  *count = kLists[list].count;
  return kLists[list].rows;
}

// Searches linearly in table order. 0x1F22 gives "Atmel AT49F008" (29F080) in kListId24, but
// "Atmel AT49F008A" (29F800) in kListId56.
const ChipRow* ChipFind(int list, uint16_t code) {
  int count = 0;
  const ChipRow* rows = ChipRows(list, &count);
  for (int i = 0; i < count; ++i)
    if (rows[i].code == code) return &rows[i];
  return nullptr;
}

int ChipListOfCommand(const char* command) {
  if (!command || strncasecmp(command, "id", 2) != 0) return -1;
  // Only the third character decides. "ID3\r" gives kListId3 and "id24" gives kListId24, while
  // "id7" and a bare "id" (a NUL at index 2) give -1.
  switch (command[2]) {
    case '0': return kListId0;
    case '1': return kListId1;
    case '2': case '4': return kListId24;
    case '3': return kListId3;
    case '5': case '6': return kListId56;
    default: return -1;
  }
}

}  // namespace svx::link
