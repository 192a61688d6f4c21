// svxcard media copy --media N --to DIR [--hoop W*H] [--rotate|--no-rotate] FILES...: the write
// list copied to a medium (a folder) in the machine's layout; each row and its result printed.
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "commands.h"
#include "frame/media_copy.h"
#include "plat/plat.h"

namespace svxcard {

namespace {

// Accepts a whole decimal medium number from 0 to 99 with nothing after it, so "12x", "100" and
// "-1" fail. The empty check is needed because strtol on "" leaves end at the terminator, so an
// omitted --media would otherwise read as 0.
bool mediaNumber(const std::string& text, int* out) {
  char* end = nullptr;
  const long v = std::strtol(text.c_str(), &end, 10);
  if (text.empty() || *end || v < 0 || v > 99) return false;
  *out = int(v);
  return true;
}

// A good row names the file it was written to, joined from the row's folder and name; a failed row
// gives only the design and its error.
void printRow(const svx::frame::MediaRow& r) {
  const std::string to = plat::joinPath(r.toFolder, r.toName);
  if (r.error.empty()) std::printf("ok      %s -> %s\n", r.design.c_str(), to.c_str());
  else std::printf("FAILED  %s: %s\n", r.design.c_str(), r.error.c_str());
}

}  // namespace

int runMedia(int argc, char** argv) {
  const Command& self = *findCommand("media");
  if (argc < 1 || std::strcmp(argv[0], "copy") != 0) return usageError(self);
  std::string media, to, hoop = "100*100";
  bool rotate = false, noRotate = false;
  std::vector<std::string> files;
  const std::vector<Option> options = {{"--media", &media}, {"--to", &to}, {"--hoop", &hoop},
                                       {"--rotate", nullptr, &rotate}, {"--no-rotate", nullptr, &noRotate}};
  svx::frame::MediaCopyOptions o;
  if (!parseOptions("media", argc - 1, argv + 1, options, &files) || files.empty() || to.empty() ||
      !mediaNumber(media, &o.media) || (rotate && noRotate))
    return usageError(self);
  o.target = to;
  o.hoop = hoop;
  // Three states: 1 for --rotate, 0 for --no-rotate, -1 when neither is given. Both at once was
  // rejected above.
  o.rotate = rotate ? 1 : noRotate ? 0 : -1;
  // Each row is printed as soon as the copy reports it; the two counters passed with it are not
  // used.
  const svx::frame::MediaCopyResult r = svx::frame::CopyToMedium(o, files, [](size_t, size_t, const svx::frame::MediaRow& row) { printRow(row); });
  // Flushed so the rows on stdout appear before the notes and errors that follow on stderr.
  std::fflush(stdout);
  // The medium's note is shown only when the copy as a whole has no error.
  if (const char* note = svx::frame::MediumFor(o.media).note; note && r.error.empty())
    std::fprintf(stderr, "svxcard media: note: %s\n", note);
  if (!r.error.empty()) std::fprintf(stderr, "svxcard media: %s\n", r.error.c_str());
  if (r.leftBehind) std::fprintf(stderr, "svxcard media: %zu temporary files could not be removed\n", r.leftBehind);
  return r.ok() ? kExitOk : kExitFailed;
}

}  // namespace svxcard
