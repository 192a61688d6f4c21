// The fixture of the tests that run card procedures through the dialog manager with the batch
// presenter, as card writing and reading run them.
#pragma once

#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <set>
#include <string>
#include <vector>

#include "cards/card_data.h"
#include "cards/live_buffers.h"
#include "frm.h"
#include "quib.h"
#include "support/batch_record.h"
#include "support/card_builders.h"
#include "support/collection.h"
#include "support/files.h"

namespace cardtest {

using Quib = svxtest::TestCollection;
using svxtest::countOccurrences;
using svxtest::Home;
using svxtest::record;

inline std::string WriteDesign(const std::string& name, const Bytes& bytes) {
  WriteFile(Home(name), bytes);
  return Home(name);
}

inline void SetDesignList(HQUIB data, const std::vector<std::string>& paths) {
  HTABLE t = tableCreate(1, 0);
  for (const std::string& p : paths) tableSetRow(t, TABLE_ROW_APPEND, p.c_str(), uint32_t(p.size() + 1));
  quibSetTable(data, "PESTable", t);
  tableDestroy(t);
}

// The image a compile handed over; the token is released by the test.
inline Bytes TakeImage(HQUIB data) {
  const int32_t token = quibGetNumeric(data, "_pCardData_");
  uint32_t size = 0;
  auto* p = static_cast<uint8_t*>(LiveBufferLookup(token, &size));
  Bytes image = p ? Bytes(p, p + size) : Bytes();
  LiveBufferRelease(token);
  quibSetString(data, "_pCardData_", "");
  return image;
}

// An empty folder at dir, whatever an earlier run left there (the home may be shared).
inline void FreshFolder(const std::string& dir) {
  std::filesystem::remove_all(dir);
  std::filesystem::create_directories(dir);
}

// The names of the files in dir.
inline std::set<std::string> FileNames(const std::string& dir) {
  std::set<std::string> names;
  for (const auto& e : std::filesystem::directory_iterator(dir)) names.insert(e.path().filename().string());
  return names;
}

struct Procedures : ::testing::Test {
  void SetUp() override {
    ASSERT_EQ(frmUseBatchPresenter("", 0), 1);
    frmBatchClearRecord();
    buffers = LiveBufferCount();
  }
  void TearDown() override { EXPECT_EQ(LiveBufferCount(), buffers); }
  void Script(const char* s) {
    ASSERT_EQ(frmUseBatchPresenter(s, 0), 1);
    frmBatchClearRecord();
  }
  // A size run of the compile on files that stops at one message, the one that shows shown,
  // and hands over no image.
  void ExpectSizeRefused(const std::vector<std::string>& files, const char* shown) {
    frmBatchClearRecord();
    SetDesignList(data, files);
    EXPECT_EQ(frmDoProcedure(0, "=Compile29F040 Size", temp, data), -1);
    EXPECT_EQ(countOccurrences("message "), 1u) << record();
    EXPECT_EQ(countOccurrences(shown), 1u) << record();
    EXPECT_EQ(quibGetType(data, "_pCardData_"), 0u);
  }
  // Runs a decoder on the image as card reading hands it over (a card-data record), writing
  // into folder with the file-name prefix given.
  int32_t DecodeInto(const char* procedure, const Bytes& image, const std::string& folder, const char* prefix) {
    svx::cards::CardDataRecord rec;
    rec.image = const_cast<uint8_t*>(image.data());
    rec.imageLength = uint32_t(image.size());
    const int32_t token = LiveBufferRegister(&rec, sizeof rec);
    quibSetNumeric(data, "_carddata_", token);
    quibSetString(data, "ReadDirectory", folder.c_str());
    quibSetString(data, "Prefix", prefix);
    const int32_t r = frmDoProcedure(0, procedure, temp, data);
    LiveBufferDrop(token);
    return r;
  }
  int32_t Number(const char* tag) const { return quibGetNumeric(data, tag); }
  Quib temp{"cardtemp"}, data{"carddata"};
  uint32_t buffers = 0;
};

// A family's compile and decode procedures on images made by the tests, decoding into a
// folder of its own; "Make" and a 29F040 card set.
struct FamilyProcedures : Procedures {
  FamilyProcedures(int32_t make, const char* decoder, const char* folder)
      : make(make), decoder(decoder), dir(Home(folder)) {}
  void SetUp() override {
    Procedures::SetUp();
    FreshFolder(dir);
    quibSetNumeric(data, "Make", make);
    quibSetString(data, "Type", "29F040");
  }
  int32_t Decode(const Bytes& image) { return DecodeInto(decoder, image, dir, "h"); }
  std::set<std::string> Files() const { return FileNames(dir); }
  int32_t make;
  const char* decoder;
  std::string dir;
};

}  // namespace cardtest
