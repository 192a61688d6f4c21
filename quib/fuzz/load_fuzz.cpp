// Feeds arbitrary bytes to the image readers: quibLoadItems, quibLoadItemsHex and tableLoad.
// Each input is tried as given and once more with its length and checksum made right, so
// that mutations get past the header and reach the entry parser.
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <string>
#include <vector>

#include "plat/bytes.h"
#include "plat/plat.h"
#include "quib.h"

namespace {

std::string g_home;

void removeHome() {
  std::error_code ec;
  if (!g_home.empty()) std::filesystem::remove_all(g_home, ec);
}

std::vector<uint8_t> resealed(const uint8_t* data, size_t size) {
  std::vector<uint8_t> image(data, data + size);
  if (image.size() < 6 || image.size() > 65534) return image;
  uint32_t sum = 0;
  for (size_t i = 6; i < image.size(); ++i) sum += image[i];
  svx::StoreBe16(image.data(), uint32_t(image.size()));
  image[2] = 0xCE;
  image[3] = 0x00;
  svx::StoreBe16(image.data() + 4, sum);
  return image;
}

// Reads every field of a loaded table, then changes it (the first change copies the data).
void exerciseTable(HTABLE t) {
  if (!t) return;
  char buf[64];
  int32_t rows = tableRowCount(t), cols = tableColCount(t);
  for (int32_t r = -1; r < rows && r < 50; ++r)
    for (int32_t c = r < 0 ? -5 : 0; c < cols && c < 20; ++c) tableGetField(t, r, c, buf, sizeof buf);
  tableGetRow(t, TABLE_ROW_TAIL, nullptr, 0);
  tableFindAbbrev(t, "a", -1, 0, 0);
  tableSetField(t, -1, -1, "%5s ");
  tableAddRow(t, TABLE_ROW_APPEND);
  tableDestroy(t);
}

void loadAll(const uint8_t* data, size_t size) {
  HQUIB h = quibOpen("fuzz");
  if (!h) return;
  if (quibLoadItems(h, data, uint32_t(size)) == 1) {
    std::vector<uint8_t> again(quibDumpItems(h, nullptr, 0));
    if (!again.empty()) quibDumpItems(h, again.data(), uint32_t(again.size()));
    for (uint32_t i = 0; i < quibItemCount(h); ++i) {
      char tag[300];
      if (quibNameItem(h, i, tag, sizeof tag) && quibGetType(h, tag) == QUIB_TYPE_TABLE)
        exerciseTable(quibGetTable(h, tag));
    }
  }
  quibClose(h);

  exerciseTable(tableLoad(data, uint32_t(size), 0, 0, 0));
  if (void* shared = quibAlloc(uint32_t(size ? size : 1))) {
    if (size) std::memcpy(shared, data, size);
    exerciseTable(tableLoad(shared, uint32_t(size), 1, 0, 0));
    quibFree(shared);
  }
}

}  // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***) {
  std::string tmpl = (std::filesystem::temp_directory_path() / "svx-fuzz-XXXXXX").string();
  if (char* made = mkdtemp(tmpl.data())) {
    g_home = made;
    setenv("STEVANOX_HOME", g_home.c_str(), 1);
    plat::resetHome();
    std::atexit(removeHome);
  }
  return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size > 65534) return 0;
  loadAll(data, size);
  std::vector<uint8_t> fixed = resealed(data, size);
  loadAll(fixed.data(), fixed.size());

  // The hex form: the bytes as hex text, and the raw bytes taken as text.
  static const char kDigits[] = "0123456789ABCDEF";
  std::string hex;
  for (uint8_t b : fixed) {
    hex.push_back(kDigits[b & 0x0F]);
    hex.push_back(kDigits[b >> 4]);
  }
  HQUIB h = quibOpen("fuzzhex");
  quibLoadItemsHex(h, hex.data(), uint32_t(hex.size()));
  quibLoadItemsHex(h, reinterpret_cast<const char*>(data), uint32_t(size));
  quibClose(h);
  return 0;
}
