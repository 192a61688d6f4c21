// Fuzz target for the dialog expression compiler and evaluator.
// Input: the expression text up to the first NUL, then the tags' texts, NUL-separated. Each
// compiled expression is evaluated as it is and once more with one byte of its compiled form
// changed, so the evaluator's checks of a damaged workspace are exercised too.
#include <cstdarg>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include "frm.h"

namespace {

int printNowhere(const char* format, ...) {
  char buf[256];
  va_list args;
  va_start(args, format);
  int n = std::vsnprintf(buf, sizeof buf, format, args);
  va_end(args);
  return n;
}

int32_t extCount(int32_t argc, const char** argv) {
  int32_t total = argc;
  for (int32_t i = 0; i < argc; ++i) total += int32_t(std::strlen(argv[i]));
  return total;
}

int g_module;
void* acquire(void*) { return &g_module; }
FRMEVALFUNC lookup(void*, void*, const char* name) { return name[1] == 'x' ? extCount : nullptr; }
void release(void*, void*) {}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  static const bool ready = [] {
    frmSetEvalPrint(printNowhere);
    FRMEVALEXTERNALS hook{acquire, lookup, release, nullptr};
    frmSetEvalExternals(&hook);
    return true;
  }();
  (void)ready;

  if (!data) size = 0;
  const char* begin = size ? reinterpret_cast<const char*>(data) : "";
  const char* nul = static_cast<const char*>(std::memchr(begin, 0, size));
  std::string expression(begin, nul ? size_t(nul - begin) : size);
  std::vector<std::string> values;
  if (nul) {
    std::string rest(nul + 1, begin + size);
    size_t start = 0;
    for (size_t end; (end = rest.find('\0', start)) != std::string::npos; start = end + 1)
      values.push_back(rest.substr(start, end - start));
    values.push_back(rest.substr(start));
  }

  int32_t need = frmEvalCompile(expression.c_str(), nullptr, 0);
  if (need <= 0) return 0;
  std::vector<unsigned char> ws(static_cast<size_t>(need));
  if (frmEvalCompile(expression.c_str(), ws.data(), uint32_t(ws.size())) != 0) return 0;

  std::vector<const char*> texts;
  for (const std::string& v : values) texts.push_back(v.c_str());
  const char* const* tags = frmEvalTags(ws.data());
  for (size_t i = 0; tags && tags[i]; ++i) (void)std::strlen(tags[i]);
  frmEvalV(ws.data(), texts.data(), int32_t(texts.size()));

  std::vector<unsigned char> damaged(ws);
  damaged[(size * 7919u) % damaged.size()] ^= size ? data[size - 1] | 1u : 1u;
  frmEvalV(damaged.data(), texts.data(), int32_t(texts.size()));
  frmEvalTags(damaged.data());

  frmEvalFree(ws.data());
  return 0;
}
