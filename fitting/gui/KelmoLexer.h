#pragma once
// The Kelmo syntax (fitting/KelmoSyntax.h) as a highlighter of the source editor. Each line's
// state (a brace comment left open, with its depth) is kept with the line, so a line is styled
// alike whether the editor restyles from the document's start or from that line.

#include <Qsci/qscilexercustom.h>

#include <QString>
#include <functional>
#include <string>
#include <vector>

#include "fitting/KelmoSyntax.h"

namespace vsk {

class TKelmoLexer : public QsciLexerCustom {
  Q_OBJECT

 public:
  explicit TKelmoLexer(QObject* parent = nullptr);
  const char* language() const override { return "Kelmo"; }
  QString description(int style) const override;
  QColor defaultColor(int style) const override;
  QFont defaultFont(int style) const override;
  const char* keywords(int set) const override;
  void styleText(int start, int end) override;

  // The line state: the range in the low byte, the brace depth above it.
  static int PackState(TRangeState range, int32_t depth) { return static_cast<int>(range) | depth << 8; }

 private:
  TSynKelmoLangSyn FSyn;
  std::string FKeywords[3];
};

// The highlighters an editor may be given, by language name. Kelmo's is registered once at the
// program's start; no window of the system makes one itself.
struct TPlaceableHighlighter {
  std::string Name;
  std::function<QsciLexer*(QObject* parent)> Create;
};
const std::vector<TPlaceableHighlighter>& PlaceableHighlighters();
void RegisterKelmoHighlighter();

}  // namespace vsk
