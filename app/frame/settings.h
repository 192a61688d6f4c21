// The application's settings: the settings file "Stevanox.ini" (section "Options") read into
// the application collection, the design file filter lists and the custom colours.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "plat/plat.h"
#include "quib.h"

using plat::kSettingsFile;
namespace svx::frame {

constexpr const char* kOptions = "Options";
constexpr const char* kFrmIni = "frm.ini";
constexpr const char* kSystemProfile = "system.ini";  // stands in for the system's own profile
constexpr uint32_t kPortTypeLength = 16;  // "PortType" is read with this length everywhere
constexpr uint32_t kPortLength = 256;  // a device path as well as "Com1"

// A key of section "Options", read with at most size - 1 characters.
std::string SettingsGet(const char* key, const char* def, uint32_t size = 256);
// 64 for a "Converter" port type (any case), else 1024; a "BufferSize" key wins.
int32_t SettingsBufferSize(const std::string& portType);
// Reads the settings file into the application collection, item by item.
void SettingsLoad(HQUIB app);

// Design file filter lists: entries "description (pattern)\0pattern\0", the first without the
// pattern suffix; built once from the string table and kept for the life of the process.
const std::vector<char>& ReadFilterList();
const std::vector<char>& WriteFilterList();
// Description of entry n of a list; empty when there is no such entry.
std::string FilterDescription(const std::vector<char>& list, int32_t n);

// The 16 custom colours (0x00BBGGRR): "default.rgb" in the home when it holds exactly 64 bytes,
// else the built-in set. Stored as the 64-byte item "DefColors".
void LoadDefColors(HQUIB app);
bool SaveDefColors(const uint32_t colours[16]);
extern const uint32_t kBuiltInColours[16];

}  // namespace svx::frame
