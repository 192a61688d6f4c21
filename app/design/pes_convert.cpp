// Any design to a PES image with complete thumbnails, checked against the selected hoop.
#include <cstdlib>
#include <cstring>
#include <string>
#include <sys/stat.h>
#include <vector>

#include "plat/bytes.h"
#include "design/design_info.h"
#include "design/design_types.h"
#include "design/pec_format.h"
#include "design/pec_route.h"
#include "design/pec_writer.h"
#include "design/pes_format.h"
#include "plat/plat.h"

namespace svx {
namespace {

// The minimal PES header in front of a PEC file image: "#PES0001", the PEC offset and the
// version header of "0001" padded to 12 bytes, so that the block lies at 32.
constexpr size_t kMiniPesHeader = 24;
constexpr size_t kMiniPesBlock = kMiniPesHeader + kPecFileBlock;
constexpr uint32_t kSmallHoop = 1000;  // tenths: the 100 x 100 mm hoop
constexpr int kRotate = 6, kAccept = 1;
// Bytes 7 to 10 of a framed thumbnail are row 1's closed line.
constexpr size_t kFrameProbe = 7, kFrameProbeLen = 4;

struct Buffer {
  uint8_t* p = nullptr;
  uint32_t n = 0;
  ~Buffer() { std::free(p); }
};

void copyText(char* out, uint32_t size, const std::string& text) {
  if (!out || size == 0) return;
  size_t n = text.size() < size - 1 ? text.size() : size - 1;
  std::memcpy(out, text.data(), n);
  out[n] = 0;
}

std::string workPath(const std::string& inPath, int32_t designNumber) {
  const std::string base = plat::baseName(inPath);
  // The run's own folder: another program converting the same design at the same time in this
  // home has another.
  const std::string folder = plat::runWorkFolder();
  if (folder.empty()) return "";
  return plat::joinPath(folder, base + std::to_string(designNumber) + ".p_s");
}

// Draws the thumbnail of each colour block after the first thumbnail of the block at
// blockOffset (in image); the first one too when asked.
void drawThumbnails(std::vector<uint8_t>& image, size_t blockOffset, const PecBlock& b, bool first) {
  uint8_t* pecImage = image.data() + blockOffset - kPecFileBlock;
  const size_t pecSize = image.size() - (blockOffset - kPecFileBlock);
  const size_t thumbs = b.thumbStart - b.offset + blockOffset;  // first thumbnail in image
  if (first) RenderPecThumbnail(image.data() + thumbs, kFramePlain, pecImage, pecSize, -1);
  for (uint32_t k = 0; k < b.colourBlocks; ++k)
    RenderPecThumbnail(image.data() + thumbs + (k + 1) * kThumbBytes, kFramePlain, pecImage, pecSize, int(k));
}

// The PES image of a PEC file image: mini header, the file up to its first thumbnail's end,
// room for one thumbnail per colour block.
bool pesFromPec(const uint8_t* pec, size_t size, bool redrawFirst, std::vector<uint8_t>* pes, PecBlock* b) {
  if (ParsePecBlock(ByteView{pec, size}, kPecFileBlock, b) != 0) return false;
  const size_t firstEnd = b->thumbStart + kThumbBytes;
  const size_t total = kMiniPesHeader + b->thumbStart + size_t(b->colourBlocks + 1) * kThumbBytes;
  pes->assign(total, 0);
  ByteSpan h{pes->data(), pes->size()};
  h.putBytes(0, "#PES0001", 8);
  h.put32le(kPesPecOffsetField, kMiniPesBlock);
  h.put16le(kPes0001HoopIndicator, b->width > kSmallHoop || b->height > kSmallHoop ? 1 : 0);
  h.putBytes(kMiniPesHeader, pec, size < firstEnd ? size : firstEnd);
  bool first = redrawFirst || size < firstEnd;
  PecBlock inPes;
  if (ParsePecBlock(ByteView{pes->data(), pes->size()}, kMiniPesBlock, &inPes) != 0) return false;
  drawThumbnails(*pes, kMiniPesBlock, inPes, first);
  return true;
}

}  // namespace
}  // namespace svx

using namespace svx;

extern "C" int ConvertDesignToPes(uint32_t owner, HQUIB app, char* outPath, uint32_t outPathSize, const char* inPath,
                                  int32_t designNumber) {
  const std::string in = inPath ? inPath : "";
  copyText(outPath, outPathSize, in);
  if (plat::extensionDot(in) == std::string::npos) return -1;
  const DesignTypeInfo* t = DesignTypeForPath(in);
  if (!t || t->pes == PesRoute::Unsupported) return -2;

  std::vector<uint8_t> pes;
  size_t block = kMiniPesBlock;
  PecBlock b;
  std::string result = in;
  if (t->pes == PesRoute::PesFile) {
    Buffer file;
    uint32_t detected = 0;
    if (LoadDesignFile(inPath, &file.p, &file.n, kTypePes, &detected) < 0) return -4;
    pes.assign(file.p, file.p + file.n);
    block = PesPecOffset(ByteView{pes.data(), pes.size()});
    if (block < kPecFileBlock || ParsePecBlock(ByteView{pes.data(), pes.size()}, block, &b) != 0) return -2;
    ByteView v{pes.data(), pes.size()};
    bool framed = v.has(b.thumbStart + kFrameProbe, kFrameProbeLen);
    for (size_t i = 0; framed && i < kFrameProbeLen; ++i) framed = v.data[b.thumbStart + kFrameProbe + i] == 0xFF;
    if (!framed) {
      // Thumbnails are drawn only into room the file has; its size stays as it is.
      if (b.next > pes.size()) return -2;
      drawThumbnails(pes, block, b, true);
      if (!WriteFileReplacing(in, pes.data(), pes.size())) return -4;
    }
  } else {
    Buffer pec;
    bool redrawFirst = false;
    if (t->pes == PesRoute::PecFile) {
      uint32_t detected = 0;
      if (LoadDesignFile(inPath, &pec.p, &pec.n, kTypePec, &detected) < 0) return -4;
      PecBlock pb;
      redrawFirst = ParsePecBlock(ByteView{pec.p, pec.n}, kPecFileBlock, &pb) == 0 && pec.n > pb.thumbStart + kThumbBytes;
    } else if (ConvertDesignToPec(nullptr, &pec.p, &pec.n, inPath, nullptr, 0) < 0) {
      return -4;
    }
    if (!pesFromPec(pec.p, pec.n, redrawFirst, &pes, &b)) return -2;
    result = workPath(in, designNumber);
    if (!WriteFileReplacing(result, pes.data(), pes.size())) return -4;
  }

  int answer = CheckHoopFit(owner, app, inPath, int32_t(b.width), int32_t(b.height));
  if (answer == kRotate) {
    // The rotated design goes to the work folder; the person's own file stays as it is.
    Buffer rotated;
    const size_t head = block - kPecFileBlock;
    if (RotatePec(nullptr, &rotated.p, &rotated.n, nullptr, pes.data() + head, uint32_t(pes.size() - head)) != 0)
      return -2;
    std::vector<uint8_t> out(pes.begin(), pes.begin() + long(head));
    out.insert(out.end(), rotated.p, rotated.p + rotated.n);
    result = workPath(in, designNumber);
    if (!WriteFileReplacing(result, out.data(), out.size())) return -4;
  } else if (answer != kAccept) {
    return -3;
  }
  copyText(outPath, outPathSize, result);
  return 0;
}
