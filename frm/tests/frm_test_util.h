// Helpers of the dialog manager's tests: collections closed at scope end, the batch record,
// and a batch presenter with a script installed for one test.
#pragma once

#include <gtest/gtest.h>

#include <cstdlib>
#include <string>
#include <vector>

#include "frm.h"
#include "quib_cpp.h"

namespace frmtest {

inline std::string text(HQUIB h, const char* tag) {
  char buf[2048] = "";
  quibGetString(h, tag, buf, sizeof buf);
  return buf;
}

inline std::string record() {
  std::string out(frmBatchRecord(nullptr, 0), '\0');
  frmBatchRecord(out.data(), uint32_t(out.size()));
  out.pop_back();
  return out;
}

inline std::vector<std::string> recordLines() {
  std::vector<std::string> lines;
  std::string all = record();
  size_t start = 0;
  for (size_t nl; (nl = all.find('\n', start)) != std::string::npos; start = nl + 1)
    lines.push_back(all.substr(start, nl - start));
  return lines;
}

inline bool recorded(const std::string& line) {
  for (const std::string& l : recordLines())
    if (l == line) return true;
  return false;
}

inline size_t countContaining(const std::string& part) {
  size_t n = 0;
  for (const std::string& l : recordLines()) n += l.find(part) != std::string::npos;
  return n;
}

// Installs a batch script for the test and starts an empty record.
inline void useScript(const char* script) {
  // FRM_TEST_ECHO=1 prints the record to stderr while tests run.
  const char* echo = std::getenv("FRM_TEST_ECHO");
  ASSERT_EQ(frmUseBatchPresenter(script, echo && *echo == '1'), 1);
  frmBatchClearRecord();
}

}  // namespace frmtest
