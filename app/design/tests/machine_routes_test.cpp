// The machine formats through the design table: design information, colours and conversion
// to PES for every type whose converter lives here.
#include <gtest/gtest.h>

#include <cstring>
#include <fstream>

#include "design/converters.h"
#include "design/design_info.h"
#include "design/design_types.h"
#include "support/dst_builder.h"
#include "plat/bytes.h"
#include "plat/plat.h"
#include "quib.h"
#include "support/test_home.h"
#include "support/collection.h"

using namespace svxtest;

namespace {

using Collection = svxtest::TestCollection;

std::string WriteDesign(const std::string& name, const Bytes& b) {
  std::string p = testHome() + "/" + name;
  std::ofstream(p, std::ios::binary).write(reinterpret_cast<const char*>(b.data()), long(b.size()));
  return p;
}

// One colour change, so every design built from these moves has two blocks.
const std::vector<DstMove> kMoves = {St(10, 5), Jp(60, -20), St(-3, 7), Cc(), St(20, 20), St(-40, -10)};

// Three PCS stitches stored as little-endian u32 coordinates shifted left by 8. The first palette
// entry is 10, 20, 30.
Bytes Pcs() {
  Bytes b = {'2', 3, 1, 0, 10, 20, 30, 0, 3, 0};
  for (auto [x, y] : {std::pair{6, 0}, {60, 0}, {60, 30}}) {
    for (uint32_t v : {uint32_t(x) << 8, uint32_t(y) << 8})
      for (int k = 0; k < 4; ++k) b.push_back(uint8_t(v >> (8 * k)));
    b.push_back(0);
  }
  return b;
}

Bytes Phc() {
  Bytes b(100, ' ');
  const char sig[] = "#PHC0001LA:Pack";
  std::copy(sig, sig + 15, b.begin());
  b[60] = 0xCE, b[61] = 0xFF, b[62] = 40, b[63] = 0, b[64] = 0xEC, b[65] = 0xFF, b[66] = 30, b[67] = 0;
  b.insert(b.end(), {0xB0, 0x01, 0xE0, 0x01, 0x90, 0x32, 0x90, 0x14, 0x00, 0x00, 0x05, 0x05, 0xFF});
  svx::StoreLe16(b.data() + 44, uint32_t(b.size()));
  b[46] = b[47] = 0;
  return b;
}

// The coordinates are written as the raw bits of floats, and each stitch carries a third word.
Bytes Thr() {
  Bytes b = {'r', 'h', 't', 0};
  b.resize(26, 0);
  b[8] = 3;
  for (auto [x, y] : {std::pair{6.0f, 0.0f}, {60.0f, 0.0f}, {60.0f, 30.0f}}) {
    uint32_t bits[3] = {0, 0, 0x00080000};
    std::memcpy(&bits[0], &x, 4);
    std::memcpy(&bits[1], &y, 4);
    for (uint32_t v : bits)
      for (int k = 0; k < 4; ++k) b.push_back(uint8_t(v >> (8 * k)));
  }
  b.resize(b.size() + 16 + 4 + 64, 0);
  return b;
}

// toPes is 0 where a PES route exists and −2 for the types that have none.
struct Route {
  const char* file;
  Bytes data;
  int32_t width;   // the converted block's width
  int toPes;       // ConvertDesignToPes result
};

}  // namespace

TEST(MachineRoutes, InformationColoursAndPesForEveryType) {
  const Route routes[] = {
      {"r.dst", BuildDst(kMoves), 174, 0},
      {"r.tap", BuildTap(kMoves), 87, 0},
      {"r.dsz", BuildDsz(kMoves), 174, 0},
      {"r.dsb", BuildDsb(kMoves), 174, -2},  // no route to PES
      {"r.fmc", BuildBarudan([] { Bytes p(126, 0); std::copy_n("FMC 01", 6, p.begin() + 32); return p; }(), kMoves), 87, 0},
      {"r.fdr", BuildBarudan(Bytes(256, '0'), kMoves), 87, 0},
      {"r.dat", BuildBarudan({}, kMoves), 87, 0},
      {"r.psf", [] { Bytes p(300, ' '); std::copy_n("V9.00", 5, p.begin()); p[16] = p[17] = 0; p.insert(p.end(), {0xE1, 0, 0}); return BuildBarudan(p, kMoves); }(), 87, 0},
      {"r.U12", BuildBarudan(Bytes(256, '0'), kMoves), 87, -2},
      {"r.pcs", Pcs(), 90, 0},
      {"r.phc", Phc(), 100, 0},
      {"r.thr", Thr(), 90, 0},
  };
  for (const Route& r : routes) {
    SCOPED_TRACE(r.file);
    const std::string path = WriteDesign(r.file, r.data);
    Collection info("routes");
    ASSERT_GE(GetDesignInfo(info.h, path.c_str()), 0);
    EXPECT_EQ(info.num("width"), r.width);
    EXPECT_GT(info.num("Stitches"), 0);

    Collection app("routesapp");
    char out[1024] = {};
    EXPECT_EQ(ConvertDesignToPes(0, app.h, out, sizeof out, path.c_str(), 0), r.toPes);
  }
}

// The palette colour of the design's single block is copied into rgb, and the return value gives
// the block count.
TEST(MachineRoutes, PcsBlockColoursComeFromThePalette) {
  const std::string path = WriteDesign("c.pcs", Pcs());
  uint8_t rgb[6] = {};
  ASSERT_EQ(PcsBlockColours(path.c_str(), rgb, 2), 1);
  EXPECT_EQ(std::vector<uint8_t>(rgb, rgb + 3), (std::vector<uint8_t>{10, 20, 30}));
}
