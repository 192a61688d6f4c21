// Viking29F040 and ProcessViking: the Viking card compiler and decoder procedures. The compile
// classifies the design list, plans every bank row, brings each design into HUC form and lays
// out the image; nothing is handed over unless every row fits.
#include <strings.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "cards/brother_image.h"
#include "cards/card_bytes.h"
#include "cards/card_huc.h"
#include "cards/chip_types.h"
#include "cards/compile_common.h"
#include "cards/decode_kit.h"
#include "cards/viking_image.h"
#include "design/design_types.h"
#include "frm.h"
#include "items.h"
#include "plat/plat.h"

namespace svx::cards {
namespace {

constexpr uint32_t kMaxPath = 1023, kMaxType = 1023, kMaxDirectory = 516;
constexpr uint32_t kStyleInfo = 64;
constexpr int32_t kReadIndexViking = 2;
constexpr char kNullHucName[] = "Null.huc";
constexpr char kPecMark[] = "#pec0001";
constexpr size_t kPecMarkSize = 8;
// Inside a PES file and its PEC sections.
constexpr size_t kPesPecOffset = 8, kPesCount = 12;
constexpr size_t kPecPartByte = 36, kPecChanges = 48, kPecStitchBlock = 512, kPecStitchLength = 514;

// A file of the design list and the designs it holds.
struct Source : DesignSource {
  uint32_t count = 1;  // designs in it
  bool multi = false;  // a PES file of several designs, placed by hoop class
};

// One design of the list: the file and the design's index (-1: the file's only design).
struct Design {
  size_t source = 0;
  int32_t index = -1;
};

struct Compile {
  uint32_t owner = 0;
  HQUIB temp = 0, data = 0;
  std::vector<Source> sources;
  std::vector<Design> designs;
  std::string nullPath;
};

// One design's PEC section in a PES file, found by walking the designs before it; every
// offset checked against the file.
struct PecPart {
  size_t at = 0, end = 0;
  uint8_t partByte = 0;
  ByteView thumb;
};

bool pecPart(ByteView pes, uint32_t index, PecPart* part) {
  uint32_t p = 0;
  if (!pes.u24le(kPesPecOffset, &p)) return false;
  uint64_t at = p & kAddrMask;
  for (uint32_t i = 0; i <= index; ++i) {
    uint32_t c = 0, g = 0;
    if (at > pes.size || !pes.u8(size_t(at) + kPecChanges, &c) || !pes.u24le(size_t(at) + kPecStitchLength, &g))
      return false;
    const uint64_t thumbs = at + kPecStitchBlock + (g & kAddrMask);
    const uint64_t end = thumbs + uint64_t(kThumb) * (c + 2);
    if (end > pes.size) return false;
    part->at = size_t(at), part->end = size_t(end);
    part->partByte = pes.data[at + kPecPartByte];
    part->thumb = ByteView{pes.data + thumbs, kThumb};
    at = end;
  }
  return true;
}

void showPath(const Compile& c, int message, const std::string& path) {
  ShowPathMessage(c.owner, kStyleInfo, message, path);
}

// Reads and classifies every row. 0, or -1 after its message.
int classify(Compile* c, const std::vector<std::string>& rows) {
  for (const std::string& path : rows) {
    Source s;
    if (ReadDesignSource(path, &s) != 0) return showPath(*c, kMsgCannotOpen, path), -1;
    const bool pes = s.type && s.type->code == kTypePes;
    if (!s.type || s.type->check(s.view()) < 0)
      return showPath(*c, pes ? int(kVikingMsgBadPes) : int(kMsgNotRecognised), path), -1;
    if (pes && PesHasDesignCount(s.view())) {
      s.count = std::max<uint32_t>(s.view().u16le(kPesCount), 1);
      s.multi = s.count > 1;
    }
    const size_t source = c->sources.size();
    for (uint32_t i = 0; i < s.count; ++i) c->designs.push_back(Design{source, s.multi ? int32_t(i) : -1});
    c->sources.push_back(std::move(s));
  }
  return 0;
}

// The plan's input: the multi-design files with their hoop classes, then the single designs in
// card order (PES files of one design, then PEC and PHC, then every other type).
int planInput(const Compile& c, VikingPlanInput* in, std::vector<size_t>* multiSource) {
  std::vector<size_t> pes, pec, other;
  for (size_t d = 0; d < c.designs.size(); ++d) {
    const Source& s = c.sources[c.designs[d].source];
    if (s.multi) {
      if (in->multi.empty() || multiSource->back() != c.designs[d].source) {
        in->multi.emplace_back();
        multiSource->push_back(c.designs[d].source);
      }
      PecPart part;
      if (!pecPart(s.view(), uint32_t(c.designs[d].index), &part)) return showPath(c, kVikingMsgBadPes, s.path), -1;
      in->multi.back().classes.push_back(VikingHoopClass(part.thumb, part.partByte));
      in->multi.back().designs.push_back(d);
    } else {
      const uint32_t code = s.type->code;
      (code == kTypePes ? pes : code == kTypePec || code == kTypePhc ? pec : other).push_back(d);
    }
  }
  in->threeBanks = !in->multi.empty();
  for (auto* list : {&pes, &pec, &other}) in->singles.insert(in->singles.end(), list->begin(), list->end());
  return 0;
}

// The design in HUC form: a design of a multi-design file as the PEC file its section forms
// behind "#pec0001", with the hoop index of its bank. 0, a message, or kHucCancelled.
int designHuc(const Compile& c, const Design& d, uint32_t bank, std::vector<uint8_t>* huc) {
  const Source& s = c.sources[d.source];
  int m = 0;
  if (d.index >= 0) {
    PecPart part;
    if (!pecPart(s.view(), uint32_t(d.index), &part)) return kVikingMsgBadPes;
    std::vector<uint8_t> pec(kPecMarkSize + (part.end - part.at));
    std::memcpy(pec.data(), kPecMark, kPecMarkSize);
    std::memcpy(pec.data() + kPecMarkSize, s.bytes.data() + part.at, part.end - part.at);
    m = PecPartToHuc(c.owner, c.data, s.path, ByteView{pec.data(), pec.size()}, int(bank + 1), huc);
  } else {
    m = SourceToHuc(c.owner, c.data, s, huc);
  }
  if (m == 0 && huc->size() > kVikingMaxDesign) return kMsgCardFull;
  return m;
}

// The placeholder file beside the program's settings, made when it is missing.
std::string nullHucPath() {
  const std::string path = plat::homePath(kNullHucName);
  if (std::FILE* f = std::fopen(path.c_str(), "rb")) {
    std::fclose(f);
    return path;
  }
  if (std::FILE* f = std::fopen(path.c_str(), "wb")) {
    const bool ok = std::fwrite(kVikingNullHuc, 1, sizeof kVikingNullHuc, f) == sizeof kVikingNullHuc;
    if (std::fclose(f) != 0 || !ok) std::remove(path.c_str());
  }
  return path;
}

std::string picRow(const Compile& c, const VikingRow& row) {
  if (row.design == kVikingPlaceholder) return c.nullPath;
  const Design& d = c.designs[row.design];
  const std::string& path = c.sources[d.source].path;
  const std::string ext = plat::extension(path);
  return strcasecmp(ext.c_str(), "pes") == 0 ? path + "," + std::to_string(d.index) : path;
}

// "PicTable1" to "PicTable3", one row per slot, and "Multi"; besides, "PicTable" lists the
// designs without the placeholders, as the other families' compiles do.
void storePicTables(const Compile& c, const VikingPlan& plan) {
  std::vector<std::string> designs;
  for (uint32_t k = 0; k < plan.banks; ++k) {
    if (plan.rows[k].empty()) continue;
    std::vector<std::string> rows;
    for (const VikingRow& r : plan.rows[k]) {
      rows.push_back(picRow(c, r));
      if (r.design != kVikingPlaceholder) designs.push_back(rows.back());
    }
    StoreRowTable(c.temp, ("PicTable" + std::to_string(k + 1)).c_str(), rows);
  }
  StoreRowTable(c.temp, "PicTable", designs);
  if (c.temp) quibSetNumeric(c.temp, "Multi", plan.banks == 3 ? 1 : 0);
}

// Every row in HUC form (placeholders share the one empty design). 0, or -1 after its message.
int buildRows(const Compile& c, const VikingPlan& plan, std::vector<std::vector<uint8_t>>* hucs, VikingRows* rows) {
  static const std::vector<uint8_t> placeholder(kVikingNullHuc, kVikingNullHuc + sizeof kVikingNullHuc);
  size_t count = 0;
  for (uint32_t k = 0; k < plan.banks; ++k) count += plan.rows[k].size();
  hucs->reserve(count);
  rows->assign(plan.banks, {});
  for (uint32_t k = 0; k < plan.banks; ++k) {
    for (const VikingRow& r : plan.rows[k]) {
      if (r.design == kVikingPlaceholder) {
        (*rows)[k].push_back(&placeholder);
        continue;
      }
      hucs->emplace_back();
      const int m = designHuc(c, c.designs[r.design], k, &hucs->back());
      if (m == kHucCancelled) return -1;
      if (m) return showPath(c, m, c.sources[c.designs[r.design].source].path), -1;
      (*rows)[k].push_back(&hucs->back());
    }
  }
  return 0;
}

// The path a message about a planned row names.
std::string rowPath(const Compile& c, const VikingPlan& plan, uint32_t bank, uint32_t row) {
  const VikingRow& r = plan.rows[bank][row];
  return r.design == kVikingPlaceholder ? c.nullPath : c.sources[c.designs[r.design].source].path;
}

int32_t compile(Compile* c) {
  CompileJob job;
  job.owner = c->owner;
  job.data = c->data;
  if (CountDesignFiles(&job, kMaxPath) != 0) return -1;
  c->nullPath = nullHucPath();
  if (classify(c, job.rows) != 0) return -1;
  VikingPlanInput in;
  std::vector<size_t> multiSource;
  if (planInput(*c, &in, &multiSource) != 0) return -1;
  VikingPlan plan;
  if (const int m = PlanVikingBanks(in, &plan)) {
    std::string path;
    if (m == kMsgTooManyDesigns && !job.rows.empty()) path = job.rows.back();
    if ((m == kVikingMsgBankFull || m == kVikingMsgNoHoopClass) && plan.failedFile < multiSource.size())
      path = c->sources[multiSource[plan.failedFile]].path;
    showPath(*c, m, path);
    return -1;
  }
  std::vector<std::vector<uint8_t>> hucs;
  VikingRows rows;
  if (buildRows(*c, plan, &hucs, &rows) != 0) return -1;
  const std::string type = quib::ItemText(c->data, items::kType, kMaxType);
  uint32_t limit = BrotherCapacity(type.c_str());
  if (const ChipType* chip = FindChipType(type.c_str())) limit = std::min(limit, chip->capacity);
  ImageBuffer image;
  if (!image.allocate(BrotherCapacity(type.c_str()), 0xFF)) return -1;
  VikingLayoutResult out;
  if (LayoutVikingImage(rows, limit, ByteSpan{image.data, image.size}, &out) != 0) {
    showPath(*c, kMsgCardFull, rowPath(*c, plan, out.failedBank, out.failedRow));
    return -1;
  }
  storePicTables(*c, plan);
  WriteDebugImage(c->data, image.data, image.size);
  return HandOverImage(c->data, &image, out.cardSize, out.stitches);
}

}  // namespace
}  // namespace svx::cards

using namespace svx::cards;

extern "C" int32_t Viking29F040(uint32_t wnd, int32_t argc, char** argv, HQUIB temp, HQUIB data) {
  (void)argc, (void)argv;
  Compile c;
  c.owner = wnd, c.temp = temp, c.data = data;
  return compile(&c);
}

extern "C" int32_t ProcessViking(uint32_t wnd, int32_t argc, char** argv, HQUIB temp, HQUIB data) {
  (void)argc, (void)argv, (void)temp;
  DecodeSession session(wnd, data);
  std::vector<VikingDecoded> designs;
  if (!DecodeViking(DecodeImage(data), &designs)) return -1;
  const std::string folder = quib::ItemText(data, items::kReadDirectory, kMaxDirectory) + "/";
  uint32_t written = 0, stitches = 0;
  for (const VikingDecoded& d : designs) {
    const std::string path = folder + SafeName(&session, d.name) + ".huc";
    switch (WriteDecodedFile(&session, path, d.bytes.data, d.bytes.size)) {
      case FileOutcome::Written: ++written, stitches += d.stitches; break;
      case FileOutcome::Skipped: break;
      case FileOutcome::Cancelled:
      case FileOutcome::Failed: return DecodeStopped(session, nullptr);
    }
  }
  const int32_t r = DecodeFinished(session, written, stitches);
  quibSetNumeric(data, "ReadIndex", kReadIndexViking);
  return r;
}
