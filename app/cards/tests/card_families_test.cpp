// The family table keeps its promises: a procedure a row names as built is the exported
// procedure of that name, every "Make" leads to one row, and every family whose compiler and
// decoder are both built reads back, through card reading's recognition, what it wrote.
#include <dlfcn.h>
#include <gtest/gtest.h>

#include <cctype>
#include <filesystem>
#include <set>
#include <string>

#include "cards/card_data.h"
#include "cards/card_families.h"
#include "procedure_fixture.h"

using namespace svx::cards;
using namespace cardtest;

TEST(CardFamilies, BuiltRowsResolveToTheirProcedures) {
  std::set<int32_t> makes;
  for (const CardFamily& f : CardFamilies()) {
    SCOPED_TRACE(f.name);
    EXPECT_NE(f.recognise, nullptr);
    EXPECT_EQ(FindCardFamilyByName(f.name), &f);
    if (f.make == kNoMake) {
      EXPECT_FALSE(Built(f.compiler));
    } else {
      EXPECT_TRUE(makes.insert(f.make).second) << "make " << f.make << " twice";
      EXPECT_EQ(FindCardFamily(f.make), &f);
    }
    for (const CardProcedureRef* p : {&f.compiler, &f.decoders[0], &f.decoders[1]}) {
      if (!p->command) {
        EXPECT_EQ(p->function, nullptr);
        continue;
      }
      EXPECT_EQ(p->command[0], '=');
      if (Built(*p)) {
        EXPECT_EQ(dlsym(RTLD_DEFAULT, p->command + 1), reinterpret_cast<void*>(p->function)) << p->command;
      }
    }
  }
  // A make without a row of its own is Brother's; names are found without regard to case or blanks.
  for (int32_t other : {kNoMake, 1000}) EXPECT_EQ(FindCardFamily(other), FindCardFamilyByName("Brother"));
  for (const CardFamily& f : CardFamilies()) {
    std::string loose;
    for (const char* c = f.name; *c; ++c)
      if (*c != ' ') loose += char(std::tolower(static_cast<unsigned char>(*c)));
    EXPECT_EQ(FindCardFamilyByName(loose.c_str()), &f) << loose;
  }
  EXPECT_EQ(FindCardFamilyByName("nothing"), nullptr);
}

TEST_F(Procedures, EveryBuiltFamilyReadsBackWhatItWrote) {
  // Two files of one design each: every family takes them (a Viking card places the designs of a
  // multi-design file by the hoop class their pictures show, which these have none of; some
  // families take a file as one design whatever it holds).
  const std::vector<std::string> designs = {WriteDesign("a.pes", PesOf({Design(2)})), WriteDesign("b.pes", PesOf({Design(1)}))};
  int families = 0;
  for (const CardFamily& f : CardFamilies()) {
    if (!Built(f.compiler) || !Built(f.decoders[0])) continue;
    SCOPED_TRACE(f.name);
    ++families;
    Script("[SvxRes|SetInfo]\nend 1\n");
    SetDesignList(data, designs);
    quibSetNumeric(data, "Make", f.make);
    quibSetString(data, "Type", "29F040");
    ASSERT_EQ(frmDoProcedure(0, f.compiler.command, temp, data), 1) << record();
    const int32_t stitches = quibGetNumeric(data, "nStitches");
    Bytes image = TakeImage(data);

    const CardRecognition found = RecogniseFamily(svx::ByteView{image.data(), image.size()});
    EXPECT_EQ(found.family, &f);
    ASSERT_NE(found.decoder, nullptr);
    EXPECT_TRUE(found.decoder == &f.decoders[0] || found.decoder == &f.decoders[1]);

    const std::string dir = Home(std::string("read-") + std::to_string(f.make));
    std::filesystem::create_directories(dir);
    CardDataRecord record;
    record.image = image.data();
    record.imageLength = uint32_t(image.size());
    const int32_t token = LiveBufferRegister(&record, sizeof record);
    quibSetNumeric(data, "_carddata_", token);
    quibSetString(data, "ReadDirectory", dir.c_str());
    EXPECT_EQ(frmDoProcedure(0, "=ProcessCard", temp, data), 1);
    LiveBufferDrop(token);
    EXPECT_EQ(quibGetNumeric(data, "nPats"), 2);
    // The Janome 8000 compile counts each design's card start (4) and its decoder the records
    // it writes back (a change is written with a zero stitch): the two differ by design.
    if (f.make != 5) {
      EXPECT_EQ(quibGetNumeric(data, "nStitches"), stitches);
    }
    const auto files = std::distance(std::filesystem::directory_iterator(dir), std::filesystem::directory_iterator());
    EXPECT_GE(files, 2);  // a family may write a companion file beside each design
  }
  EXPECT_GE(families, 1);
}
