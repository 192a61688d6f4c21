// Operand values of dialog expressions: conversions between numbers and texts, the
// comparison rule, and the built-in functions.
#include <cstdio>
#include <cstring>

#include "expr.h"

namespace frmexpr {

namespace {

bool isDigitChar(unsigned char c) { return c >= '0' && c <= '9'; }
bool isLetterChar(unsigned char c) { return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z'); }
unsigned char lowerChar(unsigned char c) { return c >= 'A' && c <= 'Z' ? c + ('a' - 'A') : c; }
// The same set as C-locale isspace: space and the codes 9 to 13 (\t \n \v \f \r).
bool isCSpace(unsigned char c) { return c == ' ' || (c >= '\t' && c <= '\r'); }

Value numberValue(int32_t n) {
  Value v;
  v.number = n;
  return v;
}
Value flag(bool b) { return numberValue(b ? 1 : 0); }

// Wrapping arithmetic: the language has 32-bit integers and overflow must not be undefined.
int32_t wrap(uint32_t u) { return int32_t(u); }

// Every character of s satisfies ok (an empty text does).
template <typename Pred>
bool allChars(const char* s, Pred ok) {
  for (; *s; ++s)
    if (!ok(static_cast<unsigned char>(*s))) return false;
  return true;
}

// Position (1-based) of the first `needle` in `hay`, 0 when absent.
int32_t findText(const char* hay, const char* needle, bool ignoreCase) {
  size_t n = std::strlen(needle);
  // Every start position is tried, including the terminator, so an empty needle matches at
  // position 1; "abcd" searched for "cd" stops at p = hay + 2 and returns 3.
  for (const char* p = hay;; ++p) {
    size_t i = 0;
    while (i < n && p[i] &&
           (ignoreCase ? lowerChar(p[i]) == lowerChar(needle[i]) : p[i] == needle[i]))
      ++i;
    if (i == n) return wrap(uint32_t(p - hay + 1));
    if (!*p) return 0;
  }
}

// One pattern character per text character: '9' needs a digit, 'A'/'a' a letter, 'X'/'x' a letter
// or digit, and anything else itself; both must end together, so "AB12" fits "aa99" but "AB1" does
// not.
bool patternMatches(const char* text, const char* pattern) {
  for (; *text && *pattern; ++text, ++pattern) {
    unsigned char t = static_cast<unsigned char>(*text);
    switch (*pattern) {
      case '9': if (!isDigitChar(t)) return false; break;
      case 'A': case 'a': if (!isLetterChar(t)) return false; break;
      case 'X': case 'x': if (!isLetterChar(t) && !isDigitChar(t)) return false; break;
      default: if (*text != *pattern) return false; break;
    }
  }
  return !*text && !*pattern;
}

// Argument accessors: a text argument carries its own room for a number's digits.
struct Text {
  // `p` may point into `buf`, so both live in one object; a temporary Text(a[0]).p stays valid to
  // the end of the full expression that uses it.
  TextBuf buf;
  const char* p;
  explicit Text(const Value& v) : p(asText(v, buf)) {}
};

Value fnStrcmp(const Value* a) {
  int r = std::strcmp(Text(a[0]).p, Text(a[1]).p);
  // strcmp's sign is narrowed to exactly -1, 0 or 1 for the language.
  return numberValue(r < 0 ? -1 : r > 0 ? 1 : 0);
}
Value fnStrstr(const Value* a) { return numberValue(findText(Text(a[0]).p, Text(a[1]).p, false)); }
Value fnStreq(const Value* a) { return flag(std::strcmp(Text(a[0]).p, Text(a[1]).p) == 0); }
Value fnStrlen(const Value* a) { return numberValue(wrap(uint32_t(std::strlen(Text(a[0]).p)))); }
Value fnStricmp(const Value* a) { return numberValue(compareNoCase(Text(a[0]).p, Text(a[1]).p)); }
Value fnStristr(const Value* a) {
  Text hay(a[0]);
  // An empty haystack gives 0 even for an empty needle, whereas strstr("", "") gives 1 through
  // findText.
  return numberValue(*hay.p ? findText(hay.p, Text(a[1]).p, true) : 0);
}
Value fnStrieq(const Value* a) { return flag(compareNoCase(Text(a[0]).p, Text(a[1]).p) == 0); }
Value fnIsempty(const Value* a) { return flag(!*Text(a[0]).p); }
Value fnIsdigit(const Value* a) { return flag(allChars(Text(a[0]).p, isDigitChar)); }
Value fnIsalpha(const Value* a) { return flag(allChars(Text(a[0]).p, isLetterChar)); }
Value fnIsalnum(const Value* a) {
  return flag(allChars(Text(a[0]).p, [](unsigned char c) { return isLetterChar(c) || isDigitChar(c); }));
}
Value fnIsdata(const Value* a) {
  return flag(allChars(Text(a[0]).p,
                       [](unsigned char c) { return isLetterChar(c) || isDigitChar(c) || c == ' '; }));
}
// Only the blank counts here, not tabs or newlines; an empty text is true, as with the other "is"
// tests.
Value fnIsspace(const Value* a) {
  return flag(allChars(Text(a[0]).p, [](unsigned char c) { return c == ' '; }));
}
Value fnIspattern(const Value* a) { return flag(patternMatches(Text(a[0]).p, Text(a[1]).p)); }
Value fnIsnumber(const Value* a) { return flag(isNumericText(Text(a[0]).p)); }
Value fnAbs(const Value* a) {
  int32_t n = asNumber(a[0]);
  return numberValue(n < 0 ? wrap(0u - uint32_t(n)) : n);  // abs of the smallest stays itself
}
Value fnMin(const Value* a) {
  int32_t x = asNumber(a[0]), y = asNumber(a[1]);
  return numberValue(x < y ? x : y);
}
Value fnMax(const Value* a) {
  int32_t x = asNumber(a[0]), y = asNumber(a[1]);
  return numberValue(x > y ? x : y);
}
Value fnWithin(const Value* a) {
  int32_t x = asNumber(a[0]);
  // The range is half-open: within(5, 1, 5) is 0 and within(1, 1, 5) is 1.
  return flag(asNumber(a[1]) <= x && x < asNumber(a[2]));
}
// The chosen argument is returned unchanged, so it keeps its kind (number, tag or text).
Value fnCond(const Value* a) { return asNumber(a[0]) != 0 ? a[1] : a[2]; }

// findBuiltin lowers only the name it is given, so every name here must be lower case; the arity
// is each function's argument count.
const Builtin kBuiltins[] = {
    {"strcmp", 2, fnStrcmp},   {"strstr", 2, fnStrstr},     {"streq", 2, fnStreq},
    {"strlen", 1, fnStrlen},   {"stricmp", 2, fnStricmp},   {"stristr", 2, fnStristr},
    {"strieq", 2, fnStrieq},   {"isempty", 1, fnIsempty},   {"isdigit", 1, fnIsdigit},
    {"isalpha", 1, fnIsalpha}, {"isalnum", 1, fnIsalnum},   {"isdata", 1, fnIsdata},
    {"isspace", 1, fnIsspace}, {"ispattern", 2, fnIspattern}, {"isnumber", 1, fnIsnumber},
    {"abs", 1, fnAbs},         {"min", 2, fnMin},           {"max", 2, fnMax},
    {"within", 3, fnWithin},   {"cond", 3, fnCond},
};
constexpr uint32_t kBuiltinCount = sizeof kBuiltins / sizeof kBuiltins[0];

}  // namespace

const char* asText(const Value& v, TextBuf& buf) {
  if (v.kind != Kind::Number) return v.text;
  // The buffer must have room for "-2147483648" and its terminator; a shorter one would be cut by
  // snprintf.
  std::snprintf(buf.chars, sizeof buf.chars, "%ld", long(v.number));
  return buf.chars;
}

int32_t readNumber(const char* s) {
  const unsigned char* p = reinterpret_cast<const unsigned char*>(s);
  while (isCSpace(*p)) ++p;
  bool negative = *p == '-';
  if (*p == '-' || *p == '+') ++p;
  // Saturate as the C library does on overflow; the limit differs by one for negatives.
  const uint32_t limit = negative ? 0x80000000u : 0x7FFFFFFFu;
  uint32_t value = 0;
  for (; isDigitChar(*p); ++p) {
    uint32_t digit = *p - '0';
    // Clamps before the multiply can overflow: for a positive value 214748364 and digit 8,
    // (2147483647 - 8) / 10 = 214748363 is smaller, so the result sticks at the limit, while digit
    // 7 gives exactly 2147483647.
    value = value > (limit - digit) / 10 ? limit : value * 10 + digit;
  }
  // "-2147483648" reaches 0x80000000, and its unsigned negation wraps to INT32_MIN; text with no
  // digits gives 0, and anything after the digits is ignored.
  return negative ? wrap(0u - value) : wrap(value);
}

int32_t asNumber(const Value& v) { return v.kind == Kind::Number ? v.number : readNumber(v.text); }

// Only an optional sign and digits: no blanks, unlike readNumber; a lone sign is not numeric, but
// an empty text is, because allChars accepts it.
bool isNumericText(const char* s) {
  if (*s == '+' || *s == '-') {
    ++s;
    if (!*s) return false;
  }
  return allChars(s, isDigitChar);
}

// A number always counts, a tag only when its text is numeric, and any other kind never counts.
bool isNumeric(const Value& v) {
  switch (v.kind) {
    case Kind::Number: return true;
    case Kind::Tag: return isNumericText(v.text);
    default: return false;
  }
}

int compareNoCase(const char* a, const char* b) {
  const unsigned char* p = reinterpret_cast<const unsigned char*>(a);
  const unsigned char* q = reinterpret_cast<const unsigned char*>(b);
  for (;; ++p, ++q) {
    int d = int(lowerChar(*p)) - int(lowerChar(*q));
    // Returns the difference of the lowered bytes, not just -1/0/1, and stops at the first
    // difference or at the shared terminator.
    if (d != 0 || !*p) return d;
  }
}

int32_t compareValues(const Value& a, const Value& b) {
  // Two tags always compare as text, even when both hold digits: tags "10" and "9" order "10"
  // first, while tag "10" against the number 9 compares numerically and gives 1.
  bool bothTags = a.kind == Kind::Tag && b.kind == Kind::Tag;
  if (!bothTags && isNumeric(a) && isNumeric(b)) {
    int32_t x = asNumber(a), y = asNumber(b);
    return x < y ? -1 : x > y ? 1 : 0;
  }
  TextBuf ba, bb;
  return compareNoCase(asText(a, ba), asText(b, bb));
}

int findBuiltin(const char* name, size_t len) {
  for (uint32_t i = 0; i < kBuiltinCount; ++i) {
    const char* n = kBuiltins[i].name;
    if (std::strlen(n) != len) continue;
    size_t k = 0;
    while (k < len && lowerChar(name[k]) == static_cast<unsigned char>(n[k])) ++k;
    if (k == len) return int(i);
  }
  return -1;
}

const Builtin* builtin(uint32_t index) { return index < kBuiltinCount ? &kBuiltins[index] : nullptr; }

}  // namespace frmexpr
