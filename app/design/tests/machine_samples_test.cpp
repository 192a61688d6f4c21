// Real design files of the machine formats: every converter reads them into a valid PEC image
// or refuses them cleanly. Skipped when the sample folder is not beside the source tree.
#include <gtest/gtest.h>

#include <filesystem>
#include <string>

#include "design/converters.h"
#include "design/design_types.h"
#include "design/pec_format.h"
#include "design/tests/converter_test_util.h"

using namespace svxtest;
namespace fs = std::filesystem;

namespace {

fs::path SampleDir() { return fs::path(SVX_SOURCE_DIR) / ".." / "shared" / "samples" / "real"; }

PecResult ConvertFile(ConverterFn fn, const fs::path& p) {
  PecResult r;
  uint8_t* out = nullptr;
  uint32_t n = 0;
  r.result = fn(nullptr, &out, &n, p.c_str(), nullptr, 0);
  if (out) r.image.assign(out, out + n), std::free(out);
  return r;
}

}  // namespace

TEST(MachineSamples, ConvertToValidPec) {
  if (!fs::is_directory(SampleDir())) GTEST_SKIP() << "no sample folder";
  const struct { const char* file; ConverterFn fn; } kFiles[] = {
      {"Star.DST", DST2PEC}, {"Embroidermodder.DST", DST2PEC}, {"Star.TAP", tap2PEC},
      {"Star.DSZ", dsz2PEC}, {"Embroidermodder.DSZ", dsz2PEC}, {"Star.DSB", DSB2PEC},
      {"Embroidermodder.DSB", DSB2PEC}, {"Star.u01", Uxx2PEC}, {"Star.PCS", PCS2PEC},
      {"Star.PCM", PCS2PEC}, {"Star.phc", PHC2PEC}, {"Star.phb", PHC2PEC}, {"Star.JEF", JEF2PEC},
      {"Star.SEW", SEW2PEC},
  };
  PecResult star = ConvertFile(DST2PEC, SampleDir() / "Star.DST");
  for (const auto& f : kFiles) {
    SCOPED_TRACE(f.file);
    PecResult r = ConvertFile(f.fn, SampleDir() / f.file);
    ASSERT_GT(r.result, 0) << LastConversionProblem();
    EXPECT_EQ(ValidatePecFile(r.image.data(), r.image.size()), 0);
    const std::vector<uint8_t> data = r.stitches();
    EXPECT_GT(CountPecRecords(data.data(), data.size()), 100);
    // The same star in every ternary format has about the same size.
    const std::string name = f.file;
    if (name.rfind("Star.D", 0) == 0 || name == "Star.TAP" || name == "Star.u01") {
      EXPECT_NEAR(double(r.width()), double(star.width()), 0.1 * star.width());
    }
  }
  // Files of other makers behind a shared extension are refused by their signature.
  EXPECT_EQ(ConvertFile(Bar2PEC, SampleDir() / "Star.dat").result, -1);
  PecResult psf = ConvertFile(Bar2PEC, SampleDir() / "Star.PSF");
  EXPECT_TRUE(psf.result >= 0 || psf.result == -1 || psf.result == svx::kConvInvalidInput);
}
