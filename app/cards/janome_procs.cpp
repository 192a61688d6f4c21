// Procedure glue of the Janome card families.
#include "cards/janome_procs.h"

#include <cstdlib>

#include "cards/decode_kit.h"
#include "design/conversion.h"
#include "design/design_types.h"
#include "design/design_writer.h"
#include "frm.h"
#include "items.h"

namespace svx::cards {
namespace {

constexpr uint32_t kStyleStop = 16, kStyleInfo = 64;
constexpr uint32_t kCaptionCard = 119;

struct FileBuffer {
  uint8_t* p = nullptr;
  uint32_t n = 0;
  ~FileBuffer() { std::free(p); }
};

// The frame's result for a hoop refusal is also that of a design that breaks its format's
// rules; only the reason tells them apart. The person has seen the hoop's question (or that a
// design already in SEW form is not turned) and needs no second message.
bool refusedAtTheHoop() {
  const std::string why = ConversionProblem("");
  return why.find("hoop") != std::string::npos || why.find("not turned") != std::string::npos;
}

// One design in SEW form through the writer frame, which asks the hoop question and turns the
// design when the person wants it turned. 0, or -1 after its message (none when the person
// refused at the hoop check).
int sewFormOf(const CompileJob& job, const std::string& path, SewDesign* d) {
  FileBuffer sew;
  const int r = WriteDesignAs(kTypeSew, nullptr, &sew.p, &sew.n, path.c_str(), nullptr, 0, job.data);
  if (r == kWriteRefusedByHoop && refusedAtTheHoop()) return -1;
  if (r == kHucTooManyColours) {
    ShowStopText(job.owner, path + " has more colours than a card design can hold.");
    return -1;
  }
  if (r < 0 || !ReadSewFile(ByteView{sew.p, sew.n}, d)) {
    ShowPathMessage(job.owner, kStyleInfo, kMsgNotRecognised, path);
    return -1;
  }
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
