// Fuzz target of the ProcessBrother procedure itself (input form: brother_fuzz_input.h): it
// runs in a private temporary home with the batch presenter, on an image buffer of exactly the
// image's length, and after each input checks that every file it made is a design file of the
// read directory. Images that claim more than a few designs are measured only, to keep a run
// short (the layout target covers them).
#include <dirent.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "brother_fuzz_input.h"
#include "cards/card_data.h"
#include "cards/live_buffers.h"
#include "frm.h"
#include "plat/plat.h"

extern "C" int32_t ProcessBrother(uint32_t wnd, int32_t argc, char** argv, HQUIB temp, HQUIB data);

namespace {

constexpr uint32_t kMaxDesignsRun = 6;

std::string g_home;
std::string g_read;
HQUIB g_data = 0;

std::vector<std::string> entries(const std::string& dir) {
  std::vector<std::string> names;
  if (DIR* d = opendir(dir.c_str())) {
    while (dirent* e = readdir(d))
      if (std::strcmp(e->d_name, ".") != 0 && std::strcmp(e->d_name, "..") != 0) names.push_back(e->d_name);
    closedir(d);
  }
  return names;
}

bool isDesignName(const std::string& name) {
  // "z" + three or more digits + ".pec", nothing else
  if (name.size() < 8 || name[0] != 'z' || name.compare(name.size() - 4, 4, ".pec") != 0) return false;
  for (size_t i = 1; i + 4 < name.size(); ++i)
    if (name[i] < '0' || name[i] > '9') return false;
  return true;
}

void removeTree() {
  for (const std::string& n : entries(g_read)) std::remove((g_read + "/" + n).c_str());
  ::rmdir(g_read.c_str());
  for (const std::string& n : entries(g_home)) std::remove((g_home + "/" + n).c_str());
  ::rmdir(g_home.c_str());
}

}  // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***) {
  char dir[] = "/tmp/svx-brother-fuzz-XXXXXX";
  if (!mkdtemp(dir)) std::abort();
  g_home = dir;
  g_read = g_home + "/read";
  ::mkdir(g_read.c_str(), 0700);
  setenv("STEVANOX_HOME", g_home.c_str(), 1);
  plat::resetHome();
  frmUseBatchPresenter("", 0);
  g_data = quibOpen("fuzzdata");
  std::atexit([] {
    quibClose(g_data);
    removeTree();
  });
  return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const std::vector<uint8_t> image = brotherfuzz::ImageOf(data, size);
  svx::cards::BrotherCard card;
  if (svx::cards::OpenBrotherCard(svx::ByteView{image.data(), image.size()}, &card) == nullptr &&
      card.designs > kMaxDesignsRun)
    return 0;
  auto* exact = static_cast<uint8_t*>(std::malloc(image.size() ? image.size() : 1));
  if (!image.empty()) std::memcpy(exact, image.data(), image.size());
  auto* record = static_cast<svx::cards::CardDataRecord*>(std::calloc(1, sizeof(svx::cards::CardDataRecord)));
  record->image = exact;
  record->imageLength = uint32_t(image.size());
  const int32_t token = LiveBufferRegister(record, sizeof *record);
  quibSetNumeric(g_data, "_carddata_", token);
  quibSetString(g_data, "ReadDirectory", g_read.c_str());
  quibSetString(g_data, "Prefix", "z");
  quibSetNumeric(g_data, "debug", size & 1);
  ProcessBrother(0, 1, nullptr, 0, g_data);
  LiveBufferRelease(token);
  std::free(exact);
  frmBatchClearRecord();
  for (const std::string& n : entries(g_read)) {
    if (!isDesignName(n)) std::abort();
    std::remove((g_read + "/" + n).c_str());
  }
  for (const std::string& n : entries(g_home))
    if (n != "read" && n.find(".lock") == std::string::npos && n.find(".ini") == std::string::npos) std::abort();
  return 0;
}
