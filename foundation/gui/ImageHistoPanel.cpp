/*
 * Builds three boxes as direct children of the panel and places them by hand, without a QLayout.
 * Edits and selections made in them come out as the panel's own signals, with the panel as sender,
 * so a user of the panel need not know which control changed. The data sets live in the selector
 * itself and are reached by index or, through IndexOf, by name. Whatever can change a box's size
 * ends in Relayout, which also tells the surrounding layout when the needed width has changed.
 */
#include "foundation/gui/ImageHistoPanel.h"

#include <QEvent>

#include "foundation/draw/CanvasHelpers.h"
#include "foundation/gui/Align.h"
#include "foundation/gui/ControlHint.h"
#include "platform/Rounding.h"

namespace vsk {

TImageHistoPanel::TImageHistoPanel(QWidget* parent) : QWidget(parent) {
  SetAlign(this, alClient);

  // The widths set here for the two selectors are only starting values, since Relayout replaces
  // them with MinWidth or, stacked, with the panel's width. The settings box keeps its 180 pixels
  // side by side.
  FHistoSelector = new TBrightCheckboxGroup(this);
  FHistoSelector->setObjectName(QStringLiteral("HistoSelector"));
  FHistoSelector->SetCaption(QStringLiteral("Data"));
  FHistoSelector->resize(180, FHistoSelector->height());
  SetControlHint(
      FHistoSelector,
      QStringLiteral("Select which data sets to display in the histogram.|ImageHistoPanel_HistoSelector"));

  FWgtSelector = new TBrightRadioGroup(this);
  FWgtSelector->setObjectName(QStringLiteral("WgtSelector"));
  FWgtSelector->SetCaption(QStringLiteral("Weight"));
  FWgtSelector->resize(120, FWgtSelector->height());
  FWgtSelector->SetItems({QStringLiteral("Pixel"), QStringLiteral("Intensity")});
  SetControlHint(FWgtSelector,
                 QStringLiteral("Choose the weighting for the histogram.|ImageHistoPanel_WgtSelector"));

  FHistoSettings = new TBrightGroupBox(this);
  FHistoSettings->setObjectName(QStringLiteral("HistoSettings"));
  FHistoSettings->SetCaption(QStringLiteral("Settings"));
  FHistoSettings->resize(180, FHistoSettings->height());
  SetControlHint(FHistoSettings, QStringLiteral("Choose minimum, maximum and the number of bins for the "
                                                "histogram.|ImageHistoPanel_HistoSettings"));

  QWidget* client = FHistoSettings->ClientPanel();
  // The rows are spaced by the panel's height at this moment, and Relayout does not move them
  // later. With a height of 110 the edits sit at 0, 25 and 50 and the labels at 5, 30 and 55, the
  // 5 extra pixels bringing the text down beside its edit.
  const int h = height();
  auto label = [client](const QString& text, int top) {
    auto* l = new QLabel(text, client);
    QPalette pal = l->palette();
    pal.setColor(QPalette::WindowText, ToQColor(StyleColors().WindowText));
    l->setPalette(pal);
    l->move(5, top);
    return l;
  };
  FMinLabel = label(QStringLiteral("Min:"), 5);
  FMaxLabel = label(QStringLiteral("Max:"), (h - 10) / 4 + 5);
  FBinLabel = label(QStringLiteral("Bins:"), (2 * h - 20) / 4 + 5);
  // Left edge 60 plus width 110 ends at 170, inside the 180 pixels of the box.
  auto place = [](TParamEdit* e, int top) {
    e->move(60, top);
    e->resize(110, e->height());
  };
  FMinEdit = new TFloatParamEdit(client);
  FMaxEdit = new TFloatParamEdit(client);
  FBinEdit = new TIntParamEdit(client);
  FMinEdit->setObjectName(QStringLiteral("MinEdit"));
  FMaxEdit->setObjectName(QStringLiteral("MaxEdit"));
  FBinEdit->setObjectName(QStringLiteral("BinEdit"));
  place(FMinEdit, 0);
  place(FMaxEdit, (h - 10) / 4);
  place(FBinEdit, (2 * h - 20) / 4);
  // Both bounds start with the range 0 to 1; SetHistoRangeMin and SetHistoRangeMax replace it.
  for (TFloatParamEdit* e : {FMinEdit, FMaxEdit}) {
    e->SetMinValue(0);
    e->SetMaxValue(1);
  }
  FBinEdit->SetMinValue(20);
  FBinEdit->SetMaxValue(1000);
  FBinEdit->SetValue(40);

  auto changed = [this] { emit OnChanged(this); };
  // The casts give the list one element type, which the loop needs because the edits are of two
  // classes.
  for (TParamEdit* e : {static_cast<TParamEdit*>(FMinEdit), static_cast<TParamEdit*>(FMaxEdit),
                        static_cast<TParamEdit*>(FBinEdit)})
    connect(e, &TParamEdit::OnApply, this, changed);
  for (TBrightCheckerGroup* g :
       {static_cast<TBrightCheckerGroup*>(FHistoSelector), static_cast<TBrightCheckerGroup*>(FWgtSelector)}) {
    connect(g, &TBrightCheckerGroup::OnChanged, this, changed);
    connect(g, &TBrightCheckerGroup::OnSelectionChanging, this, [this] { emit OnSelectionChanging(this); });
    connect(g, &TBrightCheckerGroup::OnSelectionChanged, this, [this] { emit OnSelectionChanged(this); });
  }
  // These two calls use the edits and boxes made above, so they have to stay after their creation.
  SetDigits(1);
  Relayout();
}

void TImageHistoPanel::SetHistoItems(const QStringList& items) {
  FHistoSelector->SetItems(items);
  Relayout();
  update();
}

// The edit's value is rounded to a whole number of bins.
int32_t TImageHistoPanel::HistoBin() const {
  return RoundToInt32(FBinEdit->Value());
}

// Both edits get the same limit because the getter reads only the minimum edit; setting one alone
// would make the reported range wrong for the other.
void TImageHistoPanel::SetHistoRangeMin(double v) {
  FMinEdit->SetMinValue(v);
  FMaxEdit->SetMinValue(v);
}

void TImageHistoPanel::SetHistoRangeMax(double v) {
  FMinEdit->SetMaxValue(v);
  FMaxEdit->SetMaxValue(v);
}

void TImageHistoPanel::SetDigits(uint32_t digits) {
  FMinEdit->SetDigits(digits);
  FMaxEdit->SetDigits(digits);
}

void TImageHistoPanel::SetIncrement(double increment) {
  FMinEdit->SetIncrement(increment);
  FMaxEdit->SetIncrement(increment);
}

void TImageHistoPanel::SetHistoUnit(const QString& unit) {
  FHistoUnit = unit;
  for (TFloatParamEdit* e : {FMinEdit, FMaxEdit}) {
    e->SetParamUnit(unit);
    e->SetUnitWidth(-1);
  }
}

// Item 0 is "Pixel" and item 1 "Intensity", the order given to SetItems in the constructor. Any
// index other than 0 reads as intensity, so a change in the order of the items has to be made here
// and in the setter as well.
TImageWeightingScheme TImageHistoPanel::ImageWeightingScheme() const {
  return FWgtSelector->ItemIndex() != 0 ? iwsIntensity : iwsPixel;
}

void TImageHistoPanel::SetImageWeightingScheme(TImageWeightingScheme scheme) {
  FWgtSelector->SetItemIndex(scheme == iwsPixel ? 0 : 1);
}

void TImageHistoPanel::SetIndicatorColors(int32_t i, TColor color) {
  FHistoSelector->SetIndicatorColors(i, color);
  Relayout();
  update();
}

// The whole text must match, including case. A missing name gives -1, on which the by-name setters
// do nothing and the getters return their defaults.
int32_t TImageHistoPanel::IndexOf(const QString& name) const {
  return static_cast<int32_t>(FHistoSelector->Items().indexOf(name));
}

bool TImageHistoPanel::GetSelectedByItem(const QString& name) const {
  const int32_t i = IndexOf(name);
  return i >= 0 && FHistoSelector->GetSelected(i);
}

void TImageHistoPanel::SetSelectedByItem(const QString& name, bool value) {
  if (const int32_t i = IndexOf(name); i >= 0) FHistoSelector->SetSelected(i, value);
}

TColor TImageHistoPanel::GetIndicatorColorsByItem(const QString& name) const {
  const int32_t i = IndexOf(name);
  return i >= 0 ? FHistoSelector->GetIndicatorColors(i) : clWhite;
}

void TImageHistoPanel::SetIndicatorColorsByItem(const QString& name, TColor color) {
  if (const int32_t i = IndexOf(name); i >= 0) FHistoSelector->SetIndicatorColors(i, color);
}

// The weight selector is asked first because it stands rightmost when the boxes are side by side.
// With a data selector 180 wide at 5, the settings box starts at 195, the weight selector at 385,
// and if that is 120 wide the result is 385 + 120 + 10 = 515.
int TImageHistoPanel::GetSelectorWidth() const {
  const QWidget* w = FWgtSelector     ? static_cast<const QWidget*>(FWgtSelector)
                     : FHistoSettings ? static_cast<const QWidget*>(FHistoSettings)
                                      : static_cast<const QWidget*>(FHistoSelector);
  return w ? w->x() + w->width() + 10 : 10;
}

// Stacked, the data selector comes on top with the weight selector 5 pixels below it, and the
// settings box is hidden. Side by side, each box starts 10 pixels after the right edge of the one
// before, so the boxes must be placed from left to right, each with its final width. The null
// checks let a layout run before the constructor has created the boxes.
void TImageHistoPanel::Relayout() {
  if (FVerticalAlignment) {
    if (FHistoSelector) {
      FHistoSelector->setGeometry(5, 0, width() - 10, FHistoSelector->AutoHgt());
    }
    if (FHistoSettings) FHistoSettings->hide();
    if (FWgtSelector) {
      const int top = FHistoSelector ? FHistoSelector->y() + FHistoSelector->height() + 5 : 0;
      FWgtSelector->setGeometry(5, top, width() - 10, FWgtSelector->AutoHgt());
    }
    return;
  }
  // The height first: the number of item columns and with it the width follow from it.
  if (FHistoSelector) {
    FHistoSelector->setGeometry(5, 0, FHistoSelector->width(), height() - 5);
    FHistoSelector->resize(FHistoSelector->MinWidth(), FHistoSelector->height());
  }
  if (FHistoSettings) {
    FHistoSettings->show();
    const int left = FHistoSelector ? FHistoSelector->x() + FHistoSelector->width() + 10 : 0;
    FHistoSettings->setGeometry(left, 0, FHistoSettings->width(), height() - 5);
  }
  if (FWgtSelector) {
    const int left = FHistoSettings ? FHistoSettings->x() + FHistoSettings->width() + 10 : 0;
    FWgtSelector->setGeometry(left, 0, FWgtSelector->width(), height() - 5);
    FWgtSelector->resize(FWgtSelector->MinWidth(), FWgtSelector->height());
  }
  // The parent's layout is asked for a new pass only when the hint differs from the last one
  // announced. Without the comparison each resize would request another layout, which could resize
  // the panel again.
  if (minimumSizeHint() != FLaidOutHint) {
    FLaidOutHint = minimumSizeHint();
    updateGeometry();
  }
}

// The width is read from the present positions of the boxes, so it is right only after Relayout
// has run. It is 5 less than GetSelectorWidth, which leaves a 5 pixel margin at the right. A
// height of 0 sets no lower limit.
QSize TImageHistoPanel::minimumSizeHint() const {
  return FVerticalAlignment ? QWidget::minimumSizeHint() : QSize(GetSelectorWidth() - 5, 0);
}

// Qt posts a LayoutRequest to the parent when a child's size hint changes. As no QLayout is there
// to answer it, the panel places its boxes again itself.
bool TImageHistoPanel::event(QEvent* event) {
  if (event->type() == QEvent::LayoutRequest) {
    Relayout();
    update();
    return true;
  }
  return QWidget::event(event);
}

// Relayout sizes only the children, never the panel, so it does not lead straight back here.
void TImageHistoPanel::resizeEvent(QResizeEvent* event) {
  Relayout();
  QWidget::resizeEvent(event);
}

}  // namespace vsk
