#pragma once
// The user's marks on the overview map: points for point measurements, horizontal lines for line
// scans and rectangles for regions. Each list owns its entries and has a current one, which the
// transfer to the scanner and the pop-up commands use.

#include <array>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include <QRect>

#include "overview/OverviewTypes.h"

namespace vsk {

class TSelectionEntries;

class TSelectionEntry {
 public:
  TSelectionEntry(TSelectionEntries* ASelectionList, TSelectionStyle AStyle);

  // A line is kept horizontal: Bottom follows Top.
  void CheckSelection();
  // What the pixel position touches (the pixel rectangle last drawn; near is within 9 pixels).
  THitResult MousePos(int32_t X, int32_t Y) const;
  THitResult MousePos(int32_t X, int32_t Y, TSelectionValueEntry& sve) const;
  // Outside sveWidth..sveHeight: an empty rectangle, and writes are ignored.
  QRect GetSelValueRects(int32_t Idx) const;
  void SetSelValueRects(int32_t Idx, const QRect& R);
  void DoOnPositionChange();

  TSelectionStyle Style() const { return FStyle; }
  TSelectionEntries* SelectionList() const { return FSelectionList; }
  std::string Caption;
  int32_t PenLineWidth = 1;
  // Width / height an image selection must keep; 0 or less is free.
  double AspectRatio = 0;
  // Written by the painting.
  QRect PixelRect;
  std::function<void(TSelectionEntry*)> OnPositionChange;
  // Metres; a point is a zero-size rectangle at (Left, Top), a line runs from (Left, Top) to
  // (Right, Top).
  TMapRect SelectionRect;

 private:
  TSelectionStyle FStyle;
  TSelectionEntries* FSelectionList;
  std::array<QRect, 3> FSelValueRects{};
};

class TSelectionEntries {
 public:
  explicit TSelectionEntries(TSelectionStyle AStyle) : FStyle(AStyle) {}
  TSelectionEntries(const TSelectionEntries&) = delete;
  TSelectionEntries& operator=(const TSelectionEntries&) = delete;

  // Each appends an entry of the list's kind, makes it current and answers its index.
  int32_t AddPoint(float x, float y);
  int32_t AddLine(float x1, float y1, float x2, float y2);
  int32_t AddLine(const TMapRect& LineDesc) {
    return AddLine(LineDesc.Left, LineDesc.Top, LineDesc.Right, LineDesc.Bottom);
  }
  int32_t AddImage(float x1, float y1, float x2, float y2);
  int32_t AddImage(const TMapRect& ImageRect) {
    return AddImage(ImageRect.Left, ImageRect.Top, ImageRect.Right, ImageRect.Bottom);
  }
  void DeleteCurrentEntry();
  void Clear();
  // Clamped to the entries (-1 when there is none); fires OnSelChanged also when unchanged.
  void SetItemIndex(int32_t Value);
  int32_t ItemIndex() const { return FItemIndex; }
  int32_t Count() const { return static_cast<int32_t>(FItems.size()); }
  TSelectionEntry* operator[](int32_t Index) const { return FItems[static_cast<size_t>(Index)].get(); }
  // The current entry, or null.
  TSelectionEntry* Current() const { return FItemIndex >= 0 ? (*this)[FItemIndex] : nullptr; }

  std::function<void(TSelectionEntries*)> OnSelChanged;
  std::function<void(TSelectionEntry*)> OnPositionChanged;

 private:
  int32_t Append(const TMapRect& R);
  void DoSelChanged() {
    if (OnSelChanged) OnSelChanged(this);
  }

  TSelectionStyle FStyle;
  std::vector<std::unique_ptr<TSelectionEntry>> FItems;
  int32_t FItemIndex = -1;
};

}  // namespace vsk
