// svxcard list, props, catalog, sheet and media copy: what each prints, the files each writes, and
// exit statuses that tell failures.
#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

#include "svxcard_run.h"
#include "support/test_home.h"

namespace {

namespace fs = std::filesystem;
using svxtest::readAll;
using svxtest::runSvxcard;
// The example designs live in the source tree and are copied, never changed in place.
const std::string kExamples = std::string(SVX_SOURCE_DIR) + "/examples";

// Removes any folder left by an earlier run before copying, so each test starts from exactly the
// listed files. The pairs are (new name, example name), which lets one example appear under
// several names and extensions.
std::string folderOf(const std::string& name, const std::vector<std::pair<std::string, std::string>>& files) {
  const std::string dir = svxtest::testHome() + "/" + name;
  fs::remove_all(dir);
  fs::create_directories(dir);
  for (const auto& [to, from] : files) fs::copy_file(kExamples + "/" + from, dir + "/" + to);
  return dir;
}

TEST(SvxcardAppPieces, ListAndProps) {
  // The hidden .x.pes file and the folder sub.pes both match *.pes but must not be listed.
  const std::string dir = folderOf("l", {{"b.PES", "flower.pes"}, {"a.dst", "wave.dst"}, {".x.pes", "wave.pes"}});
  fs::create_directories(dir + "/sub.pes");
  const std::string out = svxtest::testHome() + "/out.txt";
  ASSERT_EQ(runSvxcard({"list", dir, "--pattern", "*.pes;*.dst", "--json"}, out), 0);
  const auto list = nlohmann::json::parse(readAll(out));
  // b.PES comes before a.dst because results follow pattern order before name order, and the
  // upper-case .PES still matches *.pes.
  EXPECT_EQ(list["files"], (std::vector<std::string>{dir + "/b.PES", dir + "/a.dst"}));
  // A missing folder is a failure (1), while a missing argument is a usage error (2).
  EXPECT_EQ(runSvxcard({"list", dir + "/none"}), 1);
  EXPECT_EQ(runSvxcard({"list"}), 2);

  ASSERT_EQ(runSvxcard({"props", dir + "/a.dst", "--json", "--to-pec", "--chart"}, out), 0);
  const auto props = nlohmann::json::parse(readAll(out));
  EXPECT_EQ(props["items"]["width"], 800);
  // --to-pec writes the PEC file beside the design under the same base name, and --chart writes
  // the .tch file there too.
  EXPECT_EQ(props["pec"], dir + "/a.pec");
  EXPECT_TRUE(fs::exists(dir + "/a.pec") && fs::exists(dir + "/a.tch"));
  ASSERT_EQ(runSvxcard({"props", dir + "/b.PES", "--json", "--header", "--set-area", "600", "800"}, out), 0);
  EXPECT_EQ(nlohmann::json::parse(readAll(out))["items"]["height"], 800);
  EXPECT_EQ(runSvxcard({"props", dir + "/a.dst", "--header"}), 1);  // DST files have no header fields
  // A zero area is refused as a usage error rather than a failure.
  EXPECT_EQ(runSvxcard({"props", dir + "/a.dst", "--set-area", "0", "5"}), 2);
}

TEST(SvxcardAppPieces, CatalogAndSheet) {
  const std::string dir = folderOf("c", {{"b.pes", "flower.pes"}, {"a.dst", "wave.dst"}});
  const std::string out = svxtest::testHome() + "/out.txt";
  ASSERT_EQ(runSvxcard({"catalog", dir, "--title", "Mine"}, out), 0);
  EXPECT_EQ(readAll(out), dir + "/Catalog/index.htm\n");
  EXPECT_NE(readAll(dir + "/Catalog/index.htm").find("<title>Mine</title>"), std::string::npos);
  ASSERT_EQ(runSvxcard({"sheet", dir + "/b.pes", "--out", dir + "/sheets"}, out), 0);
  std::string page = readAll(out);
  // Drops the newline after the printed page path so it can be used as a file name.
  page.pop_back();
  EXPECT_TRUE(fs::exists(page));
  EXPECT_EQ(fs::path(page).filename(), "b.htm");
  EXPECT_EQ(runSvxcard({"sheet", dir + "/none.pes", "--out", dir + "/sheets"}), 1);
}

TEST(SvxcardAppPieces, MediaCopyPrintsEachRow) {
  const std::string dir = folderOf("m", {{"rose.dst", "wave.dst"}, {"tulip.pes", "flower.pes"}});
  const std::string medium = svxtest::testHome() + "/medium";
  fs::create_directories(medium);
  const std::string out = svxtest::testHome() + "/out.txt", err = svxtest::testHome() + "/err.txt";
  // Media 9 copies files unchanged. The missing gone.pes fails its own row and makes the exit
  // status 1, while the other files are still copied.
  EXPECT_EQ(runSvxcard({"media", "copy", "--media", "9", "--to", medium, dir + "/rose.dst", dir + "/tulip.pes",
                        dir + "/gone.pes"},
                       out),
            1);
  const std::string rows = readAll(out);
  // Each row starts with a status padded to eight characters, then the source, an arrow and the
  // destination.
  EXPECT_NE(rows.find("ok      " + dir + "/rose.dst -> " + medium + "/rose.dst\n"), std::string::npos) << rows;
  EXPECT_NE(rows.find("FAILED  " + dir + "/gone.pes: "), std::string::npos) << rows;
  EXPECT_TRUE(fs::exists(medium + "/tulip.pes"));
  svxtest::writeAll(dir + "/broken.dst", "LA:broken");
  EXPECT_EQ(runSvxcard({"media", "copy", "--media", "3", "--to", medium, "--no-rotate", dir + "/rose.dst", dir + "/broken.dst"}, out), 1);
  EXPECT_NE(readAll(out).find("ok      " + dir + "/rose.dst -> " + medium + "/rose.exp\n"), std::string::npos) << readAll(out);
  EXPECT_NE(readAll(out).find("FAILED  " + dir + "/broken.dst: conversion to EXP failed"), std::string::npos) << readAll(out);
  // Media 7 fails with its reason on stderr, not as a row on stdout.
  EXPECT_EQ(runSvxcard({"media", "copy", "--media", "7", "--to", medium, dir + "/rose.dst"}, out, err), 1);
  EXPECT_NE(readAll(err).find("not supported"), std::string::npos);
  EXPECT_EQ(runSvxcard({"media", "copy", "--media", "9", dir + "/rose.dst"}), 2);
  // Giving both --rotate and --no-rotate is a usage error.
  EXPECT_EQ(runSvxcard({"media", "copy", "--media", "3", "--to", medium, "--rotate", "--no-rotate", dir + "/rose.dst"}), 2);
}

}  // namespace
