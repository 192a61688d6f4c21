// The thread colours of a design as the catalogue and the design sheet print them: one entry per
// colour block with its Brother thread and stitch count, the colour bar, and the picture of one
// block.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "design/render.h"

namespace svx::frame {

struct DesignThread {
  Rgb rgb{0, 0, 0};
  uint32_t number = 0;   // catalogue number of the thread
  std::string chart;     // the chart it comes from
  std::string name;
  uint32_t stitches = 0; // stitches of the block (moves left out)
};

// A design's colour blocks, through the PEC route of its type, with its trace (for pictures).
// False with the reason.
bool DesignThreads(const std::string& path, std::vector<DesignThread>* threads, StitchTrace* trace, std::string* why);

// The colour bar: one 16 x 16 swatch per colour block, side by side, as a 24-bit bitmap file.
std::vector<uint8_t> ColourBarBmp(const std::vector<DesignThread>& threads);

constexpr int kBlockPictureSize = 96;
constexpr size_t kBlockPictureFileSize = 1214;

// Colour block n of the design drawn alone at 96 x 96 pixels as a 1-bit bitmap file of 1214 bytes:
// palette entry 0 white, entry 1 the thread colour.
std::vector<uint8_t> BlockPictureBmp(const StitchTrace& trace, uint32_t block, Rgb colour);

}  // namespace svx::frame
