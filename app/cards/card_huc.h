// Designs of the design list in HUC form, for the card families that store HUC designs or
// designs made from them (Viking, Happy): the file read and classified, a HUC file taken by its
// header's size, the other kinds through their converter into HUC, and the hoop check.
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

// The design of source (a HUC file, or a kind with a converter into HUC) in HUC form, after the
// hoop check. 0, kHucCancelled, or a message: 103 no route into HUC or the conversion failed.
int SourceToHuc(uint32_t owner, HQUIB data, const DesignSource& source, std::vector<uint8_t>* huc);

// The hoop check of a HUC image's extents; false when the person cancelled.
bool HucHoopCheck(uint32_t owner, HQUIB data, const std::string& path, ByteView huc);

}  // namespace svx::cards
