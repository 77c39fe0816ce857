#pragma once
// Formula compilation through the equation-parser library ("EqParser.so" in the program's
// folder): the library parses typed formulas and reports each reduction of its grammar, from
// which this compiler builds the formula tree bottom-up on a node stack. The library is loaded
// and checked once per compiler; without it nothing compiles and the help works on.

#include <cstdint>
#include <filesystem>
#include <memory>
#include <span>
#include <string>
#include <vector>

#include "help/Expression.h"
#include "libs/eqparser/EqParserAbi.h"
#include "platform/DynamicLibrary.h"

namespace vsk {

// The folder the library is loaded from: the program's, or the one set for the process (tests,
// installations that keep it apart); empty restores the program's.
std::filesystem::path EqParserFolder();
void SetEqParserFolder(std::filesystem::path folder);

class TEquationCompiler {
 public:
  TEquationCompiler() = default;
  ~TEquationCompiler();
  TEquationCompiler(const TEquationCompiler&) = delete;
  TEquationCompiler& operator=(const TEquationCompiler&) = delete;

  // Loads "EqParser.so" from `folder` and checks its version and entry points. A library that is
  // absent or exports no version is passed over silently; a wrong one is released and `message`
  // says why (for the user). True when it can compile.
  bool LoadLibrary(const std::filesystem::path& folder, std::string& message);
  void ReleaseLibrary();
  bool HasLibrary() const { return FCompile != nullptr; }
  // Compiles through a parser of this process instead of a loaded library (fuzzing, benchmarks).
  void BindCompile(TCompile* compile) { FCompile = compile; }
  // The version text the library reported, up to its first zero.
  std::string Version() const;

  // Frees the previous stack and compiles `source` (followed by CR LF). False when there is no
  // library to compile with.
  bool Compile(const std::string& source);
  // One reduction of the library.
  void StandardReduce(const TRuleResolved& RuleResolved);
  void FreeCompEx();

  std::span<const TExpressionPtr> CompEx() const { return FCompEx; }
  // -1 after a reduction of a rule, the error position after an error report; 0 at first.
  int32_t SyntaxError() const { return FSyntaxError; }
  // The reductions the last compile reported; none: the library found nothing to parse.
  int32_t ReductionCount() const { return FReductionCount; }
  // The formula of the last compile: the bottom node when the last reduction was no error and
  // the stack is not empty; null otherwise.
  TExpression* Formula() const { return FSyntaxError < 0 && !FCompEx.empty() ? FCompEx.front().get() : nullptr; }

 private:
  // Takes the top `count` nodes, oldest first; false (nothing taken) when there are fewer.
  bool Take(size_t count, int32_t position);
  TExpression* Top() const { return FCompEx.back().get(); }

  std::unique_ptr<DynamicLibrary> CompilerDLLHandle;
  char FVersion[eqparser::kVersionSize] = {};
  TGetVersion* FGetVersion = nullptr;
  TFinalizeCompile* FFinalizeCompile = nullptr;
  TCompile* FCompile = nullptr;
  TInitCompile* FInitCompile = nullptr;
  std::vector<TExpressionPtr> FCompEx;
  int32_t FSyntaxError = 0;
  int32_t FReductionCount = 0;
};

}  // namespace vsk
