// The Viking menu medium: four menus of nine designs ("MENU_01" to "MENU_04", each with its menu
// file and its SHV designs "DES<menu>_<slot>.SHV") and the menu selector "MENU_SEL.PHV"; each
// design's 64 x 64 thumbnail is patched into the picture part of its menu file. The menu files
// start from our own templates (data/template).
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "frame/media_copy.h"
#include "frame/media_work.h"

namespace svx::frame {

constexpr size_t kMenuCount = 4;
constexpr size_t kMenuSlots = 9;
constexpr size_t kMenuThumbSide = 64;
constexpr size_t kMenuThumbRowBytes = 32;   // 64 pixels at 4 bits
constexpr size_t kMenuRowStride = 122;      // bytes from one thumbnail row to the next
constexpr size_t kMenuPictureAt = 1300;     // the picture part of a menu file
constexpr size_t kMenuPictureBytes = 27408;
constexpr uint8_t kMenuBackground = 0xAA;
// Where row 0 of each slot's thumbnail lies in a menu file.
extern const uint32_t kMenuSlotOffset[kMenuSlots];

// The thumbnail of a design: 64 rows of 32 bytes, 4 bits a pixel, the stitches on the 0xAA
// background. All background when the design cannot be drawn or when path is empty.
std::vector<uint8_t> MenuThumbnail(const std::string& path);

// Writes a thumbnail into slot s of a menu image. False when the image is too short for it.
bool PatchMenuThumbnail(std::vector<uint8_t>* menu, size_t slot, const std::vector<uint8_t>& thumb);

// The designs with every multi-design PES file replaced by its designs, split into PEC files
// in the work folder (each file in a slot of its own). False with why when one cannot be split.
bool SplitMultiDesignFiles(const std::vector<std::string>& designs, MediaWork* work, std::vector<std::string>* out,
                           std::string* why);

// The rows of the Viking medium. False with why when the copy cannot start (templates missing
// or too short, too many designs, folders not made).
bool PlanVikingMenus(const MediaCopyOptions& o, const MediumInfo& m, const std::vector<std::string>& designs,
                     MediaWork* work, std::vector<MediaRow>* rows, std::string* why);

}  // namespace svx::frame
