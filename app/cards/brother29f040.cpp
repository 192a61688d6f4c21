// Brother29F040: the compiler procedure of the Brother 29F040-class card image. Write mode
// asks for the card information ("SvxRes|SetInfo"); size mode only measures.
#include <strings.h>

#include <cstring>
#include <ctime>
#include <mutex>

#include "cards/brother_image.h"
#include "cards/compile_common.h"
#include "frm.h"
#include "plat/plat.h"
#include "items.h"

namespace svx::cards {
namespace {

// Limits on the text read for design paths and for the chip type item.
constexpr uint32_t kMaxPath = 1023, kMaxType = 1023;
// Message style passed to ShowPathMessage.
constexpr uint32_t kStyleInfo = 64;
constexpr uint32_t kMaxCopyrightText = 1013;

// The card information of the last compile, the defaults of the next one in this run.
struct InfoDefaults {
  // Guards every field. askCardInfo holds it for the whole dialog, so two compiles never read and
  // overwrite the defaults at the same time.
  std::mutex mutex;
  std::string copyright = "Copyright (c) the owners of these designs";
  std::string project = "<Project>";
  std::string version = "Version 1.0.0";
  std::string date = "2000/01/01";
};

InfoDefaults& defaults() {
  // Created once and never deleted, so it outlives static destruction. Initialising a
  // function-local static is thread-safe in C++11.
  static InfoDefaults* d = new InfoDefaults;
  return *d;
}

// The current UTC date as YYYY/MM/DD. These 10 characters and the terminator fit in 16 bytes.
std::string today() {
  std::time_t now = std::time(nullptr);
  std::tm utc{};
  gmtime_r(&now, &utc);
  char text[16];
  std::strftime(text, sizeof text, "%Y/%m/%d", &utc);
  return text;
}

// "Copyright " and the dialog's text without a leading "copyright" of its own. The blanks after
// that word go with it, so a stored text shown again comes back unchanged.
std::string storedCopyright(std::string text) {
  if (text.size() >= 9 && strncasecmp(text.c_str(), "copyright", 9) == 0) {
    size_t keep = 9;
    while (keep < text.size() && text[keep] == ' ') ++keep;
    text.erase(0, keep);
  }
  // Truncation happens after the strip, so the result never passes 10 + 1013 characters.
  if (text.size() > kMaxCopyrightText) text.resize(kMaxCopyrightText);
  return "Copyright " + text;
}

// Runs the info dialog; 1 with info filled, or the dialog's other answer.
int askCardInfo(uint32_t owner, HQUIB data, BrotherInfo* info) {
  InfoDefaults& d = defaults();
  std::lock_guard<std::mutex> lock(d.mutex);
  quib::Collection dialog(quibOpen("Info"));
  const std::string copyright = plat::profileGet("Options", "Copyright", d.copyright, plat::kSettingsFile).substr(0, 127);
  quibSetString(dialog.h, "CopyRight", copyright.c_str());
  quibSetString(dialog.h, items::kProject, d.project.c_str());
  quibSetString(dialog.h, "Version", d.version.c_str());
  // The date field always starts at today's date, not at the stored default.
  quibSetString(dialog.h, "Date", today().c_str());
  quibCopyItem(dialog.h, data, items::kCardType);
  int32_t r = frmDoDialog(owner, "SvxRes|SetInfo", 0, dialog.h);
  // Any other answer, such as a cancel, returns before the profile, info or defaults change.
  if (r != 1) return r;
  // Up to 4095 characters are read and normalised. The result is then written back to the profile
  // and the dialog, so showing it again returns the same text.
  const std::string stored = storedCopyright(quib::ItemText(dialog.h, "CopyRight", 4095));
  plat::profileWriteString("Options", "Copyright", stored.c_str(), plat::kSettingsFile);
  quibSetString(dialog.h, "CopyRight", stored.c_str());
  info->copyright = stored;
  info->project = quib::ItemText(dialog.h, items::kProject, 1023);
  info->version = quib::ItemText(dialog.h, "Version", 1023);
  info->date = quib::ItemText(dialog.h, "Date", 1023);
  // The answers become the defaults of the next compile in this process.
  d.copyright = info->copyright;
  d.project = info->project;
  d.version = info->version;
  d.date = info->date;
  return 1;
}

}  // namespace
}  // namespace svx::cards

using namespace svx::cards;

// argc > 1 selects size mode; argv is otherwise unused. Returns -1 on failure, 2 when the info
// dialog is not accepted, and otherwise HandOverImage's result.
extern "C" int32_t Brother29F040(uint32_t wnd, int32_t argc, char** argv, HQUIB temp, HQUIB data) {
  (void)argv;
  const bool sizeMode = argc > 1;
  CompileJob job;
  job.owner = wnd;
  job.temp = temp;
  job.data = data;
  // The designs are counted, the image is allocated and filled with 0xFF, and the designs are
  // prepared. All of this comes before the dialog, so a bad design list stops the compile without
  // asking for card information.
  if (CountDesignFiles(&job, kMaxPath) != 0) return -1;
  const std::string type = quib::ItemText(data, items::kType, kMaxType);
  ImageBuffer image;
  if (!image.allocate(BrotherCapacity(type.c_str()), 0xFF)) return -1;
  if (PrepareDesigns(&job, PesNameRule::FromFirstDot) != 0) return -1;

  BrotherInfo info;
  if (!sizeMode) {
    int r = askCardInfo(wnd, data, &info);
    if (r != 1) return 2;
  }
  // The limit is one byte more than the gap between the bitmap area and the design area. The
  // layout copies at most the gap itself.
  const std::vector<uint8_t> bitmaps = ReadDataFile("bitmaps.bin", kDesignArea - kBitmapArea + 1);
  BrotherLayoutInput in;
  in.designs = &job.designs;
  in.sizeMode = sizeMode;
  // No info blocks in size mode; the layout then puts the identity block at offset 0.
  in.info = sizeMode ? nullptr : &info;
  in.bitmaps = bitmaps.empty() ? nullptr : bitmaps.data();
  in.bitmapsSize = bitmaps.size();
  BrotherLayoutResult out;
  int m = LayoutBrotherImage(in, svx::ByteSpan{image.data, image.size}, &out);
  if (m != 0) {
    // A full card names the design that did not fit. Any other message names the last row's path,
    // or is empty when there are no rows.
    const std::string path = m == kMsgCardFull ? DesignSourcePath(job, out.failedDesign)
                                               : (job.rows.empty() ? std::string() : job.rows.back());
    if (m == kMsgCardFull && sizeMode)
      KeepOverflow(data, job, image.size, [](const std::vector<CardDesign>& designs, svx::ByteSpan b, uint32_t* end) {
        BrotherLayoutInput all;
        all.designs = &designs;
        all.sizeMode = true;
        BrotherLayoutResult r;
        const int msg = LayoutBrotherImage(all, b, &r);
        *end = r.cardSize;
        return msg;
      });
    ShowPathMessage(wnd, kStyleInfo, m, path);
    return -1;
  }
  // Reached only after a successful layout.
  StorePicTable(temp, job.designs);
  WriteDebugImage(data, image.data, image.size);
  return HandOverImage(data, &image, out.cardSize, out.stitches);
}
