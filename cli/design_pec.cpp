// Shared ground of the design commands (convert, info, thumbnail): any design as a PEC file
// image, the 90-degree turn, a private scratch folder, and the rule that an existing output is
// kept unless asked otherwise.
#include "design_pec.h"

#include <sys/stat.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <system_error>

#include "design/converters.h"
#include "design/design_errors.h"
#include "design/pec_format.h"
#include "design/pec_writer.h"
#include "design/pes_format.h"
#include "plat/plat.h"

namespace svxcard {

namespace {

struct ErrorText {
  uint32_t code;
  const char* text;
};

const ErrorText kErrorTexts[] = {
    {svx::kErrNoFileName, "no file name"},
    {svx::kErrCannotOpen, "cannot be opened"},
    {svx::kErrSeekEnd, "cannot be read"},
    {svx::kErrNoMemory, "no memory"},
    {svx::kErrSeek, "cannot be read"},
    {svx::kErrRead, "cannot be read"},
    {svx::kErrUnknownType, "unknown design type"},
    {svx::kErrNotPes, "not a PES file"},
    {svx::kErrShortHeader, "too short for its header"},
    {svx::kErrOffsetBeyondEnd, "an offset points past the end of the file"},
    {svx::kErrNotPec, "not a PEC file"},
    {svx::kErrNoLabel, "the PEC block has no label"},
    {svx::kErrNotPhc, "not a PHC file"},
    {svx::kErrNotHus, "not a HUS file"},
    {svx::kErrNotHuc, "not a HUC file"},
    {svx::kErrNotShv, "not a SHV file"},
    {svx::kErrNotSewJef, "not a SEW or JEF file"},
    {svx::kErrNotVipVp3, "not a VIP or VP3 file"},
    {svx::kErrOtherSignature, "its signature does not match its extension"},
};

struct MallocBuffer {
  uint8_t* p = nullptr;
  uint32_t n = 0;
  ~MallocBuffer() { std::free(p); }
};

bool loadChecked(const std::string& in, uint32_t type, MallocBuffer* file, std::string* why) {
  uint32_t detected = 0;
  if (::LoadDesignFile(in.c_str(), &file->p, &file->n, type, &detected) < 0) {
    *why = lastProblem("cannot be read as this design type", in);
    return false;
  }
  return true;
}

// The converters of a type's route into PEC, in the order they run; empty when it has none.
std::vector<svx::DesignConverter> pecChain(const svx::DesignTypeInfo* t) {
  const svx::DesignTypeInfo* huc = svx::FindDesignType(svx::kTypeHuc);
  const svx::DesignConverter hucToPec = huc ? huc->converter : nullptr;
  std::vector<svx::DesignConverter> chain;
  switch (t->pes) {
    case svx::PesRoute::HucToPec: chain = {t->converter}; break;
    case svx::PesRoute::ViaHuc:
    case svx::PesRoute::EmdViaVip: chain = {t->converter, hucToPec}; break;
    case svx::PesRoute::PecConverter:
      if (t->toPec) chain = {t->toPec};
      else if (t->info == svx::InfoRoute::ToHucInfo) chain = {t->converter, hucToPec};
      else chain = {t->converter};
      break;
    default:
      // No route to the card: the converter that design information uses still leads to PEC.
      if (t->info == svx::InfoRoute::ToPecInfo || t->info == svx::InfoRoute::PhcThenPec) chain = {t->converter};
      else if (t->info == svx::InfoRoute::ToHucInfo) chain = {t->converter, hucToPec};
      break;
  }
  for (svx::DesignConverter c : chain)
    if (!c) return {};
  return chain;
}

// Draws the thumbnails of a PEC file image again from its stitches (after a rotation), each on
// the frame it had; colour-block thumbnails only where the image has room for them.
void redrawThumbnails(std::vector<uint8_t>& pec) {
  svx::PecBlock b;
  if (svx::ParsePecBlock(svx::ByteView{pec.data(), pec.size()}, svx::kPecFileBlock, &b) != 0) return;
  for (uint32_t k = 0; k <= b.colourBlocks; ++k) {
    const size_t at = b.thumbStart + size_t(k) * svx::kThumbBytes;
    if (at > pec.size() || pec.size() - at < svx::kThumbBytes) break;
    const int frame = svx::PecThumbnailPart(pec.data() + at);
    ::RenderPecThumbnail(pec.data() + at, frame, pec.data(), at, k == 0 ? -1 : int(k - 1));
  }
}

}  // namespace

std::string lastProblem(const char* what, const std::string& path) {
  const char* problem = ::LastConversionProblem();
  if (problem && *problem) return problem;
  const std::string error = designErrorText(::DesignGetLastError(), path);
  return error.empty() ? std::string(what) : error;
}


std::string designErrorText(uint32_t code, const std::string& path) {
  if (code == 0) return "";
  // The same code stands for a PEC block without "LA:" and a file without a DST header.
  const svx::DesignTypeInfo* t = path.empty() ? nullptr : svx::DesignTypeForPath(path);
  const uint32_t dstLike = svx::kTypeDst | svx::kTypeDsb | svx::kTypeDsz;
  if (code == svx::kErrNoLabel && t && (t->code & dstLike))
    return std::string("not a ") + t->name + " design (no DST header)";
  for (const ErrorText& e : kErrorTexts)
    if (e.code == code) return e.text;
  char text[32];
  std::snprintf(text, sizeof text, "error 0x%08X", unsigned(code));
  return text;
}

bool runConverters(const std::vector<svx::DesignConverter>& chain, const std::string& in, std::vector<uint8_t>* pec,
              std::string* why) {
  MallocBuffer step;
  for (svx::DesignConverter c : chain) {
    MallocBuffer out;
    ::DesignSetLastError(0);
    const int r = c(nullptr, &out.p, &out.n, in.c_str(), step.p, step.n);
    if (r < 0 || !out.p) {
      *why = lastProblem(("conversion failed (" + std::to_string(r) + ")").c_str(), in);
      return false;
    }
    std::swap(step.p, out.p);
    std::swap(step.n, out.n);
  }
  pec->assign(step.p, step.p + step.n);
  return true;
}

bool rotatePecImage(std::vector<uint8_t>* pec, std::string* why) {
  MallocBuffer rotated;
  if (::RotatePec(nullptr, &rotated.p, &rotated.n, nullptr, pec->data(), uint32_t(pec->size())) != 0 || !rotated.p) {
    *why = "the design cannot be rotated";
    return false;
  }
  pec->assign(rotated.p, rotated.p + rotated.n);
  redrawThumbnails(*pec);
  return true;
}

bool designPecImage(const std::string& in, std::vector<uint8_t>* pec, std::string* why) {
  const svx::DesignTypeInfo* t = svx::DesignTypeForPath(in);
  if (!t) {
    *why = "not a design type svxcard knows";
    return false;
  }
  ::DesignSetLastError(0);
  if (t->code == svx::kTypePec || t->code == svx::kTypePes) {
    MallocBuffer file;
    if (!loadChecked(in, t->code, &file, why)) return false;
    size_t from = svx::kPecFileBlock;
    if (t->code == svx::kTypePes) from = svx::PesPecOffset(svx::ByteView{file.p, file.n});
    if (from < svx::kPecFileBlock || from > file.n) {
      *why = "its PEC part lies outside the file";
      return false;
    }
    pec->assign(svx::kPecSignature, svx::kPecSignature + svx::kPecFileBlock);
    pec->insert(pec->end(), file.p + from, file.p + file.n);
  } else {
    const std::vector<svx::DesignConverter> chain = pecChain(t);
    if (chain.empty()) {
      *why = std::string("no route into PEC for ") + t->name + " designs";
      return false;
    }
    if (!runConverters(chain, in, pec, why)) return false;
  }
  svx::PecBlock b;
  if (svx::ParsePecBlock(svx::ByteView{pec->data(), pec->size()}, svx::kPecFileBlock, &b) != 0) {
    *why = "no readable PEC block";
    return false;
  }
  return true;
}

ScratchFolder::ScratchFolder() {
  const std::string work = plat::runWorkFolder();
  if (work.empty()) return;
  std::string pattern = plat::joinPath(work, "scratch-XXXXXX");
  if (::mkdtemp(pattern.data())) path = pattern;
}

ScratchFolder::~ScratchFolder() {
  if (path.empty()) return;
  std::error_code ec;
  std::filesystem::remove_all(path, ec);
}

bool refuseExistingOutput(const char* command, const std::string& out, bool overwrite) {
  struct stat st {};
  if (overwrite || ::stat(out.c_str(), &st) != 0) return false;
  std::fprintf(stderr, "svxcard %s: '%s' exists (give --overwrite to replace it)\n", command, out.c_str());
  return true;
}

bool readFileBytes(const std::string& path, std::vector<uint8_t>* bytes) {
  MallocBuffer file;
  if (svx::ReadWholeFile(path.c_str(), &file.p, &file.n) < 0) return false;
  bytes->assign(file.p, file.p + file.n);
  return true;
}

}  // namespace svxcard
