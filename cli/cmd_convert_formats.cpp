// svxcard convert IN OUT.dst|tap|exp|emd|jef|sew|shv [--hoop W*H] [--rotate|--no-rotate]
// [--design N] [--overwrite]: a design of any type written in a machine format through the
// writer frame (the writer column of the design type table names the formats).
#include <algorithm>
#include <cctype>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "commands.h"
#include "design_pec.h"
#include "design/conversion.h"
#include "design/design_errors.h"
#include "design/design_types.h"
#include "design/design_writer.h"
#include "design/pec_format.h"
#include "items.h"
#include "quib.h"
#include "quib_cpp.h"

namespace svxcard {
namespace {

// Null when the path's type is unknown or has no writer, so only writable machine formats pass.
const svx::DesignTypeInfo* machineFormatOf(const std::string& out) {
  const svx::DesignTypeInfo* t = svx::DesignTypeForPath(out);
  return t && t->writer ? t : nullptr;
}

// "W*H" in whole millimetres.
bool hoopText(const std::string& s) {
  // Each side must be 1 to 4 digits. 100*100 passes; 100x100, *100 and 12345*1 fail.
  const size_t star = s.find('*');
  auto digits = [](const std::string& d) {
    return !d.empty() && d.size() <= 4 && std::all_of(d.begin(), d.end(), [](char c) { return std::isdigit(uint8_t(c)); });
  };
  return star != std::string::npos && digits(s.substr(0, star)) && digits(s.substr(star + 1));
}

bool designIndex(const std::string& s, uint32_t* n) {
  // At most 5 digits, so the atoi value (up to 99999) always fits a uint32_t.
  if (s.empty() || s.size() > 5 || !std::all_of(s.begin(), s.end(), [](char c) { return std::isdigit(uint8_t(c)); }))
    return false;
  *n = uint32_t(std::atoi(s.c_str()));
  return true;
}

// Design n of a PES or PEC file as a PEC file image of its own.
bool pickDesign(const std::string& in, uint32_t n, std::vector<uint8_t>* image, std::string* why) {
  const svx::DesignTypeInfo* t = svx::DesignTypeForPath(in);
  // Only PES and PEC files can hold several designs; any other type is refused with a reason.
  if (!t || (t->code != svx::kTypePes && t->code != svx::kTypePec)) {
    *why = "holds one design only";
    return false;
  }
  std::vector<uint8_t> pec;
  if (!designPecImage(in, &pec, why)) return false;
  svx::PecBlock b;
  // A nonzero walk result means block n was not found in the PEC image.
  if (svx::WalkToPecDesign(svx::ByteView{pec.data(), pec.size()}, svx::kPecFileBlock, n, &b) != 0) {
    *why = "has no design " + std::to_string(n);
    return false;
  }
  // The new image starts with the first kPecFileBlock bytes of kPecSignature, followed by
  // everything in the PEC image from the found block's offset on.
  image->assign(svx::kPecSignature, svx::kPecSignature + svx::kPecFileBlock);
  image->insert(image->end(), pec.begin() + long(b.offset), pec.end());
  return true;
}

std::string reason(int result, const std::string& in) {
  // A hoop refusal with no recorded conversion problem gets a short text; everything else goes
  // through ConversionProblem with the numeric result.
  if (result == svx::kWriteRefusedByHoop && std::string(LastConversionProblem()).empty())
    return "does not fit the hoop";
  return svx::ConversionProblem("cannot be written (" + std::to_string(result) + ")", in);
}

}  // namespace

bool convertsToMachineFormat(int argc, char** argv) {
  std::vector<std::string> paths;
  for (int i = 0; i < argc; ++i) {
    // The value after --hoop or --design is skipped so it is not taken for a path; other dash
    // arguments are skipped as well.
    if (std::strcmp(argv[i], "--hoop") == 0 || std::strcmp(argv[i], "--design") == 0) ++i;
    else if (argv[i][0] != '-') paths.push_back(argv[i]);
  }
  // True only when there are at least two paths and the second names a format with a writer.
  return paths.size() >= 2 && machineFormatOf(paths[1]);
}

int runConvertFormats(int argc, char** argv) {
  std::string hoop, design;
  bool rotate = false, noRotate = false, overwrite = false;
  std::vector<std::string> paths;
  if (!parseOptions("convert", argc, argv,
                    {{"--hoop", &hoop}, {"--design", &design}, {"--rotate", nullptr, &rotate},
                     {"--no-rotate", nullptr, &noRotate}, {"--overwrite", nullptr, &overwrite}},
                    &paths))
    return kExitUsage;
  uint32_t index = 0;
  // Rejects: a path count other than 2, --rotate together with --no-rotate, a malformed hoop, and
  // a malformed design number.
  if (paths.size() != 2 || (rotate && noRotate) || (!hoop.empty() && !hoopText(hoop)) ||
      (!design.empty() && !designIndex(design, &index))) {
    std::fprintf(stderr,
                 "usage: svxcard convert IN OUT.dst|tap|exp|emd|jef|sew|shv [--hoop W*H] [--rotate|--no-rotate] "
                 "[--design N] [--overwrite]\n");
    return kExitUsage;
  }
  const std::string &in = paths[0], &out = paths[1];
  const svx::DesignTypeInfo* target = machineFormatOf(out);
  quib::Collection app{quibOpenUnique("svxcardWrite")};
  if (!hoop.empty()) quibSetString(app.h, items::kHoopSize, hoop.c_str());
  // The rotate answer is stored only when one of the two flags was given; otherwise the item is
  // left unset.
  if (rotate || noRotate) quibSetNumeric(app.h, items::kRotateAnswer, rotate ? 1 : 0);
  quibSetNumeric(app.h, items::kOverwrite, overwrite ? 1 : 0);
  std::vector<uint8_t> image;
  if (!design.empty()) {
    std::string why;
    if (!pickDesign(in, index, &image, &why)) {
      std::fprintf(stderr, "svxcard convert: '%s' %s\n", in.c_str(), why.c_str());
      return kExitFailed;
    }
    // The picked image is a PEC file of its own, so the design type is set to match.
    quibSetNumeric(app.h, items::kDesignType, int32_t(svx::kTypePec));
  }
  ::DesignSetLastError(0);
  // With no picked design, the buffer is null and the writer works from the input path; otherwise
  // it uses the extracted PEC bytes.
  const int r = ::WriteDesignAs(target->code, out.c_str(), nullptr, nullptr, in.c_str(),
                                image.empty() ? nullptr : image.data(), uint32_t(image.size()), app.h);
  if (r < 0) {
    std::fprintf(stderr, "svxcard convert: '%s': %s\n", in.c_str(), reason(r, in).c_str());
    return kExitFailed;
  }
  return kExitOk;
}

}  // namespace svxcard
