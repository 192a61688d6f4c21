// Entry point of the collection library benchmarks. They run in a temporary home of their own,
// so they never touch a person's settings or shared area.
#include <benchmark/benchmark.h>

#include <cstdlib>
#include <filesystem>
#include <string>

#include "plat/plat.h"

int main(int argc, char** argv) {
  std::string tmpl = (std::filesystem::temp_directory_path() / "svx-bench-XXXXXX").string();
  const char* home = mkdtemp(tmpl.data());
  if (home) {
    setenv("STEVANOX_HOME", home, 1);
    plat::resetHome();
  }
  benchmark::Initialize(&argc, argv);
  if (benchmark::ReportUnrecognizedArguments(argc, argv)) return 1;
  benchmark::RunSpecifiedBenchmarks();
  benchmark::Shutdown();
  // The library detaches at exit; its home can go once the benchmarks are done.
  if (home) {
    std::error_code ec;
    std::filesystem::remove_all(home, ec);
  }
  return 0;
}
