// Helpers of the dialog manager's tests: item texts, the batch record (shared with every test)
// and a batch presenter with a script installed for one test.
#pragma once

#include <gtest/gtest.h>

#include <cstdlib>
#include <string>
#include <vector>

#include "frm.h"
#include "quib_cpp.h"
#include "support/batch_record.h"

namespace frmtest {

inline std::string text(HQUIB h, const char* tag) {
  char buf[2048] = "";
  quibGetString(h, tag, buf, sizeof buf);
  return buf;
}

using svxtest::countContaining;
using svxtest::record;
using svxtest::recordLines;
using svxtest::recorded;

// Installs a batch script for the test and starts an empty record.
inline void useScript(const char* script) {
  // FRM_TEST_ECHO=1 prints the record to stderr while tests run.
  const char* echo = std::getenv("FRM_TEST_ECHO");
  ASSERT_EQ(frmUseBatchPresenter(script, echo && *echo == '1'), 1);
  frmBatchClearRecord();
}

}  // namespace frmtest
