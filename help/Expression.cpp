// The formula tree: construction, the brace code (reading and writing), the readable form, the
// display text of leaves, links to definitions and the definition list of an equation section.
#include "help/Expression.h"

#include <algorithm>
#include <cstring>
#include <mutex>

#include "foundation/HelpFeed.h"
#include "foundation/SpecialTokens.h"
#include "help/ExpressionText.h"
#include "help/HelpMarkup.h"
#include "platform/Text.h"

namespace vsk {

std::atomic<bool> FormulaErrorTriggered{false};

namespace {

std::mutex& ErrorHandlerLock() {
  static std::mutex lock;
  return lock;
}
std::function<void(const std::string&)>& ErrorHandler() {
  static std::function<void(const std::string&)> handler;
  return handler;
}

// "§" in UTF-8.
constexpr std::string_view kSection = "\xC2\xA7";

// The length of the opening character at i (1 or 2 bytes), 0 when there is none.
size_t OpenerAt(std::string_view s, size_t i) {
  const char c = s[i];
  if (c == '{' || c == '(' || c == '[') return 1;
  if (s.substr(i, 2) == kSection) return 2;
  return 0;
}
bool IsCloser(char c) {
  return c == '}' || c == ')' || c == ']' || c == '$';
}
bool HasOpener(std::string_view s) {
  return s.find_first_of("{([") != std::string_view::npos || s.find(kSection) != std::string_view::npos;
}
bool HasCloser(std::string_view s) {
  return s.find_first_of("})]$") != std::string_view::npos;
}

// The byte length of the first and of the last character of a UTF-8 text.
size_t FirstCharLength(std::string_view s) {
  const auto lead = static_cast<unsigned char>(s[0]);
  size_t n = lead < 0xC0 ? 1 : lead < 0xE0 ? 2 : lead < 0xF0 ? 3 : 4;
  n = std::min(n, s.size());
  for (size_t k = 1; k < n; ++k)
    if ((static_cast<unsigned char>(s[k]) & 0xC0) != 0x80) return k;
  return n;
}
size_t LastCharLength(std::string_view s) {
  size_t n = 1;
  while (n < s.size() && n < 4 && (static_cast<unsigned char>(s[s.size() - n]) & 0xC0) == 0x80) ++n;
  const auto lead = static_cast<unsigned char>(s[s.size() - n]);
  return (n > 1 && lead < 0xC0) ? 1 : n;
}

bool IsSpecialOperator(std::string_view op) {
  return op == "^" || op == "_" || op == "!^" || op == "!_" || op == "/" || op == "\\n" ||
         EqualsIgnoreCase(op, "INT") || EqualsIgnoreCase(op, "SUM") || EqualsIgnoreCase(op, "PROD");
}

TExpressionPtr MakeOpText(std::string_view op) {
  auto o = std::make_unique<TOpText>();
  o->SetPlainText(op);
  return o;
}

// The node of an operator text over its arguments, by the rules of the formula code. Three or
// more arguments of an ordinary operator are a chain, a op b op c, read from the left; `ops`
// holds the operator written in front of each argument (empty where none was).
TExpressionPtr MakeNode(const std::string& op, std::vector<TExpressionPtr> args,
                        const std::vector<std::string>& ops, const std::string& plain) {
  // An operator whose groups never closed has nothing to work on: the group is plain text.
  if (args.empty()) {
    auto leaf = std::make_unique<TExpression>();
    leaf->SetPlainText(plain);
    return leaf;
  }
  const bool special = IsSpecialOperator(op);
  const bool normal = !op.empty() && !special;
  auto fill = [&](TExpressionPtr node) {
    if (!op.empty()) node->SetOpExp(MakeOpText(op));
    node->SetPlainText(plain);
    node->SetOperator(op);
    for (auto& a : args) node->AddArg(std::move(a));
    return node;
  };
  if (normal && args.size() == 2) return fill(std::make_unique<TBinaryOp>());
  if (normal && args.size() > 2) {
    TExpressionPtr left = std::move(args[0]);
    for (size_t k = 1; k < args.size(); ++k) {
      const std::string& step = ops[k].empty() ? op : ops[k];
      std::vector<TExpressionPtr> pair;
      pair.push_back(std::move(left));
      pair.push_back(std::move(args[k]));
      left = MakeNode(step, std::move(pair), {std::string(), std::string()}, std::string());
    }
    if (!plain.empty()) {
      auto row = std::make_unique<TExpression>();
      row->AddArg(std::move(left));
      row->SetPlainText(plain);
      return row;
    }
    return left;
  }
  TExpressionPtr node;
  if (op == "/")
    node = std::make_unique<TOverOp>();
  else if (op == "\\n")
    node = std::make_unique<TNewLine>();
  else if (op == "^" || op == "_")
    node = std::make_unique<TSubSup>();
  else if (op == "!^" || op == "!_")
    node = std::make_unique<TSubSupRev>();
  else if (special)
    node = std::make_unique<TIntSum>();
  else if (!op.empty() && args.size() == 1)
    node = std::make_unique<TMonaryOp>();
  else if (op.empty() && args.size() == 1 && Trimmed(plain).empty())
    return std::move(args[0]);
  else
    return fill(std::make_unique<TExpression>());
  node = fill(std::move(node));
  if (auto* monary = dynamic_cast<TMonaryOp*>(node.get()))
    static_cast<TOpText*>(monary->OpExp())->SetArgument(monary);
  // The operator kinds keep text behind their last group as a row: the node, then the text.
  if (plain.empty()) return node;
  node->SetPlainText("");
  auto row = std::make_unique<TExpression>();
  row->AddArg(std::move(node));
  row->SetPlainText(plain);
  return row;
}

}  // namespace

void SetFormulaErrorHandler(std::function<void(const std::string&)> handler) {
  std::lock_guard lock(ErrorHandlerLock());
  ErrorHandler() = std::move(handler);
}

void ShowErrorMessageHack(const std::string& message) {
  if (FormulaErrorTriggered.exchange(true)) return;
  std::function<void(const std::string&)> handler;
  {
    std::lock_guard lock(ErrorHandlerLock());
    handler = ErrorHandler();
  }
  if (handler)
    handler(message);
  else
    HelpLogMessage(message);
}

// --- construction ------------------------------------------------------------------------------

namespace {
// Copies of one font share its data; a font made per node would cost more than the node.
const QFont& InitialFont() {
  static const QFont font(QStringLiteral("Times New Roman"));
  return font;
}
}  // namespace

TExpression::TExpression() : FDefaultFont(InitialFont()) {}
TExpression::~TExpression() = default;

void TExpression::AddArg(TExpressionPtr arg) {
  FArguments.push_back(std::move(arg));
}
void TExpression::SetPlainText(std::string_view value) {
  FPlainText = value;
  FTextWithSpecials = GetTextWithSpecials();
  FTrailing.reset();
}
void TExpression::SetOperator(std::string_view value) {
  FOperator = value;
}
void TExpression::SetOpExp(TExpressionPtr value) {
  FOpExp = std::move(value);
}

void TExpression::SetDefaultFont(const QFont& font, const QColor& color) {
  FDefaultFont = font;
  FDefaultColor = color;
  for (auto& a : FArguments)
    if (a) a->SetDefaultFont(font, color);
  if (FOpExp) FOpExp->SetDefaultFont(font, color);
  if (FTrailing) FTrailing->SetDefaultFont(font, color);
}

void TExpression::SetIsExport(bool value) {
  FIsExport = value;
  for (auto& a : FArguments)
    if (a) a->SetIsExport(value);
  if (FOpExp) FOpExp->SetIsExport(value);
  if (FTrailing) FTrailing->SetIsExport(value);
}

TExpression* TExpression::TrailingLeaf() const {
  if (FPlainText.empty()) return nullptr;
  if (!FTrailing) {
    FTrailing = std::make_unique<TExpression>();
    FTrailing->SetPlainText(FPlainText);
    FTrailing->FDefaultFont = FDefaultFont;
    FTrailing->FDefaultColor = FDefaultColor;
    FTrailing->FIsExport = FIsExport;
  }
  FTrailing->FLinkText = FLinkText;
  return FTrailing.get();
}

std::string TExpression::GetTextWithSpecials() const {
  std::string text = FPlainText;
  if (text.find('%') != std::string::npos) ReplaceGreekSpecial(text, rssInternal);
  if (!text.empty() && text[0] == '-') text.replace(0, 1, kMinusSign);
  return text;
}

bool TExpression::IsNumberFunc() const {
  std::string_view text = FTextWithSpecials;
  std::string number;
  if (text.starts_with(kMinusSign)) {
    number = "-";
    number += text.substr(kMinusSign.size());
    text = number;
  }
  return IsFloatNumber(text) || IsFunctionName(text);
}

// --- reading the formula code -----------------------------------------------------------------

namespace {
// Nesting beyond this is no formula a help author writes; refusing it keeps every recursive walk
// of the tree (measuring, drawing, writing, freeing) far from the stack's end.
constexpr int kMaxDepth = 200;
}  // namespace

TExpressionPtr TExpression::Parse(std::string_view code) {
  int depth = 0;
  return ParseNested(code, 0, depth);
}

TExpressionPtr TExpression::ParseNested(std::string_view code, int level, int& treeDepth) {
  treeDepth = 0;
  if (level > kMaxDepth) {
    treeDepth = kMaxDepth + 1;
    return nullptr;
  }
  code = Trimmed(code);
  if (code.empty()) return nullptr;
  TBracketType wrapper = btRound;
  bool wrapped = true;
  if (code[0] == '(')
    wrapper = btRound;
  else if (code[0] == '[')
    wrapper = btSquare;
  else if (code.starts_with(kSection))
    wrapper = btAngle;
  else
    wrapped = false;
  std::string_view rest = code.substr(FirstCharLength(code));
  if (!rest.empty()) rest.remove_suffix(LastCharLength(rest));

  std::string plain;
  std::string op;
  std::vector<TExpressionPtr> args;
  std::vector<std::string> ops;
  if (!HasOpener(rest)) {
    if (HasCloser(rest)) return nullptr;
    plain = Trimmed(rest);
  } else {
    if (!HasCloser(rest)) return nullptr;
    // The pending text is the stretch of `rest` from `from` up to the current character.
    int depth = 0;
    size_t from = 0;
    std::string opBefore;
    for (size_t i = 0; i < rest.size();) {
      if (const size_t n = OpenerAt(rest, i)) {
        if (depth == 0) {
          const std::string_view t = Trimmed(rest.substr(from, i - from));
          opBefore = t;
          if (!t.empty()) op = t;
          from = i;
        }
        // Groups nested beyond the bound fail at their own level; no need to go there.
        if (++depth + level > kMaxDepth + 1) {
          treeDepth = kMaxDepth + 1;
          return nullptr;
        }
        i += n;
        continue;
      }
      const char c = rest[i++];
      if (IsCloser(c)) {
        // More closing than opening characters: the structure cannot be told.
        if (--depth < 0) return nullptr;
        if (depth == 0) {
          int argDepth = 0;
          TExpressionPtr arg = ParseNested(rest.substr(from, i - from), level + 1, argDepth);
          // A group that does not read stays in its place as an empty leaf, so that what is written
          // back reads as the same tree.
          args.push_back(arg ? std::move(arg) : std::make_unique<TExpression>());
          treeDepth = std::max(treeDepth, argDepth);
          ops.push_back(opBefore);
          opBefore.clear();
          from = i;
        }
      }
    }
    // Text behind the last group is kept (an unclosed group there is dropped).
    if (depth == 0) plain = Trimmed(rest.substr(from));
  }
  // A chain is as deep as it has operands; a bracket and a trailing text add a level each.
  treeDepth +=
      1 + static_cast<int>(args.size() > 2 ? args.size() : 0) + (wrapped ? 1 : 0) + (plain.empty() ? 0 : 1);
  if (treeDepth > kMaxDepth) return nullptr;
  TExpressionPtr node = MakeNode(op, std::move(args), ops, plain);
  if (!wrapped || !node) return node;
  auto bracket = std::make_unique<TBracket>();
  bracket->SetBracketType(wrapper);
  bracket->AddArg(std::move(node));
  return bracket;
}

// --- writing the formula code and the readable form -------------------------------------------

std::string TExpression::GetAsCode() const {
  std::string code = "{";
  if (FOpExp) code += FOpExp->GetAsCode();
  // Without an operator the first group follows the brace at once, so that a row reads back
  // as it was written ("{{ a} b}").
  for (const auto& a : FArguments) {
    if (FOpExp || &a != &FArguments.front()) code += ' ';
    code += CodeOf(a.get());
  }
  if (!FPlainText.empty()) {
    code += ' ';
    code += FPlainText;
  }
  code += '}';
  return code;
}

std::string TExpression::GetAsUncompiled() const {
  std::string text = FOpExp ? FOpExp->GetAsUncompiled() : std::string();
  for (const auto& a : FArguments) {
    text += ' ';
    text += UncompiledOf(a.get());
  }
  if (!FPlainText.empty()) {
    text += ' ';
    text += FPlainText;
    text = Trimmed(text);
  }
  return text;
}

std::string TBracket::BraChar() const {
  switch (FBracketType) {
    case btRound:
      return "(";
    case btSquare:
      return "[";
    case btAngle:
      return "<";
  }
  return "(";
}
std::string TBracket::CketChar() const {
  switch (FBracketType) {
    case btRound:
      return ")";
    case btSquare:
      return "]";
    case btAngle:
      return ">";
  }
  return ")";
}

namespace {
// The argument's text with its outer braces turned into the bracket's; an argument that is
// itself a bracket (no outer braces) is enclosed whole, so that neither bracket is lost.
std::string Rebrace(std::string text, std::string_view open, std::string_view close) {
  if (text.starts_with('{') && text.ends_with('}') && text.size() >= 2) {
    text.replace(text.size() - 1, 1, close);
    text.replace(0, 1, open);
    return text;
  }
  return std::string(open) + text + std::string(close);
}
}  // namespace

std::string TBracket::GetAsCode() const {
  if (ArgCount() != 1) {
    ShowErrorMessageHack("TBracket Compiling Error");
    return {};
  }
  switch (FBracketType) {
    case btRound:
      return Rebrace(CodeOf(Arg(0)), "(", ")");
    case btSquare:
      return Rebrace(CodeOf(Arg(0)), "[", "]");
    case btAngle:
      return Rebrace(CodeOf(Arg(0)), kSection, "$");
  }
  return Rebrace(CodeOf(Arg(0)), "{", "}");
}
std::string TBracket::GetAsUncompiled() const {
  if (ArgCount() != 1) {
    ShowErrorMessageHack("TBracket Compiling Error");
    return {};
  }
  std::string text = UncompiledOf(Arg(0));
  const size_t first = text.find('{'), last = text.rfind('}');
  if (first == std::string::npos || last == std::string::npos || last <= first)
    return BraChar() + text + CketChar();
  text.replace(last, 1, CketChar());
  text.replace(first, 1, BraChar());
  return text;
}

namespace {
std::string OpCode(const TExpression* opExp, const std::string& op) {
  return opExp ? opExp->GetAsCode() : op;
}
std::string OpForm(const TExpression* opExp, const std::string& op) {
  return opExp ? opExp->GetAsUncompiled() : op;
}
std::string OpPlain(const TExpression* opExp, const std::string& op) {
  return opExp ? opExp->PlainText() : op;
}
std::string Lower(std::string s) {
  for (char& c : s)
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
  return s;
}
}  // namespace

// A node whose operand count does not suit its kind writes its operator in front of its groups,
// the form that reads back to the same node.
std::string TExpression::GenericCode() const {
  std::string code = "{" + OpCode(OpExp(), FOperator);
  for (const auto& a : FArguments) code += " " + CodeOf(a.get());
  return code + "}";
}

std::string TBinaryOp::GetAsCode() const {
  if (ArgCount() != 2) return GenericCode();
  return "{" + CodeOf(Arg(0)) + " " + OpCode(OpExp(), FOperator) + " " + CodeOf(Arg(1)) + "}";
}
std::string TBinaryOp::GetAsUncompiled() const {
  return UncompiledOf(Arg(0)) + " " + OpForm(OpExp(), FOperator) + " " + UncompiledOf(Arg(1));
}
std::string TOpText::GetAsCode() const {
  return FPlainText;
}
std::string TOpText::GetAsUncompiled() const {
  return Lower(FPlainText);
}
std::string TSubSup::GetAsCode() const {
  if (ArgCount() != 2) return GenericCode();
  return "{" + CodeOf(Arg(0)) + " " + FOperator + " " + CodeOf(Arg(1)) + "}";
}
std::string TSubSup::GetAsUncompiled() const {
  return UncompiledOf(Arg(0)) + FOperator + UncompiledOf(Arg(1));
}
std::string TSubSupRev::GetAsCode() const {
  if (ArgCount() != 2) return GenericCode();
  return "{" + CodeOf(Arg(0)) + " " + FOperator + " " + CodeOf(Arg(1)) + "}";
}
std::string TSubSupRev::GetAsUncompiled() const {
  return UncompiledOf(Arg(0)) + FOperator + UncompiledOf(Arg(1));
}
std::string TIntSum::GetAsCode() const {
  if (ArgCount() != 3) return GenericCode();
  return "{" + OpPlain(OpExp(), FOperator) + CodeOf(Arg(0)) + " " + CodeOf(Arg(1)) + " " + CodeOf(Arg(2)) +
         "}";
}
std::string TIntSum::GetAsUncompiled() const {
  return Lower(OpPlain(OpExp(), FOperator)) + "(from " + UncompiledOf(Arg(0)) + " to " +
         UncompiledOf(Arg(1)) + ", " + UncompiledOf(Arg(2)) + ")";
}
std::string TOverOp::GetAsCode() const {
  if (ArgCount() != 2) return GenericCode();
  return "{" + CodeOf(Arg(0)) + " / " + CodeOf(Arg(1)) + "}";
}
std::string TOverOp::GetAsUncompiled() const {
  return UncompiledOf(Arg(0)) + " / " + UncompiledOf(Arg(1));
}
std::string TMonaryOp::GetAsUncompiled() const {
  return OpForm(OpExp(), FOperator) + "(" + UncompiledOf(Arg(0)) + ")";
}
std::string TNewLine::GetAsCode() const {
  if (ArgCount() != 2) return GenericCode();
  return "{" + CodeOf(Arg(0)) + " \\n " + CodeOf(Arg(1)) + "}";
}
std::string TNewLine::GetAsUncompiled() const {
  return UncompiledOf(Arg(0)) + " # " + UncompiledOf(Arg(1));
}

// --- links ---------------------------------------------------------------------------------------

namespace {
std::string LinkCode(const TExpression& node) {
  std::string code = node.GetAsCode();
  const bool group = !code.empty() && (code[0] == '{' || code[0] == '(' || code[0] == '[' ||
                                       std::string_view(code).starts_with(kSection));
  return group ? code : "{ " + code + "}";
}
void MarkLinks(TExpression& node, const std::vector<std::string>& codes) {
  const std::string code = LinkCode(node);
  for (size_t i = 0; i < codes.size(); ++i)
    if (codes[i] == code) node.SetLinkText("/." + std::to_string(i));
  for (const auto& a : node.Arguments())
    if (a) MarkLinks(*a, codes);
  if (node.OpExp()) MarkLinks(*node.OpExp(), codes);
}
}  // namespace

void TExpression::SetLinks(const TDefs& defs) {
  if (defs.empty()) return;
  std::vector<std::string> codes;
  for (size_t i = 0; i + 1 < defs.size(); ++i) {
    const TExpression* e = defs[i].Expression();
    // A definition without a tree matches nothing.
    codes.push_back(e ? e->GetAsCode() : std::string(1, '\0'));
  }
  MarkLinks(*this, codes);
}

void TExpression::SetLinks(std::span<const TExpression* const> defs) {
  if (defs.empty()) return;
  std::vector<std::string> codes;
  for (size_t i = 0; i + 1 < defs.size(); ++i)
    codes.push_back(defs[i] ? defs[i]->GetAsCode() : std::string(1, '\0'));
  MarkLinks(*this, codes);
}

// --- definitions ---------------------------------------------------------------------------------

TDef::TDef(std::string_view text) {
  std::string rest(text);
  const size_t eqEnd = rest.find("@EqEnd");
  if (eqEnd != std::string::npos) rest.erase(0, eqEnd + 6);
  // The first balanced group is the code; what follows it is the explanation.
  size_t start = std::string::npos;
  for (size_t i = 0; i < rest.size(); ++i)
    if (OpenerAt(rest, i)) {
      start = i;
      break;
    }
  if (start == std::string::npos) {
    FText = UnescapeMarks(Trimmed(rest));
  } else {
    int depth = 0;
    size_t end = rest.size();
    for (size_t i = start; i < rest.size();) {
      if (const size_t n = OpenerAt(rest, i)) {
        ++depth;
        i += n;
        continue;
      }
      if (IsCloser(rest[i]) && --depth == 0) {
        end = i + 1;
        break;
      }
      ++i;
    }
    FCompiledEquation = rest.substr(start, end - start);
    FText = UnescapeMarks(Trimmed(std::string_view(rest).substr(end)));
  }
  FExpression = TExpression::Parse(FCompiledEquation);
  const size_t eq = text.find("@Eq");
  const size_t eqClose = eq == std::string_view::npos ? eq : text.find("@EqEnd", eq + 3);
  if (eq != std::string_view::npos && eqClose != std::string_view::npos)
    FEquation = UnescapeMarks(Trimmed(text.substr(eq + 3, eqClose - eq - 3)));
  else if (FExpression)
    FEquation = FExpression->GetAsUncompiled();
  FTitle = FEquation;
}

namespace {
size_t FindDefMarker(std::string_view text) {
  for (size_t i = 0; i + 4 <= text.size(); ++i)
    if (EqualsIgnoreCase(text.substr(i, 4), "@DEF")) return i;
  return std::string_view::npos;
}
}  // namespace

void TDefs::GetFromSection(std::string_view sectionText) {
  FItems.clear();
  std::string_view text = sectionText;
  for (size_t at = FindDefMarker(text); at != std::string_view::npos; at = FindDefMarker(text)) {
    text = Trimmed(text.substr(at + 4));
    const size_t next = FindDefMarker(text);
    FItems.push_back(std::make_unique<TDef>(Trimmed(text.substr(0, next))));
    if (next == std::string_view::npos) break;
  }
  if (!FItems.empty() && FItems.back()->Expression()) FItems.back()->Expression()->SetLinks(*this);
}

}  // namespace vsk
