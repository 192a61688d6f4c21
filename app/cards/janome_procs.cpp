// Procedure glue of the Janome card families.
#include "cards/janome_procs.h"

#include <cstdlib>

#include "cards/decode_kit.h"
#include "design/conversion.h"
#include "design/design_encoders.h"
#include "design/design_info.h"
#include "design/huc_image.h"
#include "design/huc_rotate.h"
#include "design/huc_route.h"
#include "frm.h"
#include "items.h"

namespace svx::cards {
namespace {

constexpr uint32_t kStyleStop = 16, kStyleInfo = 64;

constexpr uint32_t kCaptionCard = 119;
constexpr int kHoopAccept = 1, kHoopTurn = 6;

struct HucBuffer {
  uint8_t* p = nullptr;
  uint32_t n = 0;
  ~HucBuffer() { std::free(p); }
  ByteView view() const { return {p, n}; }
};

// The hoop check over the design's size; a design the person wants turned is turned a quarter.
// 0, or -1 when the person refused it.
int checkHoop(const CompileJob& job, const std::string& path, ByteView huc, std::vector<uint8_t>* turned) {
  HucHeader h;
  if (!ParseHucHeader(huc, &h)) return -1;
  const int answer = CheckHoopFit(job.owner, job.data, path.c_str(), h.maxX - h.minX, h.maxY - h.minY);
  if (answer == kHoopTurn && RotateHucQuarterTurns(huc, 1, turned) != 0) return -1;
  return answer == kHoopAccept || answer == kHoopTurn ? 0 : -1;
}

// One design in SEW form: through HUC and the SEW stream rules. 0, or -1 after its message.
int sewFormOf(const CompileJob& job, const std::string& path, SewDesign* d) {
  HucBuffer huc;
  if (ConvertDesignToHuc(nullptr, &huc.p, &huc.n, path.c_str(), nullptr, 0) < 0) {
    ShowPathMessage(job.owner, kStyleInfo, kMsgNotRecognised, path);
    return -1;
  }
  std::vector<uint8_t> turned;
  if (checkHoop(job, path, huc.view(), &turned) != 0) return -1;
  JanomeStream s;
  const int r = EncodeSewStream(turned.empty() ? huc.view() : ByteView{turned.data(), turned.size()}, &s);
  if (r == kHucTooManyColours) {
    ShowStopText(job.owner, path + " has more colours than a card design can hold.");
    return -1;
  }
  if (r < 0) {
    ShowPathMessage(job.owner, kStyleInfo, kMsgNotRecognised, path);
    return -1;
  }
  d->codes.assign(s.colourCodes.begin(), s.colourCodes.end());
  d->stream = std::move(s.bytes);
  return 0;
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
    SewDesign d;
    if (sewFormOf(*job, job->rows[i], &d) != 0) return -1;
    designs->push_back(std::move(d));
    job->designRows.push_back(i);
  }
  return 0;
}

void StoreListPicTable(const CompileJob& job) {
  std::vector<CardDesign> designs(job.rows.size());
  for (size_t i = 0; i < job.rows.size(); ++i) designs[i].path = job.rows[i];
  StorePicTable(job.temp, designs);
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
