// Fuzz target of ProcessArtista (input form: decoder_fuzz_input.h; the laid-out images are a
// card of two designs, and the same with the first design marked as of several parts): the
// slot walk stays inside the image, and every file, and the folder of a design's parts, lands
// in the read folder.
#include <cstdlib>
#include <filesystem>

#include "cards/artista_image.h"
#include "decoder_fuzz_input.h"

extern "C" int32_t ProcessArtista(uint32_t wnd, int32_t argc, char** argv, HQUIB temp, HQUIB data);

using namespace svx::cards;

namespace {

decoderfuzz::Home g_home;

std::vector<decoderimages::Bytes> Bases() {
  const std::vector<ArtistaDesign> designs = decoderfuzz::TwoDesigns<ArtistaDesign>(ConvertToArtista);
  decoderimages::Bytes image(ArtistaChipOf("29C010").capacity, 0xFF);
  ArtistaLayoutResult out;
  if (LayoutArtistaImage(designs, {}, "29C010", svx::ByteSpan{image.data(), image.size()}, &out) != 0) std::abort();
  image.resize(out.cardSize + 16);
  decoderimages::Bytes parts = image;
  parts[kArDirectory + kArEntParts] = kArSeveralParts;
  return {image, parts};
}

// A design's parts go into a folder of the read folder; it is taken away before the check.
void clearPartFolders() {
  std::error_code ec;
  for (const auto& e : std::filesystem::directory_iterator(g_home.read, ec))
    if (e.is_directory() && !e.is_symlink()) std::filesystem::remove_all(e.path(), ec);
}

}  // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***) {
  g_home.openUntilExit("/tmp/svx-artista-fuzz-XXXXXX");
  return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  static const std::vector<decoderimages::Bytes> bases = Bases();
  const decoderimages::Bytes image = decoderfuzz::ImageOf(data, size, bases);
  const svx::ByteView v{image.data(), image.size()};
  for (const ArtistaEntry& e : ReadArtistaDirectory(v)) {
    const std::vector<uint8_t> raw = ArtistaSlots(v, e);
    if (raw.size() % kArSlotData != 0) std::abort();
    for (const std::vector<uint8_t>& part : ArtistaParts(raw, e.severalParts))
      if (part.size() < 2 || part[part.size() - 2] != kAfEscape || part.back() != kAfEnd) std::abort();
  }
  g_home.decode(ProcessArtista, image);
  clearPartFolders();
  g_home.checkAndClear();
  return 0;
}
