// Evaluator of compiled dialog expressions: runs the postfix program on a value stack whose
// size the compiler worked out. Every read of the program, the pool and the stack is checked,
// so a damaged workspace gives "internal error" rather than a stray read.
#include <cstring>
#include <vector>

#include "expr.h"

namespace frmexpr {

// A tag number or pool offset out of range reads as ""; view has checked that the pool ends with
// NUL, so a name found here always ends inside it.
const char* Compiled::tagName(uint32_t tag) const {
  if (tag >= tagCount) return "";
  uint32_t off = bytes().u32le(tagTable + size_t(tag) * 4);
  return off < poolSize ? pool + off : "";
}

Compiled view(const void* compiled) {
  Compiled c;
  if (!compiled) return c;
  const uint8_t* p = static_cast<const uint8_t*>(compiled);
  // The header comes first; its own size field bounds every later read.
  const svx::ByteView header{p, kHeaderSize};
  // A freed form has its magic set to 0, so it fails here like any damaged one.
  if (header.u32le(kOffMagic) != kMagic) return c;
  uint32_t size = header.u32le(kOffTotalSize);
  if (size < kHeaderSize) return c;
  const svx::ByteView all{p, size};
  c.base = p;
  c.size = size;
  uint32_t text = all.u32le(kOffText);
  uint32_t pool = all.u32le(kOffPool);
  c.poolSize = all.u32le(kOffPoolSize);
  c.tagCount = all.u32le(kOffTagCount);
  c.tagTable = all.u32le(kOffTagTable);
  c.tagPtrArea = all.u32le(kOffTagPtrArea);
  c.tagPtrAreaSize = all.u32le(kOffTagPtrAreaSize);
  c.program = all.u32le(kOffProgram);
  c.programWords = all.u32le(kOffProgramWords);
  c.maxDepth = all.u32le(kOffMaxDepth);
  c.externSlot = all.u32le(kOffExternSlot);
  c.externGeneration = all.u32le(kOffExternGeneration);

  // Each section must lie inside the total size, the text must have a NUL before the pool, the
  // program must hold whole instructions, and maxDepth can't exceed the instruction count because
  // no instruction raises the stack by more than one.
  bool ok = text >= kHeaderSize && text < pool && all.has(pool, c.poolSize) && c.poolSize > 0 &&
            std::memchr(p + text, 0, pool - text) != nullptr && p[pool + c.poolSize - 1] == 0 &&
            c.tagCount <= uint32_t(kMaxTags) && all.has(c.tagTable, size_t(c.tagCount) * 4) &&
            all.has(c.tagPtrArea, c.tagPtrAreaSize) &&
            c.tagPtrAreaSize >= sizeof(char*) * (c.tagCount + 1) + alignof(char*) - 1 &&
            c.programWords % 2 == 0 && all.has(c.program, size_t(c.programWords) * 4) &&
            c.maxDepth <= c.programWords / 2;
  // A fresh default view is returned so a caller never sees fields from a header that failed.
  if (!ok) return Compiled{};
  c.text = reinterpret_cast<const char*>(p + text);
  c.pool = reinterpret_cast<const char*>(p + pool);
  c.valid = true;
  return c;
}

namespace {

// Runs the program on a value stack capped at the compiler's maxDepth; each push, pop and operand
// index is checked and reports failure instead of reading out of range.
struct Machine {
  const Compiled& c;
  const char* const* values;
  int32_t count;
  std::vector<Value> stack;

  bool push(const Value& v) {
    if (stack.size() >= c.maxDepth) return false;
    stack.push_back(v);
    return true;
  }
  bool pop(Value* v) {
    if (stack.empty()) return false;
    *v = stack.back();
    stack.pop_back();
    return true;
  }
  const char* tagText(uint32_t tag) const {
    // A tag beyond the supplied count, or one whose value pointer is null, reads as "".
    return int64_t(tag) < count && values[tag] ? values[tag] : "";  // no value reads as empty
  }
  bool binary(Op op);
  bool unary(Op op);
  bool callBuiltin(uint32_t index);
  bool callExtern(uint32_t index);
  bool step(Op op, uint32_t arg);
  int run(int32_t* result);
};

Value num(int32_t n) {
  Value v;
  v.number = n;
  return v;
}

// Quotient and remainder truncate toward zero; by 0 they give 0, and the smallest value
// divided by -1 gives itself (remainder 0) instead of trapping.
int32_t divide(int32_t a, int32_t b) {
  if (b == 0) return 0;
  // Negating through unsigned arithmetic wraps: INT32_MIN / -1 gives INT32_MIN instead of
  // overflowing.
  if (b == -1) return int32_t(0u - uint32_t(a));
  return a / b;
}
int32_t remainder(int32_t a, int32_t b) { return b == 0 || b == -1 ? 0 : a % b; }

bool Machine::binary(Op op) {
  Value b, a;
  // The right operand is on top, so it is popped first: "a-b" pops b, then a.
  if (!pop(&b) || !pop(&a)) return false;
  int32_t x = asNumber(a), y = asNumber(b);
  int32_t r = 0;
  // Comparisons use compareValues on the values as they are; the logical and arithmetic operators
  // use their numbers, wrapping on overflow: 2147483647 + 1 gives -2147483648.
  switch (op) {
    case kOpOr: r = x != 0 || y != 0; break;
    case kOpAnd: r = x != 0 && y != 0; break;
    case kOpEq: r = compareValues(a, b) == 0; break;
    case kOpNe: r = compareValues(a, b) != 0; break;
    case kOpLt: r = compareValues(a, b) < 0; break;
    case kOpGt: r = compareValues(a, b) > 0; break;
    case kOpLe: r = compareValues(a, b) <= 0; break;
    case kOpGe: r = compareValues(a, b) >= 0; break;
    case kOpAdd: r = int32_t(uint32_t(x) + uint32_t(y)); break;
    case kOpSub: r = int32_t(uint32_t(x) - uint32_t(y)); break;
    case kOpMul: r = int32_t(uint32_t(x) * uint32_t(y)); break;
    case kOpDiv: r = divide(x, y); break;
    case kOpMod: r = remainder(x, y); break;
    default: return false;
  }
  return push(num(r));
}

bool Machine::unary(Op op) {
  Value a;
  if (!pop(&a)) return false;
  int32_t x = asNumber(a);
  // NOT gives 1 for 0 and 0 for anything else; NEG wraps, so -INT32_MIN stays INT32_MIN.
  return push(num(op == kOpNot ? x == 0 : int32_t(0u - uint32_t(x))));
}

bool Machine::callBuiltin(uint32_t index) {
  const Builtin* b = builtin(index);
  // The stack is checked for enough values before the loop, so the pops below can't fail.
  if (!b || stack.size() < size_t(b->argc)) return false;
  Value args[kMaxArgs];
  for (int i = b->argc - 1; i >= 0; --i) pop(&args[i]);  // the last argument is on top
  return push(b->fn(args));
}

bool Machine::callExtern(uint32_t index) {
  Value countValue;
  // The count the compiler pushed must be a Number on top of the arguments; anything else means a
  // damaged program.
  if (!pop(&countValue) || countValue.kind != Kind::Number) return false;
  int32_t argc = countValue.number;
  if (argc < 0 || argc > kMaxArgs || stack.size() < size_t(argc)) return false;
  FRMEVALFUNC fn = externFunction(c.externSlot, c.externGeneration, index);
  if (!fn) return false;
  Value args[kMaxArgs];
  TextBuf bufs[kMaxArgs];
  const char* argv[kMaxArgs + 1] = {};
  for (int i = argc - 1; i >= 0; --i) pop(&args[i]);
  // Numbers are written into bufs so each argument reaches the external function as text;
  // argv[argc] stays null.
  for (int i = 0; i < argc; ++i) argv[i] = asText(args[i], bufs[i]);
  return push(num(fn(argc, argv)));
}

bool Machine::step(Op op, uint32_t arg) {
  switch (op) {
    case kOpNumber: return push(num(int32_t(arg)));
    case kOpString: {
      if (arg >= c.poolSize) return false;
      Value v;
      v.kind = Kind::String;
      v.text = c.pool + arg;
      return push(v);
    }
    case kOpTag: {
      if (arg >= c.tagCount) return false;
      Value v;
      v.kind = Kind::Tag;
      v.text = tagText(arg);
      return push(v);
    }
    case kOpNot:
    case kOpNeg: return unary(op);
    case kOpCall: return callBuiltin(arg);
    case kOpCallExtern: return callExtern(arg);
    // Only opcodes from OR to MOD are binary; any other value fails the range check and stops
    // evaluation.
    default: return op >= kOpOr && op <= kOpMod && binary(op);
  }
}

int Machine::run(int32_t* result) {
  stack.reserve(c.maxDepth);
  // The program is run as opcode and argument pairs; a trailing odd word would be ignored.
  for (uint32_t i = 0; i + 1 < c.programWords; i += 2)
    if (!step(Op(c.word(i)), c.word(i + 1))) return kErrInternal;
  // A complete program leaves exactly one value.
  if (stack.size() != 1) return kErrInternal;
  *result = asNumber(stack.back());  // a text result is read as a number
  return kErrNone;
}

}  // namespace

}  // namespace frmexpr

using namespace frmexpr;

// After a report, failures return 0, which can't be told apart from a false result.
extern "C" int32_t frmEvalV(const void* compiled, const char* const* values, int32_t count) {
  Compiled c = view(compiled);
  if (!values) count = 0;
  if (!c.valid) {
    reportRuntimeError(c, kErrInternal, values, count);
    return 0;
  }
  Machine m{c, values, count, {}};
  int32_t result = 0;
  int error = m.run(&result);
  if (error != kErrNone) {
    reportRuntimeError(c, error, values, count);
    return 0;
  }
  return result;
}

extern "C" int32_t frmEval(const void* compiled, const char* values) {
  Compiled c = view(compiled);
  const char* texts[kMaxTags] = {};
  int32_t count = 0;
  if (values && c.valid) {
    // values holds consecutive NUL-terminated strings, and exactly tagCount of them are read, so
    // the caller must supply that many; tagCount is at most kMaxTags, so texts can hold them.
    for (const char* p = values; count < int32_t(c.tagCount); p += std::strlen(p) + 1)
      texts[count++] = p;
  }
  return frmEvalV(compiled, texts, count);
}

extern "C" const char* const* frmEvalTags(void* compiled) {
  Compiled c = view(compiled);
  if (!c.valid) return nullptr;
  // The pointer array is rebuilt on every call, so a copied workspace answers with its own.
  uint8_t* area = static_cast<uint8_t*>(compiled) + c.tagPtrArea;
  // The area was sized with alignof(char*) of slack, so moving up to the next aligned address
  // still leaves room for every name and the null.
  size_t misalign = reinterpret_cast<uintptr_t>(area) % alignof(const char*);
  if (misalign) area += alignof(const char*) - misalign;
  const char** names = reinterpret_cast<const char**>(area);
  for (uint32_t i = 0; i < c.tagCount; ++i) names[i] = c.tagName(i);
  names[c.tagCount] = nullptr;
  return names;
}

extern "C" int32_t frmEvalTagCount(const void* compiled) {
  Compiled c = view(compiled);
  // -1 marks a missing, damaged or freed form, since no valid form has a negative tag count.
  return c.valid ? int32_t(c.tagCount) : -1;
}

extern "C" void frmEvalFree(void* compiled) {
  Compiled c = view(compiled);
  if (!c.valid) return;
  // Slot 0 means the expression calls no external function, so there is nothing to release.
  if (c.externSlot) externRelease(c.externSlot, c.externGeneration);
  // The workspace memory stays with the caller; clearing the magic makes later evaluation report
  // an internal error and makes a second free do nothing.
  svx::ByteSpan{static_cast<uint8_t*>(compiled), c.size}.put32le(kOffMagic, kMagicFreed);
}
