// Reading the settings file into the application collection, the filter lists and the custom
// colours.
#include "frame/settings.h"

#include <strings.h>
#include <unistd.h>

#include <cstdlib>
#include <cstring>
#include <fstream>
#include <iterator>

#include "frm.h"
#include "plat/plat.h"
#include "items.h"

namespace svx::frame {

namespace {

// Size of the buffer each string-table text is loaded into by resourceText.
constexpr uint32_t kMaxResourceText = 256;
// Sixteen colours of four bytes each, least significant byte first; both "default.rgb" and the
// "DefColors" item must hold exactly this many bytes.
constexpr size_t kColourBytes = 64;

// Falls back to "." when getcwd fails, for instance when the path does not fit the 4096-byte
// buffer.
std::string currentDirectory() {
  char buffer[4096];
  return getcwd(buffer, sizeof buffer) ? buffer : ".";
}

// An empty text is passed to quibSetItem with no data rather than stored as an empty string, so
// callers can hand over a missing key or an unknown filter unchanged.
void setOrRemove(HQUIB h, const char* tag, const std::string& text) {
  if (text.empty()) quibSetItem(h, tag, nullptr, 0);
  else quibSetString(h, tag, text.c_str());
}

int32_t keyNumber(const char* key, int def) { return plat::profileGetInt(kOptions, key, def, kSettingsFile); }

// The key's text, or def when the key is absent; an empty result goes through setOrRemove.
void setText(HQUIB app, const char* tag, const char* key, const char* def) {
  setOrRemove(app, tag, SettingsGet(key, def));
}

// Unlike setText, a missing or empty key leaves whatever the item already holds.
void setWhenPresent(HQUIB app, const char* tag, const char* key) {
  std::string v = SettingsGet(key, "");
  if (!v.empty()) quibSetString(app, tag, v.c_str());
}

// Empty when frmLoadString reports failure, so a missing table entry yields an empty description
// or pattern.
std::string resourceText(uint32_t number) {
  char buffer[kMaxResourceText];
  return frmLoadString(number, buffer, sizeof buffer) ? buffer : "";
}

struct FilterRange {
  uint32_t first, last;
};

// Each id gives its description from string id and its pattern from string id + 100, stored as
// "description (pattern)\0pattern\0"; for example id 1010 pairs strings 1010 and 1110. Ranges are
// inclusive, in the order given, and a range with first > last adds nothing.
std::vector<char> buildList(const std::vector<FilterRange>& ranges) {
  std::vector<char> list;
  // Spans all ranges, so only the very first entry of the whole list drops the " (pattern)"
  // suffix.
  bool first = true;
  for (const FilterRange& r : ranges)
    for (uint32_t id = r.first; id <= r.last; ++id) {
      std::string description = resourceText(id), pattern = resourceText(id + 100);
      std::string entry = first ? description : description + " (" + pattern + ")";
      list.insert(list.end(), entry.begin(), entry.end());
      list.push_back('\0');
      list.insert(list.end(), pattern.begin(), pattern.end());
      list.push_back('\0');
      first = false;
    }
  // After the last pattern's NUL, so the list ends in two NULs, the stop mark FilterDescription
  // looks for.
  list.push_back('\0');  // the list ends with an empty entry
  return list;
}

// Packs each colour least significant byte first: 0x00112233 becomes 33 22 11 00. This is the
// layout LoadDefColors reads back.
void storeColours(HQUIB app, const uint32_t colours[16]) {
  uint8_t bytes[kColourBytes];
  for (size_t i = 0; i < 16; ++i)
    for (size_t b = 0; b < 4; ++b) bytes[4 * i + b] = uint8_t(colours[i] >> (8 * b));
  quibSetItem(app, "DefColors", bytes, int32_t(sizeof bytes));
}

}  // namespace

const uint32_t kBuiltInColours[16] = {0x000000, 0x0000FF, 0x00FF00, 0x00FFFF, 0xFF0000, 0xFF00FF,
                                      0xFFFF00, 0xFFFFFF, 0x808080, 0x8080FF, 0x80FF80, 0x80FFFF,
                                      0xFF8080, 0xFF80FF, 0xFFFF80, 0x0080FF};

// A size of 0 is raised to 1 so the buffer always has room for the terminator; the result is
// copied up to the first NUL.
std::string SettingsGet(const char* key, const char* def, uint32_t size) {
  std::vector<char> buffer(size ? size : 1);
  plat::profileGetString(kOptions, key, def, buffer.data(), uint32_t(buffer.size()), kSettingsFile);
  return buffer.data();
}

// strcasecmp makes "converter" and "CONVERTER" pick 64 too; the default matters only when the file
// has no BufferSize key.
int32_t SettingsBufferSize(const std::string& portType) {
  return keyNumber(items::kBufferSize, strcasecmp(portType.c_str(), "Converter") == 0 ? 64 : 1024);
}

void SettingsLoad(HQUIB app) {
  setText(app, "Port", "Port", "Com1");
  // Read before the buffer size, because the port type chooses that size's default.
  std::string portType = SettingsGet("PortType", "0", kPortTypeLength);
  quibSetString(app, "PortType", portType.c_str());
  quibSetNumeric(app, items::kBufferSize, SettingsBufferSize(portType));
  setText(app, "Size", "Hoop", "100*100");
  setText(app, "Hoop_Make", "HoopMake", "");
  setText(app, "BmpOptions", "BmpOptions", "");
  // Only the low four bits are kept: a stored 0x13 becomes 3.
  quibSetNumeric(app, "BmpOptionss", keyNumber("BmpOptionss", 0) & 0xF);
  quibSetNumeric(app, "ShowPrintDialog", keyNumber("ShowPrintDialog", 0));
  quibSetNumeric(app, "ShowJumps", keyNumber("ShowJumps", 0));
  quibSetNumeric(app, "CloseAfterTransfer", keyNumber("CloseAfterTransfer", 1));
  quibSetNumeric(app, "ShowCatalog", keyNumber("ShowCatalog", 1));
  // An empty or missing directory is replaced by the current working directory, here and for
  // "WriteDirectory" below.
  std::string readDir = SettingsGet(items::kReadDirectory, "", 4096);
  quibSetString(app, items::kReadDirectory, readDir.empty() ? currentDirectory().c_str() : readDir.c_str());
  // strtol yields 0 for a non-numeric value; an index past the list gives an empty description, so
  // "ReadFileType" is removed.
  int32_t filterIndex = int32_t(std::strtol(SettingsGet("FilterIndex", "0").c_str(), nullptr, 10));
  quibSetNumeric(app, "FilterIndex", filterIndex);
  setOrRemove(app, "ReadFileType", FilterDescription(ReadFilterList(), filterIndex));
  std::string writeDir = SettingsGet("WriteDirectory", "", 4096);
  quibSetString(app, "WriteDirectory", writeDir.empty() ? currentDirectory().c_str() : writeDir.c_str());
  setText(app, "BuzzIniFileName", "BuzzIniFileName", "");
  setText(app, "EmbirdIniFileName", "EmbirdIniFileName", "");
  setText(app, "SnsExeFileName", "SnSExeFileName", "");
  // These three keep any value already in the collection when the file has none.
  setWhenPresent(app, "Floppy", "Floppy");
  setWhenPresent(app, "make", "make");
  setWhenPresent(app, "media", "media");
  setText(app, "UserName", "User", "Unknown");
  setText(app, "TransferExe", "TransferExe", "");
  setText(app, "Language", "Language", "");
}

// Built on the first call and kept in a function-local static; entry 0 comes from string 1000,
// entry 1 from 1010, and so on in the order of the ranges, not by id.
const std::vector<char>& ReadFilterList() {
  static const std::vector<char> list =
      buildList({{1000, 1000}, {1010, 1013}, {1047, 1047}, {1049, 1049}, {1014, 1023}, {1025, 1028}, {1031, 1046}, {1050, 1050}});
  return list;
}

// Same layout as the read list, with entry 0 from string 1001 and other ranges.
const std::vector<char>& WriteFilterList() {
  static const std::vector<char> list =
      buildList({{1001, 1001}, {1010, 1013}, {1047, 1047}, {1049, 1049}, {1014, 1017}, {1019, 1023}, {1025, 1045}});
  return list;
}

// Walks the pairs of NUL-terminated strings until the empty description that ends the list. With
// "A\0a\0B\0b\0\0", n = 1 skips "A" and "a" and returns "B"; n = 2 reaches the end and returns
// empty, and a negative n never enters the loop.
std::string FilterDescription(const std::vector<char>& list, int32_t n) {
  size_t pos = 0;
  for (int32_t entry = 0; n >= 0 && pos < list.size() && list[pos]; ++entry) {
    std::string description(list.data() + pos);
    if (entry == n) return description;
    pos += description.size() + 1;
    pos += std::strlen(list.data() + pos) + 1;  // the pattern
  }
  return "";
}

void LoadDefColors(HQUIB app) {
  std::ifstream in(plat::homePath("default.rgb"), std::ios::binary);
  // A missing or unreadable file leaves bytes empty, which then fails the size check.
  std::string bytes((std::istreambuf_iterator<char>(in)), {});
  uint32_t colours[16];
  if (bytes.size() != kColourBytes) {  // missing, or not the 64 bytes of 16 colours
    std::memcpy(colours, kBuiltInColours, sizeof colours);
  } else {
    for (size_t i = 0; i < 16; ++i) {
      colours[i] = 0;
      // The uint8_t cast stops a negative char from sign-extending into the higher bytes.
      for (size_t b = 0; b < 4; ++b) colours[i] |= uint32_t(uint8_t(bytes[4 * i + b])) << (8 * b);
    }
  }
  storeColours(app, colours);
}

// Uses the same byte order as storeColours. The result reflects the stream state after the write;
// the file is closed only when out leaves scope.
bool SaveDefColors(const uint32_t colours[16]) {
  uint8_t bytes[kColourBytes];
  for (size_t i = 0; i < 16; ++i)
    for (size_t b = 0; b < 4; ++b) bytes[4 * i + b] = uint8_t(colours[i] >> (8 * b));
  std::ofstream out(plat::homePath("default.rgb"), std::ios::binary | std::ios::trunc);
  out.write(reinterpret_cast<const char*>(bytes), sizeof bytes);
  return bool(out);
}

}  // namespace svx::frame
