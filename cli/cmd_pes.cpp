// svxcard pes split IN.pes OUTBASE [--overwrite]: each design of a PES file as a PEC file of its
// own, OUTBASE001.pec, OUTBASE002.pec, ... (a file of one design, or the parts of a
// multi-position design joined, as OUTBASE.pec).
// svxcard pes join IN.pes OUT.pec [--overwrite]: every design of the file joined into one PEC
// file, each at its place, for measuring and drawing.
#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include "commands.h"
#include "design/conversion.h"
#include "design/pes_format.h"
#include "design/pes_split.h"
#include "design/pes_writer.h"
#include "design_pec.h"
#include "plat/malloc_buffer.h"
#include "plat/plat.h"

namespace svxcard {

namespace {

svx::ExistingOutput ruleOf(bool overwrite) {
  return overwrite ? svx::ExistingOutput::Replace : svx::ExistingOutput::Refuse;
}

int failed(const char* what, const std::string& in) {
  std::fprintf(stderr, "svxcard pes %s: '%s': %s\n", what, in.c_str(),
               svx::ConversionProblem("not a readable PES file").c_str());
  return kExitFailed;
}

int split(const std::string& in, const std::vector<uint8_t>& pes, std::string base, bool overwrite) {
  if (plat::extensionDot(base) == std::string::npos) base += ".pec";
  const svx::ByteView v{pes.data(), pes.size()};
  const uint32_t designs = svx::PesDesignCount(v);
  const int r = svx::SplitPes(base.c_str(), nullptr, nullptr, in.c_str(), pes.data(), uint32_t(pes.size()),
                              ruleOf(overwrite));
  if (r < 0) return failed("split", in);
  if (svx::PesIsSplitDesign(v))
    std::printf("%u parts joined into %s\n", designs, base.c_str());
  else if (designs > 1)
    std::printf("%u designs written as %s001.pec to %s%03u.pec\n", designs, plat::removeExtension(base).c_str(),
                plat::removeExtension(base).c_str(), designs);
  else
    std::printf("written %s\n", base.c_str());
  return kExitOk;
}

int join(const std::string& in, const std::vector<uint8_t>& pes, const std::string& out, bool overwrite) {
  svx::MallocBuffer<> pec;
  uint32_t n = 0;
  if (svx::SplitPes(nullptr, &pec.p, &n, in.c_str(), pes.data(), uint32_t(pes.size()), ruleOf(overwrite)) < 0)
    return failed("join", in);
  if (!svx::WriteDesignFile(out, pec.p, n, ruleOf(overwrite))) {
    std::fprintf(stderr, "svxcard pes join: '%s' %s\n", out.c_str(),
                 overwrite ? "cannot be written" : "exists or cannot be written (give --overwrite to replace it)");
    return kExitFailed;
  }
  return kExitOk;
}

}  // namespace

int runPes(int argc, char** argv) {
  bool overwrite = false;
  std::vector<std::string> args;
  if (!parseOptions("pes", argc, argv, {{.name = "--overwrite", .flag = &overwrite}}, &args)) return kExitUsage;
  if (args.size() != 3 || (args[0] != "split" && args[0] != "join")) return usageError(*findCommand("pes"));
  const std::string& in = args[1];
  std::vector<uint8_t> pes;
  if (!readFileBytes(in, &pes)) {
    std::fprintf(stderr, "svxcard pes %s: '%s' cannot be read\n", args[0].c_str(), in.c_str());
    return kExitFailed;
  }
  if (args[0] == "split") return split(in, pes, args[2], overwrite);
  if (!overwrite && refuseExistingOutput("pes join", args[2], false)) return kExitFailed;
  return join(in, pes, args[2], overwrite);
}

}  // namespace svxcard
