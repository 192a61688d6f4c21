// Designs of the design list in HUC form, for the card families that store HUC designs or
// designs made from them (Viking, Happy): the file read and classified, a HUC file taken by its
// header's size, the other kinds through the route into HUC, and the hoop check (a design the
// person asks to turn there is turned).
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "design/design_types.h"
#include "quib.h"

namespace svx::cards {

// A file of the design list, read whole.
struct DesignSource {
  std::string path;
  const DesignTypeInfo* type = nullptr;  // by its extension; null for no known kind
  std::vector<uint8_t> bytes;
  ByteView view() const { return ByteView{bytes.data(), bytes.size()}; }
};

constexpr int kHucCancelled = -2;  // the person cancelled at the hoop check: no message

// Reads path and finds its kind. 0, or the message: 101 it cannot be read.
int ReadDesignSource(const std::string& path, DesignSource* source);

// A HUC image as its header measures it. 0, or 103 when the bytes are shorter than the header says.
int HucByHeader(ByteView file, std::vector<uint8_t>* huc);

// The design of source in HUC form (a HUC file by its header, any other kind through the route
// into HUC), after the hoop check. 0, kHucCancelled, or a message: 103 the conversion failed.
int SourceToHuc(uint32_t owner, HQUIB data, const DesignSource& source, std::vector<uint8_t>* huc);

// One design of a PES file, given as a PEC file image, in HUC form with the hoop byte (0
// ordinary, 1 to 3 the parts of a multi-position design), after the hoop check of path.
int PecPartToHuc(uint32_t owner, HQUIB data, const std::string& path, ByteView pec, int hoop,
                 std::vector<uint8_t>* huc);

}  // namespace svx::cards
