// svxcard card size of a list that does not fit: what it needs, what the card holds and how much
// is over, with the message naming the person's own file rather than a temporary.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "support/dst_builder.h"
#include "svxcard_run.h"
#include "support/test_home.h"

namespace {

TEST(SvxcardCardSize, ListThatDoesNotFitSaysHowMuchIsOver) {
  const std::string dir = svxtest::testHome();
  std::vector<svxtest::DstMove> moves;
  for (int i = 0; i < 15000; ++i) moves.push_back(svxtest::St(i % 2 ? -1 : 1, 0));
  const svxtest::Bytes dense = svxtest::BuildDst(moves, "DENSE");
  svxtest::writeAll(dir + "/e_dense.dst", std::string(dense.begin(), dense.end()));
  const std::string d = dir + "/e_dense.dst";

  // Two fit a 28F010 card, five do not.
  ASSERT_EQ(svxtest::runSvxcard({"card", "size", "--make", "brother", "--chip", "28F010", d, d}, dir + "/fits.out"), 0);
  EXPECT_NE(svxtest::readAll(dir + "/fits.out").find("2 designs"), std::string::npos);
  EXPECT_EQ(svxtest::runSvxcard({"card", "size", "--make", "brother", "--chip", "28F010", d, d, d, d, d},
                                dir + "/over.out", dir + "/over.err"),
            1);
  const std::string out = svxtest::readAll(dir + "/over.out"), err = svxtest::readAll(dir + "/over.err");
  EXPECT_NE(out.find("5 files need "), std::string::npos) << out;
  EXPECT_NE(out.find("the card holds 131072: "), std::string::npos) << out;
  EXPECT_NE(out.find(" bytes over"), std::string::npos) << out;
  EXPECT_NE(err.find("The card is full: " + d + " does not fit any more."), std::string::npos) << err;
  EXPECT_EQ(err.find("/work/"), std::string::npos) << err;
  EXPECT_EQ(err.find("style="), std::string::npos) << err;  // style numbers only with --verbose

  ASSERT_EQ(svxtest::runSvxcard({"card", "size", "--make", "brother", "--chip", "28F010", "--json", d, d, d, d, d},
                                dir + "/over.json"),
            1);
  const std::string json = svxtest::readAll(dir + "/over.json");
  EXPECT_NE(json.find("\"capacity\": 131072"), std::string::npos) << json;
  EXPECT_NE(json.find("\"fits\": false"), std::string::npos) << json;
  // The bytes needed less the capacity is what is over.
  auto number = [&](const char* key) { return std::atoi(json.c_str() + json.find(key) + std::string(key).size()); };
  EXPECT_EQ(number("\"bytes\": ") - 131072, number("\"over\": ")) << json;
  EXPECT_GT(number("\"over\": "), 0) << json;
}

}  // namespace
