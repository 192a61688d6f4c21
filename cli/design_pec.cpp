// Shared ground of the design commands (convert, info, thumbnail): any design as a PEC file
// image, the 90-degree turn, a private scratch folder, and the rule that an existing output is
// kept unless asked otherwise.
#include "design_pec.h"

#include <sys/stat.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <system_error>

#include "design/design_errors.h"
#include "design/pec_format.h"
#include "design/pec_writer.h"
#include "design/pec_route.h"
#include "plat/plat.h"

namespace svxcard {

namespace {

struct MallocBuffer {
  uint8_t* p = nullptr;
  uint32_t n = 0;
  ~MallocBuffer() { std::free(p); }
};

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

bool convertWith(svx::DesignConverter converter, const std::string& in, std::vector<uint8_t>* out, std::string* why) {
  MallocBuffer result;
  ::DesignSetLastError(0);
  const int r = svx::RunConverterChain({converter}, in.c_str(), nullptr, 0, &result.p, &result.n);
  if (r < 0) {
    *why = svx::ConversionProblem("conversion failed (" + std::to_string(r) + ")", in);
    return false;
  }
  out->assign(result.p, result.p + result.n);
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
  MallocBuffer image;
  const int r = ::ConvertDesignToPec(nullptr, &image.p, &image.n, in.c_str(), nullptr, 0);
  if (r < 0) {
    *why = svx::ConversionProblem("conversion failed (" + std::to_string(r) + ")");
    return false;
  }
  pec->assign(image.p, image.p + image.n);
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
