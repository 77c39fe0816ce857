#pragma once
// Group boxes filled with a column-wise grid of owner-drawn option buttons built from a list of
// strings: TBrightRadioGroup makes them radio buttons, TBrightCheckboxGroup check boxes. An item
// may show a colour swatch (the colour of the data set it stands for, or a rainbow for -1).

#include <QImage>
#include <QStringList>
#include <QWidget>

#include <cstdint>
#include <vector>

#include "foundation/ColorHelper.h"
#include "foundation/gui/BrightGroupBox.h"

namespace vsk {

// The swatch colour that draws a rainbow.
inline constexpr TColor clRainbowIndicator = 0xFFFFFFFF;

class TIndicatorChecker : public QWidget {
  Q_OBJECT
 public:
  explicit TIndicatorChecker(QWidget* parent = nullptr);

  virtual bool IsRadio() const { return true; }

  const QString& Caption() const { return FCaption; }
  void SetCaption(const QString& caption) { FCaption = caption; }
  bool HasIndicator() const { return FHasIndicator; }
  void SetHasIndicator(bool value) { FHasIndicator = value; }
  TColor IndicatorColor() const { return FIndicatorColor; }
  void SetIndicatorColor(TColor color) { FIndicatorColor = color; }
  TColor BackgroundColor() const { return FBackgroundColor; }
  void SetBackgroundColor(TColor color) { FBackgroundColor = color; }
  bool Checked() const { return FChecked; }
  // A radio item set to true unchecks the other radio items of its parent.
  void SetChecked(bool value);
  // Sets the state without events or repaint.
  void SetCheckedSilently(bool value) { FChecked = value; }

  // Measures in the control's font.
  int MinHeight() const;
  int BoxHeight() const;
  int SmallDistance() const;
  int TextLeft() const;
  int CaptionWidth() const;
  int MinWidth() const;

 signals:
  void OnSelectionChanging(QObject* sender);
  void OnSelectionChanged(QObject* sender);
  void OnChanged(QObject* sender);

 protected:
  void paintEvent(QPaintEvent* event) override;
  void mouseReleaseEvent(QMouseEvent* event) override;
  void mousePressEvent(QMouseEvent* event) override;

 private:
  void PanelClick();

  bool FHasIndicator = false;
  TColor FIndicatorColor = clBlack;
  QString FCaption;
  bool FChecked = false;
  TColor FBackgroundColor;
  bool FPressed = false;
};

class TIndicatorRadioButton : public TIndicatorChecker {
  Q_OBJECT
 public:
  using TIndicatorChecker::TIndicatorChecker;
  bool IsRadio() const override { return true; }
};

class TIndicatorCheckbox : public TIndicatorChecker {
  Q_OBJECT
 public:
  using TIndicatorChecker::TIndicatorChecker;
  bool IsRadio() const override { return false; }
};

class TBrightCheckerGroup : public TBrightGroupBox {
  Q_OBJECT
 public:
  explicit TBrightCheckerGroup(QWidget* parent = nullptr);

  virtual bool IsRadio() const { return true; }

  const QStringList& Items() const { return FItems; }
  // Rebuilds the item buttons: a radio group checks its first item, a check-box group none.
  void SetItems(const QStringList& items);
  int32_t Count() const { return static_cast<int32_t>(FItems.size()); }

  // Radio groups: the first checked item from index 1 on, else 0; writing checks the item at the
  // index clamped to the items. Check-box groups: the item clicked last.
  int32_t ItemIndex() const;
  void SetItemIndex(int32_t index);

  bool GetSelected(int32_t i) const;
  void SetSelected(int32_t i, bool value);
  TColor GetIndicatorColors(int32_t i) const;
  // Stores the colour and shows the swatch.
  void SetIndicatorColors(int32_t i, TColor color);
  bool GetBtnEnabled(int32_t i) const;
  void SetBtnEnabled(int32_t i, bool value);
  TIndicatorChecker* ItemButton(int32_t i) const;

  int LineHgt() const;
  int AutoHgt() const;
  void SetHeightNumRows(int32_t numRows);
  int MinWidth() const;
  int32_t MaxNumInCol() const { return FMaxNumInCol; }
  int32_t NumRows() const { return FNumRows; }

  void SetHasBrightBackground(bool value) override;

 signals:
  void OnChanged(QObject* sender);
  void OnSelectionChanging(QObject* sender);
  void OnSelectionChanged(QObject* sender);

 protected:
  void resizeEvent(QResizeEvent* event) override;

 private:
  void ItemsChange();
  void UpdateButtons();

  std::vector<TIndicatorChecker*> FItemBtns;
  QStringList FItems;
  int32_t FItemIndex = 0;
  bool FBlockUpdateButtons = false;
  int32_t FMaxNumInCol = 1;
  int32_t FNumRows = 1;
};

class TBrightRadioGroup : public TBrightCheckerGroup {
  Q_OBJECT
 public:
  using TBrightCheckerGroup::TBrightCheckerGroup;
  bool IsRadio() const override { return true; }
};

class TBrightCheckboxGroup : public TBrightCheckerGroup {
  Q_OBJECT
 public:
  using TBrightCheckerGroup::TBrightCheckerGroup;
  bool IsRadio() const override { return false; }
};

}  // namespace vsk
