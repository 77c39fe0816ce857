#pragma once
// The binary interface of the equation-parser library ("EqParser.so"): its entry points and the
// records it hands to the caller's reduction callback for every reduction of its grammar. The
// help's formula compiler and the library both include this header; the layouts are fixed, so
// a library built apart from the program stays usable.

#include <cstddef>
#include <cstdint>

extern "C" {

// The kinds of a reduction.
enum TReduceID : uint8_t { ridNone = 0, ridExport = 1, ridLiteral = 2, ridClear = 3, ridScan = 4 };

#pragma pack(push, 1)
// One symbol of a rule's right-hand side.
struct TRuleArgument {
  const char* Ident;  // the grammar symbol's name ("Sum", "Function", "Operator")
  const char* Value;  // the symbol's text
  int32_t FirstPos;
  int32_t Length;
};

// One reduction. `Arguments` points at the first element of a counted array: the element count
// is the 64-bit integer in the 8 bytes before it; null means no arguments.
struct TRuleResolved {
  int32_t RuleIdent;  // negative: a syntax error, its position in Arguments[0].Value
  uint8_t Padding0[4];
  const char* RuleString;  // the source text the rule covers, zero-terminated
  int32_t RuleStringLgt;
  uint8_t ReduceID;  // TReduceID
  uint8_t Padding1[3];
  int32_t InputStringPos;  // where that text starts in the source, from 0
  uint8_t Padding2[4];
  const TRuleArgument* Arguments;
};
#pragma pack(pop)

static_assert(sizeof(TRuleArgument) == 24);
static_assert(offsetof(TRuleArgument, Value) == 8 && offsetof(TRuleArgument, FirstPos) == 16 &&
              offsetof(TRuleArgument, Length) == 20);
static_assert(sizeof(TRuleResolved) == 40);
static_assert(offsetof(TRuleResolved, RuleString) == 8 && offsetof(TRuleResolved, RuleStringLgt) == 16 &&
              offsetof(TRuleResolved, ReduceID) == 20 && offsetof(TRuleResolved, InputStringPos) == 24 &&
              offsetof(TRuleResolved, Arguments) == 32);

// A method of an object: the code, called as Code(Data, &record), then the object.
struct TOnStandardReduce {
  void (*Code)(void* Data, const TRuleResolved* RuleResolved);
  void* Data;
};
static_assert(sizeof(TOnStandardReduce) == 16);

// The entry points, looked up by these names.
using TGetVersion = void(char* DLLVersion);  // writes at most 11 bytes with the closing zero
using TCompile = int32_t(const TOnStandardReduce* DefReduce, const char* Source);
using TInitCompile = int32_t(int32_t Index, const char* Source);
using TFinalizeCompile = int32_t(int32_t Index, const TOnStandardReduce* DefReduce);

}  // extern "C"

namespace eqparser {

// The size of the caller's version buffer, the closing zero included.
inline constexpr size_t kVersionSize = 11;
// The version the program accepts.
inline constexpr const char* kVersion = "1.0.0.0";

// The element count of a counted argument array (0 for none).
inline int64_t ArgumentCount(const TRuleArgument* arguments) {
  if (arguments == nullptr) return 0;
  int64_t count = 0;
  __builtin_memcpy(&count, reinterpret_cast<const unsigned char*>(arguments) - sizeof(int64_t), sizeof count);
  return count;
}

// The rule identifiers the caller builds formula nodes from.
enum TRule : int32_t {
  ruleLineBreak = 1,
  ruleSum = 3,
  ruleSign = 5,
  ruleProduct = 7,
  ruleScript = 8,
  ruleValue = 10,
  ruleFunction = 22,
  ruleBigOperator = 23,
  ruleRelation = 35,
  ruleSyntaxError = -1,
};

}  // namespace eqparser
