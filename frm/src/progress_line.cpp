// The progress line a terminal redraws while a card sequence runs.
#include <algorithm>
#include <cstdio>

#include "quib_cpp.h"
#include "runtime.h"

namespace frm {
namespace {
constexpr int kBarWidth = 20;
constexpr size_t kMaxPhase = 40;  // a long status text must not wrap the line
}  // namespace

ProgressState progressState(Dialog* d) {
  ProgressState s;
  s.phase = quib::ItemText(d->data, "_Phase");
  s.unit = quib::ItemText(d->data, "_Unit");
  s.done = uint64_t(std::max<int64_t>(0, quibGetNumeric(d->data, "_Done")));
  s.total = uint64_t(std::max<int64_t>(0, quibGetNumeric(d->data, "_Total")));
  return s;
}

std::string progressLine(const ProgressState& state, int32_t percent, double seconds) {
  percent = std::clamp(percent, 0, 100);
  const int filled = percent * kBarWidth / 100;
  std::string line = "[" + std::string(size_t(filled), '#') + std::string(size_t(kBarWidth - filled), ' ') + "] ";
  line += state.phase.substr(0, kMaxPhase);
  if (!state.unit.empty() && state.total > 0)
    line += " " + std::to_string(std::min(state.done, state.total)) + "/" + std::to_string(state.total) + " " + state.unit;
  char tail[48];
  std::snprintf(tail, sizeof tail, "  %d%%  %.1f s", percent, std::max(0.0, seconds));
  return line + tail;
}

}  // namespace frm
