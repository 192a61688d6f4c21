// The hoop check before a design goes on a card.
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

#include "design/design_info.h"
#include "design/design_messages.h"
#include "plat/plat.h"

namespace {

// Hoops whose machines take a design only as it is.
const char* const kFixedHoops[] = {
    "40*40", "40*50", "40*60", "45*18", "50*50", "50*120", "55*55", "60*20", "60*40", "80*80", "85*70",
    "100*100", "110*110", "110*130", "114*80", "114*114", "120*90", "120*115", "120*200", "130*50", "140*240", "155*200"};
// Hoops that also take a design turned by 90 degrees.
const char* const kRotatingHoops[] = {"125*90", "130*180", "130*240", "140*200", "140*225", "150*240",
                                      "150*360", "150*400", "160*260", "180*300", "300*200"};

// AnyDesign covers every size in neither table, an empty or unread Size string included.
enum class HoopRule { AnyDesign, Fixed, Rotating };

// Matching is exact, so "100*100" is Fixed while "100x100" or "100 * 100" falls through to
// AnyDesign.
HoopRule ruleFor(const char* size) {
  for (const char* s : kFixedHoops)
    if (std::strcmp(s, size) == 0) return HoopRule::Fixed;
  for (const char* s : kRotatingHoops)
    if (std::strcmp(s, size) == 0) return HoopRule::Rotating;
  return HoopRule::AnyDesign;
}

// A null path gives an empty name; longer base names are cut to 63 characters.
std::string shownName(const char* path) { return plat::baseName(path ? path : "").substr(0, 63); }

}  // namespace

namespace {

struct HoopVerdict {
  int answer;  // 1 fits, 6 fits once turned, 0 does not fit
  std::string size;
};

// Design sizes are ten times the hoop string's units: "130*180" gives hoopW 1300 and hoopH 1800,
// so a 1500 by 1200 design fails as it is but fits turned, and the answer is 6.
HoopVerdict judge(HQUIB app, int32_t width, int32_t height) {
  char size[64] = {};
  quibGetString(app, "Size", size, sizeof size);
  const HoopRule rule = ruleFor(size);
  if (rule == HoopRule::AnyDesign) return {1, size};
  const char* star = std::strchr(size, '*');
  // atoi stops at the '*', so it reads the width; a string without '*' gives a hoop height of 0.
  const int32_t hoopW = std::atoi(size) * 10, hoopH = star ? std::atoi(star + 1) * 10 : 0;
  if (width <= hoopW && height <= hoopH) return {1, size};
  if (rule == HoopRule::Rotating && width <= hoopH && height <= hoopW) return {6, size};
  return {0, size};
}

}  // namespace

extern "C" int HoopFitWithoutAsking(HQUIB app, int32_t width, int32_t height) {
  return judge(app, width, height).answer;
}

// Returns 1 with no message when the design fits; otherwise the message's answer. Width and height
// are each split into a whole part and a tenth, so 1234 gives "123" and "4".
extern "C" int CheckHoopFit(uint32_t owner, HQUIB app, const char* path, int32_t width, int32_t height) {
  const HoopVerdict v = judge(app, width, height);
  if (v.answer == 1) return 1;
  std::vector<std::string> args = {shownName(path),         v.size,
                                   std::to_string(width / 10), std::to_string(width % 10),
                                   std::to_string(height / 10), std::to_string(height % 10)};
  // Message 148 offers the turned fit with the second button as default; message 122 covers a
  // design that does not fit either way.
  if (v.answer == 6)
    return svx::ShowDesignMessage(owner, 148, svx::kMbYesNo | svx::kMbIconExclamation | svx::kMbDefButton2,
                                  std::move(args));
  return svx::ShowDesignMessage(owner, 122, svx::kMbOkCancel | svx::kMbDefButton2, std::move(args));
}
