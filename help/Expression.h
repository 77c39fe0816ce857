#pragma once
// The formulas of equation topics: a tree of expression nodes read from and written to the
// brace code of the topic files, measured and drawn on a painter or canvas-free in SVG units,
// and written as LaTeX, LibreOffice Math and SVG. A definition list (`TDefs`) reads the
// equation section of a topic; its last entry is the main formula, the others explain its parts
// and mark the matching sub-formulas as links.

#include <QColor>
#include <QFont>
#include <QImage>
#include <QRect>

#include <algorithm>
#include <atomic>
#include <cstdint>
#include <functional>
#include <memory>
#include <span>
#include <string>
#include <string_view>
#include <vector>

class QPainter;

namespace vsk {

struct TExtent {
  int32_t cx = 0;
  int32_t cy = 0;
  bool operator==(const TExtent&) const = default;
};

// A drawn sub-formula that links to a definition ("/.3"), for the display to make clickable.
struct TLinkRect {
  QRect Rect;
  bool IsTarget = false;
  std::string LinkText;
};
using TLinkRects = std::vector<TLinkRect>;

enum TBracketType : uint8_t { btRound, btSquare, btAngle };

class TDefs;
class TExpression;
using TExpressionPtr = std::unique_ptr<TExpression>;

// Set once a formula error was reported; the page parser of the help pages clears it, so that
// at most one report is made per page.
extern std::atomic<bool> FormulaErrorTriggered;
// Reports `message` once while FormulaErrorTriggered is false, then sets it. The report goes to
// the handler (the help log by default).
void ShowErrorMessageHack(const std::string& message);
void SetFormulaErrorHandler(std::function<void(const std::string&)> handler);

// One node of a formula. A plain node is a text leaf; with arguments (a group with text after
// its last sub-group, or sub-groups without an operator) it is a row of them followed by its
// text. The subclasses are the operators, brackets, scripts, big operators and line breaks.
class TExpression {
 public:
  TExpression();
  virtual ~TExpression();
  TExpression(const TExpression&) = delete;
  TExpression& operator=(const TExpression&) = delete;

  // The tree of a formula code, or nothing when the code is malformed (or nested deeper than
  // any formula is).
  static TExpressionPtr Parse(std::string_view code);

  virtual std::string GetAsLibreOfficeMathString() const;
  virtual std::string GetAsLaTeXString() const;
  // Canvas-free, in SVG units of a nominal 22-unit text height.
  TExtent GetExtent() const;
  int32_t GetCenterLinePos() const;
  virtual int32_t CharShift() const;
  // On the painter's current font.
  TExtent MyGetExtent(QPainter& canvas) const;
  int32_t GetCenterLinePos(QPainter& canvas) const;
  // The node's SVG group at (X, Y + CharShift) in its parent, scaled to `scalePrc` percent.
  std::string GetAsSVGGroup(int32_t scalePrc);
  virtual std::string GetAsCode() const;
  virtual std::string GetAsUncompiled() const;
  // Draws into `drawRect`, whose size is the canvas extent; linked parts append to `linkRects`.
  void Draw(QPainter& canvas, const QRect& drawRect, TLinkRects& linkRects);

  // The canvas extent, kept for the last font name and point size it was measured with.
  TExtent GetExtent(QPainter& canvas);

  void AddArg(TExpressionPtr arg);
  void SetPlainText(std::string_view value);
  void SetOperator(std::string_view value);
  void SetOpExp(TExpressionPtr value);
  void SetX(int32_t value) { FX = value; }
  void SetY(int32_t value) { FY = value; }
  void SetAnnotation(std::string_view value) { FAnnotation = value; }
  // The font and the colour of text, lines and filled shapes; for this node and all below.
  void SetDefaultFont(const QFont& font, const QColor& color);
  void SetIsExport(bool value);
  // Marks the sub-formulas whose code equals that of a definition other than the last.
  void SetLinks(const TDefs& defs);
  void SetLinks(std::span<const TExpression* const> defs);

  std::string GetTextWithSpecials() const;
  // The canvas-free measuring font.
  static std::string GetFontName() { return "Times New Roman"; }
  static int32_t GetFontSize() { return 24; }
  int32_t GetWidth() const { return GetExtent().cx; }
  int32_t GetHeight() const { return GetExtent().cy; }
  // Canvas-free text width: 0.6375 of the width in the measuring font.
  static int32_t TextWidth(std::string_view text);
  // The formula in black at a font height of 120 pixels, in export mode.
  QImage GetAsBitmap();

  // The exports: the stand-alone SVG document and the body of an HTML help page.
  std::string GetAsSVG();
  std::string MakeSVG(const std::string& str);

  std::span<const TExpressionPtr> Arguments() const { return FArguments; }
  const std::string& Op() const { return FOperator; }
  TExpression* OpExp() const { return FOpExp.get(); }
  const std::string& PlainText() const { return FPlainText; }
  const std::string& TextWithSpecials() const { return FTextWithSpecials; }
  const std::string& LinkText() const { return FLinkText; }
  void SetLinkText(std::string_view value) { FLinkText = value; }
  const std::string& Annotation() const { return FAnnotation; }
  int32_t X() const { return FX; }
  int32_t Y() const { return FY; }
  bool IsExport() const { return FIsExport; }
  const QFont& DefaultFont() const { return FDefaultFont; }
  const QColor& DefaultColor() const { return FDefaultColor; }
  std::string AsLibreOfficeMathString() const { return GetAsLibreOfficeMathString(); }
  std::string AsLaTeXString() const { return GetAsLaTeXString(); }
  // A leaf drawn upright: a number, or a function name such as "sin".
  bool IsNumberFunc() const;

 protected:
  static TExpressionPtr ParseNested(std::string_view code, int level, int& treeDepth);
  std::string GenericCode() const;
  // The operand or nothing (an empty slot of a group that failed to parse).
  TExpression* Arg(size_t i) const { return i < FArguments.size() ? FArguments[i].get() : nullptr; }
  size_t ArgCount() const { return FArguments.size(); }
  // One pass of measuring: canvas measurements are kept per node and font for the pass.
  struct TCanvasMeasure {
    TExtent Extent;
    int32_t Center = 0;
  };
  TCanvasMeasure Measure(QPainter& canvas) const;
  virtual TCanvasMeasure DoMeasure(QPainter& canvas) const;
  virtual void DoDraw(QPainter& canvas, const QRect& d, TLinkRects& linkRects);
  virtual std::string DoSVGGroup(int32_t scalePrc);
  struct TFreeMeasure {
    TExtent Extent;
    int32_t Center = 0;
  };
  TFreeMeasure FreeMeasure() const;
  virtual TFreeMeasure DoFreeMeasure() const;

  void LinkUnderline(QPainter& canvas, const QRect& rect, TLinkRects& linkRects);
  void LinkUnderlineOff(QPainter& canvas);
  // Sets the pen width from the default font's height and draws the line.
  void Line(QPainter& canvas, int x1, int y1, int x2, int y2) const;
  // Places the child with its centre line on this node's at x.
  void DrawOnCenterLine(QPainter& canvas, TExpression* child, const QRect& d, int32_t ownCenter, int x,
                        TLinkRects& linkRects);
  std::string MakeSVGGroup(std::string str, int32_t scalePrc) const;
  // The group of a child at (x, y) in this node, at `scalePrc`; empty for an empty slot.
  static std::string ChildSVG(TExpression* child, int32_t x, int32_t y, int32_t scalePrc);
  static TFreeMeasure FreeOf(const TExpression* child) {
    return child ? child->FreeMeasure() : TFreeMeasure{};
  }
  static TCanvasMeasure CanvasOf(const TExpression* child, QPainter& canvas) {
    return child ? child->Measure(canvas) : TCanvasMeasure{};
  }
  static void DrawAt(TExpression* child, QPainter& canvas, const QRect& r, TLinkRects& linkRects) {
    if (child) child->DoDraw(canvas, r, linkRects);
  }
  static std::string CodeOf(const TExpression* child) { return child ? child->GetAsCode() : std::string(); }
  static std::string UncompiledOf(const TExpression* child) {
    return child ? child->GetAsUncompiled() : std::string();
  }
  static std::string LaTeXOf(const TExpression* child) {
    return child ? child->GetAsLaTeXString() : std::string();
  }
  static std::string MathOf(const TExpression* child) {
    return child ? child->GetAsLibreOfficeMathString() : std::string();
  }
  // The text after the sub-groups of a row, as a leaf of its own.
  TExpression* TrailingLeaf() const;
  bool IsRow() const { return !FArguments.empty(); }
  // The leaf's text in SVG, its measuring text canvas-free.
  std::string SVGText(std::string_view text) const;
  std::string MeasuringText() const;

  std::vector<TExpressionPtr> FArguments;
  std::string FOperator;
  TExpressionPtr FOpExp;
  std::string FPlainText;
  int32_t FX = 0;
  int32_t FY = 0;
  std::string FAnnotation;
  std::string FLinkText;
  std::string FTextWithSpecials;
  bool FIsExport = false;
  QFont FDefaultFont;
  QColor FDefaultColor = Qt::black;
  QString FLastExtentFontName;
  int32_t FLastExtentFontSize = 1;
  TExtent FLastExtent;
  QFont FLastExtentFontCopy;
  bool FLastExtentMeasured = false;

 private:
  mutable TExpressionPtr FTrailing;
  // Measurements of the running pass: a few fonts (a script is measured at full size and again
  // at its own, smaller one) and the canvas-free one.
  struct TCanvasMemo {
    uint64_t Pass = 0;
    QString Family;
    int32_t Height = 0;
    bool Italic = false, Bold = false;
    TCanvasMeasure Value;
  };
  mutable TCanvasMemo FCanvasMemo[4];
  mutable uint8_t FCanvasMemoNext = 0;
  mutable uint64_t FFreePass = 0;
  mutable TFreeMeasure FFreeMemo;
};

// What every node kind writes, measures and draws in its own way.
#define VSK_EXPRESSION_FORMS                               \
  std::string GetAsLibreOfficeMathString() const override; \
  std::string GetAsLaTeXString() const override;           \
  std::string GetAsUncompiled() const override;
#define VSK_EXPRESSION_LAYOUT                                                    \
  TCanvasMeasure DoMeasure(QPainter& canvas) const override;                     \
  TFreeMeasure DoFreeMeasure() const override;                                   \
  void DoDraw(QPainter& canvas, const QRect& d, TLinkRects& linkRects) override; \
  std::string DoSVGGroup(int32_t scalePrc) override;

class TBracket : public TExpression {
 public:
  TBracketType BracketType() const { return FBracketType; }
  void SetBracketType(TBracketType value) { FBracketType = value; }
  std::string BraChar() const;
  std::string CketChar() const;

  VSK_EXPRESSION_FORMS
  std::string GetAsCode() const override;

 protected:
  VSK_EXPRESSION_LAYOUT

 private:
  TBracketType FBracketType = btRound;
};

class TBinaryOp : public TExpression {
 public:
  VSK_EXPRESSION_FORMS
  std::string GetAsCode() const override;

 protected:
  VSK_EXPRESSION_LAYOUT
};

// The symbol of an operator; `Argument` is the monary node it belongs to (not owned).
class TOpText : public TExpression {
 public:
  TExpression* Argument() const { return FArgument; }
  void SetArgument(TExpression* value) { FArgument = value; }
  // What is drawn for the operator on a canvas.
  std::string Symbol() const;

  VSK_EXPRESSION_FORMS
  int32_t CharShift() const override;
  std::string GetAsCode() const override;

 protected:
  VSK_EXPRESSION_LAYOUT

 private:
  bool IsRoot() const;
  const TExpression* Radicand() const;
  void DrawRootSign(QPainter& canvas, const QRect& d) const;
  TExpression* FArgument = nullptr;
};

// Base and script; the operator text is "^" or "_".
class TSubSup : public TExpression {
 public:
  VSK_EXPRESSION_FORMS
  std::string GetAsCode() const override;

 protected:
  VSK_EXPRESSION_LAYOUT
};

// Base and left script ("!^", "!_"); the first argument is the base everywhere.
class TSubSupRev : public TExpression {
 public:
  VSK_EXPRESSION_FORMS
  std::string GetAsCode() const override;

 protected:
  VSK_EXPRESSION_LAYOUT
};

// Integral, sum or product: lower limit, upper limit, body.
class TIntSum : public TExpression {
 public:
  VSK_EXPRESSION_FORMS
  std::string GetAsCode() const override;

 protected:
  VSK_EXPRESSION_LAYOUT
};

class TOverOp : public TExpression {
 public:
  VSK_EXPRESSION_FORMS
  std::string GetAsCode() const override;

 protected:
  VSK_EXPRESSION_LAYOUT
};

// A function or prefix operator applied to one argument; a root for "sqrt" and "sqr".
class TMonaryOp : public TExpression {
 public:
  VSK_EXPRESSION_FORMS

 protected:
  VSK_EXPRESSION_LAYOUT

 private:
  bool IsRoot() const;
};

class TNewLine : public TExpression {
 public:
  VSK_EXPRESSION_FORMS
  std::string GetAsCode() const override;

 protected:
  VSK_EXPRESSION_LAYOUT
};

#undef VSK_EXPRESSION_FORMS
#undef VSK_EXPRESSION_LAYOUT

// One definition of an equation section: the formula as typed, its code, its parsed tree
// (absent when the code does not parse) and its explanation.
class TDef {
 public:
  // From the text after one "@DEF" marker: "@Eq" formula "@EqEnd" code explanation.
  explicit TDef(std::string_view text);
  const std::string& Title() const { return FTitle; }
  const std::string& Equation() const { return FEquation; }
  const std::string& CompiledEquation() const { return FCompiledEquation; }
  const std::string& Text() const { return FText; }
  TExpression* Expression() const { return FExpression.get(); }
  void SetTitle(std::string_view value) { FTitle = value; }
  void SetEquation(std::string_view value) { FEquation = value; }
  void SetCompiledEquation(std::string_view value) { FCompiledEquation = value; }
  void SetText(std::string_view value) { FText = value; }

 private:
  std::string FCompiledEquation;
  std::string FTitle;
  TExpressionPtr FExpression;
  std::string FEquation;
  std::string FText;
};

class TDefs {
 public:
  // Replaces the list by the definitions of an equation section and links the last one.
  void GetFromSection(std::string_view sectionText);
  size_t size() const { return FItems.size(); }
  bool empty() const { return FItems.empty(); }
  TDef& operator[](size_t i) const { return *FItems[i]; }
  TDef& back() const { return *FItems.back(); }
  void Clear() { FItems.clear(); }
  void Add(std::unique_ptr<TDef> def) { FItems.push_back(std::move(def)); }
  // At `index` (at the end when beyond it).
  void Insert(size_t index, std::unique_ptr<TDef> def) {
    FItems.insert(FItems.begin() + static_cast<std::ptrdiff_t>(std::min(index, FItems.size())), std::move(def));
  }
  void Remove(size_t index) {
    if (index < FItems.size()) FItems.erase(FItems.begin() + static_cast<std::ptrdiff_t>(index));
  }

 private:
  std::vector<std::unique_ptr<TDef>> FItems;
};

}  // namespace vsk
