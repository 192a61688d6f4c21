// Writes the design fuzz seeds into the current folder, from the builders of the tests:
//   g++ -std=c++20 -I../../../../../tests -I../../../../../plat/include make_seeds.cpp -o /tmp/make_seeds && /tmp/make_seeds
#include <fstream>

#include "support/pes_builder.h"

using namespace svxtest;

static void save(const char* name, const Bytes& b) {
  std::ofstream(name, std::ios::binary).write(reinterpret_cast<const char*>(b.data()), long(b.size()));
}

int main() {
  PecDesign square = SquareDesign(120);
  square.moves.push_back({1900, -2100});
  square.thumbnails = 1;
  PecDesign old = SquareDesign(60);
  old.olderLayout = true;
  old.thumbnails = 0;
  save("square.pec", BuildPecFile({square}));
  save("older.pec", BuildPecFile({old}));
  save("two.pec", BuildPecFile({old, square}));
  PesLayout v1;
  save("v0001.pes", BuildPesFile(v1, {square}));
  PesLayout v30;
  v30.version = "0030";
  save("v0030.pes", BuildPesFile(v30, {old, old}));
  PesLayout v60;
  v60.version = "0060";
  v60.hoopWidth = 130;
  v60.hoopHeight = 300;
  PecDesign a = SquareDesign(40), b = SquareDesign(40);
  a.thumbnails = b.thumbnails = 1;
  b.partByte = 1;
  a.mergeByte = 0xFF;
  save("v0060.pes", BuildPesFile(v60, {a, b}));
  return 0;
}
