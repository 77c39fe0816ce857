/*
 * Turns formula text into a stream of callback records while it parses, and builds no tree of its
 * own. Parse wraps the text in a TParser, whose Run descends through one method per precedence
 * level, from Lines down to Value, with one token of look-ahead. A level gets back only a TPart,
 * the span and height of its operand, and cuts the text for its report out of the source. A syntax
 * error unwinds the whole descent after its report, so the callback may already hold reductions of
 * the part before it.
 */
#include "libs/eqparser/EqParser.h"

#include "platform/Text.h"

#include <algorithm>
#include <cstring>
#include <initializer_list>
#include <string>
#include <string_view>
#include <vector>

// Rules and the symbols they report:
//   1  Lines    -> Lines "#" Relation
//   35 Relation -> Relation ("=" | "<" | ">" | "<=" | ">=" | "<>") Sum
//   3  Sum      -> Sum ("+" | "-") Product
//   7  Product  -> Product ("*" | "/" | "//" | "/*") Factor
//   5  Factor   -> ("-" | "+") Factor                      (the sign, two symbols)
//   8  Script   -> Script ("^" | "_" | "!^" | "!_") Operand
//   10 Value    -> Number | Name | Function | SumInt            (Name: "%tau", "x'", "I0")
//               |  "(" Lines ")" | "[" Lines "]" | "{" Lines "}"
//               |  "<" Sum ">" GroupEnd                    (four symbols: the angle group)
//   22 Function -> Name "(" Lines ")"
//   23 SumInt   -> Name "(" "from" Lines "to" Lines "," Lines ")"   (Name: int, sum or prod)
// A syntax error is reported once, as rule -1 with the 1-based position in its only symbol.

namespace eqparser {
namespace {

enum TTokenKind : uint8_t { tkEnd, tkNumber, tkName, tkSymbol, tkBad };

struct TToken {
  TTokenKind Kind = tkEnd;
  int32_t Pos = 0;
  std::string_view Text;
};

// One symbol of a reduction as the parser builds it.
struct TSymbol {
  const char* Ident;
  // An owned copy, because the callback gets zero-terminated strings and a piece cut from the
  // source has no zero behind it.
  std::string Value;
  int32_t FirstPos;
  int32_t Length;
};

// Thrown by Fail once the error is reported and caught in Run; it carries nothing, since the
// callback already has the position.
struct TAbort {};

// "%" begins the names of symbols ("%tau"); bytes from 0x80 on are letters of UTF-8 text.
bool IsNameStart(unsigned char c) {
  return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || c == '%' || c >= 0x80;
}
bool IsNameChar(unsigned char c) {
  return IsNameStart(c) || (c >= '0' && c <= '9') || c == '\'';
}
// "§" opens an angle group in the formula code a compiled tree is kept in, so no name may hold it.
bool IsSectionSign(std::string_view s, size_t i) {
  // `i` must lie within `s`, or substr throws. Both bytes count as name letters by themselves, so
  // Lex has to ask here before it starts or extends a name.
  return s.substr(i, 2) == "\xC2\xA7";
}
bool IsDigit(unsigned char c) {
  return c >= '0' && c <= '9';
}
class TParser {
 public:
  TParser(const TOnStandardReduce& reduce, std::string_view source) : FReduce(reduce), FSource(source) {
    // An error at the end is placed just behind the last character, not behind the line end.
    FEnd = static_cast<int32_t>(source.find_last_not_of(" \t\r\n") + 1);
  }

  int32_t Run() {
    // Blank text is settled before anything is reported. The token peeked at stays buffered for
    // Lines.
    if (Peek().Kind == tkEnd) return 2;
    try {
      Lines();
      // Lines stops at the first token that continues no rule. In "a b" that is "b", reported as
      // position 3, after "a" has been reported as a value.
      if (Peek().Kind != tkEnd) Fail(Peek().Pos);
    } catch (const TAbort&) {
      return 1;
    }
    return 0;
  }

 private:
  // The span and height of what a rule parsed.
  struct TPart {
    int32_t Start = 0;
    int32_t End = 0;
    // Levels of the caller's tree, counted from 1 for a number or name. It also grows along a
    // chain, where this parser only loops, so FNesting can't stand in for it.
    int Height = 0;
  };

  // --- tokens ---
  TToken Peek() {
    if (!FHasToken) {
      // Lex reads from FPos without moving it; Next alone advances. Tokens are handed out as
      // copies, so one that a rule holds stays valid when the buffer is refilled.
      FToken = Lex();
      FHasToken = true;
    }
    return FToken;
  }
  TToken Next() {
    const TToken t = Peek();
    FHasToken = false;
    FPos = t.Pos + static_cast<int32_t>(t.Text.size());
    return t;
  }
  bool PeekSymbol(std::string_view s) {
    const TToken t = Peek();
    return t.Kind == tkSymbol && t.Text == s;
  }
  bool PeekKeyword(std::string_view k) {
    const TToken t = Peek();
    return t.Kind == tkName && vsk::EqualsIgnoreCase(t.Text, k);
  }
  TToken Lex() const {
    size_t i = static_cast<size_t>(FPos);
    while (i < FSource.size() && (FSource[i] == ' ' || FSource[i] == '\t' || FSource[i] == '\r' || FSource[i] == '\n'))
      ++i;
    TToken t;
    t.Pos = static_cast<int32_t>(i);
    if (i >= FSource.size()) {
      // In "a + " the missing operand is thus reported at position 4, just behind the "+",
      // whatever blanks follow.
      t.Pos = FEnd;
      return t;
    }
    const auto c = static_cast<unsigned char>(FSource[i]);
    size_t j = i + 1;
    if (IsDigit(c) || (c == '.' && i + 1 < FSource.size() && IsDigit(static_cast<unsigned char>(FSource[i + 1])))) {
      t.Kind = tkNumber;
      // Back to the first character, so that the point of ".5" is taken by the branch below and a
      // second point ends the number: ".5.2" gives ".5" and ".2".
      j = i;
      while (j < FSource.size() && IsDigit(static_cast<unsigned char>(FSource[j]))) ++j;
      if (j < FSource.size() && FSource[j] == '.') {
        ++j;
        while (j < FSource.size() && IsDigit(static_cast<unsigned char>(FSource[j]))) ++j;
      }
      // An exponent only when digits follow, so that "2e" stays a number and a name apart.
      if (j < FSource.size() && (FSource[j] == 'e' || FSource[j] == 'E')) {
        size_t k = j + 1;
        if (k < FSource.size() && (FSource[k] == '+' || FSource[k] == '-')) ++k;
        if (k < FSource.size() && IsDigit(static_cast<unsigned char>(FSource[k]))) {
          while (k < FSource.size() && IsDigit(static_cast<unsigned char>(FSource[k]))) ++k;
          j = k;
        }
      }
    } else if (IsNameStart(c) && !IsSectionSign(FSource, i)) {
      t.Kind = tkName;
      while (j < FSource.size() && IsNameChar(static_cast<unsigned char>(FSource[j])) && !IsSectionSign(FSource, j))
        ++j;
    } else {
      static constexpr std::string_view kTwo[] = {"!^", "!_", "<=", ">=", "<>", "//", "/*"};
      static constexpr std::string_view kOne = "+-*/^_=<>()[]{},#";
      t.Kind = tkBad;
      // Pairs are tried before single characters, otherwise "<=" would be read as "<" and "=". A
      // lone "!" is in neither list and stays tkBad, which no rule accepts.
      for (std::string_view two : kTwo)
        if (FSource.substr(i, 2) == two) {
          t.Kind = tkSymbol;
          j = i + 2;
        }
      if (t.Kind == tkBad && kOne.find(static_cast<char>(c)) != std::string_view::npos) t.Kind = tkSymbol;
    }
    t.Text = FSource.substr(i, j - i);
    return t;
  }

  // --- reports ---
  [[noreturn]] void Fail(int32_t pos) {
    // Positions count bytes from 0 inside the parser and from 1 in the reported text. A letter of
    // two UTF-8 bytes moves what follows by two.
    Report(ruleSyntaxError, pos, pos, ridNone, {TSymbol{"Position", std::to_string(pos + 1), pos, 0}});
    throw TAbort{};
  }

  void Report(int32_t rule, int32_t start, int32_t end, TReduceID kind, std::initializer_list<TSymbol> symbols) {
    const std::string ruleString(FSource.substr(static_cast<size_t>(start), static_cast<size_t>(end - start)));
    // The counted array: its element count, then the elements.
    FArguments.assign(1 + symbols.size() * (sizeof(TRuleArgument) / sizeof(uint64_t)), 0);
    FArguments[0] = symbols.size();
    auto* arguments = reinterpret_cast<TRuleArgument*>(FArguments.data() + 1);
    size_t i = 0;
    for (const TSymbol& s : symbols) {
      arguments[i] = TRuleArgument{s.Ident, s.Value.c_str(), s.FirstPos, s.Length};
      ++i;
    }
    TRuleResolved record{};
    record.RuleIdent = rule;
    record.RuleString = ruleString.c_str();
    record.RuleStringLgt = static_cast<int32_t>(ruleString.size());
    record.ReduceID = kind;
    record.InputStringPos = start;
    record.Arguments = symbols.size() == 0 ? nullptr : arguments;
    // The record, its strings and the argument array last only for this call: the strings die with
    // it and the next report refills FArguments. A callback must copy what it wants to keep.
    FReduce.Code(FReduce.Data, &record);
  }

  TSymbol Of(const char* ident, const TPart& part) const {
    return TSymbol{ident, std::string(FSource.substr(static_cast<size_t>(part.Start), static_cast<size_t>(part.End - part.Start))),
                   part.Start, part.End - part.Start};
  }
  static TSymbol Of(const char* ident, const TToken& t) {
    return TSymbol{ident, std::string(t.Text), t.Pos, static_cast<int32_t>(t.Text.size())};
  }
  void CheckHeight(int height, int32_t pos) {
    if (height > kMaxHeight) Fail(pos);
  }

  // --- rules ---
  // A left-associative chain of one rule over the operators `ops`.
  template <typename Operand>
  TPart Chain(int32_t rule, const char* ident, const char* operandIdent, std::initializer_list<std::string_view> ops,
              Operand operand) {
    // Both operands are reported inside operand() before the rule that joins them. "a-b-c" reports
    // a, b, "a-b", c, "a-b-c", which makes the operators group to the left.
    TPart left = operand();
    for (;;) {
      const TToken op = Peek();
      bool match = false;
      for (std::string_view o : ops) match = match || (op.Kind == tkSymbol && op.Text == o);
      if (!match) return left;
      Next();
      const TPart right = operand();
      // Each operator adds a level, so a sum of 100 names has height 100 and passes, while the
      // 101st name fails at the "+" before it.
      const TPart whole{left.Start, right.End, std::max(left.Height, right.Height) + 1};
      CheckHeight(whole.Height, op.Pos);
      Report(rule, whole.Start, whole.End, ridNone, {Of(ident, left), Of("Operator", op), Of(operandIdent, right)});
      left = whole;
    }
  }

  TPart Lines() {
    return Chain(ruleLineBreak, "Lines", "Relation", {"#"}, [this] { return Relation(); });
  }
  TPart Relation() {
    return Chain(ruleRelation, "Relation", "Sum", {"=", "<", ">", "<=", ">=", "<>"}, [this] { return Sum(); });
  }
  TPart Sum() {
    return Chain(ruleSum, "Sum", "Product", {"+", "-"}, [this] { return Product(); });
  }
  TPart Product() {
    return Chain(ruleProduct, "Product", "Factor", {"*", "/", "//", "/*"}, [this] { return Factor(); });
  }
  // A sign before a factor; `scripted` parses what follows the sign with its scripts.
  TPart Signed(bool scripted) {
    const TToken sign = Peek();
    if (sign.Kind == tkSymbol && (sign.Text == "-" || sign.Text == "+")) {
      Next();
      Enter(sign.Pos);
      // The flag is passed on through repeated signs. From Factor the sign covers the scripts too:
      // "-a^2" is the sign of "a^2".
      const TPart operand = Signed(scripted);
      --FNesting;
      const TPart whole{sign.Pos, operand.End, operand.Height + 1};
      CheckHeight(whole.Height, sign.Pos);
      Report(ruleSign, whole.Start, whole.End, ridNone, {Of("Operator", sign), Of("Factor", operand)});
      return whole;
    }
    return scripted ? Script() : Value();
  }
  TPart Factor() { return Signed(true); }
  TPart Script() {
    // Here a sign covers just the next value, so "a^-b^c" groups as "(a^-b)^c".
    return Chain(ruleScript, "Script", "Value", {"^", "_", "!^", "!_"}, [this] { return Signed(false); });
  }

  void Enter(int32_t pos) {
    // Stops the descent on the way down. CheckHeight comes too late for that, as it runs when the
    // operand has already returned. Each Enter is paired with a --FNesting, which a Fail may skip
    // because the parse ends with it.
    if (++FNesting > kMaxHeight) Fail(pos);
  }
  TToken Expect(std::string_view symbol) {
    if (!PeekSymbol(symbol)) Fail(Peek().Pos);
    return Next();
  }

  TPart Value() {
    const TToken t = Peek();
    // "from" and "to" in any case are never operands, not even as function names; they fall
    // through to Fail below.
    if (t.Kind == tkNumber || (t.Kind == tkName && !IsKeyword(t.Text))) {
      Next();
      // Blanks before the "(" don't matter: "sin (x)" is a function too. A number takes no
      // argument, so in "2(x)" the "(" is a syntax error.
      if (t.Kind == tkName && PeekSymbol("(")) return Applied(t);
      const TPart leaf{t.Pos, t.Pos + static_cast<int32_t>(t.Text.size()), 1};
      Report(ruleValue, leaf.Start, leaf.End, ridLiteral, {Of(t.Kind == tkNumber ? "Number" : "Name", t)});
      return leaf;
    }
    if (t.Kind == tkSymbol && (t.Text == "(" || t.Text == "[" || t.Text == "{" || t.Text == "<")) {
      Next();
      Enter(t.Pos);
      const bool angle = t.Text == "<";
      // Sum leaves ">" alone; Lines would take the closing ">" as a relation and look for another
      // operand.
      const TPart inner = angle ? Sum() : Lines();
      const TToken close = Expect(t.Text == "(" ? ")" : t.Text == "[" ? "]" : t.Text == "{" ? "}" : ">");
      --FNesting;
      const bool braces = t.Text == "{";
      // Braces add no level: "(a)" has height 2 and "{a}" height 1. Nested braces are still
      // limited, by Enter.
      const TPart whole{t.Pos, close.Pos + 1, inner.Height + (braces ? 0 : 1)};
      CheckHeight(whole.Height, t.Pos);
      if (angle)
        Report(ruleValue, whole.Start, whole.End, ridNone,
               {Of("Open", t), Of("Sum", inner), Of("Close", close), TSymbol{"GroupEnd", "", whole.End, 0}});
      else
        Report(ruleValue, whole.Start, whole.End, ridNone, {Of("Open", t), Of("Lines", inner), Of("Close", close)});
      return whole;
    }
    // Empty groups and arguments end here as well: "sin()" fails at its ")", position 5.
    Fail(t.Pos);
  }

  static bool IsKeyword(std::string_view name) { return vsk::EqualsIgnoreCase(name, "from") || vsk::EqualsIgnoreCase(name, "to"); }

  // A name followed by "(": a function of one argument, or an integral, sum or product.
  TPart Applied(const TToken& name) {
    const TToken open = Next();
    Enter(open.Pos);
    const bool big = vsk::EqualsIgnoreCase(name.Text, "int") || vsk::EqualsIgnoreCase(name.Text, "sum") || vsk::EqualsIgnoreCase(name.Text, "prod");
    TPart whole;
    // Without "from" these names are ordinary functions, so "sum(x)" takes the other branch.
    if (big && PeekKeyword("from")) {
      const TToken from = Next();
      // The bound ends at "to" because a name can't follow a complete operand.
      const TPart lower = Lines();
      if (!PeekKeyword("to")) Fail(Peek().Pos);
      const TToken to = Next();
      const TPart upper = Lines();
      const TToken comma = Expect(",");
      const TPart body = Lines();
      const TToken close = Expect(")");
      whole = TPart{name.Pos, close.Pos + 1, std::max({lower.Height, upper.Height, body.Height}) + 2};
      CheckHeight(whole.Height, name.Pos);
      Report(ruleBigOperator, whole.Start, whole.End, ridNone,
             {Of("Name", name), Of("Open", open), Of("Keyword", from), Of("Lines", lower), Of("Keyword", to),
              Of("Lines", upper), Of("Comma", comma), Of("Lines", body), Of("Close", close)});
      // The same span is reported a second time as a value, the form in which the rules above take
      // it as an operand.
      Report(ruleValue, whole.Start, whole.End, ridNone, {Of("SumInt", whole)});
    } else {
      const TPart argument = Lines();
      const TToken close = Expect(")");
      whole = TPart{name.Pos, close.Pos + 1, argument.Height + 3};
      CheckHeight(whole.Height, name.Pos);
      Report(ruleFunction, whole.Start, whole.End, ridNone,
             {Of("Name", name), Of("Open", open), Of("Lines", argument), Of("Close", close)});
      Report(ruleValue, whole.Start, whole.End, ridNone, {Of("Function", whole)});
    }
    --FNesting;
    return whole;
  }

  const TOnStandardReduce& FReduce;
  std::string_view FSource;
  int32_t FPos = 0;
  int32_t FEnd = 0;
  TToken FToken;
  bool FHasToken = false;
  int FNesting = 0;
  std::vector<uint64_t> FArguments;
};

}  // namespace

int32_t Parse(const TOnStandardReduce& reduce, const char* source) {
  if (reduce.Code == nullptr || source == nullptr) return -1;
  // Whatever is thrown below, be it a failed allocation or an exception out of the callback, ends
  // as -1 and doesn't reach the caller.
  try {
    const size_t length = std::strlen(source);
    // Positions are 32-bit in the records.
    if (length > static_cast<size_t>(INT32_MAX / 2)) return -1;
    TParser parser(reduce, std::string_view(source, length));
    return parser.Run();
  } catch (...) {
    return -1;
  }
}

}  // namespace eqparser
