/*
 * Holds the marks of one style in a list, tracks which one is current and tells which part of a
 * mark the mouse touches. The three Add calls share Append, which creates the entry, links its
 * position event to the list's and makes it current. Hit tests work on pixel rectangles stored
 * beforehand by the painting, whereas SelectionRect is in metres. Changes to the list end in
 * OnSelChanged, with FItemIndex already updated.
 */
#include "overview/Selections.h"

#include <algorithm>
#include <cstdlib>

namespace vsk {

TSelectionEntry::TSelectionEntry(TSelectionEntries* ASelectionList, TSelectionStyle AStyle)
    : FStyle(AStyle), FSelectionList(ASelectionList) {}

void TSelectionEntry::CheckSelection() {
  if (FStyle == ssLine) SelectionRect.Bottom = SelectionRect.Top;
}

namespace {
bool Near(int32_t A, int32_t B) {
  return std::abs(A - B) < 10;
}
}  // namespace

THitResult TSelectionEntry::MousePos(int32_t X, int32_t Y) const {
  const int32_t l = PixelRect.left(), t = PixelRect.top();
  // QRect's right() and bottom() are one short of the edges the painting gives.
  const int32_t r = PixelRect.left() + PixelRect.width(), b = PixelRect.top() + PixelRect.height();
  // The order settles overlaps: on a rectangle 5 pixels wide and high, a click at its middle is
  // near all four corners and answers hrTopLeft. A line's right end is tested before its body, so
  // it can be dragged separately.
  if (Near(X, l) && Near(Y, t)) return hrTopLeft;
  if (FStyle == ssPoint) return hrNone;
  if (Near(X, r) && Near(Y, b)) return hrBottomRight;
  if (FStyle == ssLine && X >= l && X <= r && Near(Y, t)) return hrTopLeft;
  if (FStyle != ssImage) return hrNone;
  if (Near(X, r) && Near(Y, t)) return hrTopRight;
  if (Near(X, l) && Near(Y, b)) return hrBottomLeft;
  return hrNone;
}

THitResult TSelectionEntry::MousePos(int32_t X, int32_t Y, TSelectionValueEntry& sve) const {
  sve = sveNone;
  // The value boxes are tested before the handles, so a box lying over a corner wins.
  for (const TSelectionValueEntry e : {sveWidth, sveHeight})
    if (FSelValueRects[e].contains(X, Y)) {
      sve = e;
      return hrSelValEntry;
    }
  return MousePos(X, Y);
}

QRect TSelectionEntry::GetSelValueRects(int32_t Idx) const {
  if (Idx < sveNone || Idx > sveHeight) return {};
  return FSelValueRects[static_cast<size_t>(Idx)];
}

void TSelectionEntry::SetSelValueRects(int32_t Idx, const QRect& R) {
  // Slot sveNone is refused here though it can be read, so it stays an empty rectangle.
  if (Idx <= sveNone || Idx > sveHeight) return;
  FSelValueRects[static_cast<size_t>(Idx)] = R;
}

void TSelectionEntry::DoOnPositionChange() {
  if (OnPositionChange) OnPositionChange(this);
}

int32_t TSelectionEntries::Append(const TMapRect& R) {
  auto entry = std::make_unique<TSelectionEntry>(this, FStyle);
  entry->SelectionRect = R;
  // OnPositionChanged is looked up when the event fires, so a handler set after the entry was
  // added is still called. The captured pointer stays good because the list cannot be copied and
  // owns its entries.
  entry->OnPositionChange = [this](TSelectionEntry* Sender) {
    if (OnPositionChanged) OnPositionChanged(Sender);
  };
  FItems.push_back(std::move(entry));
  SetItemIndex(Count() - 1);
  return Count() - 1;
}

int32_t TSelectionEntries::AddPoint(float x, float y) {
  return Append({x, y, x, y});
}

int32_t TSelectionEntries::AddLine(float x1, float y1, float x2, float y2) {
  return Append({x1, y1, x2, y2});
}

int32_t TSelectionEntries::AddImage(float x1, float y1, float x2, float y2) {
  return Append({x1, y1, x2, y2});
}

void TSelectionEntries::DeleteCurrentEntry() {
  if (FItemIndex < 0 || FItemIndex >= Count()) return;
  // FItemIndex now denotes the following entry. SetItemIndex clamps it: deleting index 2 of three
  // entries makes index 1 current.
  FItems.erase(FItems.begin() + FItemIndex);
  // The list's own notice of its last entry going.
  if (FItems.empty() && FItemIndex != -1) {
    // Set before the notice, so that a handler calling Current gets null instead of indexing an
    // empty vector.
    FItemIndex = -1;
    DoSelChanged();
  }
  SetItemIndex(FItemIndex);
}

void TSelectionEntries::Clear() {
  FItems.clear();
  if (FItemIndex != -1) {
    FItemIndex = -1;
    DoSelChanged();
  }
}

void TSelectionEntries::SetItemIndex(int32_t Value) {
  // The empty case must be split off, because std::clamp with an upper bound of -1 below the lower
  // bound 0 is undefined.
  FItemIndex = FItems.empty() ? -1 : std::clamp(Value, 0, Count() - 1);
  DoSelChanged();
}

}  // namespace vsk
