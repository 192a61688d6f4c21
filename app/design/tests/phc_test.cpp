// PHC packs into PEC: the designs joined with FE B0 01, sizes from the header extents.
#include <gtest/gtest.h>

#include <cstring>
#include <filesystem>
#include <fstream>

#include "design/converters.h"
#include "design/design_messages.h"
#include "design/pec_format.h"
#include "design/tests/converter_test_util.h"
#include "support/test_home.h"

using namespace svxtest;

namespace {

using Bytes = std::vector<uint8_t>;


struct Stored {
  int w = 0, h = 0;  // the stored size; 0 leaves the record header out
  int rotation = 0;
  uint8_t mirrored = 0;
  Bytes colours = {28, 29};  // the record's colour list
  bool shortMarker = false;  // E0 01 alone before the stitch data
};

// Each design behind its record header (colour list, length, rotation, mirroring,
// stored size; a "#PHC0001" pack keeps 8 more bytes before the marker) when stored says so.
Bytes BuildPack(const char* sig, const std::vector<Bytes>& designs, const std::vector<Stored>& stored = {}) {
  Bytes b(136, ' ');
  std::memcpy(b.data(), sig, 8);
  std::memcpy(b.data() + 8, "LA:Pack", 7);
  const size_t shift = sig[3] == 'B' ? 36 : 0;  // the longer header of "#PHB" files
  const bool firstReader = std::strcmp(sig, "#PHC0001") == 0;
  const int extents[] = {-50, 40, -20, 30};  // the 16-bit words at 60, 62, 64, 66
  for (size_t k = 0; k < 4; ++k) svx::StoreLe16(b.data() + 60 + shift + 2 * k, uint32_t(extents[k]));
  for (size_t i = 0; i < designs.size(); ++i) {
    b.insert(b.end(), 20, 0x00);
    if (i < stored.size() && stored[i].w) {
      const Stored& s = stored[i];
      b.push_back(uint8_t(s.colours.size()));
      b.insert(b.end(), s.colours.begin(), s.colours.end());
      const size_t rest = 5 + 4 + (firstReader ? 8 : 0) + (s.shortMarker ? 2 : 4) + designs[i].size();
      b.insert(b.end(), {uint8_t(rest), uint8_t(rest >> 8), 0, 0, uint8_t(s.rotation), uint8_t(s.rotation >> 8),
                         s.mirrored, 0, 0xF0});
      b.insert(b.end(), {uint8_t(s.w), uint8_t(s.w >> 8), uint8_t(s.h), uint8_t(s.h >> 8)});
      if (firstReader) b.insert(b.end(), 8, 0x00);
    }
    const uint8_t phc[] = {0xB0, 0x01, 0xE0, 0x01}, phb[] = {0xE0, 0x01, 0xB0, 0x01};
    const bool shortMarker = i < stored.size() && stored[i].shortMarker;
    b.insert(b.end(), i % 2 || shortMarker ? phb : phc, (i % 2 || shortMarker ? phb : phc) + (shortMarker ? 2 : 4));
    b.insert(b.end(), designs[i].begin(), designs[i].end());
  }
  uint32_t size = uint32_t(b.size());
  for (int k = 0; k < 4; ++k) b[44 + shift + k] = uint8_t(size >> (8 * k));
  return b;
}

}  // namespace

TEST(Phc2Pec, JoinsTheDesignsOfAPack) {
  const Bytes one = {0x90, 0x32, 0x90, 0x14, 0x00, 0x00, 0x05, 0x05, 0xFF};
  const Bytes two = {0x90, 0x01, 0x90, 0x01, 0x03, 0x7D, 0xFF};
  PecResult r = RunConverter(PHC2PEC, BuildPack("#PHC0001", {one, two}));
  ASSERT_EQ(r.result, 5);
  EXPECT_EQ(r.label(), "design          ");
  EXPECT_EQ(r.width(), 100u);  // doubled: 2 x max(50, 40)
  EXPECT_EQ(r.height(), 60u);
  EXPECT_EQ(r.colours(), (Bytes{1, 2}));
  EXPECT_EQ(r.stitches(), (Bytes{0x90, 0x32, 0x90, 0x14, 0x00, 0x00, 0x05, 0x05, 0xFE, 0xB0, 0x01, 0x90, 0x01,
                                 0x90, 0x01, 0x03, 0x7D, 0xFF}));
  // The same pack behind a "#PHB" header.
  PecResult b = RunConverter(PHC2PEC, BuildPack("#PHB0003", {one, two}));
  ASSERT_EQ(b.result, 5);
  EXPECT_EQ(b.width(), 100u);
  EXPECT_EQ(b.height(), 60u);
  EXPECT_EQ(b.stitches(), r.stitches());
}

TEST(Phc2Pec, RefusesPacksWithoutDesignsOrOffsetsBeyondTheFile) {
  EXPECT_EQ(RunConverter(PHC2PEC, BuildPack("#PHB0003", {})).result, svx::kConvInvalidInput);
  Bytes b = BuildPack("#PHC0001", {{0x90, 0x01, 0x90, 0x01, 0xFF}});
  b[44] = 0xFF, b[45] = 0xFF;  // the end field points past the file
  EXPECT_EQ(RunConverter(PHC2PEC, b).result, -2);
  // Stitch data without its end code stops at the end of the file.
  Bytes cut = BuildPack("#PHC0001", {{0x90, 0x01, 0x90, 0x01, 0x05}});
  PecResult r = RunConverter(PHC2PEC, cut);
  ASSERT_EQ(r.result, 1);
  EXPECT_EQ(r.stitches(), (Bytes{0x90, 0x01, 0x90, 0x01, 0xFF}));  // the cut record is dropped
}

TEST(Phc2Pec, StoredSizeOtherThanFullTakesTheMeasuredSize) {
  const Bytes one = {0x90, 0x32, 0x90, 0x14, 0x00, 0x00, 0x05, 0x05, 0xFF};
  const Bytes two = {0x90, 0x01, 0x90, 0x01, 0x03, 0x7D, 0xFF};
  // Stored 800 x 800: the extents the stitches really cover (x 50..59, y 20..26).
  PecResult r = RunConverter(PHC2PEC, BuildPack("#PHC0001", {one, two}, {{}, {800, 800, 0, 0, {28}}}));
  ASSERT_EQ(r.result, 5);
  EXPECT_EQ(r.width(), 9u);
  EXPECT_EQ(r.height(), 6u);
  EXPECT_EQ(r.colours(), (Bytes{1, 28}));  // the second design's own list
  // Stored 1000 x 1000: the doubled header extents stay.
  PecResult full = RunConverter(PHC2PEC, BuildPack("#PHC0001", {one, two}, {{}, {1000, 1000}}));
  ASSERT_EQ(full.result, 5);
  EXPECT_EQ(full.width(), 100u);
  EXPECT_EQ(full.height(), 60u);
}

namespace {

struct Move {
  int32_t dx, dy;
  bool operator==(const Move&) const = default;
};

std::vector<Move> Moves(const Bytes& stitches) {
  std::vector<Move> moves;
  svx::ByteView v{stitches.data(), stitches.size()};
  for (size_t pos = 0; pos < stitches.size();) {
    svx::PecItem it = svx::DecodePecItem(v, pos, v.size);
    if (it.kind == svx::PecItemKind::End) break;
    if (it.kind == svx::PecItemKind::Stitch) moves.push_back({it.dx, it.dy});
    pos += it.length;
  }
  return moves;
}

}  // namespace

TEST(Phc2Pec, StoredRotationAndMirroringTurnTheStitches) {
  const Bytes one = {0x90, 0x32, 0x90, 0x14, 0x00, 0x00, 0x05, 0x05, 0xFF};  // (50, 20) trimmed, (0, 0), (5, 5)
  struct Case {
    int rotation;
    uint8_t mirrored;
    std::vector<Move> moves;
  } cases[] = {
      {0, 0, {{50, 20}, {0, 0}, {5, 5}}},
      {0, 1, {{-50, 20}, {0, 0}, {-5, 5}}},
      {90, 0, {{-20, 50}, {0, 0}, {-5, 5}}},
      {180, 0, {{-50, -20}, {0, 0}, {-5, -5}}},
      {270, 0, {{20, -50}, {0, 0}, {5, -5}}},
      {-90, 0, {{20, -50}, {0, 0}, {5, -5}}},
      {450, 0, {{-20, 50}, {0, 0}, {-5, 5}}},
      {90, 1, {{-20, -50}, {0, 0}, {-5, -5}}},
  };
  for (const char* sig : {"#PHC0001", "#PHB0003"})
    for (const Case& c : cases) {
      SCOPED_TRACE(std::string(sig) + " rotation " + std::to_string(c.rotation) + " mirrored " + std::to_string(c.mirrored));
      PecResult r = RunConverter(PHC2PEC, BuildPack(sig, {one}, {{1000, 1000, c.rotation, c.mirrored, {7}}}));
      ASSERT_EQ(r.result, 3);
      EXPECT_EQ(Moves(r.stitches()), c.moves);
      EXPECT_EQ(r.stitches()[0] & 0xF0, 0x90);  // the first record keeps its trim flag
      EXPECT_EQ(r.colours(), (Bytes{7}));
    }
}

// A 2-byte start marker counts only behind a record header.
TEST(Phc2Pec, ShortMarkerNeedsItsRecordHeader) {
  const Bytes one = {0x90, 0x32, 0x90, 0x14, 0x00, 0x00, 0x05, 0x05, 0xFF};
  for (const char* sig : {"#PHC0001", "#PHB0003"}) {
    SCOPED_TRACE(sig);
    Stored withHeader{1000, 1000, 180, 0, {9}};
    withHeader.shortMarker = true;
    PecResult r = RunConverter(PHC2PEC, BuildPack(sig, {one}, {withHeader}));
    ASSERT_EQ(r.result, 3);
    EXPECT_EQ(Moves(r.stitches()), (std::vector<Move>{{-50, -20}, {0, 0}, {-5, -5}}));
    EXPECT_EQ(r.colours(), (Bytes{9}));
  }
  Bytes bare = BuildPack("#PHB0003", {one});
  bare.erase(bare.begin() + 136 + 20 + 2, bare.begin() + 136 + 20 + 4);  // B0 01 alone, no header
  bare[80] = uint8_t(bare.size());  // the end field follows the file
  EXPECT_EQ(RunConverter(PHC2PEC, bare).result, svx::kConvInvalidInput);
}

TEST(Phc2Pec, RotationOffTheRightAnglesIsRefusedWithItsMessage) {
  const Bytes one = {0x90, 0x32, 0x90, 0x14, 0x05, 0x05, 0xFF};
  svx::ClearLastDesignMessage();
  PecResult r = RunConverter(PHC2PEC, BuildPack("#PHC0001", {one}, {{1000, 1000, 45}}));
  EXPECT_EQ(r.result, svx::kConvInvalidInput);
  EXPECT_TRUE(r.image.empty());
  EXPECT_EQ(svx::LastDesignMessage().number, 196);
  EXPECT_EQ(svx::LastDesignMessage().args, (std::vector<std::string>{"45"}));
}

TEST(Phc2Pec, WritesEachDesignAsAPecFileNamedByItsOffset) {
  namespace fs = std::filesystem;
  const Bytes one = {0x90, 0x32, 0x90, 0x14, 0x00, 0x00, 0x05, 0x05, 0xFF};
  const Bytes two = {0x90, 0x01, 0x90, 0x01, 0x03, 0x7D, 0xFF};
  const Bytes pack = BuildPack("#PHB0003", {one, two}, {{}, {800, 800, 90, 0, {28}}});
  const fs::path dir = fs::path(svxtest::testHome()) / "phc-split";
  fs::create_directories(dir);
  const fs::path in = dir / "pack.phb";
  std::ofstream(in, std::ios::binary).write(reinterpret_cast<const char*>(pack.data()), std::streamsize(pack.size()));

  ASSERT_EQ(PHCWriteDesigns(in.c_str(), dir.c_str(), 0), 2);
  // The first marker follows the header and 20 bytes; the second its record header too.
  const size_t first = 136 + 20, second = first + 4 + one.size() + 20 + 2 + 13;
  char name[2][16];
  std::snprintf(name[0], sizeof name[0], "%08zX.pec", first);
  std::snprintf(name[1], sizeof name[1], "%08zX.pec", second);
  for (int i = 0; i < 2; ++i) {
    std::ifstream f(dir / name[i], std::ios::binary);
    ASSERT_TRUE(f) << name[i];
    Bytes pec((std::istreambuf_iterator<char>(f)), std::istreambuf_iterator<char>());
    PecResult r;
    r.image = pec;
    if (i == 0) {
      EXPECT_EQ(Moves(r.stitches()), (std::vector<Move>{{50, 20}, {0, 0}, {5, 5}}));
      EXPECT_EQ(r.width(), 100u);  // nothing stored: the doubled header extents
    } else {
      EXPECT_EQ(Moves(r.stitches()), (std::vector<Move>{{-1, 1}, {3, 3}}));  // turned by 90 degrees
      EXPECT_EQ(r.colours(), (Bytes{28}));
      EXPECT_EQ(r.width(), 3u);  // stored 800 x 800: the measured size
    }
  }
  // A second run leaves the files alone unless asked to overwrite them.
  EXPECT_EQ(PHCWriteDesigns(in.c_str(), dir.c_str(), 0), svx::kConvInvalidInput);
  EXPECT_EQ(PHCWriteDesigns(in.c_str(), dir.c_str(), 1), 2);
}
