// Command texts: a first word naming the procedure (or dialog) and its arguments.
#include <cctype>
#include <cstring>

#include "runtime.h"

namespace frm {

namespace {
// Only the space character is skipped; tabs and other whitespace stay part of the text.
size_t skipSpaces(const std::string& s, size_t i) {
  while (i < s.size() && s[i] == ' ') ++i;
  return i;
}
}  // namespace

// Arguments are separated by runs of spaces. One that opens with a double or single quote runs to
// the next quote of the same kind, may hold spaces, and loses its quotes. For example, a "b c" 'd'
// gives a, b c and d. An empty or all-space text gives no arguments.
std::vector<std::string> splitArgs(const std::string& s) {
  std::vector<std::string> args;
  size_t i = skipSpaces(s, 0);
  while (i < s.size()) {
    char quote = s[i];
    if (quote == '"' || quote == '\'') {
      size_t end = s.find(quote, i + 1);
      if (end == std::string::npos) end = s.size();  // an unclosed quote runs to the end
      args.push_back(s.substr(i + 1, end - i - 1));
      i = end < s.size() ? end + 1 : end;
    } else {
      size_t end = s.find(' ', i);
      if (end == std::string::npos) end = s.size();
      args.push_back(s.substr(i, end - i));
      i = end;
    }
    i = skipSpaces(s, i);
  }
  return args;
}

// The first word runs from the first non-space up to the next space. The rest, starting with that
// space, goes to splitArgs. A null text is treated as empty, which gives an empty first word and
// no arguments.
Command splitCommand(const char* text) {
  Command c;
  std::string s = text ? text : "";
  size_t i = skipSpaces(s, 0);
  size_t end = s.find(' ', i);
  if (end == std::string::npos) end = s.size();
  c.first = s.substr(i, end - i);
  c.args = splitArgs(s.substr(end));
  return c;
}

// A name that starts with '=' or already holds a package before '|' is kept as it is. Any other
// name gets the prefix, so "Edit" with "SvxRes|" becomes "SvxRes|Edit".
std::string fullName(const std::string& first, const std::string& prefix) {
  if (!first.empty() && first[0] == '=') return first;
  if (first.find('|') != std::string::npos) return first;
  return prefix + first;
}

// "=" means no package. It is returned for names that start with '=' and for names without '|'.
std::string packageOf(const std::string& full) {
  if (!full.empty() && full[0] == '=') return "=";
  size_t bar = full.find('|');
  return bar == std::string::npos ? "=" : full.substr(0, bar);
}

// Drops everything up to and including the first '=' or '|'. "Pkg|Dlg" gives "Dlg" and "=Proc"
// gives "Proc".
std::string nameOf(const std::string& full) {
  size_t at = full.find_first_of("=|");
  return at == std::string::npos ? full : full.substr(at + 1);
}

std::string upper(std::string s) {
  for (char& c : s) c = char(std::toupper(static_cast<unsigned char>(c)));
  return s;
}

std::string lower(std::string s) {
  for (char& c : s) c = char(std::tolower(static_cast<unsigned char>(c)));
  return s;
}

}  // namespace frm
