// Card analysis: recognising which machine wrote a card image and handing the image to that
// family's decoder; the debug dumps of a read card; decoding a card dump file.
#include <strings.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <memory>
#include <string>

#include "cardops/cardops.h"
#include "cards/card_data.h"
#include "cards/card_families.h"
#include "cards/decode_kit.h"
#include "cards/live_buffers.h"
#include "link/identify.h"
#include "plat/malloc_buffer.h"
#include "items.h"

using namespace svx::link;

namespace svx::cardops {
namespace {

constexpr uint32_t kStyleStop = 16, kStyleExclamation = 48, kStyleOkCancel = 257 | 48;
constexpr uint32_t kCaptionRead = 2;
constexpr uint32_t kTextNoDump = 301, kTextDumpSize = 302, kTextGoOn = 113, kTextReadResult = 139;
constexpr size_t kMaxPath = 512;
constexpr int32_t kAnswerOk = 1;

// Card pointers of the Pfaff 7570 header: a window address (most significant byte first).
constexpr size_t kPfaffTitlePointer = 147;
constexpr uint32_t kWindowBase = 0x8000;

// Cuts the item's text to at most max bytes, so paths built from the directory and prefix items
// have a bounded length.
std::string textItem(HQUIB h, const char* tag, size_t max) {
  std::string t = quib::ItemText(h, tag);
  if (t.size() > max) t.resize(max);
  return t;
}

// Recognises the CIS layout by the three bytes "CIS" at offset 2 of the image.
bool isCis(ByteView v) { return v.equals(2, "CIS", 3); }

// ProcessCard calls this whenever no decoder runs, so the stitch and pattern counts read back as
// zero.
void setZeroCounts(HQUIB data) {
  quibSetNumeric(data, items::kStitches, 0);
  quibSetNumeric(data, items::kPatterns, 0);
}

// Fills the kTextReadResult format with the pattern count first and the stitch count second, so
// that resource string must take two unsigned values in that order. If the string cannot be
// loaded, the status item is left as it was.
void setReadStatus(HQUIB temp, HQUIB data) {
  char format[256];
  if (!frmLoadString(kTextReadResult, format, sizeof format)) return;
  char text[300];
  std::snprintf(text, sizeof text, format, unsigned(quibGetNumeric(data, items::kPatterns)),
                unsigned(quibGetNumeric(data, items::kStitches)));
  quibSetString(temp, items::kStatus, text);
}

// Deleter for File, so each early return closes the stream. A null stream is passed over.
struct FileCloser {
  void operator()(std::FILE* f) const {
    if (f) std::fclose(f);
  }
};
using File = std::unique_ptr<std::FILE, FileCloser>;

// The text of the debug description of a CIS card.
std::string describeCis(ByteView v, HQUIB data) {
  // The layout depends on byte 5. Any other value than '!' gives the size byte at 131, a card
  // number and a title. '!' gives an 11-byte name at offset 260.
  char line[600];
  std::string out;
  if (v.at(5) != '!') {
    std::snprintf(line, sizeof line, "Size: %d\n", int(v.at(131)));
    out += line;
    uint32_t a = v.at(143), b = v.at(144);
    // Each of bytes 143 and 144 prints as its last two decimal digits. For example, 7 and 42 give
    // "0742", and 142 would print as "42".
    std::snprintf(line, sizeof line, "Card number: %c%c%c%c\n", char('0' + a / 10 % 10), char('0' + a % 10),
                  char('0' + b / 10 % 10), char('0' + b % 10));
    out += line;
    uint32_t p = 0;
    std::string title = "Null";
    if (v.u16be(kPfaffTitlePointer, &p) && p != 0) {
      title.clear();
      // A pointer at or above kWindowBase is a window address and is moved down by it, so 0x8123
      // reads from offset 0x123. Lower values are used as offsets as they are. The title stops at
      // a zero byte, the end of the image or 64 characters.
      for (size_t at = p >= kWindowBase ? p - kWindowBase : p; v.has(at, 1) && v.data[at] && title.size() < 64; ++at)
        title.push_back(char(v.data[at]));
    }
    std::snprintf(line, sizeof line, "Pfaff 7570 Card: %s\n", title.c_str());
    out += line;
  } else {
    std::string name;
    for (size_t i = 0; i < 11 && v.has(260 + i, 1); ++i) name.push_back(char(v.data[260 + i]));
    std::snprintf(line, sizeof line, "Pfaff 2140 Card: %s\n", name.c_str());
    out += line;
  }
  std::string detect = quib::ItemText(data, items::kCardDetect);
  // The detect item's first character is skipped. A text of one character or none prints as empty.
  std::snprintf(line, sizeof line, "Pfaff %s %s %s\n----------\n", detect.size() > 1 ? detect.c_str() + 1 : "",
                quib::ItemText(data, items::kType).c_str(), quib::ItemText(data, items::kCardType).c_str());
  return out + line;
}

}  // namespace

// There are three outcomes. With a decoder, its command name and whether it is built in are
// returned. With only a known family, answer becomes 2. Otherwise decoder stays null and answer
// stays -1.
Recognition RecogniseCard(ByteView v) {
  const cards::CardRecognition found = cards::RecogniseFamily(v);
  Recognition r;
  if (found.decoder) {
    r.decoder = found.decoder->command;
    r.built = cards::Built(*found.decoder);
  } else if (found.family) {
    r.answer = 2;  // a card of a known family, of a kind no decoder reads
  }
  return r;
}

}  // namespace svx::cardops

using namespace svx::cardops;

extern "C" {

// The image comes from the kCardData item through DecodeImage. Without a decoder, the recognition
// answer (2 or -1) is returned after zeroing the counts. Otherwise the decoder procedure runs on
// the same temp and data, and its answer is returned.
int32_t ProcessCard(uint32_t wnd, int32_t argc, char** argv, HQUIB temp, HQUIB data) {
  (void)argc;
  (void)argv;
  const svx::ByteView image = svx::cards::DecodeImage(data);
  const Recognition r = RecogniseCard(image);
  if (!r.decoder) {
    setZeroCounts(data);
    return r.answer;
  }
  if (!r.built) {
    setZeroCounts(data);
    frmDoMessageFmt(wnd, kStyleExclamation, "Read card",
                    "The card was written by a machine whose cards this version cannot decode yet (%s).",
                    r.decoder + 1);
    return -1;
  }
  return frmDoProcedure(wnd, r.decoder, temp, data);
}

// The raw image goes to card.tmp when Debug is set or any of the four family items exists. A
// failed open or short write returns -1 before any decoding. A CIS description is appended to
// card.txt only with Debug on. Decoding then goes through ProcessCard.
int32_t CardAnalyse(uint32_t wnd, int32_t argc, char** argv, HQUIB temp, HQUIB data) {
  (void)argc;
  (void)argv;
  (void)temp;
  const svx::ByteView image = svx::cards::DecodeImage(data);
  const bool debug = quibGetNumeric(data, "Debug") != 0;
  bool dump = debug;
  for (const char* family : {"Brother", "Pfaff", "Artista", "Viking"}) dump = dump || quibGetType(data, family) != 0;
  const std::string dir = textItem(data, items::kReadDirectory, 517);
  if (dump) {
    File f(std::fopen((dir + "/card.tmp").c_str(), "wb"));
    if (!f) return -1;
    // An empty image still creates card.tmp, left empty.
    if (image.size && std::fwrite(image.data, 1, image.size, f.get()) != image.size) return -1;
  }
  if (debug && isCis(image)) {
    File f(std::fopen((dir + "/card.txt").c_str(), "a"));
    if (!f) return -1;
    std::string text = describeCis(image, data);
    std::fwrite(text.data(), 1, text.size(), f.get());
  }
  return frmDoProcedure(wnd, "=ProcessCard", temp, data);
}

// Decodes a saved dump. It uses "<prefix>.crd" in the read directory when that file exists, else
// card.tmp. A missing or unreadable file shows kTextNoDump and returns -1.
int32_t CardSplit(uint32_t wnd, int32_t argc, char** argv, HQUIB temp, HQUIB data) {
  (void)argc;
  (void)argv;
  const std::string dir = textItem(data, items::kReadDirectory, kMaxPath);
  const std::string prefix = textItem(data, items::kPrefix, kMaxPath);
  std::string path = dir + "/" + prefix + ".crd";
  std::error_code ec;
  if (!std::filesystem::exists(path, ec)) path = dir + "/card.tmp";
  File f(std::fopen(path.c_str(), "rb"));
  if (!f) {
    frmDoMessageEx(wnd, kStyleStop, kCaptionRead, kTextNoDump);
    return -1;
  }
  std::fseek(f.get(), 0, SEEK_END);
  const long length = std::ftell(f.get());
  std::fseek(f.get(), 0, SEEK_SET);
  // A negative ftell result or a file over 0x4000000 bytes (64 MB) is refused before any memory is
  // taken.
  if (length < 0 || length > 0x4000000) {
    frmDoMessageEx(wnd, kStyleStop, kCaptionRead, kTextNoDump);
    return -1;
  }
  // The listed sizes pass silently. Any other length asks OK/Cancel, and only answer 1 goes on.
  switch (length) {
    case 0x20000: case 0x40000: case 0x80000: case 0x100000: case 0x200000: case 0xA0000:
      break;
    default:
      if (frmDoMessageEx4(wnd, kStyleOkCancel, kCaptionRead, kTextDumpSize, kTextGoOn, 0, 0) != 1) return -1;
  }
  uint8_t* buffer = static_cast<uint8_t*>(std::malloc(size_t(length) + 1));
  if (!buffer) return -1;
  svx::MallocBuffer<> bytes{buffer};
  if (std::fread(buffer, 1, size_t(length), f.get()) != size_t(length)) {
    frmDoMessageEx(wnd, kStyleStop, kCaptionRead, kTextNoDump);
    return -1;
  }
  // The prefix item becomes the old prefix followed by "-" for the decoding run.
  quibSetString(data, items::kPrefix, (prefix + "-").c_str());
  svx::cards::CardDataRecord record;
  record.image = buffer;
  record.imageLength = uint32_t(length);
  // The record is registered as a live buffer and its token is put into kCardData, where
  // ProcessCard's DecodeImage looks for the image. A failed registration returns -1 without
  // decoding.
  const int32_t token = LiveBufferRegister(&record, sizeof record);
  if (!token) return -1;
  quibSetNumeric(data, items::kCardData, token);
  const int32_t answer = frmDoProcedure(wnd, "=ProcessCard", temp, data);
  // The item is cleared and the token dropped right after decoding, while the buffer behind the
  // record still exists.
  quibSetString(data, items::kCardData, "");
  LiveBufferDrop(token);
  // setReadStatus reads the stitch and pattern counts, so it must run before those two items are
  // cleared below.
  if (answer == kAnswerOk) setReadStatus(temp, data);
  else quibSetString(temp, items::kStatus, "");
  quibSetString(data, items::kStitches, "");
  quibSetString(data, items::kPatterns, "");
  return answer;
}

}  // extern "C"
