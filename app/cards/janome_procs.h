// What the Janome 9000 and Janome 8000 procedures share: the design list in SEW form, the
// refusals they show, and the writing of a decoded card into the read folder.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "cards/compile_common.h"
#include "cards/janome9000_image.h"
#include "quib.h"

namespace svx::cards {

// More than most rows in "PESTable": message 125 with the last row that fits, -1. Else 0.
int RefuseLongList(CompileJob* job, uint32_t most, uint32_t maxPath);

// Every row of the list in SEW form (through HUC and the SEW stream rules), after the hoop
// check, which may turn a design or stop the compile. 0, or -1 after its message (103 for a
// file that cannot be had in SEW form, a stop text for more colours than SEW holds; none when
// the person refused at the hoop check). The layouts check the colours their cards take.
int ReadSewDesigns(CompileJob* job, std::vector<SewDesign>* designs);

// "PicTable" of the list: each design's file with index 0 (a card takes a file's first design).
void StoreListPicTable(const CompileJob& job);

// A stop message with a text of its own (caption: the memory card).
void ShowStopText(uint32_t owner, const std::string& text);

// Runs decode over the image of "_carddata_" and writes its files as "ReadDirectory/Prefix"
// and each file's name. 1 with "nStitches", "nPats" and "ReadIndex" set; 2 when the person
// cancelled or a file could not be written; -1 without a card image.
int32_t WriteDecodedCard(uint32_t owner, HQUIB data, void (*decode)(ByteView, DecodedCard*), int32_t readIndex);

}  // namespace svx::cards
