// Dialog definitions and dialog scripts are text from files: neither parser may read outside
// its input or fail on any bytes.
#include <cstddef>
#include <cstdint>
#include <string>

#include "frm.h"
#include "runtime.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  std::string text(reinterpret_cast<const char*>(data), size);
  frm::DialogDef def;
  std::string error;
  frm::parseDialogDef(text, &def, &error);
  frmUseBatchPresenter(text.c_str(), 0);
  frm::splitArgs(text);
  return 0;
}
