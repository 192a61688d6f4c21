// PNG files through libpng: true-colour pictures with or without an alpha channel.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "plat/bytes.h"

namespace svx {

// Encodes width x height RGBA pixels (top row first). With alpha false the alpha bytes are
// dropped and the file is plain RGB. False when libpng refuses.
bool EncodePng(const std::vector<uint8_t>& rgba, uint32_t width, uint32_t height, bool alpha, std::vector<uint8_t>* png);

// Decodes any PNG into RGBA pixels (top row first). False, with the reason, when it cannot.
bool DecodePng(ByteView png, uint32_t* width, uint32_t* height, std::vector<uint8_t>* rgba, std::string* why);

}  // namespace svx
