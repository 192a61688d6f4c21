// The writer frame: the hoop check and its answers, turning, a design already in the target
// format, the places the output goes to, and that nothing is written when it fails.
#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "design/conversion.h"
#include "design/design_messages.h"
#include "design/design_types.h"
#include "design/design_writer.h"
#include "design/huc_image.h"
#include "design/huc_route.h"
#include "support/pes_builder.h"
#include "support/dst_builder.h"
#include "support/huc_builder.h"
#include "design/tests/needle_trace.h"
#include "items.h"
#include "quib.h"
#include "support/test_home.h"

namespace fs = std::filesystem;
using svxtest::Bytes;

namespace {

// Holds a quib handle opened by name for one test scope and closes it on destruction. Tests set
// items on h before passing it to the writer.
struct Collection {
  HQUIB h;
  explicit Collection(const char* name) : h(quibOpen(name)) {}
  ~Collection() { quibClose(h); }
};

// gAnswer is the reply that answer gives to every design message. Answering installs that handler,
// keeping the previous one in old, sets the reply, and clears the last message, so a check after a
// write sees only what that write raised. The destructor puts the old handler back.
int gAnswer = 0;
int answer(const svx::DesignMessage&) { return gAnswer; }
struct Answering {
  explicit Answering(int a) : old(svx::SetDesignMessageHandler(answer)) {
    gAnswer = a;
    svx::ClearLastDesignMessage();
  }
  ~Answering() { svx::SetDesignMessageHandler(old); }
  svx::DesignMessageHandler old;
};

// Creates the writer-frame directory under the test home on each call, so callers can write into
// it at once.
fs::path dir() {
  const fs::path d = fs::path(svxtest::testHome()) / "writer-frame";
  fs::create_directories(d);
  return d;
}

// Writes the bytes to a file of that name, replacing any earlier file, and returns its path.
fs::path put(const std::string& name, const Bytes& b) {
  const fs::path p = dir() / name;
  std::ofstream(p, std::ios::binary).write(reinterpret_cast<const char*>(b.data()), std::streamsize(b.size()));
  return p;
}

// A file that cannot be opened reads as empty.
Bytes read(const fs::path& p) {
  std::ifstream in(p, std::ios::binary);
  return Bytes(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

// A design of w x h in one block: a stitch pair and a long move across it.
Bytes design(int w, int h) {
  // The header extents 0..w and 0..h match the long move from the origin to (w,h), between two
  // stitches at the origin, all in colour 1.
  svxtest::HucLayout l;
  l.label = "FRAME";
  l.minX = 0, l.maxX = w, l.minY = 0, l.maxY = h;
  svxtest::HucBlockLayout b{.colour = 1, .x = 0, .y = 0, .data = {}};
  svxtest::Unit(b.data, 0, 0);
  svxtest::LongMove(b.data, w, h);
  svxtest::Unit(b.data, 0, 0);
  l.blocks = {b};
  return svxtest::BuildHuc(l);
}

// bytes stays empty whenever the writer hands back no buffer.
struct Written {
  int result = 0;
  Bytes bytes;
};

// Passes no output path and asks for an output buffer. The malloc'd buffer is copied into Written
// and freed. With no image the buffer and size passed on are nullptr and 0.
Written toBuffer(uint32_t target, const fs::path& in, HQUIB h, const Bytes* image = nullptr) {
  Written w;
  uint8_t* out = nullptr;
  uint32_t n = 0;
  w.result = WriteDesignAs(target, nullptr, &out, &n, in.c_str(), image ? image->data() : nullptr,
                           image ? uint32_t(image->size()) : 0, h);
  if (out) w.bytes.assign(out, out + n);
  std::free(out);
  return w;
}

// Width and height of a written design, through our own readers.
std::pair<int, int> measured(const Bytes& file, const char* ext) {
  // The file name only carries the extension that picks the reader. If the conversion fails, the
  // result is {-1, -1}; otherwise the size is taken as max minus min from the HUC header.
  uint8_t* out = nullptr;
  uint32_t n = 0;
  const std::string name = std::string("m.") + ext;
  if (ConvertDesignToHuc(nullptr, &out, &n, name.c_str(), file.data(), uint32_t(file.size())) < 0) return {-1, -1};
  svx::HucHeader hh;
  svx::ParseHucHeader(svx::ByteView{out, n}, &hh);
  std::free(out);
  return {hh.maxX - hh.minX, hh.maxY - hh.minY};
}

}  // namespace

TEST(DesignWriter, HoopAnswers) {
  // The wide design is 601x400 and the turnable one 1700x1200. A new Collection is made for each
  // case so that a hoop or rotate answer from one case cannot carry over to the next.
  const fs::path wide = put("wide.huc", design(601, 400)), turnable = put("turn.huc", design(1700, 1200));
  const struct {
    const char* name;
    fs::path in;
    const char* hoop;
    int rotateAnswer;  // -1: not given, the question is asked
    int asked;         // the answer given to the question, when it is asked
    int result;        // > 0: written
    bool turned;
  } kCases[] = {
      {"fits as it is", wide, "80*80", -1, 0, 1, false},
      {"refused without a turn on offer", wide, "60*40", -1, svx::kAnswerCancel, svx::kWriteRefusedByHoop, false},
      {"accepted as it is at the question", wide, "60*40", -1, svx::kAnswerOk, 1, false},
      {"turned at the question", turnable, "130*180", -1, svx::kAnswerYes, 1, true},
      {"not turned at the question", turnable, "130*180", -1, svx::kAnswerNo, svx::kWriteRefusedByHoop, false},
      {"turned by the answer given", turnable, "130*180", 1, 0, 1, true},
      {"refused by the answer given", turnable, "130*180", 0, 0, svx::kWriteRefusedByHoop, false},
      {"answer given cannot turn a fixed hoop", wide, "60*40", 1, 0, svx::kWriteRefusedByHoop, false},
      {"any other hoop takes any design", turnable, "77*77", -1, 0, 1, false},
  };
  for (const auto& c : kCases) {
    SCOPED_TRACE(c.name);
    Collection app("writerHoop");
    quibSetString(app.h, items::kHoopSize, c.hoop);
    // The rotate answer is stored only for cases that give one. Otherwise the writer asks, and
    // Answering supplies c.asked.
    if (c.rotateAnswer >= 0) quibSetNumeric(app.h, items::kRotateAnswer, c.rotateAnswer);
    Answering a(c.asked);
    const Written w = toBuffer(svx::kTypeDst, c.in, app.h);
    if (c.result > 0) {
      ASSERT_GT(w.result, 0) << LastConversionProblem();
      const auto size = measured(w.bytes, "dst");
      const auto want = c.in == wide ? std::make_pair(601, 400) : std::make_pair(1700, 1200);
      // A turned design measures with its width and height swapped.
      EXPECT_EQ(size, c.turned ? std::make_pair(want.second, want.first) : want);
    } else {
      EXPECT_EQ(w.result, c.result);
      EXPECT_TRUE(w.bytes.empty());
    }
    // A message is expected exactly when the question is asked: no rotate answer was stored, and
    // the table gives a non-zero reply for the question.
    EXPECT_EQ(svx::LastDesignMessage().number != 0, c.rotateAnswer < 0 && c.asked != 0);
  }
}

// A DST design written as DST comes out byte for byte; turning it is refused with message 182.
TEST(DesignWriter, DesignAlreadyInTheFormat) {
  // Star.DST is used only when it exists; the file built here always exists. With handle 0 each
  // design must come back identical to its file.
  const fs::path star = fs::path(SVX_SOURCE_DIR) / ".." / "shared" / "samples" / "real" / "Star.DST";
  Bytes dst = svxtest::DstHeader("SAME");
  dst.insert(dst.end(), {0x01, 0x00, 0x03, 0x00, 0x00, 0xF3});
  const fs::path own = put("same.dst", dst);
  for (const fs::path& p : {star, own}) {
    SCOPED_TRACE(p.filename().string());
    if (!fs::exists(p)) continue;
    EXPECT_EQ(toBuffer(svx::kTypeDst, p, 0).bytes, read(p));
  }
  Collection app("writerSame");
  quibSetString(app.h, items::kHoopSize, "130*180");
  quibSetNumeric(app.h, items::kRotateAnswer, 1);
  // A design that fits only turned: build it through our own writer first.
  const Written turnedSource = toBuffer(svx::kTypeDst, put("tall.huc", design(1700, 1200)), 0);
  ASSERT_GT(turnedSource.result, 0);
  const fs::path tall = put("tall.dst", turnedSource.bytes);
  // The OK reply does not override the refusal.
  Answering a(svx::kAnswerOk);
  const Written w = toBuffer(svx::kTypeDst, tall, app.h);
  EXPECT_EQ(w.result, svx::kWriteRefusedByHoop);
  EXPECT_EQ(svx::LastDesignMessage().number, 182);
}

TEST(DesignWriter, ImagePassedWithItsType) {
  const Bytes pec = svxtest::BuildPecFile({svxtest::SquareDesign()});
  Collection app("writerImage");
  // The design type item tells the writer what the image buffer holds. named.bin is never created,
  // so the design can only come from the buffer.
  quibSetNumeric(app.h, items::kDesignType, int32_t(svx::kTypePec));
  const Written w = toBuffer(svx::kTypeExp, dir() / "named.bin", app.h, &pec);
  ASSERT_GT(w.result, 0) << LastConversionProblem();
  uint8_t* huc = nullptr;
  uint32_t n = 0;
  ASSERT_GE(ConvertDesignToHuc(nullptr, &huc, &n, "a.pec", pec.data(), uint32_t(pec.size())), 0);
  const Bytes want(huc, huc + n);
  std::free(huc);
  ASSERT_GE(ConvertDesignToHuc(nullptr, &huc, &n, "a.exp", w.bytes.data(), uint32_t(w.bytes.size())), 0);
  const Bytes got(huc, huc + n);
  std::free(huc);
  // Both results are traced as needle paths, and an empty string means the paths match.
  EXPECT_EQ(svxtest::ComparePaths(svxtest::TraceHuc(want), svxtest::TraceHuc(got)), "");
}

// Beside the input with the target's extension; an existing file stays unless Overwrite; an EMD
// file written to a path gets its colour file, one handed over in a buffer does not.
TEST(DesignWriter, OutputPlacesAndExistingFiles) {
  const fs::path in = put("place.huc", design(100, 50));
  // The old place.dst is removed so that an earlier run's file does not trigger the existing-file
  // refusal. The label comes from the input's stem.
  fs::remove(dir() / "place.dst");
  ASSERT_GT(WriteDesignAs(svx::kTypeDst, nullptr, nullptr, nullptr, in.c_str(), nullptr, 0, 0), 0);
  const Bytes first = read(dir() / "place.dst");
  EXPECT_EQ(std::string(first.begin(), first.begin() + 8), "LA:place");

  // The existing file is left unchanged and the problem text mentions "exists". Once Overwrite is
  // set the same call succeeds, and the label now comes from the output name kept.
  put("kept.dst", Bytes{'o', 'l', 'd'});
  const fs::path kept = dir() / "kept.dst";
  EXPECT_EQ(WriteDesignAs(svx::kTypeDst, kept.c_str(), nullptr, nullptr, in.c_str(), nullptr, 0, 0),
            svx::kConvCannotWrite);
  EXPECT_NE(std::string(LastConversionProblem()).find("exists"), std::string::npos);
  EXPECT_EQ(read(kept), (Bytes{'o', 'l', 'd'}));
  Collection app("writerPlaces");
  quibSetNumeric(app.h, items::kOverwrite, 1);
  ASSERT_GT(WriteDesignAs(svx::kTypeDst, kept.c_str(), nullptr, nullptr, in.c_str(), nullptr, 0, app.h), 0);
  const Bytes replaced = read(kept);
  EXPECT_EQ(std::string(replaced.begin(), replaced.begin() + 7), "LA:kept");

  // Both files are removed first, so the colour file checked afterwards is the one this write
  // created. It holds one colour line for the design's single colour.
  const fs::path emd = dir() / "colours.emd";
  fs::remove(emd), fs::remove(dir() / "colours.col");
  ASSERT_GT(WriteDesignAs(svx::kTypeEmd, emd.c_str(), nullptr, nullptr, in.c_str(), nullptr, 0, 0), 0);
  EXPECT_EQ(read(dir() / "colours.col"), (Bytes{'1', '\r', '\n', '1', ',', '0', ',', '0', ',', '2', '5', '5', '\r', '\n'}));
  fs::remove(dir() / "place.col");
  // Writing EMD to a buffer creates no place.col beside the input.
  EXPECT_GT(toBuffer(svx::kTypeEmd, in, 0).result, 0);
  EXPECT_FALSE(fs::exists(dir() / "place.col"));

  // A colour file in the way stops the EMD file too.
  fs::remove(emd);
  EXPECT_EQ(WriteDesignAs(svx::kTypeEmd, emd.c_str(), nullptr, nullptr, in.c_str(), nullptr, 0, 0),
            svx::kConvCannotWrite);
  EXPECT_FALSE(fs::exists(emd));
}

TEST(DesignWriter, RefusesWhatItCannotWrite) {
  const fs::path in = put("refuse.huc", design(10, 10));
  // PES is not a target the writer supports, and an input with an unknown extension is refused the
  // same way. A missing input and 40 bytes of 0x40 both fail with a negative code, and the broken
  // file also leaves problem text.
  EXPECT_EQ(toBuffer(svx::kTypePes, in, 0).result, svx::kConvUnsupported);
  EXPECT_EQ(toBuffer(svx::kTypeDst, dir() / "nothing.xyz", 0).result, svx::kConvUnsupported);
  EXPECT_LT(toBuffer(svx::kTypeDst, dir() / "missing.huc", 0).result, 0);
  const fs::path broken = put("broken.huc", Bytes(40, 0x40));
  EXPECT_LT(toBuffer(svx::kTypeDst, broken, 0).result, 0);
  EXPECT_NE(std::string(LastConversionProblem()), "");
  // SEW holds 15 colour blocks.
  svxtest::HucLayout l;
  // Sixteen blocks with colours 0 to 15 are one more than SEW holds, so the write returns
  // kHucTooManyColours and no file is created.
  for (int k = 0; k < 16; ++k) l.blocks.push_back({.colour = uint8_t(k), .x = 0, .y = 0, .data = {1, 1}});
  const fs::path many = put("many.huc", svxtest::BuildHuc(l));
  fs::remove(dir() / "many.sew");
  EXPECT_EQ(WriteDesignAs(svx::kTypeSew, nullptr, nullptr, nullptr, many.c_str(), nullptr, 0, 0), svx::kHucTooManyColours);
  EXPECT_FALSE(fs::exists(dir() / "many.sew"));
}
