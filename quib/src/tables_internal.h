// Table operations shared by the table, table-item, clipboard and dump code. The global lock
// is held by the caller.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "table_data.h"
#include "tables.h"

namespace quib {

// The header and data of a live table; false when the handle or its data slot is not sound.
bool tableView(HTABLE t, TableView* v);

HTABLE tableCreateLocked(uint32_t columns, uint32_t type);
int32_t tableSetRowLocked(HTABLE t, int32_t row, const void* data, uint32_t length);
int32_t tableSetFieldLocked(HTABLE t, int32_t row, int32_t column, const char* text, size_t length);
int32_t tableSetSelectionLocked(HTABLE t, int32_t row);

// A new table from an image, owned by the collection (0: free-standing). With inPlace the
// data is used where it lies when that is inside the shared area; else it is copied.
HTABLE tableFromImageLocked(const TableImage& image, HQUIB owner, bool inPlace);

// The field texts of the selected row and the column names, for copying into a collection.
// False when there is no selection.
bool selectedRowFields(HTABLE t, std::vector<std::string>* names, std::vector<std::string>* values);

}  // namespace quib
