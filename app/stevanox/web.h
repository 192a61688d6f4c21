// The application's side of the browser interface, lent to the web presenter.
#pragma once

#include <cstdint>
#include <string>

#include "quib.h"

namespace svx {
// A PNG picture of a design file; false when it has none. Every picture the page shows comes
// through here.
bool DesignPicturePng(const std::string& path, std::string* png);
}  // namespace svx

extern "C" {
int32_t WebDesignPicture(const char* path, uint8_t** png, uint32_t* size);
int32_t WebDesignAdded(HQUIB data, const char* path);
char* WebReadFolderDesigns(HQUIB data);
}
