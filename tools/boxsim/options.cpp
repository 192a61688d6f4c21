// Command-line options of boxsim.
#include <cerrno>
#include <cstdint>
#include <cstdlib>
#include <string>

#include "box.h"

namespace boxsim {

namespace {

// The whole text must be one number in the given base, no larger than max. errno is cleared first
// so that an ERANGE from strtoull is seen, *end rejects trailing text, and a leading '-' is
// refused because strtoull would otherwise negate it. For example, "1234" in base 16 gives 4660,
// and "12x" fails.
bool parseUnsigned(const std::string& text, int base, uint64_t max, uint64_t* out) {
  if (text.empty()) return false;
  char* end = nullptr;
  errno = 0;
  unsigned long long v = std::strtoull(text.c_str(), &end, base);
  if (errno || *end || text[0] == '-' || v > max) return false;
  *out = v;
  return true;
}

// "512K", "1M", "131072" -> bytes.
bool parseSize(std::string text, uint64_t* out) {
  // A K or M suffix (either case) is removed and the remaining number, limited to 1 << 24, is
  // scaled. For example, "512K" gives 512 * 1024 = 524288. "0" is accepted and gives 0.
  uint64_t unit = 1;
  if (!text.empty() && (text.back() == 'K' || text.back() == 'k')) unit = 1024;
  if (!text.empty() && (text.back() == 'M' || text.back() == 'm')) unit = 1024 * 1024;
  if (unit != 1) text.pop_back();
  uint64_t v = 0;
  if (!parseUnsigned(text, 10, 1u << 24, &v)) return false;
  *out = v * unit;
  return true;
}

// This decides which options consume the next argument. parseOptions asks it before reading a
// value, so an unknown option fails without swallowing the argument after it.
bool takesValue(const std::string& opt) {
  static const char* const kValued[] = {
      "--chip",  "--size",  "--revision", "--bits",      "--detect",        "--version",
      "--serial", "--sector0", "--speed", "--image",     "--save",          "--path-file",
      "--log",   "--seed",  "--faults",   "--erase-ms",  "--slow-erase-ms", "--burst-pause-ms"};
  for (const char* v : kValued)
    if (opt == v) return true;
  return false;
}

}  // namespace

// One static text that parseOptions' caller prints to stdout for help and to stderr after an
// error. parseOptions only overwrites fields named on the command line, so the defaults quoted
// here must match the values config already holds.
const char* usageText() {
  return "usage: boxsim [options]\n"
         "Simulates the card box on a pseudo-terminal and prints the terminal's path.\n"
         "  --chip NAME        chip name, family or code (29F040, \"AMD Am29F040B\", 01A4,\n"
         "                     1F21/29F800, 28F010, sram, SnS1, unknown); default 29F040\n"
         "  --alt              the chip needs the alternate command set (answers id4/id6)\n"
         "  --size N           chip size in bytes, or with K/M (default: the family's)\n"
         "  --revision N       box revision reported by \"model\" (default 2)\n"
         "  --bits 8|16        card bus width (default 8)\n"
         "  --no-card          no card in the box\n"
         "  --fail-erase       every erase fails (the card stays as it is)\n"
         "  --silent           no box on the line: commands are read and never answered\n"
         "  --garbage          no box, and the line streams characters without end\n"
         "  --detect TEXT      detection lines of \"cd\", '|' between lines (default Present)\n"
         "  --version TEXT     version text (default \"Stevanox CardBox 7.02\")\n"
         "  --serial HEX       serial number (default 1234)\n"
         "  --sector0 HEX      status byte after the device code (default 00)\n"
         "  --speed N|any      line rate the box answers at (default 57600)\n"
         "  --image FILE       card content to start with\n"
         "  --save FILE        card content written here when the box ends\n"
         "  --path-file FILE   also write the terminal's path to FILE\n"
         "  --log FILE         log of the commands served and a summary at the end\n"
         "  --seed N           seed of the fault generator (default 1)\n"
         "  --faults LIST      e.g. split=0.3,garble=0.05,drop=0.02,slow=1\n"
         "  --erase-ms N       time every erase takes (default 0)\n"
         "  --slow-erase-ms N  extra time of a slow erase (default 3000)\n"
         "  --burst-pause-ms N pause between the bursts of a split answer (default 20)\n"
         "The box ends on SIGTERM, SIGINT, \"exit\" on standard input or \"exit\\r\" on the line.\n";
}

// Arguments are taken left to right and parsing stops at the first error, with err set. Each
// option overwrites only its own field, so a repeated option keeps its last value. The exception
// is --faults, which sets only the rates it names, so several --faults merge. --help only sets the
// flag, and a later bad argument still makes the call fail.
bool parseOptions(int argc, char** argv, BoxConfig* config, bool* help, std::string* err) {
  *help = false;
  for (int i = 1; i < argc; ++i) {
    std::string opt = argv[i];
    // The lambda advances i past the consumed argument so the loop does not read it as an option.
    // An option that is the last argument fails with "needs a value".
    auto value = [&](std::string* out) {
      if (i + 1 >= argc) {
        *err = opt + " needs a value";
        return false;
      }
      *out = argv[++i];
      return true;
    };
    auto bad = [&](const std::string& v) {
      *err = "bad value for " + opt + ": " + v;
      return false;
    };
    std::string v;
    uint64_t n = 0;
    // The order of checks matters: flags without values first, then the unknown-option check, then
    // reading the value, and only then the per-option handling.
    if (opt == "--help" || opt == "-h") {
      *help = true;
    } else if (opt == "--alt") {
      config->alternate = true;
    } else if (opt == "--no-card") {
      config->card = false;
    } else if (opt == "--fail-erase") {
      config->failErase = true;
    } else if (opt == "--silent") {
      config->silent = true;
    } else if (opt == "--garbage") {
      config->garbage = true;
    } else if (!takesValue(opt)) {
      *err = "unknown option " + opt;
      return false;
    } else if (!value(&v)) {
      return false;
    } else if (opt == "--chip") {
      config->chip = v;
    } else if (opt == "--size") {
      if (!parseSize(v, &n)) return bad(v);
      config->size = uint32_t(n);
    } else if (opt == "--revision") {
      if (!parseUnsigned(v, 10, 99, &n)) return bad(v);
      config->revision = int(n);
    } else if (opt == "--bits") {
      // The text is checked against "8" and "16" before atoi, so only those two widths get
      // through.
      if (v != "8" && v != "16") return bad(v);
      config->bits = std::atoi(v.c_str());
    } else if (opt == "--detect") {
      config->detect = v;
    } else if (opt == "--version") {
      config->version = v;
    } else if (opt == "--serial") {
      if (!parseUnsigned(v, 16, 0xFFFF, &n)) return bad(v);
      config->serial = uint16_t(n);
    } else if (opt == "--sector0") {
      if (!parseUnsigned(v, 16, 0xFF, &n)) return bad(v);
      config->sector0 = uint8_t(n);
    } else if (opt == "--speed") {
      // "any" stores 0. A numeric 0 is rejected, so 0 always means "any". setRaw in the pty loop
      // then starts the line at 57600.
      if (v == "any") {
        config->speed = 0;
      } else {
        if (!parseUnsigned(v, 10, 4000000, &n) || n == 0) return bad(v);
        config->speed = uint32_t(n);
      }
    } else if (opt == "--image") {
      config->imagePath = v;
    } else if (opt == "--save") {
      config->savePath = v;
    } else if (opt == "--path-file") {
      config->pathFile = v;
    } else if (opt == "--log") {
      config->logPath = v;
    } else if (opt == "--seed") {
      if (!parseUnsigned(v, 10, UINT64_MAX, &n)) return bad(v);
      config->seed = n;
    } else if (opt == "--faults") {
      // parseFaults writes its own message into err, so only false is passed on here.
      if (!parseFaults(v, &config->faults, err)) return false;
    } else if (opt == "--erase-ms" || opt == "--slow-erase-ms" || opt == "--burst-pause-ms") {
      // The three delays share one parse with a range of 0 to 600000 ms. The nested conditional
      // picks which field receives the value.
      if (!parseUnsigned(v, 10, 600000, &n)) return bad(v);
      uint32_t* slot = opt == "--erase-ms"        ? &config->eraseMs
                       : opt == "--slow-erase-ms" ? &config->slowEraseMs
                                                  : &config->burstPauseMs;
      *slot = uint32_t(n);
    }
  }
  return true;
}

}  // namespace boxsim
