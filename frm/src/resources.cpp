// The resource module of a package: a folder with the string table "strings.txt", one
// "<Name>.dlg" file per dialog and "<Name>.tbl" table resources.
#include <cstdlib>
#include <fstream>
#include <map>
#include <mutex>
#include <sstream>

#include "runtime.h"

namespace frm {
namespace {

std::mutex g_mutex;
// Parsed string tables keyed by resource folder; each folder is read once and its table kept.
std::map<std::string, std::map<uint32_t, std::string>> g_strings;  // by folder

// Reads the whole file in binary; false only when it can't be opened.
bool readFile(const std::string& path, std::string* text) {
  std::ifstream in(path, std::ios::binary);
  if (!in) return false;
  std::ostringstream data;
  data << in.rdbuf();
  *text = data.str();
  return true;
}

// Gives -1 for anything that is not a hex digit.
int hexDigit(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  return -1;
}

// C escapes: \n \t \r \\ \" \' \a, \xHH and up to three octal digits.
std::string unescape(const std::string& s) {
  std::string out;
  for (size_t i = 0; i < s.size(); ++i) {
    // A lone backslash at the very end is kept as written.
    if (s[i] != '\\' || i + 1 == s.size()) {
      out += s[i];
      continue;
    }
    char c = s[++i];
    switch (c) {
      case 'n': out += '\n'; break;
      case 't': out += '\t'; break;
      case 'r': out += '\r'; break;
      case 'a': out += '\a'; break;
      case 'x': {
        int v = 0, n = 0;
        while (n < 2 && i + 1 < s.size() && hexDigit(s[i + 1]) >= 0) v = v * 16 + hexDigit(s[++i]), ++n;
        out += char(v);
        break;
      }
      default:
        if (c >= '0' && c <= '7') {
          int v = c - '0', n = 1;
          while (n < 3 && i + 1 < s.size() && s[i + 1] >= '0' && s[i + 1] <= '7') v = v * 8 + (s[++i] - '0'), ++n;
          out += char(v);
        } else {
          out += c;  // \\ \" \' and anything else stand for themselves
        }
    }
  }
  return out;
}

// Each line is "<decimal number><tab><escaped text>"; the number must run right up to the tab, so
// "12 \tx" is skipped, and a later line with the same number replaces the earlier one.
std::map<uint32_t, std::string> parseStrings(const std::string& text) {
  std::map<uint32_t, std::string> table;
  std::istringstream in(text);
  std::string line;
  while (std::getline(in, line)) {
    if (!line.empty() && line.back() == '\r') line.pop_back();
    size_t tab = line.find('\t');
    if (line.empty() || line[0] == '#' || tab == std::string::npos || tab == 0) continue;
    char* end = nullptr;
    unsigned long number = std::strtoul(line.c_str(), &end, 10);
    if (end != line.c_str() + tab) continue;
    table[uint32_t(number)] = unescape(line.substr(tab + 1));
  }
  return table;
}

// One "key=value" or a bare flag of a definition line; values may be quoted.
struct Attribute {
  std::string key, value;
  bool hasValue = false;
};

// Words are split on spaces and tabs; a key ends at '=', and a quoted value runs to the next
// identical quote and is unescaped, while an unquoted value is taken raw. For example, field Name
// item="A B" gives field, Name and item with value "A B".
bool splitAttributes(const std::string& s, std::vector<Attribute>* out, std::string* error) {
  size_t i = 0;
  while (true) {
    while (i < s.size() && (s[i] == ' ' || s[i] == '\t')) ++i;
    if (i >= s.size()) return true;
    Attribute a;
    size_t start = i;
    while (i < s.size() && s[i] != ' ' && s[i] != '\t' && s[i] != '=') ++i;
    a.key = s.substr(start, i - start);
    if (i < s.size() && s[i] == '=') {
      a.hasValue = true;
      ++i;
      if (i < s.size() && (s[i] == '"' || s[i] == '\'')) {
        char quote = s[i];
        size_t end = s.find(quote, i + 1);
        if (end == std::string::npos) {
          *error = "unclosed quote";
          return false;
        }
        a.value = unescape(s.substr(i + 1, end - i - 1));
        i = end + 1;
      } else {
        start = i;
        while (i < s.size() && s[i] != ' ' && s[i] != '\t') ++i;
        a.value = s.substr(start, i - start);
      }
    }
    out->push_back(a);
  }
}

struct KindName {
  const char* name;
  int kind;
};
// The word that starts a control line, mapped to its kind.
constexpr KindName kKinds[] = {
    {"button", FRM_KIND_BUTTON},     {"field", FRM_KIND_FIELD},   {"static", FRM_KIND_STATIC},
    {"list", FRM_KIND_LIST},         {"table", FRM_KIND_TABLE},   {"progress", FRM_KIND_PROGRESS},
    {"animation", FRM_KIND_ANIMATION},
};

// Sets one attribute of a control; false for an unknown key.
bool applyAttribute(ControlDef* c, const Attribute& a) {
  // Text attributes are stored through pointers to members, so a key picks the field it fills.
  struct Text {
    const char* key;
    std::string ControlDef::*field;
  };
  static const Text kTexts[] = {
      {"text", &ControlDef::text},         {"item", &ControlDef::item},
      {"status", &ControlDef::status},     {"column", &ControlDef::column},
      {"callback", &ControlDef::callback}, {"conclusion", &ControlDef::conclusion},
      {"run", &ControlDef::run},           {"dialog", &ControlDef::dialog},
  };
  struct Flag {
    const char* key;
    bool ControlDef::*field;
  };
  static const Flag kFlags[] = {{"hidden", &ControlDef::hidden},
                                {"default", &ControlDef::isDefault},
                                {"restricted", &ControlDef::restricted},
                                {"keepopen", &ControlDef::keepOpen}};
  // The position here is the index into expr, in the order access, validity, third, fourth.
  static const char* const kExprs[] = {"access", "valid", "cond3", "cond4"};
  if (a.hasValue) {
    if (a.key == "id") {
      char* end = nullptr;
      long v = std::strtol(a.value.c_str(), &end, 10);
      // The whole value must be a decimal number: "12x" and an empty value are refused.
      if (a.value.empty() || *end) return false;
      c->id = int32_t(v);
      return true;
    }
    for (const Text& t : kTexts)
      if (a.key == t.key) return c->*t.field = a.value, true;
    for (int i = 0; i < 4; ++i)
      if (a.key == kExprs[i]) return c->expr[i] = a.value, true;
    // A flag given a value, such as hidden=1, is refused, just as a text key given bare falls
    // through to false below.
    return false;
  }
  for (const Flag& f : kFlags)
    if (a.key == f.key) return c->*f.field = true, true;
  return false;
}

bool parseLine(const std::string& line, DialogDef* def, std::string* error) {
  Command words = splitCommand(line.c_str());
  // A "dialog" line only sets the title from its first argument; splitCommand has already dropped
  // the quotes.
  if (words.first == "dialog") {
    if (!words.args.empty()) def->title = unescape(words.args[0]);
    return true;
  }
  std::vector<Attribute> attrs;
  if (!splitAttributes(line, &attrs, error)) return false;
  // The caller only passes lines with a non-space character, so there is at least one attribute.
  const std::string& word = attrs[0].key;
  ControlDef c;
  bool known = false;
  for (const KindName& k : kKinds)
    if (word == k.name) c.kind = k.kind, known = true;
  // The second word is the control's tag and must be bare, without '='.
  if (!known || attrs.size() < 2 || attrs[1].hasValue) {
    *error = known ? "a control needs a tag" : "unknown control kind '" + word + "'";
    return false;
  }
  c.tag = attrs[1].key;
  for (size_t i = 2; i < attrs.size(); ++i)
    if (!applyAttribute(&c, attrs[i])) {
      *error = "unknown attribute '" + attrs[i].key + "'";
      return false;
    }
  // A field with no item binds to the item named by its tag.
  if (c.kind == FRM_KIND_FIELD && c.item.empty()) c.item = c.tag;
  def->controls.push_back(c);
  return true;
}

}  // namespace

bool parseDialogDef(const std::string& text, DialogDef* def, std::string* error) {
  std::istringstream in(text);
  std::string line, joined;
  int number = 0, first = 0;
  while (std::getline(in, line)) {
    ++number;
    if (!line.empty() && line.back() == '\r') line.pop_back();
    if (joined.empty()) first = number;
    if (!line.empty() && line.back() == '\\') {  // continued on the next line
      joined += line.substr(0, line.size() - 1);
      continue;
    }
    joined += line;
    for (char& c : joined)
      if (c == '\t') c = ' ';
    size_t start = joined.find_first_not_of(' ');
    if (start != std::string::npos && joined[start] != '#') {
      // Cleared before each line so that only the failing line's message gets the line prefix.
      error->clear();
      if (!parseLine(joined, def, error)) {
        *error = "line " + std::to_string(first) + ": " + *error;
        return false;
      }
    }
    joined.clear();
  }
  return true;
}

bool loadDialogDef(const std::string& package, const std::string& name, DialogDef* def,
                   std::string* error) {
  std::string folder = resourceFolder(package);
  std::string text;
  // A missing folder and an unreadable file both report "not found".
  if (folder.empty() || !readFile(plat::resolveNoCase(folder, name + ".dlg"), &text)) {
    *error = "not found";
    return false;
  }
  // The name is set before parsing, so on a parse error def keeps the name and any controls
  // already added.
  def->name = name;
  return parseDialogDef(text, def, error);
}

bool loadString(const std::string& package, uint32_t number, std::string* text) {
  std::string folder = resourceFolder(package);
  if (folder.empty()) return false;
  // The lock covers the read and the parse, so concurrent callers load each folder only once.
  std::lock_guard<std::mutex> lock(g_mutex);
  auto it = g_strings.find(folder);
  if (it == g_strings.end()) {
    std::string file;
    // A missing strings.txt leaves the text empty, so an empty table is cached and later lookups
    // fail without reading the file again.
    readFile(plat::resolveNoCase(folder, "strings.txt"), &file);
    it = g_strings.emplace(folder, parseStrings(file)).first;
  }
  auto s = it->second.find(number);
  if (s == it->second.end()) return false;
  *text = s->second;
  return true;
}

// False when the package has no resource folder or the file can't be read.
bool readResourceFile(const std::string& package, const std::string& file, std::string* bytes) {
  std::string folder = resourceFolder(package);
  return !folder.empty() && readFile(plat::resolveNoCase(folder, file), bytes);
}

}  // namespace frm
