// The terminal's progress line: bar, what is done with its counts, percent and time.
#include <gtest/gtest.h>

#include <string>

#include "runtime.h"

namespace {

TEST(ProgressLine, NamesThePhaseAndCountsUnits) {
  struct Case {
    frm::ProgressState state;
    int32_t percent;
    double seconds;
    std::string want;
  };
  const std::string longStatus(60, 'x');
  const Case cases[] = {
      {{"writing", "lines", 812, 4096}, 19, 3.14, "[###                 ] writing 812/4096 lines  19%  3.1 s"},
      {{"reading", "blocks", 2048, 2048}, 100, 12.0, "[####################] reading 2048/2048 blocks  100%  12.0 s"},
      // An erase has no count (a total may be left from the write); no phase: the status text.
      {{"erasing", "", 0, 1024}, 0, 0.0, "[                    ] erasing  0%  0.0 s"},
      {{"ws40 00 71 00", "", 0, 0}, 50, 1.24, "[##########          ] ws40 00 71 00  50%  1.2 s"},
      // Out-of-range values are held to the bar, the total and a non-negative time.
      {{"writing", "lines", 5000, 4096}, 130, -1.0, "[####################] writing 4096/4096 lines  100%  0.0 s"},
      {{"writing", "lines", 0, 4096}, -5, 0.0, "[                    ] writing 0/4096 lines  0%  0.0 s"},
      {{longStatus, "", 0, 0}, 5, 0.0, "[#                   ] " + std::string(40, 'x') + "  5%  0.0 s"},
  };
  for (const Case& c : cases) EXPECT_EQ(frm::progressLine(c.state, c.percent, c.seconds), c.want);
}

}  // namespace
