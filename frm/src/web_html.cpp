// Dialog snapshots as HTML. Every text that comes from items or definitions is escaped; the
// page's script finds controls by their data attributes, never by position.
#include "web_html.h"

#include "frm.h"

namespace frm {
namespace {

std::string attr(const char* name, const std::string& value) {
  return std::string(" ") + name + "=\"" + escapeHtml(value) + "\"";
}

std::string flag(const char* name, bool on) { return on ? std::string(" ") + name : std::string(); }

std::string buttonHtml(const ControlView& c) {
  return "<button type=\"button\" data-act=\"press\"" + flag("class=\"default\"", c.isDefault) +
         flag("disabled", !c.enabled) + ">" + escapeHtml(c.label) + "</button>";
}

std::string fieldHtml(const ControlView& c) {
  return "<label>" + escapeHtml(c.label) + " <input type=\"text\" data-act=\"set\"" + attr("value", c.value) +
         flag("disabled", !c.enabled) + flag("readonly", c.readOnly) + flag("aria-invalid=\"true\"", c.invalid) +
         "></label>";
}

// Rows of lists and tables; each row may show a picture of the design it names (the page asks
// for it by dialog, control and row, and hides it when there is none).
std::string rowsHtml(uint32_t dialog, const ControlView& c) {
  std::string out = "<div class=\"caption\">" + escapeHtml(c.label) + "</div><ol class=\"rows\"" +
                    flag("aria-disabled=\"true\"", !c.enabled) + ">";
  for (size_t r = 0; r < c.rows.size(); ++r) {
    const std::string row = std::to_string(r);
    out += "<li data-act=\"select\"" + attr("data-row", row) + flag("class=\"selected\"", int32_t(r) == c.selection) +
           "><img class=\"picture\" alt=\"\"" +
           attr("data-picture", "d=" + std::to_string(dialog) + "&c=" + std::to_string(c.index) + "&r=" + row) +
           "><span>" + escapeHtml(c.rows[r]) + "</span></li>";
  }
  return out + "</ol>";
}

std::string progressHtml(const ControlView& c) {
  return "<progress max=\"100\"" + attr("value", c.value.empty() ? "0" : c.value) + "></progress>" +
         "<span class=\"status\">" + escapeHtml(c.status) + "</span>";
}

std::string bodyHtml(uint32_t dialog, const ControlView& c) {
  switch (c.kind) {
    case FRM_KIND_BUTTON: return buttonHtml(c);
    case FRM_KIND_FIELD: return fieldHtml(c);
    case FRM_KIND_LIST:
    case FRM_KIND_TABLE: return rowsHtml(dialog, c);
    case FRM_KIND_PROGRESS: return progressHtml(c);
    case FRM_KIND_ANIMATION: return "<div class=\"busy\" role=\"status\">" + escapeHtml(c.value) + "</div>";
    default: return "<p>" + escapeHtml(c.value) + "</p>";
  }
}

const char* kindClass(int kind) {
  static const char* const kNames[] = {"static", "button", "field", "static", "list", "table", "progress", "animation"};
  return kind >= 1 && kind <= 7 ? kNames[kind] : "static";
}

}  // namespace

std::string escapeHtml(const std::string& text) {
  std::string out;
  out.reserve(text.size());
  for (char ch : text) {
    switch (ch) {
      case '&': out += "&amp;"; break;
      case '<': out += "&lt;"; break;
      case '>': out += "&gt;"; break;
      case '"': out += "&quot;"; break;
      case '\'': out += "&#39;"; break;
      default:
        // Control characters other than tab and line feed would only confuse the page.
        if (static_cast<unsigned char>(ch) < 0x20 && ch != '\t' && ch != '\n') out += "&#xFFFD;";
        else out += ch;
    }
  }
  return out;
}

std::string controlHtml(uint32_t dialog, const ControlView& c) {
  return "<div" + attr("class", std::string("ctl ctl-") + kindClass(c.kind)) +
         attr("id", "c-" + std::to_string(dialog) + "-" + std::to_string(c.index)) +
         attr("data-index", std::to_string(c.index)) + attr("data-tag", c.tag) + flag("hidden", !c.visible) + ">" +
         bodyHtml(dialog, c) + "</div>";
}

std::string dialogHtml(const DialogView& d) {
  const std::string handle = std::to_string(d.handle);
  std::string out = "<section class=\"dialog\"" + attr("id", "d-" + handle) + attr("data-dialog", handle) +
                    attr("data-key", d.key) + "><h2>" + escapeHtml(d.title) + "</h2><div class=\"controls\">";
  for (const ControlView& c : d.controls) out += controlHtml(d.handle, c);
  return out + "</div></section>";
}

}  // namespace frm
