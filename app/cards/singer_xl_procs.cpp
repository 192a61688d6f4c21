// ProcessXL100Card and ProcessXL1000Card: every stitch stream of a Singer XL card image becomes
// an EMD design file with its colour file beside it.
#include <cstdio>
#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include "cards/brother_image.h"
#include "cards/compile_common.h"
#include "cards/decode_kit.h"
#include "cards/singer_xl_image.h"
#include "design/emd_format.h"
#include "frame/settings.h"
#include "frm.h"

using namespace svx::frame;

namespace svx::cards {
namespace {

constexpr uint32_t kStyleInformation = 64;
constexpr uint32_t kColourCount = 16, kColourBytes = 4 * kColourCount;

// The state of one Singer decode: where files go, the colours, what was written.
struct XlWriter {
  DecodeSession session;
  ByteView image;
  Rgb colours[kColourCount];
  uint32_t streams = 0;  // streams taken, against kXlMaxStreams
  uint64_t bytes = 0;    // and their bytes, against kXlMaxBytes
  bool capped = false;
  uint32_t files = 0;    // EMD files written
  uint64_t stitches = 0;
  // Per parity, the smallest address from which no end code follows: a table that names many
  // streams without an end costs one search, not one each.
  size_t noEndFrom[2] = {SIZE_MAX, SIZE_MAX};

  XlWriter(uint32_t wnd, HQUIB data) : session(wnd, data), image(DecodeImage(data)) { loadColours(data); }

  // "DefColors" when it holds its 16 colours, else the built-in set.
  void loadColours(HQUIB data) {
    uint8_t b[kColourBytes];
    const bool own = quibGetItem(data, "DefColors", b, sizeof b) >= sizeof b;
    for (uint32_t i = 0; i < kColourCount; ++i)
      colours[i] = own ? Rgb{b[4 * i], b[4 * i + 1], b[4 * i + 2]}
                       : Rgb{uint8_t(kBuiltInColours[i]), uint8_t(kBuiltInColours[i] >> 8),
                             uint8_t(kBuiltInColours[i] >> 16)};
  }

  // False once the card has asked for more streams or bytes than one decode writes (said once).
  bool take(uint64_t length) {
    if (streams < kXlMaxStreams && bytes + length <= kXlMaxBytes) {
      ++streams;
      bytes += length;
      return true;
    }
    if (!capped)
      frmDoMessageFmt(session.owner, kStyleInformation, "Read card",
                      "The card lists more designs than one read takes; the first %u were read.",
                      unsigned(streams));
    capped = true;
    return false;
  }

  // The length of the stream at a card address up to its end code; 0 when it has none.
  size_t streamLength(uint32_t address) {
    size_t& none = noEndFrom[address & 1];
    if (address >= none) return 0;
    const size_t length = XlStreamLength(ByteView{image.data, std::min(image.size, none)}, address);
    if (length == 0) none = address;
    return length;
  }
};

// Writes a stream as the EMD file `name` and its colour file beside the name it really got.
FileOutcome writeStream(XlWriter& w, const std::string& name, ByteView stream) {
  const XlScan scan = ScanXlStream(stream);
  const auto header = EmdHeader({.width = scan.width, .height = scan.height, .colours = scan.colours,
                                 .stitches = scan.stitches});
  std::vector<uint8_t> bytes(header.size() + stream.size);
  std::memcpy(bytes.data(), header.data(), header.size());
  if (stream.size) std::memcpy(bytes.data() + header.size(), stream.data, stream.size);
  std::string created;
  FileOutcome o = WriteDecodedFile(&w.session, DecodePath(w.session, SafeName(&w.session, name), ".emd"), bytes,
                                   &created);
  if (o != FileOutcome::Written) return o;
  ++w.files;
  w.stitches += scan.stitches;
  const std::string colours =
      EmdColourFile(scan.colours, [&](uint32_t j) { return w.colours[j % kColourCount]; });
  return WriteDecodedFile(&w.session, CompanionPath(created, ".col"), colours.data(), colours.size());
}

bool stops(FileOutcome o) { return o == FileOutcome::Cancelled || o == FileOutcome::Failed; }

// The parts of one design: for each part its "a" stream and, when the entry names one, its
// "b" stream. A stream without its end is left out; a file that is not made skips the rest of
// its part.
FileOutcome writeDesign(XlWriter& w, const Xl100Design& d) {
  for (uint32_t p = 0; p < d.parts; ++p) {
    uint32_t a = 0, b = 0;
    if (!Xl100PartStreams(w.image, d, p, &a, &b)) break;
    for (const auto& [address, letter] : {std::pair{a, 'a'}, std::pair{b, 'b'}}) {
      if (letter == 'b' && address == 0) break;
      const size_t length = w.streamLength(address);
      if (length == 0) continue;
      if (!w.take(length)) return FileOutcome::Skipped;
      char name[48];
      std::snprintf(name, sizeof name, "%u%02u%02u%c", unsigned(d.design + 1), unsigned(d.list), unsigned(p + 1),
                    letter);
      const FileOutcome o = writeStream(w, name, ByteView{w.image.data + address, length});
      if (o != FileOutcome::Written) {
        if (stops(o)) return o;
        break;
      }
    }
  }
  return FileOutcome::Written;
}

int32_t finish(XlWriter& w, uint32_t designs) {
  const uint32_t stitches = uint32_t(std::min<uint64_t>(w.stitches, INT32_MAX));
  const int32_t r = DecodeFinished(w.session, designs, stitches);
  quibSetNumeric(w.session.data, "ReadIndex", kXlReadIndex);
  return r;
}

struct FileCloser {
  void operator()(std::FILE* f) const { std::fclose(f); }
};

// An image that is not there (a stale "_carddata_") is an error, not an empty card.
int32_t noImage(const XlWriter& w) {
  DecodeStopped(w.session, kTextBadCardPointer);
  return -1;
}

}  // namespace
}  // namespace svx::cards

using namespace svx::cards;

extern "C" int32_t ProcessXL100Card(uint32_t wnd, int32_t argc, char** argv, HQUIB temp, HQUIB data) {
  (void)argc, (void)argv, (void)temp;
  XlWriter w(wnd, data);
  if (!w.image.size) return noImage(w);
  Xl100Card card;
  if (const char* e = PlanXl100(w.image, &card)) {
    DecodeStopped(w.session, e);
    return -1;
  }
  // The grouped layout logs each design it walks; a log that cannot be made is done without.
  std::unique_ptr<std::FILE, FileCloser> log;
  if (card.layout == kXlGrouped) log.reset(std::fopen(DecodePath(w.session, "set", ".log").c_str(), "w"));
  for (const Xl100Design& d : card.designs) {
    if (log) std::fputs(Xl100LogLine(d).c_str(), log.get());
    if (stops(writeDesign(w, d))) return DecodeStopped(w.session, nullptr);
    if (w.capped) break;
  }
  return finish(w, w.files);
}

extern "C" int32_t ProcessXL1000Card(uint32_t wnd, int32_t argc, char** argv, HQUIB temp, HQUIB data) {
  (void)argc, (void)argv, (void)temp;
  XlWriter w(wnd, data);
  if (!w.image.size) return noImage(w);
  Xl1000Card card;
  ReadXl1000Directory(w.image, &card);
  std::vector<uint8_t> stream;  // one buffer for every entry, released on every way out
  for (const Xl1000Entry& e : card.entries) {
    if (!e.holdsDesign) continue;
    const size_t length = card.coded ? e.decodedLength : w.streamLength(e.address);
    if (!card.coded && length == 0) continue;  // a stream without its end is left out
    if (!w.take(length)) break;
    if (!Xl1000Stream(w.image, card, e, &stream)) continue;  // a broken code is left out
    char name[16];
    std::snprintf(name, sizeof name, "%03u", unsigned(e.number));
    if (stops(writeStream(w, name, svx::ByteView{stream.data(), stream.size()}))) return DecodeStopped(w.session, nullptr);
  }
  // "nPats" counts the directory's entries; the stitches are those of the files written.
  return finish(w, uint32_t(card.entries.size()));
}
