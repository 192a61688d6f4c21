// Helpers shared by the buttons and runners of the card operations.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "cardops/cardops.h"
#include "link/runner.h"

namespace svx::cardops {

constexpr int32_t kCancelNoted = 1;  // TakeAnswer: only "_Cancel_" was there; registered again
constexpr uint32_t kStyleStop = 16, kStyleYesNo = 308, kStyleOkCancel = 257;
constexpr int32_t kAnswerYes = 6, kAnswerOk = 1;
constexpr int32_t kCheckCardDone = 1031;

// Takes the next message of the reply queue into m; "_Cancel_" messages set the cancel flag.
// 0 (m holds a message), kCancelNoted, or the queue's code when nothing was there.
int32_t TakeAnswer(FRMDLG dlg, link::RunnerState* s, link::ReplyMessage* m);
// Posts a line to the box and keeps it as the command in flight.
void PostToBox(FRMDLG dlg, link::RunnerState* s, const std::string& line, uint32_t waitMs);
// Clears a runner's state for a new sequence.
void ResetRunner(FRMDLG dlg);
// Stores the rows as "CmdTable" (1, or 0 when the table can't be stored).
int32_t StoreCmdTable(HQUIB data, const std::vector<CmdRow>& rows);
// Deletes a row of "CmdTable" and makes sure it went; false when the table kept refusing.
bool DeleteRow(HQUIB data, int32_t row);
// Deletes the rows after row 0 for as long as they are of one kind; false as DeleteRow.
bool DropRowsAfterFirst(HQUIB data, bool (*kind)(const std::string&));
// Shows how far a sequence has come: what it is doing ("writing"), the units done of all
// ("lines") for the terminal's progress line, and the percent (0..100) in "_Progress".
void ShowProgress(HQUIB data, const char* phase, const char* unit, uint64_t done, uint64_t total);
// Names what the sequence is doing without a count (an erase); the percent is left as it is.
void ShowPhase(HQUIB data, const char* phase);
// Removes the progress items when a sequence ends.
void ClearProgress(HQUIB data);
// Runs the card check dialog: 1 when it identified a card that is not "unknown".
// Otherwise the answer the button should give (after message 105 when the check failed).
int32_t CheckCard(FRMDLG dlg, uint32_t caption, int32_t failAnswer, int32_t unknownAnswer, bool* ok);

}  // namespace svx::cardops
