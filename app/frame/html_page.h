// Building the HTML pages the application prints through the browser: a growing text, tags
// with attributes, and text and addresses made safe to put into them.
#pragma once

#include <string>

namespace svx::frame {

// & < > " as entities: for text between tags and for attribute values in double quotes.
std::string HtmlEscape(const std::string& text);

// Every byte but letters, digits and "-._~" as %XX: a file name as a relative address, so that
// no name can end an attribute or name another scheme.
std::string PercentEncode(const std::string& name);

// A page being built. Texts and attribute values given to it are escaped by the caller's
// choice of method: text() escapes; raw() is for the page's own fixed markup.
class HtmlPage {
 public:
  // "<name>" or "<name attributes>", then CR LF when newline.
  void tag(const char* name, bool newline = false, const std::string& attributes = "");
  void text(const std::string& t) { page_ += HtmlEscape(t); }
  void raw(const std::string& markup) { page_ += markup; }
  const std::string& str() const { return page_; }

 private:
  std::string page_;
};

// An attribute with its value in double quotes, escaped: name="value".
std::string Attr(const char* name, const std::string& value);

}  // namespace svx::frame
