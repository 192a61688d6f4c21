// The card family table.
#include "cards/card_families.h"

#include <cctype>
#include <initializer_list>
#include <string>

namespace svx::cards {
namespace {

constexpr int32_t kBrotherMake = 0;

#define SVX_29F040_CHIPS "29F040", "29F080", "29F016", "29F032", "29F400", "29F800", "28F008", "28F020", \
                         "29C010", "29C020", "29C040"

const CardFamily kFamilies[] = {
    {0, "Brother", "=Brother29F040", true, {"=ProcessBrother", nullptr}, RecogniseBrother,
     {SVX_29F040_CHIPS, nullptr}},
    {1, "Viking", "=Viking29F040", false, {"=ProcessViking", nullptr}, nullptr, {SVX_29F040_CHIPS, nullptr}},
    {2, "Pfaff 7570", "=Pfaff7570_29F040", false, {"=ProcessPfaff7570", nullptr}, nullptr,
     {SVX_29F040_CHIPS, nullptr}},
    {3, "Artista", "=Artista29F040", false, {"=ProcessArtista", nullptr}, nullptr, {SVX_29F040_CHIPS, nullptr}},
    {4, "Janome 9000", "=Janome9000_29F040", false, {"=ProcessJanome9000DCard", "=ProcessJanome9000LCard"},
     nullptr, {SVX_29F040_CHIPS, nullptr}},
    {5, "Janome 8000", "=Janome8000", false, {"=ProcessJanome8000Card", nullptr}, nullptr,
     {SVX_29F040_CHIPS, nullptr}},
    {6, "Singer XL100", "=XL100_29F040", false, {"=ProcessXL100Card", nullptr}, nullptr,
     {SVX_29F040_CHIPS, nullptr}},
    {7, "Singer XL1000", "=XL1000_29F040", false, {"=ProcessXL1000Card", nullptr}, nullptr,
     {SVX_29F040_CHIPS, nullptr}},
    {8, "Pfaff 2140", "=Pfaff2140_29F040", false, {"=ProcessPfaff2140", nullptr}, nullptr,
     {SVX_29F040_CHIPS, nullptr}},
    {9, "Happy", "=Happy29F040", false, {"=ProcessHappyCard", nullptr}, nullptr, {SVX_29F040_CHIPS, nullptr}},
};

// Lower-case letters and digits of a name.
std::string nameKey(const char* name) {
  std::string key;
  for (const char* c = name; c && *c; ++c)
    if (std::isalnum(static_cast<unsigned char>(*c))) key += char(std::tolower(static_cast<unsigned char>(*c)));
  return key;
}

}  // namespace

const CardFamily* FindCardFamilyByName(const char* name) {
  const std::string key = nameKey(name);
  for (const CardFamily& f : kFamilies)
    if (!key.empty() && nameKey(f.name) == key) return &f;
  return nullptr;
}

int RecogniseBrother(ByteView image) {
  for (size_t at : {size_t(256), size_t(368), size_t(192), size_t(320)})
    if (image.equalsNoCase(at, "brother_sewing", 14)) return 0;
  return -1;
}

const CardFamily* CardFamilyTable() { return kFamilies; }
size_t CardFamilyCount() { return sizeof kFamilies / sizeof kFamilies[0]; }

const CardFamily* FindCardFamily(int32_t make) {
  for (const CardFamily& f : kFamilies)
    if (f.make == make) return &f;
  return &kFamilies[kBrotherMake];
}

}  // namespace svx::cards
