// A collection opened by name for one test and closed at scope end; its items read back as
// text or number.
#pragma once

#include <cstdint>
#include <string>

#include "quib.h"
#include "quib_cpp.h"

namespace svxtest {

struct TestCollection {
  explicit TestCollection(const char* name) : h(quibOpen(name)) {}
  ~TestCollection() { quibClose(h); }
  TestCollection(const TestCollection&) = delete;
  TestCollection& operator=(const TestCollection&) = delete;
  operator HQUIB() const { return h; }
  std::string text(const char* tag) const { return quib::ItemText(h, tag); }
  int32_t num(const char* tag) const { return quibGetNumeric(h, tag); }
  HQUIB h;
};

}  // namespace svxtest
