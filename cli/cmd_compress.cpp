// svxcard compress IN OUT and svxcard expand IN OUT: the compressed streams of the Viking
// designs as files. A stream that does not expand cleanly (bad table, cut short) is reported and
// nothing is written.
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "commands.h"
#include "design/compress.h"
#include "design/pec_writer.h"
#include "plat/malloc_buffer.h"

namespace svxcard {

namespace {

bool readFile(const char* path, std::vector<unsigned char>* data) {
  std::ifstream in(path, std::ios::binary);
  if (!in) return false;
  data->assign(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
  return !in.bad();
}

using Engine = int (*)(const unsigned char*, size_t, unsigned char**, size_t*);

int runEngine(const char* name, Engine engine, int argc, char** argv) {
  if (argc != 2) return usageError(*findCommand(name));
  std::vector<unsigned char> in;
  if (!readFile(argv[0], &in)) {
    std::fprintf(stderr, "svxcard %s: cannot read '%s'\n", name, argv[0]);
    return kExitFailed;
  }
  unsigned char* out = nullptr;
  size_t outLen = 0;
  const int rc = engine(in.data(), in.size(), &out, &outLen);
  svx::MallocBuffer<> guard{out};
  if (rc != COMPRESS_OK) {
    std::fprintf(stderr, "svxcard %s: '%s': %s (%d)\n", name, argv[0], CompressResultText(rc), rc);
    return kExitFailed;
  }
  if (!svx::WriteFileReplacing(argv[1], out, outLen)) {
    std::fprintf(stderr, "svxcard %s: cannot write '%s'\n", name, argv[1]);
    return kExitFailed;
  }
  std::printf("%zu bytes -> %zu bytes\n", in.size(), outLen);
  return kExitOk;
}

}  // namespace

int runCompress(int argc, char** argv) { return runEngine("compress", Compress, argc, argv); }
int runExpand(int argc, char** argv) { return runEngine("expand", Expand, argc, argv); }

}  // namespace svxcard
