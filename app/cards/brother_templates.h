// The fixed byte templates of the Brother card menus, shared by the 29F040-class image and the
// 28F010 image.
#pragma once

#include <cstddef>
#include <cstdint>

namespace svx::cards {

constexpr size_t kT1Size = 166, kT2Size = 224, kT3Size = 30, kT4Size = 30, kT5Size = 42;
constexpr size_t kPageSize = 45;
constexpr size_t kTranslationSize = 224;  // character codes 0x20..0xFF

extern const uint8_t kTemplateT1[kT1Size];
extern const uint8_t kTemplateT2[kT2Size];
extern const uint8_t kTemplateT3[kT3Size];
extern const uint8_t kTemplateT4[kT4Size];
extern const uint8_t kTemplateT5[kT5Size];

// Page records: the full page (five designs); the partial pages for 1..4 designs that close a
// menu of several pages; the single pages for menus of 1..5 designs.
extern const uint8_t kPageFull[kPageSize];
extern const uint8_t kPagePartial[4][kPageSize];  // index: designs - 1
extern const uint8_t kPageSingle[5][kPageSize];   // index: designs - 1

// Fields of a page record that compilers patch.
constexpr size_t kPageFirstA = 34, kPageFirstB = 36;  // 16-bit index of the page's first design
constexpr size_t kPageCountByte = 38;                 // (pages - 1) * 16, low 8 bits
constexpr size_t kPageFlagByte = 40;                  // 0x50 on the small cards' last page
constexpr size_t kPageLink = 42;                      // card address of T5 (or the machine's)

// The character translation table (224 bytes from code 0x20).
void FillTranslationTable(uint8_t* out);

}  // namespace svx::cards
