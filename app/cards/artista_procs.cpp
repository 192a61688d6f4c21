// Artista29F040 and ProcessArtista: the Artista card layout and decode bound to the design
// list, the info dialog and the read folder.
#include <cstdio>
#include <cstdlib>
#include <ctime>
#include <filesystem>
#include <string>
#include <vector>

#include "cards/artista_image.h"
#include "cards/brother_image.h"
#include "cards/compile_common.h"
#include "cards/decode_kit.h"
#include "design/pec_route.h"
#include "frm.h"
#include "items.h"
#include "quib_cpp.h"

namespace svx::cards {
namespace {

// These are the length limits for the item texts read below.
constexpr uint32_t kMaxPath = 1023, kMaxType = 1023, kMaxDirectory = 516;
constexpr uint32_t kStyleInfo = 64;

// 1 with the texts, or the dialog's other answer.
int askInfo(uint32_t owner, HQUIB temp, HQUIB data, ArtistaInfo* info) {
  quib::Collection dialog(quibOpen("InfoQuib"));
  quibCopyItem(dialog.h, data, items::kCardType);
  quibSetString(dialog.h, items::kProject, std::to_string(long(std::time(nullptr))).c_str());
  const int32_t r = frmDoDialog(owner, "SvxRes|SetInfoArtista", temp, dialog.h);
  if (r != 1) return r;
  info->copyright = quib::ItemText(dialog.h, "CopyRight", kArCopyrightMax);
  info->cardNumber = quib::ItemText(dialog.h, items::kProject, kArCardNumberMax);
  return 1;
}

// The PEC files of a design written as `created`: one beside it, or a folder of parts.
// False when the decode must stop (the kit has said why).
bool writePecs(DecodeSession* session, const std::string& created, const std::vector<uint8_t>& raw, bool severalParts,
               uint32_t* pecs, uint32_t* stitches) {
  const std::vector<std::vector<uint8_t>> parts = ArtistaParts(raw, severalParts);
  std::string folder;
  if (severalParts) {
    folder = CompanionPath(created, "");
    std::error_code ec;
    // Failures go to ec and are not checked, so an existing folder is accepted.
    std::filesystem::create_directory(folder, ec);
  }
  for (size_t i = 0; i < parts.size(); ++i) {
    uint8_t* pec = nullptr;
    uint32_t size = 0;
    const int r = ConvertDesignToPec(nullptr, &pec, &size, "design.bac", parts[i].data(), uint32_t(parts[i].size()));
    // A part that does not convert is reported and skipped, and the decode goes on.
    if (r < 0 || !pec) {
      std::free(pec);
      frmDoMessageFmt(session->owner, kStyleInfo, "Stevanox", "A design of %s cannot be converted to PEC.", created.c_str());
      continue;
    }
    ApplyArtistaColours(parts[i], pec, size);
    // Counted as the compile counts them: the positions that sew.
    NeedlePath sewnPath;
    const uint32_t sewn = NeedlePathOfPec(svx::ByteView{pec, size}, &sewnPath) ? sewnPath.stitches : 0;
    char name[32];
    // Parts are numbered from 1: 001.pec, 002.pec and so on.
    std::snprintf(name, sizeof name, "/%03zu.pec", i + 1);
    const std::string path = severalParts ? folder + name : CompanionPath(created, ".pec");
    const FileOutcome o = WriteDecodedFile(session, path, pec, size);
    std::free(pec);
    // A skipped file is neither counted nor a reason to stop.
    if (o == FileOutcome::Cancelled || o == FileOutcome::Failed) return false;
    if (o == FileOutcome::Written) ++*pecs, *stitches += sewn;
  }
  return true;
}

}  // namespace
}  // namespace svx::cards

using namespace svx::cards;

extern "C" int32_t Artista29F040(uint32_t wnd, int32_t argc, char** argv, HQUIB temp, HQUIB data) {
  (void)argv;
  // Any extra argument selects size mode, in which the info dialog is not shown and the header
  // takes its default texts.
  const bool sizeMode = argc > 1;
  CompileJob job;
  job.owner = wnd, job.temp = temp, job.data = data;
  if (CountDesignFiles(&job, kMaxPath) != 0) return -1;
  // The message names the path of the 256th design.
  if (job.rows.size() > kArMaxDesigns) {
    ShowPathMessage(wnd, kStyleInfo, kMsgTooManyDesigns, job.rows[kArMaxDesigns]);
    return -1;
  }
  const std::string type = quib::ItemText(data, items::kType, kMaxType);
  ArtistaInfo info;
  // Any dialog answer other than 1 ends the compile with 2.
  if (!sizeMode && askInfo(wnd, temp, data, &info) != 1) return 2;
  std::vector<ArtistaDesign> designs(job.rows.size());
  for (size_t i = 0; i < job.rows.size(); ++i) {
    NeedlePath path;
    if (!ReadRowNeedlePath(wnd, job.rows[i], NeedleRoute::Huc, &path)) return -1;
    ConvertToArtista(path, ArtistaName(job.rows[i]), &designs[i]);
  }
  ImageBuffer image;
  // The image is the chip's full capacity filled with 0xFF, as LayoutArtistaImage needs.
  if (!image.allocate(ArtistaChipOf(type.c_str()).capacity, 0xFF)) return -1;
  ArtistaLayoutResult out;
  if (int m = LayoutArtistaImage(designs, info, type.c_str(), svx::ByteSpan{image.data, image.size}, &out)) {
    ShowPathMessage(wnd, kStyleInfo, m, job.rows[std::min(out.failedDesign, job.rows.size() - 1)]);
    return -1;
  }
  // Only the bytes up to the card's end are written and handed over.
  WriteDebugImage(data, image.data, out.cardSize);
  return HandOverImage(data, &image, out.cardSize, out.stitches);
}

extern "C" int32_t ProcessArtista(uint32_t wnd, int32_t argc, char** argv, HQUIB temp, HQUIB data) {
  (void)argc, (void)argv, (void)temp;
  DecodeSession session(wnd, data);
  const svx::ByteView image = DecodeImage(data);
  if (!image.data) {
    DecodeStopped(session, kTextBadCardPointer);
    return -1;
  }
  const std::string folder = quib::ItemText(data, items::kReadDirectory, kMaxDirectory);
  const std::vector<ArtistaEntry> entries = ReadArtistaDirectory(image);
  uint32_t pecs = 0, stitches = 0;
  for (size_t k = 0; k < entries.size(); ++k) {
    const std::vector<uint8_t> raw = ArtistaSlots(image, entries[k]);
    if (raw.empty()) continue;  // its first slot lies outside the card
    char number[32];
    // The entry's position, from 1, is appended to its name; for example, "rose" as the first
    // entry gives "rose001".
    std::snprintf(number, sizeof number, "%03zu", k + 1);
    const std::string path = folder + "/" + SafeName(&session, entries[k].name + number) + ".bac";
    std::string created;
    // `created` is the path actually written, and the PEC files are named from it.
    switch (WriteDecodedFile(&session, path, raw, &created)) {
      case FileOutcome::Written:
        if (!writePecs(&session, created, raw, entries[k].severalParts, &pecs, &stitches))
          return DecodeStopped(session, nullptr);
        break;
      case FileOutcome::Skipped: break;
      case FileOutcome::Cancelled:
      case FileOutcome::Failed: return DecodeStopped(session, nullptr);
    }
  }
  // The totals count only the PEC files actually written.
  return DecodeFinished(session, pecs, stitches);
}
