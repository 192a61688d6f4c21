// svxcard card compile|decode|size: card images to and from files, through the same procedures
// that card writing and reading run ("=Compile29F040", "=Compile28F010", "=ProcessCard"),
// with the batch presenter answering their dialogs.
//   card compile --make FAMILY [--chip TYPE] [--copyright T] [--project T] [--version T] -o IMAGE DESIGN...
//   card decode IMAGE -o DIR [--prefix P]
//   card size --make FAMILY [--chip TYPE] [--json] DESIGN...

#include <cstdio>
#include <filesystem>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "cardops/cardops.h"
#include "cards/card_data.h"
#include "cards/card_families.h"
#include "cards/chip_types.h"
#include "cards/live_buffers.h"
#include "box_session.h"
#include "commands.h"
#include "frm.h"
#include "quib.h"
#include "quib_cpp.h"
#include "items.h"

namespace svxcard {

namespace {

struct Options {
  std::string make = "brother", chip = "29F040", output, prefix, copyright, project, version;
  bool json = false;
  std::vector<std::string> files;
};

int cardUsage() {
  std::fprintf(stderr,
               "usage: svxcard card compile --make FAMILY [--chip TYPE] [--copyright T] [--project T] "
               "[--version T] -o IMAGE DESIGN...\n"
               "       svxcard card decode IMAGE -o DIR [--prefix P]\n"
               "       svxcard card size --make FAMILY [--chip TYPE] [--json] DESIGN...\n");
  return kExitUsage;
}

bool parseOptions(int argc, char** argv, Options* o) {
  return svxcard::parseOptions("card", argc, argv,
                               {{"--make", &o->make},
                                {"--chip", &o->chip},
                                {"--copyright", &o->copyright},
                                {"--project", &o->project},
                                {"--version", &o->version},
                                {"--prefix", &o->prefix},
                                {"-o", &o->output},
                                {"--json", nullptr, &o->json}},
                               &o->files);
}

// A text as a quoted argument of a dialog script.
std::string quoted(const std::string& text) {
  std::string q = "\"";
  for (char c : text) q += c == '"' ? '\'' : c;
  return q + "\"";
}

// The compiler card writing runs for the chip; the 29F040-class one for chips it would not
// measure (no compiler of their own here).
const char* compilerOf(const std::string& chip) {
  const svx::cards::ChipType* c = svx::cards::FindChipType(chip.c_str());
  return c && c->sized ? c->compiler : "=Compile29F040";
}

// Bytes of the card itself in an image of cardSize (a mask area below it is not the card's).
int32_t cardBytes(const std::string& chip, int32_t cardSize) {
  const svx::cards::ChipType* c = svx::cards::FindChipType(chip.c_str());
  return c && c->mask ? cardSize - int32_t(svx::cards::kMaskBytes) : cardSize;
}

// Fills the data collection and runs the compiler; 1 on success.
int compile(const Options& o, HQUIB temp, HQUIB data, bool sizeMode) {
  const svx::cards::CardFamily* family = svx::cards::FindCardFamilyByName(o.make.c_str());
  if (!family) {
    std::fprintf(stderr, "svxcard card: unknown machine family '%s'\n", o.make.c_str());
    return -1;
  }
  if (family->make == svx::cards::kNoMake) {
    std::fprintf(stderr, "svxcard card: cards for %s machines are read, never written\n", family->name);
    return -1;
  }
  quibSetNumeric(data, items::kMake, family->make);
  quibSetString(data, items::kType, o.chip.c_str());
  quibSetString(data, items::kCardType, o.chip.c_str());
  HTABLE t = tableCreate(1, 0);
  for (const std::string& f : o.files) tableSetRow(t, TABLE_ROW_APPEND, f.c_str(), uint32_t(f.size() + 1));
  quibSetTable(data, items::kDesignTable, t);
  tableDestroy(t);
  // The info dialog of each family takes the texts it has fields for.
  std::string script;
  for (const char* dialog : {"SetInfo", "SetInfoPfaff", "SetInfoArtista"}) {
    const bool versioned = std::strcmp(dialog, "SetInfoArtista") != 0;
    script += std::string("[SvxRes|") + dialog + "]\n";
    if (!o.copyright.empty()) script += "set CopyRight " + quoted(o.copyright) + "\n";
    if (!o.project.empty()) script += "set Project " + quoted(o.project) + "\n";
    if (!o.version.empty() && versioned) script += "set Version " + quoted(o.version) + "\n";
    script += "end 1\n";
  }
  frmUseBatchPresenter(script.c_str(), batchEcho());
  std::string command = compilerOf(o.chip);
  if (sizeMode) command += " Size";
  return frmDoProcedure(0, command.c_str(), temp, data);
}

// Takes the image a compile handed over: its bytes and size; the token is released.
std::vector<uint8_t> takeImage(HQUIB data) {
  const int32_t token = quibGetNumeric(data, items::kCardImage);
  uint32_t size = 0;
  const uint8_t* p = static_cast<const uint8_t*>(LiveBufferLookup(token, &size));
  std::vector<uint8_t> image = p ? std::vector<uint8_t>(p, p + size) : std::vector<uint8_t>();
  LiveBufferRelease(token);
  quibSetString(data, items::kCardImage, "");
  return image;
}

bool writeFile(const std::string& path, const std::vector<uint8_t>& bytes) {
  std::FILE* f = std::fopen(path.c_str(), "wb");
  if (!f) return false;
  bool ok = std::fwrite(bytes.data(), 1, bytes.size(), f) == bytes.size();
  return std::fclose(f) == 0 && ok;
}

bool readFile(const std::string& path, std::vector<uint8_t>* bytes) {
  std::FILE* f = std::fopen(path.c_str(), "rb");
  if (!f) return false;
  uint8_t chunk[65536];
  for (size_t n; (n = std::fread(chunk, 1, sizeof chunk, f)) > 0;) bytes->insert(bytes->end(), chunk, chunk + n);
  bool ok = !std::ferror(f);
  std::fclose(f);
  return ok;
}

int runCompile(const Options& o, bool sizeMode) {
  if (o.files.empty() || (!sizeMode && o.output.empty())) return cardUsage();
  quib::Collection temp(quibOpenUnique("svxcardTemp")), data(quibOpenUnique("svxcardData"));
  int r = compile(o, temp.h, data.h, sizeMode);
  if (r != 1 && sizeMode && quibGetNumeric(data.h, "CardNeeded") > 0) {
    // Does not fit: how much the list needs, what the card holds, and the difference.
    const int32_t needed = cardBytes(o.chip, quibGetNumeric(data.h, "CardNeeded"));
    const int32_t holds = cardBytes(o.chip, quibGetNumeric(data.h, "CardCapacity"));
    if (o.json)
      std::printf("{\"bytes\": %d, \"capacity\": %d, \"over\": %d, \"fits\": false}\n", needed, holds, needed - holds);
    else
      std::printf("%zu files need %d bytes, the card holds %d: %d bytes over\n", o.files.size(), needed, holds,
                  needed - holds);
    return kExitFailed;
  }
  if (r != 1) {
    std::fprintf(stderr, "svxcard card: the compile failed (%d)\n", r);
    return kExitFailed;
  }
  const int32_t cardSize = quibGetNumeric(data.h, items::kCardSize), stitches = quibGetNumeric(data.h, items::kStitches);
  const int32_t designs = quibTableRowCount(temp.h, "PicTable");
  std::vector<uint8_t> image = takeImage(data.h);
  const int32_t used = cardBytes(o.chip, cardSize);
  if (!sizeMode && !writeFile(o.output, image)) {
    std::fprintf(stderr, "svxcard card: cannot write '%s'\n", o.output.c_str());
    return kExitFailed;
  }
  if (o.json)
    std::printf("{\"bytes\": %d, \"stitches\": %d, \"designs\": %d}\n", used, stitches, designs);
  else
    std::printf("%d designs, %d stitches, %d bytes used\n", designs, stitches, used);
  return kExitOk;
}

// Decodes a card image file through the recognition and "=ProcessCard" of card reading, so
// every decoder in the family table is reached from here.
int runDecode(const Options& o) {
  if (o.files.size() != 1 || o.output.empty()) return cardUsage();
  std::vector<uint8_t> image;
  if (!readFile(o.files[0], &image)) {
    std::fprintf(stderr, "svxcard card: cannot read '%s'\n", o.files[0].c_str());
    return kExitFailed;
  }
  std::error_code ec;
  std::filesystem::create_directories(o.output, ec);
  if (ec) {
    std::fprintf(stderr, "svxcard card: cannot make the folder '%s': %s\n", o.output.c_str(), ec.message().c_str());
    return kExitFailed;
  }
  if (!svx::cardops::RecogniseCard(svx::ByteView{image.data(), image.size()}).decoder) {
    std::fprintf(stderr, "svxcard card: '%s' is not a card image this version decodes\n", o.files[0].c_str());
    return kExitFailed;
  }
  auto* record = static_cast<svx::cards::CardDataRecord*>(std::calloc(1, sizeof(svx::cards::CardDataRecord)));
  if (!record) return kExitFailed;
  record->image = image.data();
  record->imageLength = uint32_t(image.size());
  const int32_t token = LiveBufferRegister(record, sizeof *record);
  if (!token) {
    std::free(record);
    return kExitFailed;
  }
  quib::Collection temp(quibOpenUnique("svxcardTemp")), data(quibOpenUnique("svxcardData"));
  quibSetNumeric(data.h, items::kCardData, token);
  quibSetString(data.h, items::kReadDirectory, o.output.c_str());
  quibSetString(data.h, items::kPrefix, o.prefix.c_str());
  frmUseBatchPresenter("", batchEcho());
  const int r = frmDoProcedure(0, "=ProcessCard", temp.h, data.h);
  quibSetString(data.h, items::kCardData, "");
  LiveBufferRelease(token);
  if (r != 1) {
    std::fprintf(stderr, "svxcard card: the decode stopped (%d)\n", r);
    return kExitFailed;
  }
  std::printf("%d designs, %d stitches\n", quibGetNumeric(data.h, items::kPatterns), quibGetNumeric(data.h, items::kStitches));
  return kExitOk;
}

}  // namespace

int runCard(int argc, char** argv) {
  if (argc < 1) return cardUsage();
  if (!std::strcmp(argv[0], "write") || !std::strcmp(argv[0], "read") || !std::strcmp(argv[0], "erase"))
    return runCardBox(argc, argv);  // card work through the box: cmd_card_box.cpp
  Options o;
  if (!parseOptions(argc - 1, argv + 1, &o)) return kExitUsage;
  const std::string verb = argv[0];
  if (verb == "compile") return runCompile(o, false);
  if (verb == "size") return runCompile(o, true);
  if (verb == "decode") return runDecode(o);
  return cardUsage();
}

}  // namespace svxcard
