// Answers to the finder's "version": any bytes, collected as a probe collects them (a full
// buffer keeps overwriting its last place), must give a text that lies inside the buffer.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>

#include "link/box_finder.h"

using namespace svx::link;

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  VersionAnswer answer;
  for (size_t i = 0; i < size; ++i) {
    if (!answer.add(char(data[i]))) continue;
    std::string text;
    if (VersionAnswerText(answer, &text) && text.size() > sizeof answer.buffer) std::abort();
    answer = VersionAnswer{};  // the next answer starts afresh
  }
  return 0;
}
