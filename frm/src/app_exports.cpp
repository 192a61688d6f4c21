// The application's own exports built on the dialog manager: texts by number from the string
// table of "SvxRes", the module of a package, and the one-field dialog. They belong to the
// application and live here until its frame takes them over.
#include <dlfcn.h>

#include <cstdarg>
#include <cstdio>
#include <cstring>

#include "runtime.h"

namespace {

constexpr const char* kResourcePackage = "SvxRes";
constexpr size_t kMaxResourceText = 255;

// A string-table text; numbers are always numbers, a missing one shows a placeholder.
std::string resourceText(uint32_t number) {
  if (number == 0) return {};
  std::string text;
  if (!frm::loadString(kResourcePackage, number, &text)) return "(text " + std::to_string(number) + " missing)";
  return text.substr(0, kMaxResourceText);
}

std::string refText(const FRMTEXTREF& ref) { return ref.text ? std::string(ref.text) : resourceText(ref.number); }

}  // namespace

extern "C" {

uint32_t frmLoadString(uint32_t number, char* buffer, uint32_t size) {
  std::string text;
  bool found = frm::loadString(kResourcePackage, number, &text);
  if (buffer && size) {
    size_t n = found ? std::min(text.size(), size_t(size) - 1) : 0;
    std::memcpy(buffer, text.data(), n);
    buffer[n] = 0;
  }
  return found ? uint32_t(text.size()) : 0;
}

void* frmGetModuleHandle(const char* package) {
  if (!package || !*package) {
    void* self = dlopen(nullptr, RTLD_LAZY);
    if (self) dlclose(self);  // the program stays loaded; drop the reference just taken
    return self;
  }
  std::string name = plat::profileGet("Package Patterns", package, package, "frm.ini");
  void* h = dlopen(frm::moduleFile(name).c_str(), RTLD_LAZY | RTLD_NOLOAD);
  if (h) dlclose(h);  // only asked, never loaded: the reference taken here is dropped
  return h;
}

int32_t frmDoMessageExRef(FRMWND owner, uint32_t style, FRMTEXTREF title, FRMTEXTREF text) {
  std::string t = refText(title), s = refText(text);
  return frmDoMessage(owner, style, title.text || title.number ? t.c_str() : nullptr,
                      text.text || text.number ? s.c_str() : nullptr);
}

int32_t frmDoMessageEx(FRMWND owner, uint32_t style, uint32_t titleNo, uint32_t textNo) {
  return frmDoMessageExRef(owner, style, FRMTEXTREF{titleNo, nullptr}, FRMTEXTREF{textNo, nullptr});
}

int32_t frmDoMessageEx4(FRMWND owner, uint32_t style, uint32_t titleNo, uint32_t text1, uint32_t text2,
                        uint32_t text3, uint32_t text4) {
  std::string title = resourceText(titleNo);
  std::string text = resourceText(text1) + resourceText(text2) + resourceText(text3) + resourceText(text4);
  return frmDoMessage(owner, style, titleNo ? title.c_str() : nullptr, text.c_str());
}

int32_t frmDoMessageFmtEx(FRMWND owner, uint32_t style, uint32_t titleNo, uint32_t formatNo, ...) {
  std::string title = resourceText(titleNo), format = resourceText(formatNo);
  va_list args;
  va_start(args, formatNo);
  int32_t result = frmDoMessageVFmt(owner, style, titleNo ? title.c_str() : nullptr, format.c_str(), args);
  va_end(args);
  return result;
}

int32_t frmGetField(FRMWND owner, const char* path, uint32_t textNo1, uint32_t textNo2, const char* text3,
                    const char* text4, HQUIB data) {
  std::string full = std::string(path ? path : "") + " \"" + resourceText(textNo1) + "\" \"" + resourceText(textNo2) +
                     "\" \"" + (text3 ? text3 : "") + "\" \"" + (text4 ? text4 : "") + "\"";
  return frmDoDialog(owner, full.c_str(), 0, data);
}

}  // extern "C"
