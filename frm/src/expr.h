// Internals of the dialog expression language: error numbers, the layout of the compiled
// form, the postfix opcodes, operand values and the built-in functions.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>

#include "frm.h"
#include "plat/bytes.h"

namespace frmexpr {

// ---- Error numbers (their texts are part of the reports users see) ----
enum Error : int {
  kErrNone = 0,
  kErrUnterminatedString = 1,
  kErrUnexpectedEnd = 2,
  kErrBadCharacter = 3,
  kErrMissingOperator = 4,
  kErrMissingOperand = 5,
  kErrMissingComma = 6,
  kErrMissingRightParen = 7,
  kErrArgNotNumeric = 8,
  kErrArgNotString = 9,
  kErrPartialNotNumeric = 10,
  kErrPartialNotString = 11,
  kErrTagNotNumeric = 12,
  kErrTooManyTags = 13,
  kErrTooManyArgs = 14,
  kErrWrongArgCount = 15,
  kErrInternal = 16,
  kErrUndefinedExternal = 17,
};
const char* errorText(int error);

constexpr int kMaxTags = 10;
constexpr int kMaxArgs = 10;

// ---- Compiled form ----
// A header of little-endian 32-bit fields, then the expression text (NUL-terminated), the
// string pool (NUL-terminated strings, ending in a NUL), the tag table (pool offsets, one
// per tag), room for the tag pointer array that frmEvalTags fills, and the program.
// Everything is addressed by offsets, so a compiled expression may be copied.
constexpr uint32_t kMagic = 0x31584546;  // "FEX1"
constexpr uint32_t kMagicFreed = 0;
constexpr size_t kOffMagic = 0;
constexpr size_t kOffTotalSize = 4;
constexpr size_t kOffText = 8;
constexpr size_t kOffPool = 12;
constexpr size_t kOffPoolSize = 16;
constexpr size_t kOffTagCount = 20;
constexpr size_t kOffTagTable = 24;
constexpr size_t kOffTagPtrArea = 28;
constexpr size_t kOffTagPtrAreaSize = 32;
constexpr size_t kOffProgram = 36;
constexpr size_t kOffProgramWords = 40;
constexpr size_t kOffMaxDepth = 44;
constexpr size_t kOffExternSlot = 48;  // 0: calls no external function
constexpr size_t kOffExternGeneration = 52;
constexpr size_t kHeaderSize = 56;

// Every instruction is two 32-bit words: the opcode and its argument (0 when unused).
enum Op : uint32_t {
  kOpNumber = 1,  // arg: the value
  kOpString,      // arg: pool offset of the literal
  kOpTag,         // arg: tag number
  kOpOr,
  kOpAnd,
  kOpEq,
  kOpNe,
  kOpLt,
  kOpGt,
  kOpLe,
  kOpGe,
  kOpAdd,
  kOpSub,
  kOpMul,
  kOpDiv,
  kOpMod,
  kOpNot,
  kOpNeg,
  kOpCall,        // arg: built-in function number
  kOpCallExtern,  // arg: function number in the expression's external set; argc on the stack
  kOpLast = kOpCallExtern
};

// A checked view of a compiled expression; valid is false when the header doesn't hold up.
struct Compiled {
  bool valid = false;
  const uint8_t* base = nullptr;
  uint32_t size = 0;
  const char* text = "";
  const char* pool = nullptr;
  uint32_t poolSize = 0;
  uint32_t tagCount = 0;
  uint32_t tagTable = 0;
  uint32_t tagPtrArea = 0;
  uint32_t tagPtrAreaSize = 0;
  uint32_t program = 0;
  uint32_t programWords = 0;
  uint32_t maxDepth = 0;
  uint32_t externSlot = 0;
  uint32_t externGeneration = 0;
  const char* tagName(uint32_t tag) const;
  // Words of a compiled form are little-endian; a word outside it reads 0.
  uint32_t word(uint32_t index) const { return bytes().u32le(program + size_t(index) * 4); }
  svx::ByteView bytes() const { return svx::ByteView{base, size}; }
};
Compiled view(const void* compiled);

// ---- Operand values ----
enum class Kind : uint8_t { Number, String, Tag };
struct Value {
  Kind kind = Kind::Number;
  int32_t number = 0;       // Number
  const char* text = "";    // String and Tag: never null
};

// Room for a number written as text ("%ld" of a 32-bit value).
struct TextBuf {
  char chars[16];
};
const char* asText(const Value& v, TextBuf& buf);
int32_t asNumber(const Value& v);
bool isNumericText(const char* s);  // optional sign then digits only; "" yes, a lone sign no
bool isNumeric(const Value& v);
int32_t readNumber(const char* s);  // atol rules, saturating at the 32-bit limits
int compareNoCase(const char* a, const char* b);  // _stricmp order: lower-case bytes
int32_t compareValues(const Value& a, const Value& b);  // <0, 0, >0 by the comparison rule

// ---- Built-in functions ----
struct Builtin {
  const char* name;
  int argc;
  Value (*fn)(const Value* args);
};
// The built-in function of that name (without regard to case), -1 when none.
int findBuiltin(const char* name, size_t len);
const Builtin* builtin(uint32_t index);

// ---- External functions ----
// A set of external functions found for one compiled expression, with the module they live
// in. Registered in a process table; the compiled form keeps the slot and generation.
struct ExternSet;
ExternSet* externBegin();  // a fresh set using the current hook
// Looks a function up (the module is acquired on first use); its number in the set or -1.
int externFind(ExternSet* set, const std::string& name);
bool externEmpty(const ExternSet* set);
// Hands the set to the process table; slot and generation go into the compiled form.
void externRegister(ExternSet* set, uint32_t* slot, uint32_t* generation);
void externDiscard(ExternSet* set);  // releases an unregistered set
FRMEVALFUNC externFunction(uint32_t slot, uint32_t generation, uint32_t index);
void externRelease(uint32_t slot, uint32_t generation);

// ---- Reports ----
// The dialog manager's error report, which gets "%s in %s" when no print function is set.
void setErrorReport(void (*report)(const char* line));
FRMEVALPRINT printFunction();
void reportCompileError(const char* expression, size_t position, int error);
void reportWorkspaceTooSmall(uint32_t needed);
void reportRuntimeError(const Compiled& c, int error, const char* const* values, int32_t count);

}  // namespace frmexpr
