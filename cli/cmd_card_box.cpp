// svxcard card write|read|erase: card work through the box, by the same buttons and runners as
// the card dialog of the application, with the batch presenter pressing them.
//   card write --port PORT [--make FAMILY] [--yes] DESIGN...   (or --image IMAGE)
//   card read --port PORT -o DIR [--prefix P] [--overwrite]
//   card erase --port PORT [--yes]
#include <strings.h>
#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <string>
#include <vector>

#include "cards/card_families.h"
#include "box_session.h"
#include "commands.h"
#include "frm.h"
#include "link/commthread.h"
#include "link/msgqueue.h"
#include "plat/plat.h"
#include "quib.h"
#include "items.h"

using namespace svx::link;

namespace svxcard {

namespace {

// Dialog results that count as a finished write or erase and a finished read; anything else is a
// failure.
constexpr int32_t kWriterDone = 1032, kReaderDone = 1033;

struct BoxOptions {
  // make defaults to brother, so a write without --make uses that family; files collects the
  // positional arguments.
  std::string port, make = "brother", image, output, prefix;
  bool yes = false, overwrite = false;
  std::vector<std::string> files;
};

int boxUsage() {
  std::fprintf(stderr,
               "usage: svxcard card write --port PORT [--make FAMILY] [--yes] DESIGN... | --image IMAGE\n"
               "       svxcard card read --port PORT -o DIR [--prefix P] [--overwrite]\n"
               "       svxcard card erase --port PORT [--yes]\n");
  return kExitUsage;
}

// Every verb needs a port, so an empty one fails the parse and runCardBox prints the usage.
bool parse(int argc, char** argv, BoxOptions* o) {
  return parseOptions("card", argc, argv,
                      {{"--port", &o->port},
                       {"--make", &o->make},
                       {"--image", &o->image},
                       {"-o", &o->output},
                       {"--prefix", &o->prefix},
                       {"--yes", nullptr, &o->yes},
                       {"--overwrite", nullptr, &o->overwrite}},
                      &o->files) &&
         !o->port.empty();
}

// Presses one button of the card dialog and waits until its sequence has ended.
int32_t runCardDialog(const std::string& answers, const char* button, const std::string& more, HQUIB temp, HQUIB data) {
  // The script is laid out as the given answers, then the extra sections, then the CardBox
  // section. That section presses the button, waits until _Status is empty (up to 3600000), and
  // closes the dialog with 2.
  const std::string script = answers + more + "[SvxRes|CardBox]\npress " + button +
                             "\nwait \"isempty(_Status)\" 3600000\nend 2\n";
  frmUseBatchPresenter(script.c_str(), batchEcho());
  // Clearing before the dialog keeps lines from an earlier run out of this one's record.
  frmBatchClearRecord();
  const int32_t r = frmDoDialog(0, "SvxRes|CardBox", temp, data);
  return r;
}

// 2020 as "2,020", as a person reads a count.
std::string grouped(int64_t n) {
  // Works on the magnitude and adds the sign back at the end. For 1234567 (7 digits), commas go
  // before the digits at i = 1 and i = 4, where the digits left are a multiple of 3, giving
  // 1,234,567.
  std::string digits = std::to_string(n < 0 ? -n : n), out;
  for (size_t i = 0; i < digits.size(); ++i) {
    if (i && (digits.size() - i) % 3 == 0) out += ',';
    out += digits[i];
  }
  return n < 0 ? "-" + out : out;
}

// The one-line summary at the end of a card job, for a person at a terminal only.
void summary(const std::string& what, HQUIB data, uint32_t startTick) {
  // Output piped or redirected gets no summary, so scripts see only the status lines.
  if (!isatty(STDERR_FILENO)) return;
  char type[32] = "";
  quibGetString(data, items::kType, type, sizeof type);
  // The leading \r returns to the start of the terminal line. The tick difference divided by 1000
  // is printed as seconds, and an empty type prints "the card".
  std::fprintf(stderr, "\r%s %s card in %.1f s\n", what.c_str(), *type ? (std::string("a ") + type).c_str() : "the",
               (plat::tickCount() - startTick) / 1000.0);
}

size_t filesIn(const std::string& dir) {
  std::error_code ec;
  size_t n = 0;
  // A directory error ends the count with what has been counted so far; a missing folder counts 0.
  for (auto it = std::filesystem::directory_iterator(dir, ec); !ec && it != std::filesystem::directory_iterator();
       it.increment(ec))
    n += it->is_regular_file(ec);
  return n;
}

void setList(HQUIB data, const std::vector<std::string>& paths) {
  HTABLE t = tableCreate(1, 0);
  // Each row stores the path with its terminating NUL, hence size + 1.
  for (const std::string& p : paths) tableSetRow(t, TABLE_ROW_APPEND, p.c_str(), uint32_t(p.size() + 1));
  quibSetTable(data, items::kDesignTable, t);
  tableDestroy(t);
}

int writeCard(const BoxOptions& o) {
  // Exactly one source is allowed: design files or --image. Both or neither prints the usage.
  if (o.files.empty() == o.image.empty()) return boxUsage();
  const svx::cards::CardFamily* family = svx::cards::FindCardFamilyByName(o.make.c_str());
  if (!family) {
    std::fprintf(stderr, "svxcard card: unknown machine family '%s'\n", o.make.c_str());
    return kExitUsage;
  }
  BoxLink link(o.port);
  if (!link.open) return kExitFailed;
  quib::Collection data{quibOpenUnique("svxcard:write")};
  quibSetNumeric(data.h, items::kMake, family->make);
  // An image write sends a one-row list holding the image path and presses DumpCard instead of
  // WriteCard.
  setList(data.h, o.image.empty() ? o.files : std::vector<std::string>{o.image});
  const uint32_t start = plat::tickCount();
  const int32_t r = runCardDialog(o.yes ? "answer 6\n" : "", o.image.empty() ? "WriteCard" : "DumpCard", "", 0, data.h);
  // A finished dialog is still a failure when the dialog set kCardFailed.
  if (r != kWriterDone || quibGetNumeric(data.h, items::kCardFailed)) {
    std::fprintf(stderr, "svxcard card: the card was not written%s\n",
                 !o.yes && o.image.empty() ? " (--yes answers the question before writing)" : "");
    return kExitFailed;
  }
  const int64_t stitches = quibGetNumeric(data.h, items::kStitches);
  // For example, 3 files and 12345 stitches give "3 designs, 12,345 stitches written to", followed
  // by the card type and the time.
  summary(o.image.empty() ? grouped(int64_t(o.files.size())) + (o.files.size() == 1 ? " design, " : " designs, ") +
                                grouped(stitches) + " stitches written to"
                          : "The image " + o.image + " written to",
          data.h, start);
  return kExitOk;
}

int eraseCard(const BoxOptions& o) {
  BoxLink link(o.port);
  if (!link.open) return kExitFailed;
  quib::Collection data{quibOpenUnique("svxcard:erase")};
  // Design paths, --image and --make are not used here; --yes only adds a scripted answer.
  const int32_t r = runCardDialog(o.yes ? "answer 1\n" : "", "EraseCard", "", 0, data.h);
  if (r != kWriterDone || quibGetNumeric(data.h, items::kCardFailed)) {
    std::fprintf(stderr, "svxcard card: the card was not erased%s\n", o.yes ? "" : " (--yes answers the question)");
    return kExitFailed;
  }
  return kExitOk;
}

int readCard(const BoxOptions& o) {
  // Positional files are refused because read takes only options.
  if (o.output.empty() || !o.files.empty()) return boxUsage();
  std::error_code ec;
  // An error creating the folder is not reported here; the read dialog meets it instead.
  std::filesystem::create_directories(o.output, ec);
  BoxLink link(o.port);
  if (!link.open) return kExitFailed;
  quib::Collection data{quibOpenUnique("svxcard:read")}, temp{quibOpenUnique("svxcard:read-temp")};
  quibSetString(data.h, items::kReadDirectory, o.output.c_str());
  if (!o.prefix.empty()) quibSetString(data.h, items::kPrefix, o.prefix.c_str());
  // A design file that exists is replaced only when asked for; otherwise the new one goes beside it.
  const std::string confirm = std::string("[SvxRes|Confirm]\nend ") + (o.overwrite ? "1174" : "7") + "\n";
  const size_t before = filesIn(o.output);
  const uint32_t start = plat::tickCount();
  // The Confirm section goes in as the extra text, ahead of the CardBox section.
  const int32_t r = runCardDialog("", "ReadCard", confirm, temp.h, data.h);
  const int32_t answer = quibGetNumeric(data.h, items::kCardAnswer);
  char status[512] = "";
  quibGetString(temp.h, items::kStatus, status, sizeof status);
  if (*status) std::printf("%s\n", status);
  // The reader can finish and still fail if the card answer is not 1; only then does the message
  // add "into design files".
  if (r != kReaderDone || answer != 1) {
    std::fprintf(stderr, "svxcard card: the card was not read%s\n", r == kReaderDone ? " into design files" : "");
    return kExitFailed;
  }
  // The min keeps the count from underflowing if files disappeared: 5 before and 3 after gives 0,
  // not a wrapped size_t.
  const size_t made = filesIn(o.output) - std::min(before, filesIn(o.output));
  summary(grouped(int64_t(made)) + (made == 1 ? " design file" : " design files") + " in " + o.output + " read from", data.h,
          start);
  return kExitOk;
}

}  // namespace

// argv[0] is the verb; only the arguments after it are parsed as options.
int runCardBox(int argc, char** argv) {
  BoxOptions o;
  if (argc < 1 || !parse(argc - 1, argv + 1, &o)) return boxUsage();
  const std::string verb = argv[0];
  if (verb == "write") return writeCard(o);
  if (verb == "read") return readCard(o);
  if (verb == "erase") return eraseCard(o);
  return boxUsage();
}

}  // namespace svxcard
