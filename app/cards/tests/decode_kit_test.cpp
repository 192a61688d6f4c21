// The decoder kit: safe names from a card, the design files of one decode with its answer
// state, and the path a file really got.
#include <gtest/gtest.h>

#include <filesystem>

#include "cards/decode_kit.h"
#include "procedure_fixture.h"

using namespace svx::cards;
using namespace cardtest;

TEST(DecodeKit, SafeNamesKeepOnlyWhatAPathCanTake) {
  DecodeSession session(0, 0);
  struct Case {
    std::string raw;
    const char* name;
  } cases[] = {
      {"Rose 12-a_b", "Rose 12-a_b"},
      {"../up", "___up"},
      {"a/b\\c", "a_b_c"},
      {std::string("t\0ab\x7f\xe9", 6), "t_ab__"},
      {"", "design001"},
      {"rose 12-A_B", "rose 12-A_B_2"},  // told apart without regard to case
      {"Rose 12-a_b", "Rose 12-a_b_3"},
      {"", "design002"},
      {"design001", "design001_2"},
  };
  for (const Case& c : cases) EXPECT_EQ(SafeName(&session, c.raw), c.name) << c.raw;
  EXPECT_EQ(SafeName(&session, std::string(300, 'x')).size(), 200u);

  DecodeSession next(0, 0);  // a new decode starts with no names given out
  EXPECT_EQ(SafeName(&next, "Rose 12-a_b"), "Rose 12-a_b");
  EXPECT_EQ(SafeName(&next, ""), "design001");
}

TEST(DecodeKit, CompanionFilesFollowTheNameTheDesignGot) {
  EXPECT_EQ(CompanionPath("/r/x5f00aa11.emd", ".col"), "/r/x5f00aa11.col");
  EXPECT_EQ(CompanionPath("/r.d/x", ".col"), "/r.d/x.col");
}

TEST_F(Procedures, DecodedFilesFollowTheAnswersOfOneDecode) {
  const std::string dir = Home("kit");
  std::filesystem::create_directories(dir);
  quibSetString(data, "ReadDirectory", dir.c_str());
  quibSetString(data, "Prefix", "p-");
  const Bytes bytes{1, 2, 3};
  DecodeSession session(0, data);
  const std::string a = DecodePath(session, SafeName(&session, "a"), ".emd");
  EXPECT_EQ(a, dir + "/p-a.emd");

  std::string made;
  EXPECT_EQ(WriteDecodedFile(&session, a, bytes, &made), FileOutcome::Written);
  EXPECT_EQ(made, a);
  EXPECT_EQ(countOccurrences("dialog SvxRes|Confirm"), 0u);

  // Keep both: the file gets a stamped name, and its companion follows it.
  Script("[SvxRes|Confirm]\nend 7\n");
  EXPECT_EQ(WriteDecodedFile(&session, a, bytes, &made), FileOutcome::Written);
  EXPECT_NE(made, a);
  EXPECT_EQ(ReadFile(made), bytes);
  EXPECT_EQ(CompanionPath(made, ".col").substr(0, a.size() - 4), a.substr(0, a.size() - 4));

  // Replace all holds for the rest of this decode, and for this decode only.
  Script("[SvxRes|Confirm]\nend 1174\n");
  EXPECT_EQ(WriteDecodedFile(&session, a, bytes), FileOutcome::Written);
  EXPECT_EQ(WriteDecodedFile(&session, a, bytes), FileOutcome::Written);
  EXPECT_EQ(countOccurrences("dialog SvxRes|Confirm"), 1u);
  DecodeSession next(0, data);
  Script("[SvxRes|Confirm]\nend 2\n");
  EXPECT_EQ(WriteDecodedFile(&next, a, bytes), FileOutcome::Cancelled);
  EXPECT_EQ(countOccurrences("dialog SvxRes|Confirm"), 1u);

  // A file that cannot be created fails the decode with its message; the ends set the counts.
  Script("");
  EXPECT_EQ(WriteDecodedFile(&next, dir + "/missing/x.emd", bytes), FileOutcome::Failed);
  EXPECT_EQ(countOccurrences("cannot be written"), 1u);
  EXPECT_EQ(DecodeStopped(next, nullptr), 2);
  EXPECT_EQ(quibGetNumeric(data, "nPats"), 0);
  EXPECT_EQ(DecodeFinished(next, 3, 40), 1);
  EXPECT_EQ(quibGetNumeric(data, "nPats"), 3);
  EXPECT_EQ(quibGetNumeric(data, "nStitches"), 40);
  EXPECT_EQ(quibGetNumeric(data, "ReadIndex"), 2);
}
