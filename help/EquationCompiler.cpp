/*
 * Turns equation text into a tree of expression nodes with the help of a parser library loaded at
 * run time. LoadLibrary must succeed before Compile can work: it checks the library's version and
 * fills the function pointers that Compile calls. During that call the library reports each
 * grammar reduction through ReduceThunk to StandardReduce, which treats FCompEx as a stack: leaves
 * are pushed, and operators replace their operands on top with one node that owns them.
 * FSyntaxError holds the outcome of the latest reduction, with -1 for no error.
 */
#include "help/EquationCompiler.h"

#include <algorithm>
#include <cstring>
#include <mutex>
#include <typeinfo>

#include "foundation/HelpFeed.h"

namespace vsk {

namespace {

// The mutex and the folder are function-local statics, so they are constructed on first use and
// work even when called during another file's static initialisation.
std::mutex& FolderLock() {
  static std::mutex lock;
  return lock;
}
std::filesystem::path& FolderOverride() {
  static std::filesystem::path folder;
  return folder;
}

std::string Text(const char* s) {
  return s ? std::string(s) : std::string();
}
// Changes ASCII letters only, independent of the locale, so the bytes of multi-byte UTF-8
// characters pass through untouched.
std::string Upper(std::string s) {
  for (char& c : s)
    if (c >= 'a' && c <= 'z') c = static_cast<char>(c - 'a' + 'A');
  return s;
}

// Plain function the library can call back; data is the compiler that Compile passed in as this.
void ReduceThunk(void* data, const TRuleResolved* record) {
  // Nothing may leave through the library's frames.
  try {
    if (record) static_cast<TEquationCompiler*>(data)->StandardReduce(*record);
  } catch (const std::exception& e) {
    HelpLogMessage(std::string("TEquationCompiler: ") + e.what());
  } catch (...) {
    HelpLogMessage("TEquationCompiler: reduction failed");
  }
}

template <typename Node>
std::unique_ptr<Node> Make() {
  return std::make_unique<Node>();
}

std::unique_ptr<TOpText> OpText(const std::string& text) {
  auto op = Make<TOpText>();
  op->SetPlainText(text);
  return op;
}

}  // namespace

// Returns a copy made under the lock, so a later SetEqParserFolder cannot change it in the
// caller's hands. An empty override means the program's folder.
std::filesystem::path EqParserFolder() {
  std::lock_guard lock(FolderLock());
  return FolderOverride().empty() ? ProgramFolder() : FolderOverride();
}

void SetEqParserFolder(std::filesystem::path folder) {
  std::lock_guard lock(FolderLock());
  FolderOverride() = std::move(folder);
}

TEquationCompiler::~TEquationCompiler() {
  // The nodes go before the library whose reductions built them.
  FreeCompEx();
  ReleaseLibrary();
}

// The pointers lead into the library's code, so they are cleared before the handle goes; Compile
// then sees a null FCompile and returns false.
void TEquationCompiler::ReleaseLibrary() {
  FGetVersion = nullptr;
  FFinalizeCompile = nullptr;
  FCompile = nullptr;
  FInitCompile = nullptr;
  CompilerDLLHandle.reset();
}

// The length is limited to the array because a version that fills FVersion completely leaves no
// terminating zero.
std::string TEquationCompiler::Version() const {
  return std::string(FVersion, strnlen(FVersion, sizeof FVersion));
}

// False with an empty message means that the folder, the library or its GetVersion was not found;
// a message is set only for a wrong version or a missing entry. Any library loaded earlier is
// released first, even if the new one then fails.
bool TEquationCompiler::LoadLibrary(const std::filesystem::path& folder, std::string& message) {
  message.clear();
  ReleaseLibrary();
  if (folder.empty()) return false;
  std::string error;
  CompilerDLLHandle = DynamicLibrary::Open(folder / "EqParser.so", &error);
  if (!CompilerDLLHandle) return false;
  FGetVersion = reinterpret_cast<TGetVersion*>(CompilerDLLHandle->Symbol("GetVersion"));
  if (!FGetVersion) {
    ReleaseLibrary();
    return false;
  }
  // Room beyond the 11 bytes of the interface, so that a library that writes more cannot reach
  // past the buffer; only the 11 count.
  char buffer[256] = {};
  FGetVersion(buffer);
  std::memcpy(FVersion, buffer, sizeof FVersion);
  const std::string found = Version();
  if (found != eqparser::kVersion) {
    message = "Compiler DLL version mismatch: Found \"" + found + "\", expected \"" + eqparser::kVersion + "\".";
    ReleaseLibrary();
    return false;
  }
  // Each entry pairs a symbol name with the address of the member that receives it, so the loop
  // can fill pointers of different types.
  const std::pair<const char*, void**> entries[] = {{"Compile", reinterpret_cast<void**>(&FCompile)},
                                                    {"InitCompile", reinterpret_cast<void**>(&FInitCompile)},
                                                    {"FinalizeCompile", reinterpret_cast<void**>(&FFinalizeCompile)}};
  for (const auto& [name, slot] : entries) {
    *slot = CompilerDLLHandle->Symbol(name);
    if (*slot == nullptr) {
      // One report names the entry that is missing; the library is of no use without it.
      message = std::string("Compiler DLL : Function \"") + name + "\" missing.";
      ReleaseLibrary();
      return false;
    }
  }
  return true;
}

void TEquationCompiler::FreeCompEx() {
  FCompEx.clear();
}

// True means only that the library ran; whether the text parsed is told by FSyntaxError. The
// callback record and the text are locals, valid just for the duration of the call.
bool TEquationCompiler::Compile(const std::string& source) {
  FreeCompEx();
  FReductionCount = 0;
  if (!FCompile) return false;
  const std::string text = source + "\r\n";
  const TOnStandardReduce reduce{&ReduceThunk, this};
  FCompile(&reduce, text.c_str());
  return true;
}

bool TEquationCompiler::Take(size_t count, int32_t position) {
  if (FCompEx.size() >= count) return true;
  // A reduction of more operands than were reported is the library's fault: it counts as a
  // syntax error there, and the stack stays as it is.
  FSyntaxError = position;
  return false;
}

void TEquationCompiler::StandardReduce(const TRuleResolved& RuleResolved) {
  ++FReductionCount;
  const int64_t count = eqparser::ArgumentCount(RuleResolved.Arguments);
  // An argument beyond the reported count gives null, which value and ident turn into an empty
  // string, so the rules below can ask for any index.
  const auto arg = [&](int64_t i) -> const TRuleArgument* {
    return i < count ? &RuleResolved.Arguments[i] : nullptr;
  };
  const auto value = [&](int64_t i) { return arg(i) ? Text(arg(i)->Value) : std::string(); };
  const auto ident = [&](int64_t i) { return arg(i) ? Text(arg(i)->Ident) : std::string(); };
  const int32_t rule = RuleResolved.RuleIdent;
  // The position a faulty reduction is reported at, counted from 1 as the library's are.
  const int32_t position = std::max<int32_t>(RuleResolved.InputStringPos, 0) + 1;

  if (rule < 0) {
    const std::string pos = value(0);
    int32_t n = 0;
    bool digits = !pos.empty();
    for (char c : pos) {
      // Testing n before it is multiplied keeps it within 32 bits: the largest n let through,
      // 100000000, becomes at most 1000000009. Text that is empty, too long or not all digits
      // gives position 0.
      if (c < '0' || c > '9' || n > 100000000) {
        digits = false;
        break;
      }
      n = n * 10 + (c - '0');
    }
    FSyntaxError = digits ? n : 0;
  } else {
    // Set before the rules run, so that a failing Take below can still replace it with a position.
    FSyntaxError = -1;
  }

  // The sign: only with fewer than three symbols; with three, rule 5 is an operator between two
  // operands below.
  if (rule == eqparser::ruleSign && count < 3 && Take(1, position)) {
    const std::string sign = value(0);
    const TExpression& top = *Top();
    // An exact type match picks out plain leaves: "-" before the leaf "x" just makes the text
    // "-x", while any derived node is wrapped in a TMonaryOp.
    if (typeid(top) == typeid(TExpression)) {
      if (sign == "-" || sign == "+") Top()->SetPlainText(sign + Top()->PlainText());
    } else {
      auto monary = Make<TMonaryOp>();
      monary->AddArg(std::move(FCompEx.back()));
      monary->SetOpExp(OpText(sign == "-" || sign == "+" ? sign : std::string()));
      FCompEx.back() = std::move(monary);
    }
  }

  if (rule == eqparser::ruleFunction && Take(1, position)) {
    const std::string name = value(0);
    auto bracket = Make<TBracket>();
    bracket->SetBracketType(btRound);
    bracket->AddArg(std::move(FCompEx.back()));
    auto monary = Make<TMonaryOp>();
    monary->AddArg(std::move(bracket));
    monary->SetOperator(Upper(name));
    auto op = OpText(name);
    // The operator text gets a plain pointer to the node that will own it, so this must come
    // before monary is moved onto the stack.
    op->SetArgument(monary.get());
    monary->SetOpExp(std::move(op));
    FCompEx.back() = std::move(monary);
  }

  if (rule == eqparser::ruleValue) {
    const std::string first = ident(0);
    // One or two arguments starting with "SumInt" or "Function" push nothing, as the value is
    // already the node on top of the stack.
    if (count == 0 || (count <= 2 && first != "SumInt" && first != "Function")) {
      auto leaf = Make<TExpression>();
      leaf->SetPlainText(Text(RuleResolved.RuleString));
      FCompEx.push_back(std::move(leaf));
    } else if ((count == 3 || count == 4) && value(0) != "{" && Take(1, position)) {
      // Four arguments mean angle brackets; with three, "(" gives round and any other opening
      // square. A "{" group gets no bracket node and leaves its content as it is.
      auto bracket = Make<TBracket>();
      bracket->SetBracketType(count == 4 ? btAngle : value(0) == "(" ? btRound : btSquare);
      bracket->AddArg(std::move(FCompEx.back()));
      FCompEx.back() = std::move(bracket);
    }
  }

  const bool twoOperand = rule == eqparser::ruleSum || rule == eqparser::ruleSign || rule == eqparser::ruleProduct ||
                          rule == eqparser::ruleScript || rule == eqparser::ruleRelation;
  const bool lineBreak = rule == eqparser::ruleLineBreak;
  // Take stands last, so it records an error only when the rule and count already match.
  if ((twoOperand || lineBreak) && count == 3 && Take(2, position)) {
    const std::string op = value(1);
    TExpressionPtr node;
    if (lineBreak) {
      node = Make<TNewLine>();
    } else if (op == "/") {
      node = Make<TOverOp>();
    } else if (op == "^" || op == "_") {
      node = Make<TSubSup>();
      node->SetOperator(op);
    } else if (op.starts_with("!")) {
      node = Make<TSubSupRev>();
      node->SetOperator(op);
    } else {
      node = Make<TBinaryOp>();
    }
    // The right operand was pushed last and comes off first; for "a/b" the node still receives a,
    // then b.
    TExpressionPtr right = std::move(FCompEx.back());
    FCompEx.pop_back();
    node->AddArg(std::move(FCompEx.back()));
    node->AddArg(std::move(right));
    node->SetOpExp(OpText(op));
    FCompEx.back() = std::move(node);
  }

  if (rule == eqparser::ruleBigOperator && Take(3, position)) {
    const std::string name = value(0);
    auto node = Make<TIntSum>();
    const size_t n = FCompEx.size();
    for (size_t i = n - 3; i < n; ++i) node->AddArg(std::move(FCompEx[i]));
    // With n = 5, entries 2 to 4 have been moved out; shrinking to 3 leaves the emptied entry 2 on
    // top as the place for the new node.
    FCompEx.resize(n - 2);
    node->SetOperator(name);
    node->SetOpExp(OpText(Upper(name)));
    FCompEx.back() = std::move(node);
  }
}

}  // namespace vsk
