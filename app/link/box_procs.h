// The command procedures of the box and the test chip table of the card tests.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "frm.h"
#include "quib.h"

namespace svx::link {

struct TestChip {
  const char* name;
  const char* erase;  // null: the chip needs no erase
  const char* write;
  uint32_t firstBlock;
  uint32_t blocks;
};

// The test chip table; count in *count.
const TestChip* TestChips(int* count);
// Index of a chip name (without regard to case), or -1.
int TestChipIndex(const char* name);
// The block offsets the tests visit: 0, 1, 2, 4, ... below the block count.
std::vector<uint32_t> TestBlockOffsets(uint32_t blocks);
// The 256 test bytes of test row n.
void TestPattern(uint32_t row, uint8_t out[256]);

}  // namespace svx::link

extern "C" {
int32_t DP_Cmd(FRMWND wnd, int32_t argc, char** argv, HQUIB temp, HQUIB data);
int32_t DP_LedGreen(FRMWND wnd, int32_t argc, char** argv, HQUIB temp, HQUIB data);
int32_t DP_LedRed(FRMWND wnd, int32_t argc, char** argv, HQUIB temp, HQUIB data);
int32_t DP_LedOff(FRMWND wnd, int32_t argc, char** argv, HQUIB temp, HQUIB data);
int32_t DP_Identify(FRMWND wnd, int32_t argc, char** argv, HQUIB temp, HQUIB data);
int32_t DP_EEPROM(FRMWND wnd, int32_t argc, char** argv, HQUIB temp, HQUIB data);
int32_t DP_ReadCard(FRMWND wnd, int32_t argc, char** argv, HQUIB temp, HQUIB data);
int32_t DP_WriteCard(FRMWND wnd, int32_t argc, char** argv, HQUIB temp, HQUIB data);
int32_t CB_Sleep(FRMDLG dlg, int32_t code, intptr_t p1, intptr_t p2);
int32_t CB_Object(FRMDLG dlg, int32_t code, intptr_t p1, intptr_t p2);
}
