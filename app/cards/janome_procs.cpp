// Procedure glue of the Janome card families.
#include "cards/janome_procs.h"

#include "cards/decode_kit.h"
#include "design/design_info.h"
#include "design/design_types.h"
#include "frm.h"
#include "items.h"

namespace svx::cards {
namespace {

constexpr uint32_t kStyleStop = 16, kStyleInfo = 64;
constexpr uint32_t kCaptionCard = 119;
constexpr int kHoopAccept = 1, kHoopTurn = 6;

struct FileBuffer {
  uint8_t* p = nullptr;
  uint32_t n = 0;
  ~FileBuffer() { std::free(p); }
};

// The hoop check over the design's size: 0 (the design possibly turned) or -1 when refused.
int checkHoop(const CompileJob& job, const std::string& path, SewDesign* d) {
  const PictureExtents e = WalkJanomeStream(ByteView{d->stream.data(), d->stream.size()}).extents;
  const int answer = CheckHoopFit(job.owner, job.data, path.c_str(), e.maxx - e.minx, e.maxy - e.miny);
  if (answer == kHoopTurn) TurnJanomeStream(&d->stream);
  return answer == kHoopAccept || answer == kHoopTurn ? 0 : -1;
}

}  // namespace

int RefuseLongList(CompileJob* job, uint32_t most, uint32_t maxPath) {
  const int32_t rows = quibTableRowCount(job->data, items::kDesignTable);
  if (rows <= int32_t(most)) return 0;
  std::string last(size_t(maxPath) + 1, '\0');
  quibTableGetField(job->data, items::kDesignTable, int32_t(most) - 1, 0, last.data(), maxPath + 1);
  ShowPathMessage(job->owner, kStyleInfo, kMsgTooManyDesigns, last.c_str());
  return -1;
}

int ReadSewDesigns(CompileJob* job, std::vector<SewDesign>* designs) {
  for (size_t i = 0; i < job->rows.size(); ++i) {
    const std::string& path = job->rows[i];
    FileBuffer file;
    if (ReadWholeFile(path.c_str(), &file.p, &file.n) != 0) {
      ShowPathMessage(job->owner, kStyleInfo, kMsgCannotOpen, path);
      return -1;
    }
    SewDesign d;
    if (!ReadSewForm(ByteView{file.p, file.n}, &d)) {
      ShowPathMessage(job->owner, kStyleInfo, kMsgNotRecognised, path);
      return -1;
    }
    if (checkHoop(*job, path, &d) != 0) return -1;
    designs->push_back(std::move(d));
    job->designRows.push_back(i);
  }
  return 0;
}

void ShowStopText(uint32_t owner, const std::string& text) {
  frmDoMessageExRef(owner, kStyleStop, FRMTEXTREF{kCaptionCard, nullptr}, FRMTEXTREF{0, text.c_str()});
}

int32_t WriteDecodedCard(uint32_t owner, HQUIB data, void (*decode)(ByteView, DecodedCard*), int32_t readIndex) {
  DecodeSession session(owner, data);
  const ByteView image = DecodeImage(data);
  if (!image.size) {
    DecodeStopped(session, nullptr);
    return -1;
  }
  DecodedCard card;
  decode(image, &card);
  for (const DecodedFile& f : card.files) {
    const FileOutcome o = WriteDecodedFile(&session, DecodePath(session, f.name, nullptr), f.bytes);
    if (o == FileOutcome::Cancelled || o == FileOutcome::Failed) return DecodeStopped(session, nullptr);
  }
  const int32_t r = DecodeFinished(session, card.designs, card.stitches);
  quibSetNumeric(data, "ReadIndex", readIndex);
  return r;
}

}  // namespace svx::cards
