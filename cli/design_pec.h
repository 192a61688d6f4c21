// Shared ground of the design commands (convert, info, thumbnail): any design as a PEC file image, a
// private scratch folder, and the rule that an existing output is kept unless asked otherwise.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "design/design_types.h"

namespace svxcard {

// The output of one converter run on the file at in, or false with a one-line reason.
bool convertWith(svx::DesignConverter converter, const std::string& in, std::vector<uint8_t>* out, std::string* why);

// Turns a PEC file image by 90 degrees and draws its thumbnails again.
bool rotatePecImage(std::vector<uint8_t>* pec, std::string* why);

// The PEC file image ("#PEC0001", then the block) of a design of any type, through the PEC
// route of its type. False with a one-line reason otherwise.
bool designPecImage(const std::string& in, std::vector<uint8_t>* pec, std::string* why);

// A scratch folder in the work folder of the home, removed with all it holds when it goes.
struct ScratchFolder {
  std::string path;  // empty when it could not be made
  ScratchFolder();
  ~ScratchFolder();
  ScratchFolder(const ScratchFolder&) = delete;
  ScratchFolder& operator=(const ScratchFolder&) = delete;
};

// True (after printing why) when out exists and overwrite was not asked for.
bool refuseExistingOutput(const char* command, const std::string& out, bool overwrite);

bool readFileBytes(const std::string& path, std::vector<uint8_t>* bytes);

}  // namespace svxcard
