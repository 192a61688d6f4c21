// Compiler of dialog expressions: text to postfix program by the shunting-yard method, with an
// explicit operator stack (no recursion, so nesting depth is bounded only by memory).
#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include "expr.h"

namespace frmexpr {

namespace {

// Binary levels run from 0 for "||" up to 5 for "*", "/" and "%", so any binary operator pops a
// pending unary one: "-a*b" emits a NEG b MUL, that is (-a)*b.
constexpr int kUnaryLevel = 6;  // unary operators bind tighter than every binary one

// A higher level binds tighter; operators with level -1 are handled by position in atOperand and
// atOperator, not by precedence.
struct OperatorDef {
  const char* text;
  Op op;
  int level;  // -1: not a binary operator
};
// Matched in this order, so "<=" wins over "<" and "!=" over "!".
const OperatorDef kOperators[] = {
    {"*", kOpMul, 5},  {"%", kOpMod, 5},  {"/", kOpDiv, 5},  {"&&", kOpAnd, 1},
    {"||", kOpOr, 0},  {"==", kOpEq, 2},  {"!=", kOpNe, 2},  {"<=", kOpLe, 3},
    {">=", kOpGe, 3},  {"<", kOpLt, 3},   {">", kOpGt, 3},   {"!", kOpNot, -1},
    {"(", Op(0), -1},  {")", Op(0), -1},  {",", Op(0), -1},  {"+", kOpAdd, 4},
    {"-", kOpSub, 4},
};

// Call is a name followed, possibly after separators, by "("; the "(" is consumed with the name
// and never becomes its own token.
enum class TokKind { End, Number, String, Tag, Call, Operator, Bad, Unterminated };
struct Token {
  TokKind kind = TokKind::End;
  size_t pos = 0;      // where the token starts
  size_t len = 0;      // Number/String/Tag/Call: the name or literal; Operator: its text length
  // For a String this is just past the opening quote, so the quotes are never part of the literal.
  size_t body = 0;     // where the name or literal's characters start
  int32_t number = 0;
  const OperatorDef* op = nullptr;
};

enum class Entry { Binary, Unary, Paren, Call };
// One entry of the operator stack. justOpened stays true only until the next token after a call's
// "(" is seen, which is how ")" right after it is recognised as a call with no arguments.
struct StackEntry {
  Entry kind;
  Op op;
  int level;
  uint32_t function = 0;  // Call: built-in number or external function number
  bool external = false;
  int args = 0;           // Call: arguments completed so far
  bool justOpened = false;
};

// '@' may start a name but can't continue one, so "@a@b" is the tag "@a" followed by a bad
// character.
bool isNameStart(unsigned char c) {
  return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || c == '_' || c == '@';
}
bool isNameChar(unsigned char c) {
  return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '_';
}
// Any control character or space separates tokens; NUL does not, because it ends the text.
bool isSeparator(unsigned char c) { return c != 0 && c <= ' '; }

// The lengths must match before the case-blind comparison, so "Abc" and "ABC" name one tag while
// "Ab" and "Abc" don't.
bool sameNoCase(const std::string& a, const char* b, size_t len) {
  return a.size() == len && compareNoCase(a.c_str(), std::string(b, len).c_str()) == 0;
}

// Discards an external set that was never handed to the process table; frmEvalCompile nulls the
// pointer after registering so the destructor leaves a registered set alone.
struct ExternGuard {
  ExternSet* set;
  ~ExternGuard() { if (set) externDiscard(set); }
};

// depth follows the height the evaluator's stack will have after each emitted instruction; its
// peak, maxDepth, is written to the header and caps the evaluator's stack.
struct Compiler {
  const char* text = "";
  size_t length = 0;
  size_t pos = 0;
  int error = kErrNone;
  size_t errorPos = 0;
  std::string pool;
  std::vector<uint32_t> tagOffsets;
  std::vector<std::string> tags;
  std::vector<uint32_t> program;
  std::vector<StackEntry> ops;
  int64_t depth = 0;
  int64_t maxDepth = 0;
  ExternGuard externs{nullptr};

  Compiler() = default;
  Compiler(const Compiler&) = delete;
  Compiler& operator=(const Compiler&) = delete;

  // Only the first error is kept, so a later generic failure can't overwrite the precise error and
  // position.
  bool fail(int e, size_t at) {
    if (error == kErrNone) {
      error = e;
      errorPos = at;
    }
    return false;
  }

  // stackEffect is the net change in stack height: +1 for a pushed value, -1 for a binary
  // operator, 0 for a unary one.
  void emit(Op op, uint32_t arg, int stackEffect) {
    program.push_back(op);
    program.push_back(arg);
    depth += stackEffect;
    if (depth > maxDepth) maxDepth = depth;
  }

  // Literals aren't shared: the same string written twice is stored twice, each with its own NUL.
  uint32_t addToPool(const char* s, size_t len) {
    uint32_t off = uint32_t(pool.size());
    pool.append(s, len);
    pool.push_back('\0');
    return off;
  }

  Token next();
  bool operand(const Token& t);
  bool binaryOperator(const Token& t);
  bool popUntilGroup(size_t at, StackEntry* group);
  bool closeGroup(const Token& t);
  bool comma(const Token& t);
  bool openCall(const Token& t);
  bool finishCall(const StackEntry& call, size_t at);
  void popOperator();
  bool atOperand(const Token& t, bool* expectOperand);
  bool atOperator(const Token& t, bool* expectOperand);
  bool atEnd(const Token& t, bool expectOperand);
  bool run();
};

Token Compiler::next() {
  while (isSeparator(static_cast<unsigned char>(text[pos]))) ++pos;
  Token t;
  t.pos = pos;
  unsigned char c = static_cast<unsigned char>(text[pos]);
  if (!c) return t;
  // Only digits are read, so "-5" is the operator "-" and then 5; readNumber saturates, so a
  // 12-digit literal becomes the 32-bit maximum.
  if (c >= '0' && c <= '9') {
    while (text[pos] >= '0' && text[pos] <= '9') ++pos;
    t.kind = TokKind::Number;
    t.number = readNumber(std::string(text + t.pos, pos - t.pos).c_str());
    return t;
  }
  // There is no escape character: a string ends at the next quote of the same kind, so 'a"b' holds
  // a double quote.
  if (c == '"' || c == '\'') {
    const char* close = std::strchr(text + pos + 1, c);
    if (!close) {
      t.kind = TokKind::Unterminated;
      return t;
    }
    t.kind = TokKind::String;
    t.body = pos + 1;
    t.len = size_t(close - (text + pos + 1));
    pos = size_t(close - text) + 1;
    return t;
  }
  if (isNameStart(c)) {
    ++pos;
    while (isNameChar(static_cast<unsigned char>(text[pos]))) ++pos;
    t.body = t.pos;
    t.len = pos - t.pos;
    size_t after = pos;
    while (isSeparator(static_cast<unsigned char>(text[after]))) ++after;
    // Looking past separators makes "len (x)" a call just like "len(x)".
    if (text[after] == '(') {
      t.kind = TokKind::Call;
      pos = after + 1;
    } else {
      t.kind = TokKind::Tag;
    }
    return t;
  }
  // The first match in table order wins, which is why two-character operators come before their
  // one-character prefixes.
  for (const OperatorDef& d : kOperators) {
    size_t n = std::strlen(d.text);
    if (std::strncmp(text + pos, d.text, n) == 0) {
      t.kind = TokKind::Operator;
      t.op = &d;
      t.len = n;
      pos += n;
      return t;
    }
  }
  t.kind = TokKind::Bad;
  return t;
}

bool Compiler::openCall(const Token& t) {
  StackEntry e{Entry::Call, Op(0), -1};
  e.justOpened = true;
  // Built-ins are searched first, so a built-in name hides any external function with the same
  // name; the external set is only created when a name isn't built in.
  int b = findBuiltin(text + t.body, t.len);
  if (b >= 0) {
    e.function = uint32_t(b);
  } else {
    if (!externs.set) externs.set = externBegin();
    int f = externFind(externs.set, std::string(text + t.body, t.len));
    if (f < 0) return fail(kErrUndefinedExternal, t.pos);
    e.function = uint32_t(f);
    e.external = true;
  }
  ops.push_back(e);
  return true;
}

// An operand where one is expected; false with the error set otherwise.
bool Compiler::operand(const Token& t) {
  switch (t.kind) {
    case TokKind::Number:
      emit(kOpNumber, uint32_t(t.number), 1);
      return true;
    case TokKind::String:
      emit(kOpString, addToPool(text + t.body, t.len), 1);
      return true;
    case TokKind::Tag: {
      size_t i = 0;
      while (i < tags.size() && !sameNoCase(tags[i], text + t.body, t.len)) ++i;
      if (i == tags.size()) {
        // An eleventh distinct tag fails here; repeats of tags already seen are still accepted.
        if (tags.size() == size_t(kMaxTags)) return fail(kErrTooManyTags, t.pos);
        tags.emplace_back(text + t.body, t.len);
        tagOffsets.push_back(addToPool(text + t.body, t.len));
      }
      emit(kOpTag, uint32_t(i), 1);
      return true;
    }
    // Call and Operator tokens are dealt with in atOperand before operand is reached.
    default:
      return fail(kErrInternal, t.pos);
  }
}

// Only called when the top entry is Binary or Unary; groups and calls are removed by popUntilGroup
// or atOperand.
void Compiler::popOperator() {
  StackEntry e = ops.back();
  ops.pop_back();
  emit(e.op, 0, e.kind == Entry::Binary ? -1 : 0);
}

bool Compiler::binaryOperator(const Token& t) {
  int level = t.op->level;
  // Popping equal levels makes binary operators left-associative: "a-b-c" emits a b SUB c SUB.
  while (!ops.empty() && (ops.back().kind == Entry::Binary || ops.back().kind == Entry::Unary) &&
         ops.back().level >= level)
    popOperator();
  ops.push_back(StackEntry{Entry::Binary, t.op->op, level});
  return true;
}

// Pops operators up to the innermost "(" or call, which is removed and handed back.
bool Compiler::popUntilGroup(size_t at, StackEntry* group) {
  while (!ops.empty() && (ops.back().kind == Entry::Binary || ops.back().kind == Entry::Unary))
    popOperator();
  // Running out of entries means a ")" with no open group or call.
  if (ops.empty()) return fail(kErrBadCharacter, at);
  *group = ops.back();
  ops.pop_back();
  return true;
}

bool Compiler::finishCall(const StackEntry& call, size_t at) {
  int argc = call.args;
  if (argc > kMaxArgs) return fail(kErrTooManyArgs, at);
  // The argument count is pushed as a number above the arguments; the call pops it and argc
  // arguments and pushes one result, a net change of -argc after the +1 for the count.
  if (call.external) {
    emit(kOpNumber, uint32_t(argc), 1);
    emit(kOpCallExtern, call.function, -argc);  // pops argc and the arguments, pushes the result
    return true;
  }
  const Builtin* b = builtin(call.function);
  // A built-in must get exactly its declared count; its call pops argc values and pushes one, net
  // 1-argc.
  if (!b || b->argc != argc) return fail(kErrWrongArgCount, at);
  emit(kOpCall, call.function, 1 - argc);
  return true;
}

bool Compiler::closeGroup(const Token& t) {
  StackEntry group{};
  if (!popUntilGroup(t.pos, &group)) return false;
  if (group.kind == Entry::Paren) return true;
  // Commas count the arguments before them; this adds the last one, so "f(a,b)" reaches 2.
  group.args += 1;
  return finishCall(group, t.pos);
}

bool Compiler::comma(const Token& t) {
  // A comma belongs to the innermost call; it can't separate items of a plain group.
  size_t i = ops.size();
  while (i > 0 && (ops[i - 1].kind == Entry::Binary || ops[i - 1].kind == Entry::Unary)) --i;
  // The search passes over pending operators without popping them, so a comma outside any call
  // fails before anything is emitted.
  if (i == 0 || ops[i - 1].kind != Entry::Call) return fail(kErrBadCharacter, t.pos);
  while (ops.size() > i) popOperator();
  StackEntry& call = ops.back();
  call.args += 1;
  // args counts arguments completed so far: ten arguments have nine commas, and a tenth comma
  // means an eleventh is coming.
  if (call.args >= kMaxArgs) return fail(kErrTooManyArgs, t.pos);
  return true;
}

// A token where an operand is expected. expectOperand tells what the next token must be.
bool Compiler::atOperand(const Token& t, bool* expectOperand) {
  // justOpened is cleared for whatever token follows, so only a ")" immediately after "f(" gives a
  // call with no arguments.
  bool opened = !ops.empty() && ops.back().justOpened;
  if (!ops.empty()) ops.back().justOpened = false;
  // After a call's "(" an operand is still expected, so expectOperand stays true.
  if (t.kind == TokKind::Call) return openCall(t);
  if (t.kind != TokKind::Operator) {
    *expectOperand = false;
    return operand(t);
  }
  // A two-character operator can't start an operand, e.g. "== 1" gives a missing operand.
  if (t.op->text[1]) return fail(kErrMissingOperand, t.pos);  // "!=", "&&" and the like
  switch (t.op->text[0]) {
    case '(': ops.push_back(StackEntry{Entry::Paren, Op(0), -1}); return true;
    case '!': ops.push_back(StackEntry{Entry::Unary, kOpNot, kUnaryLevel}); return true;
    case '-': ops.push_back(StackEntry{Entry::Unary, kOpNeg, kUnaryLevel}); return true;
    case '+': return true;  // unary plus does nothing
    case ')':
      if (opened) {  // a call without arguments
        StackEntry call = ops.back();
        ops.pop_back();
        *expectOperand = false;
        return finishCall(call, t.pos);
      }
      [[fallthrough]];
    // "," or ")" with nothing open is a bad character ("" then ")" at the start); inside a group,
    // as in "()" or "f(a,)", it is a missing operand.
    case ',':
      if (ops.empty()) return fail(kErrBadCharacter, t.pos);
      [[fallthrough]];
    default:
      return fail(kErrMissingOperand, t.pos);
  }
}

// A token where an operator is expected.
bool Compiler::atOperator(const Token& t, bool* expectOperand) {
  // Any non-operator token is treated like "(", so a number, string, tag or call right after an
  // operand gives a missing operator.
  const char* sym = t.kind == TokKind::Operator ? t.op->text : "(";
  switch (sym[0]) {
    case '(':
    case '!':
      // "(" and "!" can't follow an operand, but "!=" passes on to binaryOperator.
      if (sym[1] != '=') return fail(kErrMissingOperator, t.pos);
      break;
    case ')': return closeGroup(t);
    case ',':
      *expectOperand = true;
      return comma(t);
    default: break;
  }
  *expectOperand = true;
  return binaryOperator(t);
}

bool Compiler::atEnd(const Token& t, bool expectOperand) {
  if (expectOperand) return fail(kErrUnexpectedEnd, t.pos);
  while (!ops.empty()) {
    // An open "(" or call left on the stack means its ")" never came.
    if (ops.back().kind == Entry::Paren || ops.back().kind == Entry::Call)
      return fail(kErrMissingRightParen, t.pos);
    popOperator();
  }
  return true;
}

bool Compiler::run() {
  bool expectOperand = true;
  for (;;) {
    Token t = next();
    switch (t.kind) {
      case TokKind::Unterminated: return fail(kErrUnterminatedString, t.pos);
      case TokKind::Bad: return fail(kErrBadCharacter, t.pos);
      case TokKind::End: return atEnd(t, expectOperand);
      default: break;
    }
    // Tokens alternate between operand and operator positions; each handler sets whether the next
    // token must be an operand.
    bool ok = expectOperand ? atOperand(t, &expectOperand) : atOperator(t, &expectOperand);
    if (!ok) return false;
  }
}

// An empty or blank expression compiles as "1", so it evaluates to true; its errors are then
// reported at position 0.
bool onlySpaces(const char* s) {
  for (; *s; ++s)
    if (!isSeparator(static_cast<unsigned char>(*s))) return false;
  return true;
}

// Rounds up to a multiple of a, e.g. alignUp(61, 4) is 64.
size_t alignUp(size_t n, size_t a) { return (n + a - 1) / a * a; }

// Lays the compiled form out; false when it would not fit the 32-bit fields.
bool buildImage(const Compiler& c, std::vector<uint8_t>& image) {
  // The copied text gets its NUL from the zero-filled image, which this extra byte leaves room
  // for.
  const size_t textLen = c.length + 1;
  size_t pool = kHeaderSize + textLen;
  std::string poolBytes = c.pool;
  poolBytes.push_back('\0');  // an offset inside the pool always finds a NUL before its end
  size_t tagTable = alignUp(pool + poolBytes.size(), 4);
  size_t ptrArea = tagTable + 4 * c.tags.size();
  // Room for tags + 1 pointers wherever the caller's buffer puts alignment.
  size_t ptrAreaSize = sizeof(char*) * (c.tags.size() + 1) + alignof(char*);
  // With two tags on a 64-bit build the pointer area takes 8 * 3 + 8 = 32 bytes, enough for two
  // names and the null after an alignment shift of up to 7 bytes.
  size_t program = alignUp(ptrArea + ptrAreaSize, 4);
  size_t total = program + 4 * c.program.size();
  // Keeping the total within the signed 32-bit range lets frmEvalCompile return it as a positive
  // int32_t.
  if (total > 0x7FFFFFFFu) return false;

  // Zero fill leaves the external slot and generation at 0 unless frmEvalCompile sets them.
  image.assign(total, 0);
  uint8_t* p = image.data();
  svx::ByteSpan out{p, total};
  out.put32le(kOffMagic, kMagic);
  out.put32le(kOffTotalSize, uint32_t(total));
  out.put32le(kOffText, uint32_t(kHeaderSize));
  out.put32le(kOffPool, uint32_t(pool));
  out.put32le(kOffPoolSize, uint32_t(poolBytes.size()));
  out.put32le(kOffTagCount, uint32_t(c.tags.size()));
  out.put32le(kOffTagTable, uint32_t(tagTable));
  out.put32le(kOffTagPtrArea, uint32_t(ptrArea));
  out.put32le(kOffTagPtrAreaSize, uint32_t(ptrAreaSize));
  out.put32le(kOffProgram, uint32_t(program));
  out.put32le(kOffProgramWords, uint32_t(c.program.size()));
  out.put32le(kOffMaxDepth, uint32_t(c.maxDepth));
  std::memcpy(p + kHeaderSize, c.text, c.length);
  std::memcpy(p + pool, poolBytes.data(), poolBytes.size());
  for (size_t i = 0; i < c.tagOffsets.size(); ++i)
    out.put32le(tagTable + 4 * i, c.tagOffsets[i]);
  for (size_t i = 0; i < c.program.size(); ++i) out.put32le(program + 4 * i, c.program[i]);
  return true;
}

}  // namespace

}  // namespace frmexpr

using namespace frmexpr;

// Returns -1 after reporting a compile error, the needed size when workspace is null or too small
// (reported only for a non-null workspace), and 0 once the form has been copied in.
extern "C" int32_t frmEvalCompile(const char* expression, void* workspace, uint32_t size) {
  const char* source = expression ? expression : "";
  Compiler c;
  c.text = onlySpaces(source) ? "1" : source;
  c.length = std::strlen(c.text);
  std::vector<uint8_t> image;
  if (!c.run() || !buildImage(c, image)) {
    // buildImage sets no error of its own, so its failure is reported as an internal error.
    if (c.error == kErrNone) c.fail(kErrInternal, c.length);
    reportCompileError(source, c.text == source ? c.errorPos : 0, c.error);
    return -1;
  }
  if (!workspace || size < image.size()) {
    if (workspace) reportWorkspaceTooSmall(uint32_t(image.size()));
    return int32_t(image.size());
  }
  // Externals are registered only after the form is known to fit, so a size query doesn't take a
  // table slot; otherwise the guard discards the set.
  if (c.externs.set && !externEmpty(c.externs.set)) {
    uint32_t slot = 0, generation = 0;
    externRegister(c.externs.set, &slot, &generation);
    c.externs.set = nullptr;
    svx::ByteSpan out{image.data(), image.size()};
    out.put32le(kOffExternSlot, slot);
    out.put32le(kOffExternGeneration, generation);
  }
  std::memcpy(workspace, image.data(), image.size());
  return 0;
}
