// The private home in which the decoder fuzz targets run a decoder procedure: a temporary home
// with a read folder, the batch presenter and one data collection, and the check that every
// file made lies in the read folder.
#pragma once

#include <dirent.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "cards/card_data.h"
#include "cards/live_buffers.h"
#include "frm.h"
#include "plat/plat.h"
#include "items.h"

namespace decoderfuzz {

inline std::vector<std::string> Entries(const std::string& dir) {
  std::vector<std::string> names;
  if (DIR* d = opendir(dir.c_str())) {
    while (dirent* e = readdir(d))
      if (std::strcmp(e->d_name, ".") != 0 && std::strcmp(e->d_name, "..") != 0) names.push_back(e->d_name);
    closedir(d);
  }
  return names;
}

// A temporary home with a read folder, the batch presenter and one data collection.
struct Home {
  std::string home, read;
  HQUIB data = 0;

  void open(const char* pattern) {
    std::string dir = pattern;
    if (!mkdtemp(dir.data())) std::abort();
    home = dir;
    read = home + "/read";
    ::mkdir(read.c_str(), 0700);
    setenv("STEVANOX_HOME", home.c_str(), 1);
    plat::resetHome();
    frmUseBatchPresenter("", 0);
    data = quibOpen("fuzzdata");
  }

  // open, with close run at exit: the one home of a fuzz target.
  void openUntilExit(const char* pattern) {
    open(pattern);
    static Home* closing = nullptr;
    closing = this;
    std::atexit([] { closing->close(); });
  }

  void close() {
    quibClose(data);
    for (const std::string& n : Entries(read)) std::remove((read + "/" + n).c_str());
    ::rmdir(read.c_str());
    for (const std::string& n : Entries(home)) std::remove((home + "/" + n).c_str());
    ::rmdir(home.c_str());
  }

  // Runs a decoder procedure on an image buffer of exactly the image's length (so the sanitizer
  // sees any read past it).
  int32_t decode(int32_t (*procedure)(uint32_t, int32_t, char**, HQUIB, HQUIB), const std::vector<uint8_t>& image) {
    auto* exact = static_cast<uint8_t*>(std::malloc(image.size() ? image.size() : 1));
    if (!image.empty()) std::memcpy(exact, image.data(), image.size());
    auto* record = static_cast<svx::cards::CardDataRecord*>(std::calloc(1, sizeof(svx::cards::CardDataRecord)));
    record->image = exact;
    record->imageLength = uint32_t(image.size());
    const int32_t token = LiveBufferRegister(record, sizeof *record);
    quibSetNumeric(data, items::kCardData, token);
    quibSetString(data, items::kReadDirectory, read.c_str());
    quibSetString(data, items::kPrefix, "z");
    const int32_t r = procedure(0, 1, nullptr, 0, data);
    LiveBufferRelease(token);
    std::free(exact);
    frmBatchClearRecord();
    return r;
  }

  // Every file made is a plain file of the read folder (no folder, nothing beside the read
  // folder), with a name nameOk takes when given; the read folder is emptied for the next input.
  void checkAndClear(bool (*nameOk)(const std::string&) = nullptr) {
    for (const std::string& n : Entries(read)) {
      if (nameOk && !nameOk(n)) std::abort();
      struct stat st;
      const std::string path = read + "/" + n;
      if (::lstat(path.c_str(), &st) != 0 || !S_ISREG(st.st_mode)) std::abort();
      std::remove(path.c_str());
    }
    for (const std::string& n : Entries(home))
      if (n != "read" && n.find(".lock") == std::string::npos && n.find(".ini") == std::string::npos) std::abort();
  }
};

}  // namespace decoderfuzz
