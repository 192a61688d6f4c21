// Error texts and reports of dialog expressions: to the print function when one is set,
// otherwise to the dialog manager's error report when that is active.
#include <atomic>
#include <string>

#include "expr.h"

namespace frmexpr {

namespace {

// The position of each text is its error code, so the entries must stay in the order of the codes;
// errorText never returns the empty entry at index 0.
const char* const kErrorTexts[] = {
    "",
    "unterminated string",
    "unexpected end of expression",
    "bad character",
    "missing operator",
    "missing operand",
    "missing comma",
    "missing right parenthesis",
    "argument not numeric",
    "argument not a string",
    "partial result not numeric",
    "partial result not a string",
    "tag not numeric",
    "too many tags",
    "too many arguments in function call",
    "wrong number of arguments in function call",
    "internal error",
    "undefined external function",
};

// Both hooks are atomics, so setting them and reading them from different threads needs no lock.
std::atomic<FRMEVALPRINT> g_print{nullptr};
std::atomic<void (*)(const char*)> g_errorReport{nullptr};

// Builds "<error text> in <expression>", for example "missing comma in a(1 2)", and sends it only
// when an error report function has been set; otherwise the error goes nowhere.
void toErrorReport(int error, const char* expression) {
  if (auto report = g_errorReport.load()) {
    std::string line = std::string(errorText(error)) + " in " + expression;
    report(line.c_str());
  }
}

}  // namespace

const char* errorText(int error) {
  // Zero, negative and too-large codes all give the "internal error" text rather than an empty
  // text or a read past the table.
  if (error <= 0 || error >= int(sizeof kErrorTexts / sizeof kErrorTexts[0])) return kErrorTexts[kErrInternal];
  return kErrorTexts[error];
}

void setErrorReport(void (*report)(const char* line)) { g_errorReport = report; }

FRMEVALPRINT printFunction() { return g_print.load(); }

void reportCompileError(const char* expression, size_t position, int error) {
  FRMEVALPRINT print = printFunction();
  if (!print) {
    toErrorReport(error, expression);
    return;
  }
  // The caret line repeats the "EVAL: " prefix, so `position` spaces put the caret under the
  // character at that 0-based position; position 3 marks the fourth character.
  std::string spaces(position, ' ');
  print("EVAL: %s\n", expression);
  print("EVAL: %s^\n", spaces.c_str());
  print("EVAL: %s\n", errorText(error));
}

void reportWorkspaceTooSmall(uint32_t needed) {
  // Unlike the other reports, this one has no error-report fallback: with no print function it
  // says nothing.
  if (FRMEVALPRINT print = printFunction()) print("EVAL: need workspace of at least %u bytes\n", needed);
}

void reportRuntimeError(const Compiled& c, int error, const char* const* values, int32_t count) {
  FRMEVALPRINT print = printFunction();
  if (!print) {
    toErrorReport(error, c.text);
    return;
  }
  print("EVAL: %s\n", c.text);
  print("EVAL: %s\n", errorText(error));
  for (uint32_t i = 0; i < c.tagCount; ++i) {
    // Tags past `count`, or every tag when `values` is null, print as NULL; the int64_t cast keeps
    // a negative count from turning into a huge unsigned bound.
    const char* value = int64_t(i) < count && values ? values[i] : nullptr;
    if (value)
      print("TAGS: %s=%s\n", c.tagName(i), value);
    else
      print("TAGS: %s=NULL\n", c.tagName(i));
  }
}

}  // namespace frmexpr

extern "C" void frmSetEvalPrint(FRMEVALPRINT print) { frmexpr::g_print = print; }
