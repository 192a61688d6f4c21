// The browser form of a dialog: a snapshot of what a running dialog shows, and the pure
// functions that turn it into HTML for the page.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

namespace frm {

struct ControlView {
  int index = 0;
  int kind = 0;  // FRM_KIND_*
  std::string tag;
  int32_t id = 0;
  std::string label;   // caption of a button, field, list or table
  std::string value;   // text of a static or field, percent of a progress bar, selected row of a list
  std::string status;  // progress: the status line under the bar
  bool visible = true;
  bool enabled = true;    // greyed when false
  bool readOnly = false;  // fields
  bool invalid = false;   // fields whose validity expression fails
  bool isDefault = false; // buttons
  std::vector<std::string> rows;  // lists and tables: the shown column of each row
  int32_t selection = -1;
};

struct DialogView {
  uint32_t handle = 0;
  std::string key;    // "SvxRes|Name"
  std::string title;
  std::vector<ControlView> controls;
};

std::string escapeHtml(const std::string& text);
std::string controlHtml(uint32_t dialog, const ControlView& c);
std::string dialogHtml(const DialogView& d);

}  // namespace frm
