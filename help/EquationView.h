#pragma once
// Pictures of the formulas of equation topics ("view maps"), as the formatted help text shows
// them inline: the main formula of an equation file, or one formula, drawn at twice the text's
// font in the help text colour on a darkened panel.

#include <QFont>
#include <QImage>
#include <QString>

#include "help/Expression.h"

namespace vsk {

// Target becomes "Times New Roman" at `factor` times the source's pixel height, without style;
// the formulas' colour is the help text colour.
void PrepareEquationFont(const QFont& source, QFont& target, int factor);

// The picture of one formula for text drawn in `canvasFont`. With definitions the formula is
// linked to them and the links' rectangles go to `links`; without it is drawn in export mode.
QImage GetViewMapFromEquation(const QFont& canvasFont, TExpression& expression, const TDefs* defs,
                              TLinkRects* links = nullptr, int* centerLine = nullptr);

// The picture of the main formula of an equation file of the help folder (`fileName` relative to
// it, with its extension). A missing file, or a name that leaves the help folder, gives the
// picture of the built-in "not found" topic; a file without definitions an empty picture.
QImage GetViewMapFromEquationFile(const QFont& canvasFont, const QString& fileName,
                                  TLinkRects* links = nullptr, int* centerLine = nullptr);

// A file name of a topic that stays inside the help folder: relative, without a step up.
bool IsHelpFolderRelativeName(const QString& fileName);

// The built-in topic shown for a missing equation file.
std::string NotFoundEquationTopic();

}  // namespace vsk
