// ProcessJanome10000Card: the files of a Janome 10000 card image, copied into the read folder
// as they lie on the card.
#include <algorithm>
#include <cctype>
#include <map>
#include <string>

#include "cards/brother_image.h"
#include "cards/compile_common.h"
#include "cards/decode_kit.h"
#include "cards/guarded_create.h"
#include "cards/janome10000_image.h"
#include "items.h"

namespace svx::cards {
namespace {

constexpr uint32_t kMaxDirectory = 516;

std::string lowerCase(std::string s) {
  std::transform(s.begin(), s.end(), s.begin(), [](unsigned char c) { return char(std::tolower(c)); });
  return s;
}

// File names are told apart per extension: DESIGN1.PTN and DESIGN1.INF are a pair, two
// DESIGN1.PTN a clash that numbers the second.
struct Namer {
  DecodeSession& session;
  std::map<std::string, DecodeSession> byExtension;

  std::string fileName(const Janome10000File& f) {
    DecodeSession once(session.owner, session.data);
    const std::string ext = SafeName(&once, f.extension);
    auto it = byExtension.try_emplace(lowerCase(ext), session.owner, session.data).first;
    return SafeName(&it->second, f.name) + "." + ext;
  }
};

}  // namespace
}  // namespace svx::cards

using namespace svx::cards;

extern "C" int32_t ProcessJanome10000Card(uint32_t wnd, int32_t argc, char** argv, HQUIB temp, HQUIB data) {
  (void)argc, (void)argv, (void)temp;
  DecodeSession session(wnd, data);
  // A file of the card replaces a file of its name without a question.
  session.answer = kGuardReplaceAll;
  const svx::ByteView image = DecodeImage(data);
  if (!image.size) return DecodeWithoutImage(session);
  Janome10000Card card;
  DecodeJanome10000(image, &card);
  const std::string folder = quib::ItemText(data, items::kReadDirectory, kMaxDirectory) + "/";
  Namer namer{session, {}};
  for (const Janome10000File& f : card.files) {
    if (WriteDecodedFile(&session, folder + namer.fileName(f), f.bytes) != FileOutcome::Written) {
      DecodeStopped(session, nullptr);  // the kit has said which file failed
      return -1;
    }
  }
  const int32_t r = DecodeFinished(session, card.designs, uint32_t(std::min<uint64_t>(card.stitches, INT32_MAX)));
  quibSetNumeric(data, "ReadIndex", kJ10kReadIndex);
  return r;
}
