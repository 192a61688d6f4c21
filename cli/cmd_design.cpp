// svxcard info FILE... [--json]: type, version, information items and colours of design files.
// svxcard convert IN OUT [--rotate] [--card-image] [--overwrite]: a design of any type into a HUC
// file (the HUC family), a PEC file, a full PES file or the short PES image a card takes, chosen
// by the extension of OUT and the option.
#include <unistd.h>

#include <cctype>
#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include "commands.h"
#include "design_pec.h"
#include "design/conversion.h"
#include "design/design_errors.h"
#include "design/design_info.h"
#include "design/design_types.h"
#include "design/pec_format.h"
#include "design/pec_writer.h"
#include "design/pes_writer.h"
#include "design/thread_colours.h"
#include "plat/plat.h"
#include "quib.h"
#include "quib_cpp.h"

namespace svxcard {

namespace {

const char* const kInfoItems[] = {"width", "height", "minx", "miny", "maxx", "maxy", "startx", "starty",
                                  "endx", "endy", "Stitches", "colors", "stops", "changes"};

void reportFailure(const char* command, const char* path, int result) {
  std::fprintf(stderr, "svxcard %s: '%s': failed (%d", command, path, result);
  if (result == -1 && ::DesignGetLastError())
    std::fprintf(stderr, ", %s", svx::DesignErrorText(::DesignGetLastError(), path).c_str());
  std::fprintf(stderr, ")\n");
}

std::string jsonText(const std::string& text) {
  std::string out = "\"";
  for (unsigned char c : text) {
    if (c == '"' || c == '\\') out += char('\\'), out += char(c);
    else if (c < 0x20) {
      char esc[8];
      std::snprintf(esc, sizeof esc, "\\u%04x", c);
      out += esc;
    } else out += char(c);
  }
  return out + "\"";
}

// One design colour: its RGB and the nearest thread of the Brother chart.
struct DesignColour {
  svx::Rgb rgb;
  uint32_t code;
  std::string thread;
};

// The colours the design takes on its way to the card: the colour list of its PEC image.
std::vector<DesignColour> pecRouteColours(const char* path) {
  std::vector<DesignColour> colours;
  std::vector<uint8_t> pec;
  std::string why;
  svx::PecBlock b;
  if (!designPecImage(path, &pec, &why) ||
      svx::ParsePecBlock(svx::ByteView{pec.data(), pec.size()}, svx::kPecFileBlock, &b) != 0)
    return colours;
  for (uint32_t i = 0; i < b.colourBlocks; ++i) {
    const int index = svx::PecColourEntry(b, i);
    const svx::ThreadRecord& t = svx::BrotherEntry(index);
    colours.push_back({svx::BrotherRgb(index), t.number, t.name ? t.name : ""});
  }
  return colours;
}

// The design colours from the type's own colour source, one per colour block. Where that gives
// none (sources not linked in), or only numbers the threads of a converted design (the Brother
// default, which knows nothing of needles chosen in the file), or does not give one per block,
// the colours of its PEC image: the list then agrees with the stitch data and the items.
std::vector<DesignColour> designColours(HQUIB h, const char* path) {
  std::vector<DesignColour> colours;
  const svx::DesignTypeInfo* t = svx::DesignTypeForPath(path);
  const bool converted = t && t->info != svx::InfoRoute::PecInfo;
  const int blocks = int(quibGetNumeric(h, "stops")) + 1;
  const int n = ::GetDesignColours(h, path);
  if (n <= 0 || (converted && (n != blocks || t->colours == svx::ColourSource::BrotherDefault))) {
    colours = pecRouteColours(path);
    if (!colours.empty() || n <= 0) return colours;
  }
  for (int i = 0; i < n; ++i) {  // "Color0" is the first block
    const uint32_t v = uint32_t(quibGetNumeric(h, ("Color" + std::to_string(i)).c_str()));
    const svx::Rgb rgb{uint8_t(v), uint8_t(v >> 8), uint8_t(v >> 16)};
    const svx::ThreadRecord& t = svx::BrotherEntry(::MatchPaletteColour(rgb.r, rgb.g, rgb.b, svx::kPaletteBrother));
    colours.push_back({rgb, t.number, t.name ? t.name : ""});
  }
  return colours;
}

int printDesignInfo(const char* path, bool json) {
  quib::Collection c{quibOpenUnique("svxcardInfo")};
  if (!c.h) {
    std::fprintf(stderr, "svxcard info: no collection\n");
    return kExitFailed;
  }
  ::DesignSetLastError(0);
  int r = GetDesignInfo(c.h, path);
  if (r < 0) {
    reportFailure("info", path, r);
    return kExitFailed;
  }
  const svx::DesignTypeInfo* t = svx::DesignTypeForPath(path);
  char version[64] = {};
  quibGetString(c.h, "DesignVersion", version, sizeof version);
  const std::vector<DesignColour> colours = designColours(c.h, path);
  if (json) {
    std::printf("{\"file\": %s, \"type\": %s, \"version\": %s", jsonText(path).c_str(),
                jsonText(t ? t->name : "").c_str(), jsonText(version).c_str());
  } else {
    std::printf("file %s\ntype %s\nversion %s\n", path, t ? t->name : "", version);
  }
  for (size_t i = 0; i < sizeof kInfoItems / sizeof kInfoItems[0]; ++i) {
    const int32_t v = quibGetNumeric(c.h, kInfoItems[i]);
    if (json) std::printf(", \"%s\": %d", kInfoItems[i], int(v));
    else std::printf("%s %d\n", kInfoItems[i], int(v));
  }
  if (json) std::printf(", \"colours\": [");
  for (size_t i = 0; i < colours.size(); ++i) {
    const DesignColour& k = colours[i];
    if (json)
      std::printf("%s{\"rgb\": [%u, %u, %u], \"code\": %u, \"thread\": %s}", i ? ", " : "", k.rgb.r, k.rgb.g,
                  k.rgb.b, unsigned(k.code), jsonText(k.thread).c_str());
    else
      std::printf("colour %zu rgb %u %u %u thread %u %s\n", i + 1, k.rgb.r, k.rgb.g, k.rgb.b, unsigned(k.code),
                  k.thread.c_str());
  }
  if (json) std::printf("]}\n");
  return kExitOk;
}

}  // namespace

// Every file is reported; the status is a failure when any of them failed.
int runDesignInfo(int argc, char** argv) {
  bool json = false;
  std::vector<const char*> paths;
  for (int i = 0; i < argc; ++i) {
    if (std::strcmp(argv[i], "--json") == 0) json = true;
    else paths.push_back(argv[i]);
  }
  if (paths.empty()) return usageError(*findCommand("info"));
  int status = kExitOk;
  for (const char* path : paths)
    if (printDesignInfo(path, json) != kExitOk) status = kExitFailed;
  return status;
}

namespace {

constexpr char kConvertHelp[] =
    "usage: svxcard convert IN OUT [--rotate] [--card-image] [--overwrite]\n"
    "The extension of OUT chooses the output:\n"
    "  .huc  a design of the HUC family through its type's converter\n"
    "  .pec  a PEC file through the type's route into PEC (a PES file gives its PEC part)\n"
    "  .pes  a full PES file for machines and other programs: the version its size needs\n"
    "        (0001, 0040, 0060 or 0055), object blocks, PEC block, every thumbnail\n"
    "  .dst .tap .exp .emd .jef .sew .shv  a machine format, checked against a hoop\n"
    "        ([--hoop W*H] [--rotate|--no-rotate] [--design N] [--overwrite])\n"
    "--card-image with .pes: the short PES image a card takes instead; a PES file gets its\n"
    "             thumbnails completed, any other design gets the short PES header in front\n"
    "             of its PEC image\n"
    "--rotate     turn the design by 90 degrees (.pec and .pes output); the thumbnails are\n"
    "             drawn again, and a PES file is rewritten with the short PES header\n"
    "--overwrite  replace OUT when it exists (otherwise an existing OUT is kept)\n"
    "IN is never changed; OUT is written through a temporary file and a rename.\n";

std::string extensionOf(const std::string& path) {
  std::string ext = plat::extension(path);
  for (char& c : ext) c = char(std::tolower(static_cast<unsigned char>(c)));
  return ext;
}

std::string baseNameOf(const std::string& path) {
  std::string base = path.substr(path.find_last_of('/') == std::string::npos ? 0 : path.find_last_of('/') + 1);
  if (size_t dot = base.find_last_of('.'); dot != std::string::npos && dot > 0) base.resize(dot);
  return base.empty() ? std::string("design") : base;
}

bool writeOutput(const std::string& out, const std::vector<uint8_t>& bytes) {
  if (svx::WriteFileReplacing(out, bytes.data(), bytes.size())) return true;
  std::fprintf(stderr, "svxcard convert: '%s': cannot be written\n", out.c_str());
  return false;
}

int convertToHuc(const std::string& in, const std::string& out) {
  const svx::DesignTypeInfo* t = svx::DesignTypeForPath(in);
  if (!t || t->info != svx::InfoRoute::ToHucInfo || !t->converter) {
    std::fprintf(stderr, "svxcard convert: '%s' is not a design that converts into HUC\n", in.c_str());
    return kExitFailed;
  }
  std::vector<uint8_t> huc;
  std::string why;
  if (!convertWith(t->converter, in, &huc, &why)) {
    std::fprintf(stderr, "svxcard convert: '%s': %s\n", in.c_str(), why.c_str());
    return kExitFailed;
  }
  return writeOutput(out, huc) ? kExitOk : kExitFailed;
}

int convertToPec(const std::string& in, const std::string& out, bool rotate) {
  std::vector<uint8_t> pec;
  std::string why;
  if (!designPecImage(in, &pec, &why) || (rotate && !rotatePecImage(&pec, &why))) {
    std::fprintf(stderr, "svxcard convert: '%s': %s\n", in.c_str(), why.c_str());
    return kExitFailed;
  }
  return writeOutput(out, pec) ? kExitOk : kExitFailed;
}

const char* pesProblem(int result) {
  switch (result) {
    case -1: return "has no extension";
    case -2: return "is not a design that can become a PES image";
    case -3: return "does not fit the hoop";
    default: return "cannot be read";
  }
}

// The card's PES image comes from ConvertDesignToPes, which may complete a PES file's thumbnails in
// place: it is therefore given a copy in a scratch folder, never the person's file. A rotated
// design, and one of a type without a route to the card, goes there as a PEC file first. No hoop
// is selected, so the design is taken as it is.
int convertToCardPes(const std::string& in, const std::string& out, bool rotate) {
  const svx::DesignTypeInfo* t = svx::DesignTypeForPath(in);
  if (!t) {
    std::fprintf(stderr, "svxcard convert: '%s' is not a design type svxcard knows\n", in.c_str());
    return kExitFailed;
  }
  ScratchFolder scratch;
  if (scratch.path.empty()) {
    std::fprintf(stderr, "svxcard convert: no scratch folder in the work folder\n");
    return kExitFailed;
  }
  std::string source = in, why;
  if (rotate || t->pes == svx::PesRoute::Unsupported) {
    std::vector<uint8_t> pec;
    source = scratch.path + "/" + baseNameOf(in) + ".pec";
    if (!designPecImage(in, &pec, &why) || (rotate && !rotatePecImage(&pec, &why)) ||
        !svx::WriteFileReplacing(source, pec.data(), pec.size())) {
      std::fprintf(stderr, "svxcard convert: '%s': %s\n", in.c_str(), why.empty() ? "the scratch copy cannot be written" : why.c_str());
      return kExitFailed;
    }
  } else if (t->code == svx::kTypePes) {
    std::vector<uint8_t> copy;
    source = scratch.path + "/" + baseNameOf(in) + ".pes";
    if (!readFileBytes(in, &copy) || !svx::WriteFileReplacing(source, copy.data(), copy.size())) {
      std::fprintf(stderr, "svxcard convert: '%s': cannot be read\n", in.c_str());
      return kExitFailed;
    }
  }
  quib::Collection app{quibOpenUnique("svxcardConvert")};
  char result[4096] = {};
  ::DesignSetLastError(0);
  const int r = ::ConvertDesignToPes(0, app.h, result, sizeof result, source.c_str(), 0);
  if (r < 0) {
    const std::string error = svx::DesignErrorText(::DesignGetLastError(), source);
    std::fprintf(stderr, "svxcard convert: '%s' %s%s%s\n", in.c_str(), pesProblem(r), error.empty() ? "" : ": ",
                 error.c_str());
    return kExitFailed;
  }
  std::vector<uint8_t> pes;
  const bool read = readFileBytes(result, &pes);
  if (result != source && result != in) ::unlink(result);  // the work file was made for this run only
  if (!read) {
    std::fprintf(stderr, "svxcard convert: '%s': the PES image cannot be read back\n", in.c_str());
    return kExitFailed;
  }
  return writeOutput(out, pes) ? kExitOk : kExitFailed;
}

// A full PES file through the PES writer, from the design's PEC image (turned first when asked).
int convertToPes(const std::string& in, const std::string& out, bool rotate, bool overwrite) {
  std::vector<uint8_t> pec;
  std::string why;
  if (!designPecImage(in, &pec, &why) || (rotate && !rotatePecImage(&pec, &why))) {
    std::fprintf(stderr, "svxcard convert: '%s': %s\n", in.c_str(), why.c_str());
    return kExitFailed;
  }
  // A PES file writes one design; the others of a file that holds several would be lost.
  svx::PecBlock second;
  if (svx::WalkToPecDesign(svx::ByteView{pec.data(), pec.size()}, svx::kPecFileBlock, 1, &second) == 0) {
    std::fprintf(stderr, "svxcard convert: '%s' holds several designs: take them apart with 'svxcard pes split' or "
                 "join them with 'svxcard pes join' first\n", in.c_str());
    return kExitFailed;
  }
  const int r = svx::WritePes(out.c_str(), nullptr, nullptr, in.c_str(), pec.data(), uint32_t(pec.size()),
                              overwrite ? svx::ExistingOutput::Replace : svx::ExistingOutput::Refuse);
  if (r < 0) {
    std::fprintf(stderr, "svxcard convert: '%s': %s\n", in.c_str(), ::LastConversionProblem());
    return kExitFailed;
  }
  return kExitOk;
}

}  // namespace

int runDesignConvert(int argc, char** argv) {
  if (convertsToMachineFormat(argc, argv)) return runConvertFormats(argc, argv);
  bool rotate = false, overwrite = false, cardImage = false;
  std::vector<std::string> paths;
  for (int i = 0; i < argc; ++i) {
    if (std::strcmp(argv[i], "--help") == 0) {
      std::fputs(kConvertHelp, stdout);
      return kExitOk;
    }
    if (std::strcmp(argv[i], "--rotate") == 0) rotate = true;
    else if (std::strcmp(argv[i], "--card-image") == 0) cardImage = true;
    else if (std::strcmp(argv[i], "--overwrite") == 0) overwrite = true;
    else paths.push_back(argv[i]);
  }
  if (paths.size() != 2) return usageError(*findCommand("convert"));
  const std::string &in = paths[0], &out = paths[1];
  const std::string kind = extensionOf(out);
  if (kind != "huc" && kind != "pec" && kind != "pes") {
    std::fprintf(stderr, "svxcard convert: '%s': the output must end in .huc, .pec or .pes\n", out.c_str());
    return kExitUsage;
  }
  if (cardImage && kind != "pes") {
    std::fprintf(stderr, "svxcard convert: --card-image needs .pes output\n");
    return kExitUsage;
  }
  if (rotate && kind == "huc") {
    std::fprintf(stderr, "svxcard convert: --rotate needs .pec or .pes output\n");
    return kExitUsage;
  }
  if (refuseExistingOutput("convert", out, overwrite)) return kExitFailed;
  if (kind == "huc") return convertToHuc(in, out);
  if (kind == "pec") return convertToPec(in, out, rotate);
  if (cardImage) return convertToCardPes(in, out, rotate);
  return convertToPes(in, out, rotate, overwrite);
}

}  // namespace svxcard
