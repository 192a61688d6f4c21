// Message boxes: frmDoMessage and its formatting variants.
#include <cstdarg>
#include <cstdio>
#include <cstring>
#include <new>

#include "runtime.h"

namespace frm {
namespace {

constexpr size_t kMaxTitle = 255;
constexpr size_t kMaxText = 1024;
constexpr size_t kFormatBuffer = 2048;
constexpr size_t kFallbackBuffer = 256;
constexpr size_t kSubstBuffer = 2048;

// Formats into a buffer of the given size; a failed format gives the format itself, cut.
std::string formatText(size_t size, const char* format, va_list args) {
  // With std::nothrow a failed allocation yields null rather than throwing; the code then retries
  // with a 256-byte buffer and finally returns the raw format.
  std::unique_ptr<char[]> buffer(new (std::nothrow) char[size]);
  // The fallback quotes the format itself, cut to 500 or 200 characters so the whole fallback fits
  // the 2048- or 256-byte buffer.
  const char* fallback = "\"%.500s\" (illegal format?)";
  if (!buffer) {
    size = kFallbackBuffer;
    buffer.reset(new (std::nothrow) char[size]);
    fallback = "\"%.200s\" (illegal format?)";
    if (!buffer) return format ? format : "";
  }
  // vsnprintf cuts long output to size - 1 characters; a negative result means the format failed,
  // and a null format is treated the same, giving "\"\" (illegal format?)".
  int n = format ? std::vsnprintf(buffer.get(), size, format, args) : -1;
  if (n < 0) std::snprintf(buffer.get(), size, fallback, format ? format : "");
  return buffer.get();
}

}  // namespace
}  // namespace frm

extern "C" {

int32_t frmDoMessage(FRMWND owner, uint32_t style, const char* title, const char* text) {
  using namespace frm;
  // Owner 0 means no owner; a nonzero handle that is not a window returns -1 and shows nothing.
  if (owner != 0 && !plat::isWindow(owner)) return -1;
  plat::Wnd wnd = managerWindow(owner);
  std::string shownTitle;
  if (title && *title) shownTitle = title;
  else if (!owner || !getWindowText(owner, &shownTitle) || shownTitle.empty()) shownTitle = "Error";
  // Oversized title or text is replaced by a notice, not truncated.
  if (shownTitle.size() > kMaxTitle) shownTitle = "(Title exceeds 255 bytes)";
  std::string shownText = text ? text : "Message";
  if (shownText.size() > kMaxText) shownText = "(Text exceeds 1024 bytes)";
  BaseWindow* base = wnd ? baseWindow(wnd) : nullptr;
  // The base window's hidden flag is set for as long as the box is up, and the value seen
  // beforehand is put back afterwards.
  bool wasHidden = base ? base->hidden : false;
  if (base) base->hidden = true;
  int result = plat::messageBox(owner, shownText.c_str(), shownTitle.c_str(), style);
  if ((base = wnd ? baseWindow(wnd) : nullptr)) base->hidden = wasHidden;
  return result;
}

int32_t frmDoMessageVFmt(FRMWND owner, uint32_t style, const char* title, const char* format,
                         va_list args) {
  std::string text = frm::formatText(frm::kFormatBuffer, format, args);
  return frmDoMessage(owner, style, title, text.c_str());
}

int32_t frmDoMessageFmt(FRMWND owner, uint32_t style, const char* title, const char* format, ...) {
  va_list args;
  va_start(args, format);
  int32_t result = frmDoMessageVFmt(owner, style, title, format, args);
  va_end(args);
  return result;
}

int32_t frmDoMessageSubst(FRMWND owner, uint32_t style, const char* title, const char* templ,
                          HQUIB collection) {
  // Without a collection the template is shown as it stands, and a null template becomes "Message"
  // in frmDoMessage.
  if (!collection || !templ) return frmDoMessage(owner, style, title, templ);
  std::string buffer(frm::kSubstBuffer, '\0');
  quibSubstitute(collection, templ, buffer.data(), uint32_t(buffer.size()));
  // Trims the 2048-byte buffer at the terminator that quibSubstitute wrote, so only the
  // substituted text is passed on.
  buffer.resize(std::strlen(buffer.c_str()));
  return frmDoMessage(owner, style, title, buffer.c_str());
}

void frmBeep(void) { plat::beep(); }

}  // extern "C"
