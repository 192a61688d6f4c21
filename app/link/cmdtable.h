// The command table of a box sequence: item "CmdTable" of a dialog's data collection. Each row
// is a command text with its terminating zero, then a second field (a decimal repeat count, or
// empty: the spare zero byte). Row 0 is the command in flight.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "quib.h"

namespace svx::link {

constexpr const char* kCmdTable = "CmdTable";

// Replaces the table with these rows (no repeat counts). 1, or 0 when it can't be stored.
int32_t CmdTableBuild(HQUIB data, const std::vector<std::string>& rows);
// Appends one row, with an optional repeat count (empty: none).
int32_t CmdTableAppend(HQUIB data, const std::string& text, const std::string& count = "");
int32_t CmdTableRows(HQUIB data);  // 0 when there is no table
bool CmdTableExists(HQUIB data);
// The command text of a row (without its zero); false when there is no such row.
bool CmdTableRow(HQUIB data, int32_t row, std::string* text);
// The repeat count of a row (0 when it has none).
int32_t CmdTableCount(HQUIB data, int32_t row);
// Deletes a row; the table item stays (possibly empty).
void CmdTableDelete(HQUIB data, int32_t row);
void CmdTableRemove(HQUIB data);
// True when the text starts with prefix, compared without regard to case.
bool StartsNoCase(const std::string& text, const char* prefix);
bool EqualNoCase(const std::string& a, const char* b);

}  // namespace svx::link
