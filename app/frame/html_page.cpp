// HTML text of the catalogue and the design sheet.
#include "frame/html_page.h"

#include <cctype>
#include <cstdio>

namespace svx::frame {

// Makes text and file names fit into the HTML pages and appends tags and attributes to an
// HtmlPage. Attr escapes its values with HtmlEscape, and PercentEncode keeps only unreserved bytes
// of a name.
std::string HtmlEscape(const std::string& text) {
  std::string out;
  out.reserve(text.size());
  for (char c : text) {
    switch (c) {
      case '&': out += "&amp;"; break;
      case '<': out += "&lt;"; break;
      case '>': out += "&gt;"; break;
      case '"': out += "&quot;"; break;
      default: out += c;
    }
  }
  return out;
}

std::string PercentEncode(const std::string& name) {
  std::string out;
  // Each byte is taken unsigned, so isalnum gets a valid value and %02X prints exactly two digits:
  // a blank becomes %20 and byte 0xE9 becomes %E9.
  for (unsigned char c : name) {
    if (std::isalnum(c) || c == '-' || c == '.' || c == '_' || c == '~') {
      out += char(c);
    } else {
      char hex[4];
      std::snprintf(hex, sizeof hex, "%%%02X", c);
      out += hex;
    }
  }
  return out;
}

void HtmlPage::tag(const char* name, bool newline, const std::string& attributes) {
  page_ += '<';
  page_ += name;
  if (!attributes.empty()) page_ += ' ' + attributes;
  page_ += '>';
  if (newline) page_ += "\r\n";
}

std::string Attr(const char* name, const std::string& value) { return std::string(name) + "=\"" + HtmlEscape(value) + "\""; }

}  // namespace svx::frame
