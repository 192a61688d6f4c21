// Writes the seeds of the PES split, join and write fuzz target into the current folder:
//   g++ -std=c++20 -I../../../tests -I../../../../../plat/include make_seeds.cpp -o /tmp/make_pes_seeds && /tmp/make_pes_seeds
#include <fstream>

#include "support/pes_builder.h"

using namespace svxtest;

static void save(const char* name, const Bytes& b) {
  std::ofstream(name, std::ios::binary).write(reinterpret_cast<const char*>(b.data()), long(b.size()));
}

int main() {
  PecDesign a = SquareDesign(80), b = SquareDesign(60), c = SquareDesign(40);
  b.partByte = 1;
  c.rawStitches = {0x05, 0x05, 0xA0, 0x10, 0x80, 0x00, 0x10, 0x00, 0xFE, 0xB0, 0x02, 0x91, 0x00, 0x91, 0x00, 0xFF};
  PesLayout v40;
  v40.version = "0040";
  save("three.pes", BuildPesFile(v40, {a, b, c}));
  PesLayout v60;
  v60.version = "0060";
  PecDesign p = SquareDesign(50);
  std::vector<PecDesign> parts(4, p);
  parts[0].mergeByte = 0xFF;
  Bytes split = BuildPesFile(v60, parts);
  // Two columns, two rows, overlap 10 (block bytes 38, 39, 40).
  size_t at = split.size();
  for (int i = 3; i >= 0; --i) {
    at -= BuildPecBlock(parts[size_t(i)]).size();
    split[at + 38] = 2, split[at + 39] = uint8_t(i / 2), split[at + 40] = 10;
  }
  save("split.pes", split);
  PecDesign wide = SquareDesign(100);
  wide.width = 1700;
  wide.height = 1200;
  wide.colours = {1, 2, 1, 70};
  wide.moves = {{10, 20}, {1500, 0}, {0, 900, true}, {-30, 0, true}, {5, 5, true}};
  wide.thumbnails = 0;
  save("wide.pec", BuildPecFile({wide}));
  return 0;
}
