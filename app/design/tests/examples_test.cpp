// The designs shipped in examples/ (made by tools/mkexamples/mkexamples.py) must stay readable:
// each passes its signature check, measures as drawn, and its PEC thumbnails are the ones the
// renderer draws.
#include <gtest/gtest.h>

#include <cstdlib>
#include <string>

#include "design/design_info.h"
#include "design/design_types.h"
#include "design/pec_writer.h"
#include "quib.h"

using namespace svx;

namespace {

struct Example {
  const char* name;
  int32_t width, height, colours;
};

// As drawn by the generator, in tenths of a millimetre.
const Example kExamples[] = {
    {"spiral", 655, 640, 3},
    {"flower", 520, 705, 3},
    {"frame", 600, 600, 2},
    {"wave", 800, 400, 3},
};

struct Format {
  const char* ext;
  uint32_t type;
  int32_t slack;  // the DST route centres the design, so an odd size grows by one
};

const Format kFormats[] = {
    {"pes", kTypePes, 0},
    {"pec", kTypePec, 0},
    {"dst", kTypeDst, 1},
    {"exp", kTypeExp, 0},
};

std::string examplePath(const Example& e, const char* ext) {
  return std::string(SVX_SOURCE_DIR) + "/examples/" + e.name + "." + ext;
}

struct Loaded {
  uint8_t* data = nullptr;
  uint32_t size = 0;
  ~Loaded() { std::free(data); }
};

struct Collection {
  HQUIB h = quibOpen("examples");
  ~Collection() { quibClose(h); }
  int32_t num(const char* tag) const { return quibGetNumeric(h, tag); }
};

TEST(Examples, EveryFileLoadsAndMeasuresAsDrawn) {
  for (const Example& e : kExamples) {
    for (const Format& f : kFormats) {
      const std::string path = examplePath(e, f.ext);
      SCOPED_TRACE(path);
      EXPECT_EQ(DetectDesignType(0, path.c_str(), nullptr), int(f.type));
      Loaded l;
      uint32_t detected = 0;
      ASSERT_GE(LoadDesignFile(path.c_str(), &l.data, &l.size, 0, &detected), 0);
      EXPECT_EQ(detected, f.type);
      EXPECT_LT(l.size, 8u * 1024) << "examples are meant to stay small";

      Collection c;
      ASSERT_GE(GetDesignInfo(c.h, path.c_str()), 0);
      EXPECT_NEAR(c.num("width"), e.width, f.slack);
      EXPECT_NEAR(c.num("height"), e.height, f.slack);
      EXPECT_EQ(c.num("changes"), e.colours - 1);
      EXPECT_GT(c.num("Stitches"), 200);
    }
  }
}

// The PEC file carries the overall thumbnail and one per colour block, each as the renderer
// draws it from the file's own stitches.
TEST(Examples, PecThumbnailsMatchTheRenderer) {
  constexpr size_t kBlock = 8, kThumb = 228;
  for (const Example& e : kExamples) {
    const std::string path = examplePath(e, "pec");
    SCOPED_TRACE(path);
    Loaded l;
    uint32_t detected = 0;
    ASSERT_GE(LoadDesignFile(path.c_str(), &l.data, &l.size, kTypePec, &detected), 0);
    ASSERT_GT(l.size, kBlock + 528);
    const uint8_t* b = l.data + kBlock;
    const size_t thumbs = kBlock + 512 + svx::LoadLe24(b + 514);
    ASSERT_EQ(b[48] + 1, e.colours);
    ASSERT_EQ(thumbs + size_t(e.colours + 1) * kThumb, l.size);
    for (int colour = -1; colour < e.colours; ++colour) {
      uint8_t drawn[kThumb] = {};
      ASSERT_EQ(RenderPecThumbnail(drawn, kFramePlain, l.data, l.size, colour), 0);
      const uint8_t* stored = l.data + thumbs + size_t(colour + 1) * kThumb;
      EXPECT_EQ(std::string(drawn, drawn + kThumb), std::string(stored, stored + kThumb)) << "thumbnail " << colour;
    }
  }
}

}  // namespace
