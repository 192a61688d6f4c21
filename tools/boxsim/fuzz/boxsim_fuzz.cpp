// Command lines from the wire into the box interpreter: no input may crash it or read or
// write outside the card.
#include <cstddef>
#include <cstdint>
#include <string>

#include "box.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  static boxsim::Box* box = [] {
    auto* b = new boxsim::Box;
    boxsim::BoxConfig config;
    config.chip = "28F010";  // small chip with a read-only area below it
    config.faults.split = 0.3;
    config.faults.garble = 0.3;
    config.faults.drop = 0.1;
    config.faults.slow = 0.5;
    std::string err;
    if (!boxsim::boxInit(b, config, &err)) __builtin_trap();
    return b;
  }();
  std::string input(reinterpret_cast<const char*>(data), size);
  size_t start = 0;
  while (start <= input.size()) {
    size_t cr = input.find('\r', start);
    if (cr == std::string::npos) cr = input.size();
    boxsim::Answer a = boxsim::boxServe(box, input.substr(start, cr - start), 57600);
    std::string bytes = a.bytes();
    if (!a.bursts.empty() && (bytes.empty() || bytes.back() != '?')) __builtin_trap();  // prompt last
    start = cr + 1;
  }
  return 0;
}
