// The route of any design into PEC and the shell every converter into PEC runs in: real files
// of each route's shape come out as valid PEC file images, failures say why, and a plan that
// does not fit its buffer is reported with the size it needs and leaves nothing behind.
#include <gtest/gtest.h>

#include <cstdlib>
#include <fstream>
#include <string>
#include <sys/stat.h>

#include "design/conversion.h"
#include "design/design_errors.h"
#include "design/design_messages.h"
#include "design/design_types.h"
#include "design/pec_format.h"
#include "design/pec_route.h"
#include "design/pec_writer.h"
#include "design/pes_format.h"
#include "support/pes_builder.h"
#include "support/dst_builder.h"
#include "support/huc_builder.h"
#include "support/test_home.h"

using namespace svxtest;

namespace {

std::string WriteDesign(const std::string& name, const Bytes& b) {
  const std::string p = testHome() + "/" + name;
  std::ofstream(p, std::ios::binary).write(reinterpret_cast<const char*>(b.data()), long(b.size()));
  return p;
}

bool Exists(const std::string& p) {
  struct stat st {};
  return ::stat(p.c_str(), &st) == 0;
}

struct Converted {
  int result = 0;
  Bytes pec;
};

Converted ToPec(const std::string& path, const Bytes* image = nullptr) {
  Converted c;
  uint8_t* out = nullptr;
  uint32_t n = 0;
  c.result = ConvertDesignToPec(nullptr, &out, &n, path.c_str(), image ? image->data() : nullptr,
                                image ? uint32_t(image->size()) : 0);
  if (out) c.pec.assign(out, out + n), std::free(out);
  return c;
}

Bytes Huc() {
  HucLayout s;
  s.label = "ROUTE";
  s.maxX = 40, s.maxY = 30, s.minX = -40, s.minY = -30;
  HucBlockLayout a{.colour = 3, .x = -40, .y = -30, .data = {}};
  Unit(a.data, 40, 30), Unit(a.data, 40, 30);
  HucBlockLayout b{.colour = 7, .x = 40, .y = 30, .data = {}};
  Unit(b.data, -20, 0);
  s.blocks = {a, b};
  return BuildHuc(s);
}

// Four stitches, a colour change, three more stitches (16 bytes, as every check reads).
const Bytes kExp = {10, 0, 5, 5, 3, 3, 2, 2, 0x80, 0x01, 20, 20, 1, 1, 2, 2};

const std::vector<DstMove> kMoves = {St(10, 5), Jp(60, -20), St(-3, 7), Cc(), St(20, 20), St(-40, -10)};

}  // namespace

// One design of every shape of route: the type's own PEC converter, a converter into HUC and
// the HUC converter, the HUC converter alone, the Janome route with its own colours, a type
// without a route to the card, and the PEC part of PES and PEC files.
TEST(PecRoute, EveryShapeOfRouteGivesAValidPecImage) {
  PecDesign second = SquareDesign(200);
  second.label = "SECOND";
  const Bytes pes = BuildPesFile(PesLayout{.version = "0030"}, {SquareDesign(), second});
  const struct {
    const char* file;
    Bytes data;
    uint32_t colours;
  } cases[] = {
      {"r.dst", BuildDst(kMoves), 2},
      {"r.dsb", BuildDsb(kMoves), 2},
      {"r.huc", Huc(), 2},
      {"r.exp", kExp, 2},
      {"r.pec", BuildPecFile({SquareDesign()}), 2},
      {"r.pes", pes, 2},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.file);
    const Converted r = ToPec(WriteDesign(c.file, c.data));
    ASSERT_GE(r.result, 0) << svx::ConversionProblem("");
    EXPECT_EQ(ValidatePecFile(r.pec.data(), r.pec.size()), 0);
    svx::PecBlock b;
    ASSERT_EQ(svx::ParsePecBlock(svx::ByteView{r.pec.data(), r.pec.size()}, svx::kPecFileBlock, &b), 0);
    EXPECT_EQ(b.colourBlocks, c.colours);
    EXPECT_GT(CountPecRecords(r.pec.data() + b.stitchStart, b.thumbStart - b.stitchStart), 0);
  }
  // A PES file gives its whole PEC part, every design in it, behind the PEC signature.
  const Converted r = ToPec(WriteDesign("whole.pes", pes));
  const size_t at = svx::PesPecOffset(svx::ByteView{pes.data(), pes.size()});
  ASSERT_EQ(r.pec.size(), svx::kPecFileBlock + pes.size() - at);
  EXPECT_EQ(std::string(r.pec.begin(), r.pec.begin() + 8), "#PEC0001");
  EXPECT_TRUE(std::equal(pes.begin() + long(at), pes.end(), r.pec.begin() + 8));
}

TEST(PecRoute, TheOutputGoesBesideTheInputWhenNoPlaceIsAsked) {
  const std::string in = WriteDesign("beside.dst", BuildDst(kMoves));
  ASSERT_GT(ConvertDesignToPec(nullptr, nullptr, nullptr, in.c_str(), nullptr, 0), 0);
  const Converted inMemory = ToPec(in);
  uint8_t* onDisk = nullptr;
  uint32_t n = 0;
  ASSERT_EQ(svx::ReadWholeFile((testHome() + "/beside.pec").c_str(), &onDisk, &n), 0);
  EXPECT_EQ(Bytes(onDisk, onDisk + n), inMemory.pec);
  std::free(onDisk);
}

TEST(PecRoute, FailuresGiveTheirResultAndSayWhy) {
  Bytes farPes = BuildPesFile(PesLayout{}, {SquareDesign()});
  farPes[8] = 4, farPes[9] = farPes[10] = farPes[11] = 0;  // the PEC part would begin inside the header
  Bytes badDst = BuildDst({St(1, 1)});
  badDst[512 + 2] &= 0xFC;  // the two bits every DST record sets
  const struct {
    const char* file;
    const Bytes* image;  // given in memory; else the file as written (or absent)
    const Bytes* write;
    int result;
    const char* why;
  } cases[] = {
      {"a.xyz", nullptr, &badDst, svx::kConvUnsupported, "not a known design type"},
      {"absent.dst", nullptr, nullptr, svx::kConvLoadFailed, "cannot be opened"},
      {"far.pes", &farPes, nullptr, svx::kConvInvalidInput, "its PEC part lies outside the file"},
      {"bad.dst", nullptr, &badDst, svx::kConvInvalidInput, "DST2PEC: invalid record at offset 512"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.file);
    const std::string path = c.write ? WriteDesign(c.file, *c.write) : testHome() + "/" + c.file;
    const Converted r = ToPec(path, c.image);
    EXPECT_EQ(r.result, c.result);
    EXPECT_TRUE(r.pec.empty());
    EXPECT_EQ(svx::ConversionProblem("fallback"), c.why);
  }
}

// The shell around a plan: written when it fits; counted, reported and not written when it does
// not; a writer's own refusal passes through.
TEST(PecShell, WritesReportsOverflowOrPassesARefusalOn) {
  const struct {
    const char* name;
    size_t capacity, bytes;
    int records;
    int result;
  } cases[] = {
      {"fits", 16, 16, 3, 3},
      {"overflows", 16, 40, 3, svx::kConvOverflow},
      {"refuses", 16, 8, svx::kConvInvalidInput, svx::kConvInvalidInput},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    const std::string out = testHome() + "/" + c.name + ".pec";
    svx::PecPlan plan;
    plan.capacity = c.capacity;
    plan.write = [&c](svx::PecOut& o) {
      for (size_t i = 0; i < c.bytes; ++i) o.put(uint8_t(i));
      return c.records;
    };
    svx::ClearLastDesignMessage();
    EXPECT_EQ(svx::WritePecPlan("TEST2PEC", plan, out.c_str(), nullptr, nullptr, "in.tst"), c.result);
    EXPECT_EQ(Exists(out), c.result >= 0);
    EXPECT_FALSE(Exists(out + ".tmp~"));
    const svx::DesignMessage& m = svx::LastDesignMessage();
    if (c.result == svx::kConvOverflow) {
      EXPECT_EQ(m.number, 138);
      EXPECT_EQ(m.args, (std::vector<std::string>{"TEST2PEC", "16", "40", "in.tst"}));
    } else {
      EXPECT_EQ(m.number, 0);
    }
  }
}

TEST(PecShell, TheProblemIsTheRefusalElseTheLoadErrorElseTheFallback) {
  svx::ClearConversionProblem();
  DesignSetLastError(0);
  EXPECT_EQ(svx::ConversionProblem("fallback"), "fallback");
  DesignSetLastError(svx::kErrNotPec);
  EXPECT_EQ(svx::ConversionProblem("fallback"), "not a PEC file");
  DesignSetLastError(0x400000FF);
  EXPECT_EQ(svx::ConversionProblem("fallback"), "error 0x400000FF");
  EXPECT_EQ(svx::RefuseConversion("why not"), svx::kConvInvalidInput);
  EXPECT_EQ(svx::ConversionProblem("fallback"), "why not");
  svx::ClearConversionProblem();
  DesignSetLastError(0);
}
