// Card images read from a box or taken from dump files are untrusted: recognition and the
// decoders it chooses must stay inside the image and write only into the read directory. The
// same bytes also go through the read-answer parser in both forms and the safe-name helper.
#include <unistd.h>

#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <string>
#include <vector>

#include "cardops/cardops.h"
#include "cards/card_data.h"
#include "cards/decode_kit.h"
#include "cards/live_buffers.h"
#include "frm.h"
#include "plat/plat.h"
#include "quib.h"
#include "items.h"

namespace {

namespace fs = std::filesystem;

struct Setup {
  fs::path base, readDir;
  HQUIB data = 0;
  Setup() {
    base = fs::temp_directory_path() / ("svx-process-card-fuzz-" + std::to_string(::getpid()));
    readDir = base / "read";
    fs::create_directories(readDir);
    data = quibOpenUnique("process_card_fuzz");
    quibSetString(data, items::kReadDirectory, readDir.c_str());
    quibSetString(data, items::kPrefix, "f");
    frmUseBatchPresenter("", 0);
  }
  ~Setup() {
    quibClose(data);
    std::error_code ec;
    fs::remove_all(base, ec);
  }
};

size_t entriesOutside(const fs::path& base, const fs::path& readDir) {
  size_t n = 0;
  std::error_code ec;
  for (auto& e : fs::recursive_directory_iterator(base, ec))
    if (e.path() != readDir && e.path().parent_path() != readDir) ++n;
  return n;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* bytes, size_t size) {
  static Setup setup;
  (void)svx::cardops::RecogniseCard(svx::ByteView{bytes, size});

  const std::string answer(reinterpret_cast<const char*>(bytes), size);
  // A name read off a card reaches a path only as the decoder kit makes it.
  svx::cards::DecodeSession session(0, setup.data);
  const std::string name = svx::cards::SafeName(&session, answer);
  if (name.empty() || name.find_first_of("/.\\") != std::string::npos) std::abort();
  svx::cardops::ReadAnswer parsed;
  (void)svx::cardops::ParseReadAnswer(answer, false, &parsed);
  (void)svx::cardops::ParseReadAnswer(answer, true, &parsed);

  // An exact-size heap copy, so a read past the end is caught by the sanitizer.
  uint8_t* copy = static_cast<uint8_t*>(std::malloc(size ? size : 1));
  if (size) std::memcpy(copy, bytes, size);
  svx::cards::CardDataRecord record;
  record.image = copy;
  record.imageLength = uint32_t(size);
  const int32_t token = LiveBufferRegister(&record, sizeof record);
  quibSetNumeric(setup.data, items::kCardData, token);
  frmDoProcedure(0, "=ProcessCard", 0, setup.data);
  quibSetString(setup.data, items::kCardData, "");
  LiveBufferDrop(token);
  std::free(copy);
  if (entriesOutside(setup.base, setup.readDir) != 0) std::abort();
  std::error_code ec;
  for (auto& e : fs::directory_iterator(setup.readDir, ec)) fs::remove_all(e.path(), ec);
  return 0;
}
