/*
 * Exercises the design-info entry points end to end: each test builds design bytes with the PES,
 * PEC or raw builders, writes them under the test home, calls one entry point with a collection
 * handle, and reads back the items it set or the rewritten file. Answering must be constructed
 * before any call that may raise a design message. It scripts the reply the handler returns and
 * clears the last message, so LastDesignMessage afterwards shows only what that call raised. Its
 * destructor puts the previous handler back for the next scope.
 */
#include "design/design_info.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <fstream>

#include "support/pes_builder.h"
#include "design/design_messages.h"
#include "design/design_types.h"
#include "design/pec_format.h"
#include "design/pec_writer.h"
#include "design/pes_format.h"
#include "plat/plat.h"
#include "support/test_home.h"
#include "support/collection.h"

using namespace svx;
using namespace svxtest;

namespace {

using Collection = svxtest::TestCollection;

// Scripted answers to the messages of the design code.
int gAnswer = 0;
// Every message gets the same scripted reply, whatever its number or text; CheckHoopFit hands that
// reply back as its result, as the cases below expect.
int answer(const DesignMessage&) { return gAnswer; }
struct Answering {
  explicit Answering(int a) { gAnswer = a; old = SetDesignMessageHandler(answer); ClearLastDesignMessage(); }
  ~Answering() { SetDesignMessageHandler(old); }
  DesignMessageHandler old;
};

// Returns the full path under the test home; the default ofstream mode truncates, so a name
// written twice holds only the latest bytes.
std::string writeFile(const std::string& name, const Bytes& b) {
  std::string p = testHome() + "/" + name;
  std::ofstream(p, std::ios::binary).write(reinterpret_cast<const char*>(b.data()), long(b.size()));
  return p;
}

// Gives an empty vector when the read fails, so a failed read and an empty file compare alike; the
// loader's buffer is released with std::free.
Bytes readFile(const std::string& p) {
  uint8_t* d = nullptr;
  uint32_t n = 0;
  if (ReadWholeFile(p.c_str(), &d, &n) != 0) return {};
  Bytes b(d, d + n);
  std::free(d);
  return b;
}

TEST(DesignInfo, PesAndPecItems) {
  Collection c("info");
  PesLayout s;
  s.version = "0030";
  // Three designs with sides 300, 100 and 50 in one PES file; indexes run from 0, so the name
  // items 101 to 103 carry ",0" to ",2" and 104 stays empty.
  std::string pes = writeFile("three.pes", BuildPesFile(s, {SquareDesign(300), SquareDesign(100), SquareDesign(50)}));
  ASSERT_EQ(GetDesignInfo(c.h, pes.c_str()), 2);  // the check's result: nDesigns - 1
  EXPECT_EQ(c.text("DesignVersion"), "0030");
  EXPECT_EQ(c.num("Multi"), 1);
  EXPECT_EQ(c.num("Stitches"), 15);
  EXPECT_EQ(c.num("width"), 300);  // extents over all designs; the last header is smaller
  EXPECT_EQ(c.num("maxx"), 300);
  EXPECT_EQ(c.num("startx"), 10);
  EXPECT_EQ(c.text("name101"), pes + ",0");
  EXPECT_EQ(c.text("name103"), pes + ",2");
  EXPECT_EQ(c.text("name104"), "");

  Collection p("info2");
  // A bare PEC file has one design: Name101 is the plain path with no index, and Multi is 0.
  std::string pec = writeFile("one.PEC", BuildPecFile({SquareDesign(300)}));
  ASSERT_EQ(GetDesignInfo(p.h, pec.c_str()), 0);
  EXPECT_EQ(p.text("Name101"), pec);
  EXPECT_EQ(p.num("Multi"), 0);
  EXPECT_EQ(p.num("colors"), 2);
  EXPECT_EQ(p.num("stops"), 1);
  EXPECT_EQ(p.num("changes"), 1);
  EXPECT_EQ(p.num("height"), 320);

  // Four bytes that are not a PEC block make GetPecDesignInfo fail with -6, whatever name it is
  // given.
  Bytes other = {'#', 'X', 'Y', 'Z'};
  EXPECT_EQ(GetPecDesignInfo(p.h, "x.pes", other.data(), uint32_t(other.size())), -6);
}

TEST(DesignInfo, RoutesByExtension) {
  Collection c("routes");
  for (const char* name : {"a.u37", "a.u00", "a.xyz"}) {
    // Set before each call so the test can see that GetDesignInfo clears it even for extensions it
    // then rejects with -2.
    quibSetString(c.h, "DesignVersion", "old");
    writeFile(name, Bytes(64, '0'));
    EXPECT_EQ(GetDesignInfo(c.h, (testHome() + "/" + name).c_str()), -2) << name;
    EXPECT_EQ(c.text("DesignVersion"), "") << name;  // removed first
  }
  // A missing design file fails with the loader's result.
  EXPECT_EQ(GetDesignInfo(c.h, (testHome() + "/missing.pes").c_str()), -1);
}

TEST(CheckHoopFit, Rules) {
  Collection app("app");
  struct Case { const char* size; int32_t w, h; int answer; int result; int message; };
  // Design sizes are ten times the hoop numbers: 60*40 takes 600 by 400, and 601 is one unit too
  // wide. A design that fits returns 1 with no message (0); otherwise the result is the scripted
  // answer. In 130*180 and 300*200 a design that would fit turned by 90 degrees raises 148 (1700
  // by 1200 becomes 1200 by 1800); 1900 by 1200 turned is 1900 tall and raises 122; 60*40 raises
  // 122 even for 400 by 600.
  const Case cases[] = {
      {"60*40", 600, 400, 0, 1, 0},
      {"60*40", 601, 400, kAnswerOk, kAnswerOk, 122},  // refused without rotation
      {"60*40", 400, 600, kAnswerCancel, kAnswerCancel, 122},
      {"130*180", 1300, 1800, 0, 1, 0},
      {"130*180", 1700, 1200, kAnswerYes, kAnswerYes, 148},
      {"130*180", 1700, 1200, kAnswerNo, kAnswerNo, 148},
      {"130*180", 1900, 1200, kAnswerCancel, kAnswerCancel, 122},  // too wide either way
      {"300*200", 2000, 3000, kAnswerYes, kAnswerYes, 148},
      {"97*33", 9999, 9999, 0, 1, 0},  // a hoop without a rule takes any design
      {"", 9999, 9999, 0, 1, 0},
  };
  for (const Case& c : cases) {
    // Built per case, so each call sees its own reply and only its own last message.
    Answering a(c.answer);
    quibSetString(app.h, "Size", c.size);
    EXPECT_EQ(CheckHoopFit(0, app.h, "/x/My Design.pes", c.w, c.h), c.result) << c.size << " " << c.w;
    EXPECT_EQ(LastDesignMessage().number, c.message) << c.size << " " << c.w;
  }
  // The arguments are the design name without folder and extension, the hoop, then width and
  // height, each split into whole and tenth: 1705 gives "170" and "5", and 1200 gives "120" and
  // "0". Bits 0x300 of the style select the default button.
  Answering a(kAnswerYes);
  quibSetString(app.h, "Size", "130*180");
  CheckHoopFit(0, app.h, "/x/My Design.pes", 1705, 1200);
  EXPECT_EQ(LastDesignMessage().args, (std::vector<std::string>{"My Design", "130*180", "170", "5", "120", "0"}));
  EXPECT_EQ(LastDesignMessage().style & 0x300, kMbDefButton2);
}

TEST(SetDesignExtents, RewritesFirstRecordAndHeader) {
  // For every version the first move sits at 110,220, equal to MinX and MinY, and StartX and EndY
  // come back less those amounts: 110 becomes 0 and 520 becomes 300.
  for (const char* version : {"0001", "0020", "0030", "0040", "0056", "0060"}) {
    PesLayout s;
    s.version = version;
    s.strings = {"n", "", "abc", "", "k", "x", "yz"};
    PecDesign d = SquareDesign(300);
    d.moves[0] = {110, 220};
    std::string path = writeFile("ext.pes", BuildPesFile(s, {d}));
    Collection c("extents");
    quibSetNumeric(c.h, "MinX", 110);
    quibSetNumeric(c.h, "MinY", 220);
    quibSetNumeric(c.h, "MaxX", 300);
    quibSetNumeric(c.h, "MaxY", 300);
    quibSetNumeric(c.h, "StartX", 110);
    quibSetNumeric(c.h, "EndY", 520);
    // Success is 0; the header dimensions, the sewing-area field and the first stitch record are
    // then read back from the rewritten file.
    ASSERT_EQ(SetDesignExtents(c.h, path.c_str()), 0) << version;
    Bytes f = readFile(path);
    ByteView v{f.data(), f.size()};
    size_t block = PesPecOffset(v);
    uint32_t area = 0, w = 0, h = 0;
    v.u16le(PesSewingAreaOffset(v), &area);
    EXPECT_EQ(area, 1u) << version;
    v.u16le(block + kSecWidth, &w);
    v.u16le(block + kSecHeight, &h);
    EXPECT_EQ(w, 300u);
    EXPECT_EQ(h, 300u);
    EXPECT_EQ(Bytes(f.begin() + long(block) + 528, f.begin() + long(block) + 532), (Bytes{0x90, 0x00, 0x90, 0x00}))
        << version;
    EXPECT_EQ(c.num("Width"), 300);
    EXPECT_EQ(c.num("StartX"), 0);
    EXPECT_EQ(c.num("EndY"), 300);
  }
}

TEST(SetDesignExtents, RefusesUnusableDesigns) {
  Collection c("extents2");
  PecDesign d = SquareDesign();
  // The three bytes put the first record in the short form, which SetDesignExtents cannot rewrite:
  // it fails with -6 and leaves the file byte for byte as built.
  d.rawStitches = {0x05, 0x05, 0xFF};  // first record in the short form
  Bytes pec = BuildPecFile({d});
  std::string path = writeFile("short.pec", pec);
  EXPECT_EQ(SetDesignExtents(c.h, path.c_str()), -6);
  EXPECT_EQ(readFile(path), pec);
  EXPECT_EQ(SetDesignExtents(c.h, writeFile("x.pec", Bytes(40, 'x')).c_str()), -6);
  // A reduction the 12-bit step cannot carry leaves the file alone.
  d.rawStitches.clear();
  pec = BuildPecFile({d});
  path = writeFile("far.pec", pec);
  // 5000 needs more than 12 bits (4095 is the largest 12-bit value), so the first record cannot
  // carry it.
  quibSetNumeric(c.h, "MinX", 5000);
  EXPECT_EQ(SetDesignExtents(c.h, path.c_str()), -6);
  EXPECT_EQ(readFile(path), pec);
}

// Complements each byte, turning the loaded bits into the polarity StoreThumbnailBitmap is given
// below.
Bytes invert(const std::vector<uint8_t>& bits) {
  Bytes r(bits);
  for (uint8_t& b : r) b = uint8_t(~b);
  return r;
}

TEST(ThumbnailBitmap, LoadAndStoreForPesAndPec) {
  PecDesign a = SquareDesign(), b = SquareDesign(40);
  b.colours = {9};
  // A copy of frame B's 228 bytes: 38 rows of 6 bytes, one bit per pixel for 48 columns.
  Bytes marked(PecFrame(kFrameB), PecFrame(kFrameB) + 228);
  marked[10 * 6 + 2] = 0x01;  // one pixel: row 10, column 16
  b.firstThumb = marked.data();
  PesLayout s;
  s.version = "0030";
  std::string pes = writeFile("t.pes", BuildPesFile(s, {a, b}));
  ThumbnailBitmap bm;
  // References add ",index" counted from 0, so ",1" is the second design, whose first thumbnail
  // carries the marked pixel.
  ASSERT_EQ(LoadThumbnailBitmap((pes + ",1").c_str(), &bm), 1);
  EXPECT_EQ(bm.width, 48);
  EXPECT_EQ(bm.height, 38);
  ByteView h{bm.header.data(), bm.header.size()};
  uint32_t v = 0;
  h.u32le(0, &v); EXPECT_EQ(v, 40u);
  h.u32le(20, &v); EXPECT_EQ(v, 38u * 8);  // rows x ((6 + 3) & ~3)
  h.u32le(24, &v); EXPECT_EQ(v, 3790u);
  EXPECT_EQ(bm.bits.size(), 38u * 8);
  EXPECT_EQ(bm.bits[size_t(38 - 1 - 10) * 8 + 2], 0x80);  // bottom-up, bit 0 becomes bit 7
  EXPECT_EQ(bm.bits[size_t(38 - 1 - 1) * 8 + 0], 0x0F);    // row 1 starts F0

  // Stored back (the editor's stitched pixels in colour 0) the file is unchanged.
  Bytes before = readFile(pes);
  Bytes editor = invert(bm.bits);
  ASSERT_EQ(StoreThumbnailBitmap((pes + ",1").c_str(), editor.data(), bm.header.data()), 1);
  EXPECT_EQ(readFile(pes), before);
  // 0xFF in the editor's polarity is blank, so only byte 2 of bitmap row 27 (PEC row 10) differs,
  // and exactly one file byte must change.
  editor[size_t(38 - 1 - 10) * 8 + 2] = 0xFF;  // clear the pixel
  ASSERT_EQ(StoreThumbnailBitmap((pes + ",1").c_str(), editor.data(), bm.header.data()), 1);
  Bytes after = readFile(pes);
  ASSERT_EQ(after.size(), before.size());
  size_t diffs = 0;
  for (size_t i = 0; i < after.size(); ++i) diffs += after[i] != before[i];
  EXPECT_EQ(diffs, 1u);

  std::string pec = writeFile("t.pec", BuildPecFile({a}));
  ASSERT_EQ(LoadThumbnailBitmap(pec.c_str(), &bm), 1);
  EXPECT_EQ(bm.height, 38);
  Bytes wide = bm.header;
  // Byte 4 starts the header's 32-bit width: 56 instead of 48 is refused with message 131, and a
  // height of 39 at byte 8 with 132; both calls return 0.
  wide[4] = 56;
  EXPECT_EQ(StoreThumbnailBitmap(pec.c_str(), bm.bits.data(), wide.data()), 0);
  EXPECT_EQ(LastDesignMessage().number, 131);
  Bytes tall = bm.header;
  tall[8] = 39;
  EXPECT_EQ(StoreThumbnailBitmap(pec.c_str(), bm.bits.data(), tall.data()), 0);
  EXPECT_EQ(LastDesignMessage().number, 132);
}

TEST(ThumbnailBitmap, RefusesWhatItCannotRead) {
  PesLayout s;
  s.version = "0030";
  Bytes full = BuildPesFile(s, {SquareDesign(), SquareDesign()});
  std::string pes = writeFile("r.pes", full);
  Bytes cut(full.begin(), full.end() - 500);  // the second design's first thumbnail runs past the end
  std::string cutPath = writeFile("cut.pes", cut);
  ThumbnailBitmap bm;
  // Each is refused with 0 and message 130: index 2 and 99999 lie past the two designs, then come
  // the cut file, a PEC too small, a bitmap, and a JEF-named file holding PES bytes.
  for (std::string ref : {pes + ",2", pes + ",99999", cutPath + ",1", writeFile("small.pec", Bytes(100, 1)),
                           writeFile("n.bmp", Bytes(100, 'X')), writeFile("d.jef", full)}) {
    // Cleared each time so that a 130 left by an earlier reference cannot pass this one.
    ClearLastDesignMessage();
    EXPECT_EQ(LoadThumbnailBitmap(ref.c_str(), &bm), 0) << ref;
    EXPECT_EQ(LastDesignMessage().number, 130) << ref;
  }
  // Index 1, the second design, of the intact file still loads with 1.
  EXPECT_EQ(LoadThumbnailBitmap((pes + ",1").c_str(), &bm), 1);
}

TEST(PesHeaderTable, FieldsOfVersions) {
  PesLayout s;
  s.version = "0060";
  s.strings = {"Rose", "", "Me", "k", "c", "", "two"};
  s.sewingArea = 1;
  Bytes f = BuildPesFile(s, {SquareDesign()});
  Collection c("hdr");
  FillPesHeaderTable(c.h, f.data(), uint32_t(f.size()));
  EXPECT_EQ(c.text("DesignName"), "Rose");
  EXPECT_EQ(c.text("Category"), "");  // empty strings are skipped
  EXPECT_EQ(c.text("String2"), "two");
  EXPECT_EQ(c.num("Overlap"), 5);
  EXPECT_EQ(c.text("SewingArea"), "Existing Design Area");
  EXPECT_EQ(c.text("ThreadColorArrangement"), "Basic");
  EXPECT_EQ(c.text("ShowGrid"), "Yes");
  EXPECT_EQ(c.text("float0"), "1");
  EXPECT_EQ(c.num("#Colors"), 0);
  // The table's first row holds the name nDesigns and the value 1; the handle is destroyed here
  // once read.
  HTABLE t = quibGetTable(c.h, "HdrTable");
  ASSERT_NE(t, 0u);
  char name[64] = {}, value[64] = {};
  tableGetItem(t, 0, 0, name, sizeof name);
  tableGetItem(t, 0, 1, value, sizeof value);
  EXPECT_STREQ(name, "nDesigns");
  EXPECT_STREQ(value, "1");
  EXPECT_GT(tableRowCount(t), 20);
  tableDestroy(t);

  // A version 0001 header gives a single row.
  s.version = "0001";
  f = BuildPesFile(s, {SquareDesign()});
  Collection one("hdr1");
  FillPesHeaderTable(one.h, f.data(), uint32_t(f.size()));
  HTABLE t1 = quibGetTable(one.h, "HdrTable");
  EXPECT_EQ(tableRowCount(t1), 1);
  tableDestroy(t1);
  // A header cut short shows what it holds.
  FillPesHeaderTable(one.h, f.data(), 13);
}

TEST(JefHeaderTable, Fields) {
  Bytes f(116, 0);
  // Writes v little-endian at byte at, with negatives as two's complement: -500 becomes 0C FE FF
  // FF.
  auto put32 = [&](size_t at, int32_t v) { for (int k = 0; k < 4; ++k) f[at + size_t(k)] = uint8_t(uint32_t(v) >> (8 * k)); };
  put32(0, 116);
  std::memcpy(f.data() + 8, "Flower", 6);
  put32(24, 3);
  put32(32, 2);
  put32(36, -500);
  put32(112, 900);
  Collection c("jef");
  // Read back as: offset 0 the stitch offset (116), 8 the title, 24 the colour count, 32 the hoop
  // number, 36 x0, and 112 the value shown as 1800-y1.
  FillJefHeaderTable(c.h, f.data(), uint32_t(f.size()));
  EXPECT_EQ(c.num("StitchOffset"), 116);
  EXPECT_EQ(c.text("Title"), "Flower");
  EXPECT_EQ(c.num("nColors"), 3);
  EXPECT_EQ(c.text("Hoop"), "2 = B = 140*200");
  EXPECT_EQ(c.num("x0"), -500);
  EXPECT_EQ(c.num("1800-y1"), 900);
  HTABLE t = quibGetTable(c.h, "HdrTable");
  EXPECT_EQ(tableRowCount(t), 2 + 1 + 2 + 1 + 20);
  tableDestroy(t);
  put32(32, 7);
  FillJefHeaderTable(c.h, f.data(), 40);  // cut short: the rows it holds
  EXPECT_EQ(c.text("Hoop"), "? = 140*280?");
}

// Passes the design number through and checks the result here, so a failure names the input;
// returns the path written into the zeroed buffer, which stays an empty string when nothing was
// written.
std::string convert(HQUIB app, const std::string& in, int expect, int32_t number = 0) {
  char out[512] = {};
  EXPECT_EQ(ConvertDesignToPes(0, app, out, sizeof out, in.c_str(), number), expect) << in;
  return out;
}

TEST(ConvertDesignToPes, PecGetsHeaderAndThumbnails) {
  Collection app("conv");
  quibSetString(app.h, "Size", "100*100");
  PecDesign d = SquareDesign(300);
  d.colours = {5};
  d.moves[3].change = false;
  d.thumbnails = 0;  // the file ends with its stitches
  std::string in = writeFile("one.pec", BuildPecFile({d}));
  // The number 3 goes into the output name: one.pec becomes one3.p_s in the run work folder.
  std::string out = convert(app.h, in, 0, 3);
  EXPECT_EQ(out, plat::runWorkFolder() + "/one3.p_s");
  Bytes pes = readFile(out);
  Bytes pec = readFile(in);
  ASSERT_GE(pes.size(), 32u);
  // The PES header is "#PES0001" followed by the 32-bit value 32; the PEC file follows whole from
  // byte 24, so 32 lands 8 bytes into it.
  EXPECT_EQ(Bytes(pes.begin(), pes.begin() + 12), (Bytes{'#', 'P', 'E', 'S', '0', '0', '0', '1', 32, 0, 0, 0}));
  EXPECT_EQ(Bytes(pes.begin() + 24, pes.begin() + 24 + long(pec.size())), pec);
  // One colour block: exactly two thumbnails, the second drawn for block 0.
  EXPECT_EQ(pes.size(), 24 + pec.size() + 2 * 228);
  // Each thumbnail is 6 bytes by 38 rows, 228 bytes; the expected one is rendered from the PEC
  // file with the plain frame for block 0.
  uint8_t want[228];
  RenderPecThumbnail(want, kFramePlain, pec.data(), pec.size(), 0);
  EXPECT_EQ(Bytes(pes.end() - 228, pes.end()), Bytes(want, want + 228));
  EXPECT_EQ(ValidatePesFile(pes.data(), pes.size()), 0);
}

// A PES that already has room for its thumbnails is drawn into in place: the returned path is the
// input, and the size is unchanged.
TEST(ConvertDesignToPes, PesThumbnailsDrawnInPlace) {
  Collection app("conv2");
  PesLayout s;
  s.version = "0001";
  PecDesign d = SquareDesign(300);  // thumbnails present but blank
  std::string in = writeFile("blank.pes", BuildPesFile(s, {d}));
  Bytes before = readFile(in);
  EXPECT_EQ(convert(app.h, in, 0), in);
  Bytes after = readFile(in);
  ASSERT_EQ(after.size(), before.size());
  // The third 228-byte block from the end now holds drawn bytes where the builder left it blank.
  EXPECT_EQ(Bytes(after.end() - 3 * 228 + 1, after.end() - 3 * 228 + 7), (Bytes{0, 0, 0, 0, 0, 0xF0}));
  // A file without room for the thumbnails it lacks is left alone.
  d.thumbnails = 1;
  Bytes shortFile = BuildPesFile(s, {d});
  std::string cut = writeFile("cut.pes", shortFile);
  convert(app.h, cut, -2);
  EXPECT_EQ(readFile(cut), shortFile);
}

TEST(ConvertDesignToPes, RotationGoesToTheWorkFolder) {
  Collection app("conv3");
  quibSetString(app.h, "Size", "130*180");
  PesLayout s;
  s.version = "0001";
  PecDesign d = SquareDesign(300);
  // A 1700 by 1200 design in the 130*180 hoop, which CheckHoopFit offers to turn (message 148).
  d.width = 1700;
  d.height = 1200;
  d.firstThumb = PecFrame(kFramePlain);
  Bytes original = BuildPesFile(s, {d});
  std::string in = writeFile("wide.pes", original);
  {
    // Yes writes the turned design to wide1.p_s and leaves the input as it was; the parsed block
    // then reports 1200 by 1700.
    Answering yes(kAnswerYes);
    std::string out = convert(app.h, in, 0, 1);
    EXPECT_EQ(out, plat::runWorkFolder() + "/wide1.p_s");
    EXPECT_EQ(readFile(in), original);
    Bytes rotated = readFile(out);
    PecBlock b;
    ASSERT_EQ(ParsePecBlock(ByteView{rotated.data(), rotated.size()}, PesPecOffset(ByteView{rotated.data(), rotated.size()}), &b), 0u);
    EXPECT_EQ(b.width, 1200u);
    EXPECT_EQ(b.height, 1700u);
  }
  {
    // No refuses the turn, and the conversion fails with -3.
    Answering no(kAnswerNo);
    convert(app.h, in, -3);
  }
  // At 1900 wide the design does not fit even turned, so message 122 is raised.
  d.width = 1900;
  std::string in2 = writeFile("wider.pec", BuildPecFile({d}));
  {
    Answering ok(kAnswerOk);  // accepted as it is
    EXPECT_EQ(convert(app.h, in2, 0, 2), plat::runWorkFolder() + "/wider2.p_s");
    EXPECT_EQ(LastDesignMessage().number, 122);
  }
}

// The result codes differ by cause: no extension gives -1, the dsb, u05 and xyz extensions give
// -2, and a missing PES gives -4, where GetDesignInfo gives -1.
TEST(ConvertDesignToPes, Dispatch) {
  Collection app("conv4");
  convert(app.h, testHome() + "/noext", -1);
  convert(app.h, writeFile("a.dsb", Bytes(600, ' ')), -2);
  convert(app.h, writeFile("a.u05", Bytes(600, '0')), -2);
  convert(app.h, writeFile("a.xyz", Bytes(600, ' ')), -2);
  convert(app.h, testHome() + "/missing.pes", -4);
}

}  // namespace

namespace {

// A PEC design's colour numbers index the Brother palette: 1 is 14,31,124 and 200 gives
// 220,220,220. With colors preset to 3, an .fdr file gives three items from the first Brother
// entries.
TEST(DesignColours, PecListAndBrotherDefault) {
  Collection c("colours");
  PecDesign d = SquareDesign();
  d.colours = {1, 200};  // an index outside the palette reads as "Not Defined"
  std::string pec = writeFile("c.pec", BuildPecFile({d}));
  EXPECT_EQ(GetDesignColours(c.h, pec.c_str()), 2);
  EXPECT_EQ(c.text("Color0"), std::to_string(14 + 256 * 31 + 65536 * 124));
  EXPECT_EQ(c.text("Color1"), std::to_string(220 + 256 * 220 + 65536 * 220));
  quibSetNumeric(c.h, "colors", 3);
  EXPECT_EQ(GetDesignColours(c.h, writeFile("c.fdr", Bytes(64, '0')).c_str()), 3);
  EXPECT_EQ(c.text("Color0"), std::to_string(14 + 256 * 31 + 65536 * 124));  // Brother entries 1, 2, 3
  EXPECT_EQ(c.text("Color2"), std::to_string(48 + 256 * 135 + 65536 * 119));
}

}  // namespace
