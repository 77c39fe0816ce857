#pragma once
// The header panels of a measurement frame's start area: a header over a content panel with an
// icon, the measurement caption on a rule line, a "Hide"/"Show" button that folds the content
// away, the big start button, the small preview button and a series status; the imaging form
// adds the scan-speed panel with its track bar and read-outs. GUI thread only.

#include <QImage>
#include <QLabel>
#include <QPushButton>
#include <QSlider>
#include <QStringList>
#include <QWidget>

#include <cstdint>
#include <functional>
#include <memory>
#include <vector>

namespace vsk {

using TPanelEvent = std::function<void(QObject* Sender)>;
// The icons of a frame (32 × 32); a header only points to them.
using TImageList = std::vector<QImage>;

// Colours a panel and every panel inside it, at any depth, in the light tone of the style's panel
// colour, instead of the colour the style gives it.
void AssignBkColor(QWidget* Panel);

// One read-out of the scan-speed panel: its caption on the left, its value right-aligned.
class TScanSpeedIndicator : public QWidget {
 public:
  explicit TScanSpeedIndicator(QWidget* Owner);
  QString Ident() const { return FIdent; }
  void SetIdent(const QString& Text);
  QString Value() const { return FValueLbl->text(); }
  void SetValue(const QString& Text);
  QLabel* IdentLabel() const { return FIdentLbl; }
  QLabel* ValueLabel() const { return FValueLbl; }

 protected:
  void resizeEvent(QResizeEvent* event) override;

 private:
  void LayOut();

  QString FIdent;
  QLabel* FIdentLbl;
  QLabel* FValueLbl;
};

// The scan-speed track bar ("Fast" to "Slow") with its read-outs beside it.
class TScanSpeedPanel : public QWidget {
 public:
  explicit TScanSpeedPanel(QWidget* Owner);

  int32_t BarMax() const { return FTrackbar->maximum(); }
  void SetBarMax(int32_t Value) { FTrackbar->setMaximum(Value); }
  int32_t BarPosition() const { return FTrackbar->value(); }
  void SetBarPosition(int32_t Value) { FTrackbar->setValue(Value); }
  int32_t BarWidth() const { return FBarWidth; }
  void SetBarWidth(int32_t Value);
  // Called with the track bar as sender whenever its position changes.
  void SetBarChange(TPanelEvent Handler) { FBarChange = std::move(Handler); }
  const QStringList& Items() const { return FItems; }
  // One read-out per caption, each showing "---".
  void SetItems(const QStringList& Items);
  // The value of read-out i; i must lie within the read-outs.
  QString Values(int32_t Index) const;
  void SetValues(int32_t Index, const QString& Value);

  int32_t IndicatorCount() const { return static_cast<int32_t>(FScanSpeedIndicators.size()); }
  TScanSpeedIndicator* Indicator(int32_t Index) const {
    return FScanSpeedIndicators.at(static_cast<size_t>(Index));
  }
  QSlider* Trackbar() const { return FTrackbar; }
  QWidget* LeftPanel() const { return FLeftPnl; }
  QWidget* RightPanel() const { return FRightPnl; }

 protected:
  void resizeEvent(QResizeEvent* event) override;

 private:
  void RebuildIndicators();
  void LayOut();

  std::vector<TScanSpeedIndicator*> FScanSpeedIndicators;  // children of the right part
  QStringList FItems;
  QLabel* FCaption;
  QWidget* FLeftPnl;
  QWidget* FRightPnl;
  QSlider* FTrackbar;
  QLabel* FFastLbl;
  QLabel* FSlowLbl;
  int32_t FBarWidth = 162;
  TPanelEvent FBarChange;
};

class TMeasGUIHeaderPnl : public QWidget {
 public:
  // Made in the content panel's parent, at its top, with the content panel moved into the
  // header's client area and its visibility taken over.
  explicit TMeasGUIHeaderPnl(QWidget* ContentPanel);

  virtual int32_t HeaderHeight() const;
  virtual void SetMeasCaption(const QString& Caption);
  const QString& MeasCaption() const { return FMeasCaption; }
  // The larger of 20 and the lowest bottom edge among the content panel's controls, plus the
  // header, plus 10.
  int32_t FullHeight() const;

  bool Hidden() const { return FHidden; }
  void SetHidden(bool Value);
  bool HideVisible() const { return !FHideButton->isHidden(); }
  void SetHideVisible(bool Value) { FHideButton->setVisible(Value); }
  const TImageList* Images() const { return FImages; }
  void SetImages(const TImageList* Images);
  int32_t ImageIndex() const { return FImageIndex; }
  void SetImageIndex(int32_t Index);
  QString StartCaption() const { return FStartButton->text(); }
  // "Start" while the series status shows reads "Start Series".
  void SetStartCaption(const QString& Text);
  bool StartEnabled() const { return FStartButton->isEnabled(); }
  void SetStartEnabled(bool Value) { FStartButton->setEnabled(Value); }
  bool PrevEnabled() const { return FPreviewButton->isEnabled(); }
  void SetPrevEnabled(bool Value) { FPreviewButton->setEnabled(Value); }
  void SetOnStartMeas(TPanelEvent Handler) { FOnStartMeas = std::move(Handler); }
  void SetOnStartPrev(TPanelEvent Handler) { FOnStartPrev = std::move(Handler); }
  const QString& SeriesStatus() const { return FSeriesStatus; }
  void SetSeriesStatus(const QString& Text);
  bool SeriesStatusVisible() const { return FSeriesStatusVisible; }
  void SetSeriesStatusVisible(bool Value);

  QWidget* ContentPanel() const { return FContent; }
  QWidget* Client() const { return FClient; }
  QPushButton* HideButton() const { return FHideButton; }
  QPushButton* StartButton() const { return FStartButton; }
  QPushButton* PreviewButton() const { return FPreviewButton; }

 protected:
  void paintEvent(QPaintEvent* event) override;
  void resizeEvent(QResizeEvent* event) override;
  virtual void LayOut();
  // Applies the header's height (to the parent's layout too, when it has one).
  void ApplyHeight(int32_t Height);

  QWidget* FClient;
  QPushButton* FHideButton;
  QPushButton* FStartButton;
  QPushButton* FPreviewButton;

 private:
  QWidget* FContent;
  QString FMeasCaption;
  bool FHidden = false;
  const TImageList* FImages = nullptr;
  int32_t FImageIndex = -1;
  QString FSeriesStatus;
  bool FSeriesStatusVisible = false;
  TPanelEvent FOnStartMeas;
  TPanelEvent FOnStartPrev;
};

// The imaging header: the header with the scan-speed panel under its buttons.
class TScanningGUIHeaderPnl : public TMeasGUIHeaderPnl {
 public:
  explicit TScanningGUIHeaderPnl(QWidget* ContentPanel);

  int32_t HeaderHeight() const override;
  void SetMeasCaption(const QString& Caption) override;

  void SetBarChange(TPanelEvent Handler) { FScanSpeed->SetBarChange(std::move(Handler)); }
  int32_t BarMax() const { return FScanSpeed->BarMax(); }
  void SetBarMax(int32_t Value) { FScanSpeed->SetBarMax(Value); }
  int32_t BarPosition() const { return FScanSpeed->BarPosition(); }
  void SetBarPosition(int32_t Value) { FScanSpeed->SetBarPosition(Value); }
  int32_t BarWidth() const { return FScanSpeed->BarWidth(); }
  void SetBarWidth(int32_t Value) { FScanSpeed->SetBarWidth(Value); }
  const QStringList& Items() const { return FScanSpeed->Items(); }
  void SetItems(const QStringList& Items) { FScanSpeed->SetItems(Items); }
  QString Values(int32_t Index) const { return FScanSpeed->Values(Index); }
  void SetValues(int32_t Index, const QString& Value) { FScanSpeed->SetValues(Index, Value); }
  int32_t ScanSpeedHeight() const { return FScanSpeed->height(); }
  void SetScanSpeedHeight(int32_t Value);
  TScanSpeedPanel* ScanSpeed() const { return FScanSpeed; }

 protected:
  void LayOut() override;

 private:
  TScanSpeedPanel* FScanSpeed = nullptr;
};

}  // namespace vsk
