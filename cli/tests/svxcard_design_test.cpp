// svxcard convert and thumbnail: designs into PEC and PES files and back, the 90-degree turn,
// thumbnails as BMP files, outputs that are kept, damaged inputs that leave nothing behind, and
// the real sample designs when they are at hand.
#include <gtest/gtest.h>

#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <iterator>
#include <string>
#include <utility>
#include <vector>

#include "support/dst_builder.h"
#include "plat/bytes.h"
#include "svxcard_run.h"
#include "support/test_home.h"

namespace {

using svxtest::exists;
using svxtest::readAll;
using svxtest::writeAll;

int run(const std::vector<std::string>& args, const std::string& out = "/dev/null") {
  return svxtest::runSvxcard(args, out);
}

using svxtest::Cc;
using svxtest::St;

uint32_t le32(const std::string& s, size_t at) {
  return svx::ByteView{reinterpret_cast<const uint8_t*>(s.data()), s.size()}.u32le(at);
}

// Width and height as `svxcard info --json` reports them; (-1, -1) when it fails.
std::pair<int, int> infoSize(const std::string& design) {
  const std::string out = svxtest::testHome() + "/info.json";
  if (run({"info", design, "--json"}, out) != 0) return {-1, -1};
  const std::string json = readAll(out);
  auto number = [&](const char* key) {
    size_t at = json.find(std::string("\"") + key + "\": ");
    return at == std::string::npos ? -1 : std::atoi(json.c_str() + at + std::string(key).size() + 4);
  };
  return {number("width"), number("height")};
}

std::pair<int, int> swapped(std::pair<int, int> s) { return {s.second, s.first}; }

// A design wider than high, in two colours.
std::string starDst() {
  const svxtest::Bytes b = svxtest::BuildDst({St(60, 0), St(60, 10), St(40, 20), Cc(), St(-30, 15), St(-50, -5)});
  return std::string(b.begin(), b.end());
}

TEST(SvxcardDesignConvert, PecAndPesRoutesAndTheTurn) {
  const std::string dir = svxtest::testHome();
  writeAll(dir + "/WIDE.dst", starDst());
  const std::pair<int, int> size = infoSize(dir + "/WIDE.dst");
  ASSERT_GT(size.first, 0);
  ASSERT_NE(size.first, size.second);

  ASSERT_EQ(run({"convert", dir + "/WIDE.dst", dir + "/wide.pec"}), 0);
  EXPECT_EQ(readAll(dir + "/wide.pec").substr(0, 8), "#PEC0001");
  EXPECT_EQ(infoSize(dir + "/wide.pec"), size);

  // PEC to PES and back, and the DST straight to PES.
  ASSERT_EQ(run({"convert", dir + "/wide.pec", dir + "/wide.pes"}), 0);
  EXPECT_EQ(readAll(dir + "/wide.pes").substr(0, 4), "#PES");
  EXPECT_EQ(infoSize(dir + "/wide.pes"), size);
  ASSERT_EQ(run({"convert", dir + "/wide.pes", dir + "/back.pec"}), 0);
  EXPECT_EQ(infoSize(dir + "/back.pec"), size);
  ASSERT_EQ(run({"convert", dir + "/WIDE.dst", dir + "/direct.pes"}), 0);
  EXPECT_EQ(infoSize(dir + "/direct.pes"), size);

  // Turned by 90 degrees into either output; turned twice keeps the size.
  const struct { std::string in, out; } turns[] = {
      {"/WIDE.dst", "/turned.pec"}, {"/wide.pes", "/turned.pes"}, {"/wide.pec", "/turned2.pes"}};
  for (const auto& t : turns) {
    ASSERT_EQ(run({"convert", dir + t.in, dir + t.out, "--rotate"}), 0) << t.in;
    EXPECT_EQ(infoSize(dir + t.out), swapped(size)) << t.in << " -> " << t.out;
  }
  ASSERT_EQ(run({"convert", "--rotate", dir + "/turned.pec", dir + "/twice.pec"}), 0);
  EXPECT_EQ(infoSize(dir + "/twice.pec"), size);

  // The person's PES file is never written to, and the work folder is left empty.
  const std::string before = readAll(dir + "/wide.pes");
  ASSERT_EQ(run({"convert", dir + "/wide.pes", dir + "/copy.pes"}), 0);
  EXPECT_EQ(readAll(dir + "/wide.pes"), before);
  EXPECT_FALSE(exists(dir + "/work/wide0.p_s"));
}

TEST(SvxcardDesignInfo, SeveralFilesWithTypeAndColours) {
  const std::string dir = svxtest::testHome();
  writeAll(dir + "/TWO.dst", starDst());
  ASSERT_EQ(run({"convert", dir + "/TWO.dst", dir + "/two.pec"}), 0);
  ASSERT_EQ(run({"info", "--json", dir + "/TWO.dst", dir + "/two.pec"}, dir + "/two.json"), 0);
  const std::string json = readAll(dir + "/two.json");
  const size_t newline = json.find('\n');
  ASSERT_NE(newline, std::string::npos);
  const std::string first = json.substr(0, newline), second = json.substr(newline + 1);
  EXPECT_NE(first.find("\"type\": \"DST\""), std::string::npos) << first;
  EXPECT_NE(second.find("\"type\": \"PEC\""), std::string::npos) << second;
  // Two colour blocks, each with its RGB, thread code and name.
  for (const std::string& line : {first, second}) {
    const size_t colours = line.find("\"colours\": [{\"rgb\": [");
    ASSERT_NE(colours, std::string::npos) << line;
    EXPECT_NE(line.find("\"thread\": \"", colours), std::string::npos) << line;
    EXPECT_NE(line.find("}, {\"rgb\"", colours), std::string::npos) << line;
  }
  // A DST without a companion colour file takes the Brother threads in order: the first block
  // is entry 1, Prussian Blue.
  EXPECT_NE(first.find("\"colours\": [{\"rgb\": [14, 31, 124]"), std::string::npos) << first;
  // A file that fails is reported, the others still are, and the status tells.
  EXPECT_EQ(run({"info", dir + "/gone.dst", dir + "/two.pec"}, dir + "/two.txt"), 1);
  const std::string text = readAll(dir + "/two.txt");
  EXPECT_NE(text.find("type PEC\n"), std::string::npos) << text;
  EXPECT_NE(text.find("colour 2 rgb "), std::string::npos) << text;
}

TEST(SvxcardDesignConvert, KeepsExistingOutputUnlessAsked) {
  const std::string dir = svxtest::testHome();
  writeAll(dir + "/KEEP.dst", starDst());
  for (const char* out : {"/keep.pec", "/keep.pes", "/keep.bmp"}) {
    writeAll(dir + out, "mine");
    const bool bmp = std::string(out).find(".bmp") != std::string::npos;
    const std::vector<std::string> args = {bmp ? "thumbnail" : "convert", dir + "/KEEP.dst", dir + out};
    EXPECT_EQ(run(args), 1) << out;
    EXPECT_EQ(readAll(dir + out), "mine") << out;
    std::vector<std::string> forced = args;
    forced.push_back("--overwrite");
    EXPECT_EQ(run(forced), 0) << out;
    EXPECT_NE(readAll(dir + out), "mine") << out;
  }
}

TEST(SvxcardDesignConvert, BadInputLeavesNothing) {
  const std::string dir = svxtest::testHome();
  writeAll(dir + "/cut.pes", std::string("#PES0001") + std::string("\xF0\xFF\x0F\x00", 4) + std::string(40, '\0'));
  writeAll(dir + "/cut.pec", std::string("#PEC0001LA:cut") + std::string(30, ' '));
  writeAll(dir + "/junk.dst", std::string(20, '\x7F'));
  writeAll(dir + "/plain.txt", "not a design");
  const struct { std::vector<std::string> args; int status; const char* out; } cases[] = {
      {{"convert", dir + "/cut.pes", dir + "/o1.pec"}, 1, "/o1.pec"},
      {{"convert", dir + "/cut.pes", dir + "/o2.pes"}, 1, "/o2.pes"},
      {{"convert", dir + "/cut.pec", dir + "/o3.pes", "--rotate"}, 1, "/o3.pes"},
      {{"convert", dir + "/cut.pec", dir + "/o4.pec"}, 1, "/o4.pec"},
      {{"convert", dir + "/junk.dst", dir + "/o5.pec"}, 1, "/o5.pec"},
      {{"convert", dir + "/plain.txt", dir + "/o6.pec"}, 1, "/o6.pec"},
      {{"convert", dir + "/missing.dst", dir + "/o7.pes"}, 1, "/o7.pes"},
      {{"thumbnail", dir + "/cut.pes", dir + "/o8.bmp"}, 1, "/o8.bmp"},
      {{"thumbnail", dir + "/junk.dst", dir + "/o9.bmp"}, 1, "/o9.bmp"},
      {{"convert", dir + "/junk.dst", dir + "/o10.txt"}, 2, "/o10.txt"},
      {{"convert", dir + "/junk.dst", dir + "/o11.huc", "--rotate"}, 2, "/o11.huc"},
      {{"thumbnail", dir + "/cut.pec,x", dir + "/o12.bmp"}, 2, "/o12.bmp"},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(run(c.args), c.status) << c.args[1] << " -> " << c.out;
    EXPECT_FALSE(exists(dir + c.out)) << c.out;
    EXPECT_FALSE(exists(dir + c.out + ".tmp~")) << c.out;
  }
  EXPECT_EQ(run({"convert", "--help"}, dir + "/help.txt"), 0);
  EXPECT_NE(readAll(dir + "/help.txt").find("--rotate"), std::string::npos);
}

TEST(SvxcardThumbnail, WritesAOneBitBmp) {
  const std::string dir = svxtest::testHome();
  writeAll(dir + "/THUMB.dst", starDst());
  ASSERT_EQ(run({"convert", dir + "/THUMB.dst", dir + "/thumb.pec"}), 0);
  int n = 0;
  for (const std::string ref : {"/THUMB.dst", "/thumb.pec", "/thumb.pec,0"}) {
    const std::string out = dir + "/t" + std::to_string(++n) + ".bmp";
    ASSERT_EQ(run({"thumbnail", dir + ref, out}), 0) << ref;
    const std::string bmp = readAll(out);
    ASSERT_GE(bmp.size(), 62u) << ref;
    EXPECT_EQ(bmp.substr(0, 2), "BM");
    EXPECT_EQ(le32(bmp, 2), bmp.size());        // file size
    EXPECT_EQ(le32(bmp, 10), 14u + 40 + 8);     // bits after the headers and two colours
    EXPECT_EQ(le32(bmp, 14), 40u);              // header size
    const uint32_t width = le32(bmp, 18), height = le32(bmp, 22);
    EXPECT_EQ(width, 48u);
    EXPECT_EQ(height, 38u);
    EXPECT_EQ(bmp.size() - 62, size_t((width + 31) / 32 * 4) * height);
    EXPECT_EQ(bmp[28], 1);                      // one bit per pixel
  }
  // The second design of a file with one design does not exist.
  EXPECT_EQ(run({"thumbnail", dir + "/thumb.pec,1", dir + "/none.bmp"}), 1);
  EXPECT_FALSE(exists(dir + "/none.bmp"));
}

// The real sample designs, when the shared samples are beside the source tree.
TEST(SvxcardDesignConvert, RealSamplesIntoPecAndPes) {
  const std::string samples = std::string(SVX_SOURCE_DIR) + "/../shared/samples/real";
  if (!exists(samples + "/Star.DST")) GTEST_SKIP() << "no samples at " << samples;
  const std::string dir = svxtest::testHome();
  for (const char* name : {"Star.DST", "Star.pes", "Star.HUS", "Star.JEF", "Star.SEW", "Star.PCS", "Star.phc",
                           "Star.DSB", "Star.u01", "Star.TAP", "Star.VIP", "Star.EXP"}) {
    const std::string in = samples + "/" + name, pec = dir + "/" + name + ".pec", pes = dir + "/" + name + ".pes";
    const std::string before = readAll(in);
    ASSERT_EQ(run({"convert", in, pec}), 0) << name;
    ASSERT_EQ(run({"convert", in, pes}), 0) << name;
    const std::pair<int, int> size = infoSize(pec);
    EXPECT_GT(size.first, 0) << name;
    EXPECT_EQ(infoSize(pes), size) << name;
    ASSERT_EQ(run({"convert", in, pes, "--rotate", "--overwrite"}), 0) << name;
    EXPECT_EQ(infoSize(pes), swapped(size)) << name;
    EXPECT_EQ(run({"thumbnail", in, dir + "/" + name + ".bmp"}), 0) << name;
    EXPECT_EQ(readAll(in), before) << name;
  }
}

// A pack's designs one PEC file each, named by their offsets; the same design as the joined
// conversion of the one-design sample packs.
TEST(SvxcardUnpack, WritesEachDesignOfAPack) {
  const std::string samples = std::string(SVX_SOURCE_DIR) + "/../shared/samples/real";
  if (!exists(samples + "/Star.phb")) GTEST_SKIP() << "no samples at " << samples;
  const std::string dir = svxtest::testHome() + "/unpacked";
  mkdir(dir.c_str(), 0700);
  for (const char* name : {"Star.phb", "Star.phc"}) {
    const std::string in = samples + "/" + name, joined = dir + "/" + name + ".pec";
    ASSERT_EQ(run({"convert", in, joined}), 0) << name;
    ASSERT_EQ(run({"unpack", in, dir, "--overwrite"}), 0) << name;
    const char* single = std::string(name) == "Star.phb" ? "/000002F4.pec" : "/000002C7.pec";
    EXPECT_EQ(readAll(dir + single), readAll(joined)) << name;
  }
  EXPECT_EQ(run({"unpack", samples + "/Star.phb", dir}), 1);  // the file exists already
  EXPECT_EQ(run({"unpack", samples + "/Star.phb", dir + "/missing"}), 1);
  EXPECT_EQ(run({"unpack", samples + "/Star.DST", dir}), 1);  // no pack
  EXPECT_EQ(run({"unpack", samples + "/Star.phb"}), 2);
}

}  // namespace

// A U-series design that chooses its needle before the first stitch and returns to it later:
// three colour blocks of two threads. The colour list holds one entry per block, and the
// "colors" item counts the distinct threads of that same list, before and after conversion.
TEST(SvxcardDesignInfo, ColourItemAgreesWithTheList) {
  const std::string dir = svxtest::testHome();
  std::string u(256, '0');
  auto rec = [&](int f, int y, int x) { u += {char(f), char(y), char(x)}; };
  rec(0x81 | 2 << 5, 20, 30);  // jump
  for (int needle : {3, 5, 3}) {
    rec(0x80 | (needle + 8), 0, 0);
    rec(0x80 | 2 << 5, 10, 10), rec(0x80 | 2 << 5, 0, 10);
  }
  rec(0xF8, 0, 0);
  writeAll(dir + "/three.u01", u);
  ASSERT_EQ(run({"convert", dir + "/three.u01", dir + "/three.pec"}), 0);
  for (const std::string& f : {dir + "/three.u01", dir + "/three.pec"}) {
    SCOPED_TRACE(f);
    ASSERT_EQ(run({"info", "--json", f}, dir + "/three.json"), 0);
    const std::string json = readAll(dir + "/three.json");
    auto item = [&](const char* key) {
      const size_t at = json.find(std::string("\"") + key + "\": ");
      return at == std::string::npos ? -1 : std::atoi(json.c_str() + at + std::string(key).size() + 4);
    };
    std::vector<std::string> list;
    for (size_t at = json.find("{\"rgb\": "); at != std::string::npos; at = json.find("{\"rgb\": ", at + 1))
      list.push_back(json.substr(at, json.find(']', at) - at));
    std::vector<std::string> distinct = list;
    std::sort(distinct.begin(), distinct.end());
    distinct.erase(std::unique(distinct.begin(), distinct.end()), distinct.end());
    EXPECT_EQ(list.size(), 3u) << json;
    EXPECT_EQ(item("stops") + 1, int(list.size())) << json;
    EXPECT_EQ(item("colors"), int(distinct.size())) << json;
    EXPECT_EQ(item("colors"), 2) << json;
  }
}
