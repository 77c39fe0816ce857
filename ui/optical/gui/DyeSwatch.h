#pragma once
// The colour swatch of a dye in the rows of the dye lists: a disc in the dye's colour inside the
// row's square left end, a FRET pair as two halves (donor left, acceptor right), each outlined
// half-way between the panel colour and its fill.

#include <QRect>

#include "foundation/ColorHelper.h"

class QPainter;

namespace vsk {

class TChromophoreEntry;

// The square [left, left + h) of a row of height h less round(0.2 h) on every side.
QRect DyeSwatchBox(const QRect& Row);
// The fill of a swatch: the colour itself, or for a disabled row 0.4 of it and 0.6 of the list
// background.
TColor DyeSwatchFill(TColor Color, bool Disabled);
// Draws the swatch of the dye into the row (the row's left end is its left edge).
void DrawDyeSwatch(QPainter& Canvas, const QRect& Row, TChromophoreEntry& Dye, bool Disabled);

}  // namespace vsk
