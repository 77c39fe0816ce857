#pragma once
// The owner-drawn panel "Excitation Lasers": a line per selected laser of the laser list with
// its switch, name, a gauge in its colour, its attenuator slider and its power at the sample; a
// main shutter and a main attenuator spanning the internal lasers; the "Measure Power" button;
// optional details buttons that open the laser details dialog. Every editor that is not
// display-only shows the program's laser list, so all of them show the same state.

#include <QImage>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QTimer>
#include <QWidget>

#include <functional>
#include <vector>

#include "foundation/widgets/ExDetModel.h"

namespace vsk {

class TAnalysisChannelEdit;

// The nearest repetition rate (Hz) the laser driver can produce.
using TOnGetNearestFreq = std::function<float(float Freq)>;

class TLaserEdit : public QWidget, public IRegisteredEditor {
 public:
  TLaserEdit(QWidget* AOwner, TOnGetNearestFreq AOnGetNearestFreq, bool HasDetailsButtons);
  ~TLaserEdit() override;

  // IRegisteredEditor
  bool IsDisplayOnly() const override { return FDisplayOnly; }
  void RequestRepaint() override;

  // The list shown: the private one of a display-only editor, else the program's.
  TLasers& List() const;
  int32_t NumLasers() const { return List().NumLasers(); }
  void SetNumLasers(int32_t Value);
  int32_t NumSelectedLasers() const;
  int32_t NumSelectedInternalLasers() const;
  TLaserSettings& LaserData(int32_t Index) const { return List()[Index]; }
  bool IsSelected(int32_t LaserIndex) const;
  void SetIsSelected(int32_t LaserIndex, bool Value);
  // The label rectangle of line `LaserIndex`.
  QRect LabelRect(int32_t LaserIndex);

  void SetOnLaserChange(TLasers::TLaserChangeEvent Event) { List().FOnLaserChange = std::move(Event); }
  void SetOnPowerClick(std::function<void(TLasers*)> Event) { List().FPowerClick = std::move(Event); }
  bool DisableEvents() const { return List().FDisableEvents; }
  void SetDisableEvents(bool Value) { List().FDisableEvents = Value; }
  int32_t RepRateInHz() const { return List().FRepRateInHz; }
  void SetRepRateInHz(int32_t Value) { List().FRepRateInHz = Value; }
  int32_t FirstExternalIndex() const { return List().FFirstExternalIndex; }
  void SetFirstExternalIndex(int32_t Value) { List().FFirstExternalIndex = Value; }
  double MainAttenuatorPos() const { return List().MainAttenuatorPos(); }
  void SetMainAttenuatorPos(double Value);
  bool MainShutterOpen() const { return List().MainShutterOpen(); }
  void SetMainShutterOpen(bool Value);
  void SafeSetMainAttenuatorPos(double Value);
  void DoOnLaserChange(TLasers& Lasers, int32_t Index);
  float GetNearestFreq(float Freq) const { return FOnGetNearestFreq ? FOnGetNearestFreq(Freq) : Freq; }

  std::function<void(TLaserEdit*)> FOnChange;
  bool DisplayOnly() const { return FDisplayOnly; }
  void SetDisplayOnly(bool Value);
  bool CustomizedMode() const { return FCustomizedMode; }
  void SetCustomizedMode(bool Value);
  bool HasDetailsButtons() const { return FHasDetailsButtons; }
  void SetHasDetailsButtons(bool Value) { FHasDetailsButtons = Value; }

  // Channel editors that use this editor as their excitation source.
  void AddDependent(TAnalysisChannelEdit* Edit) { FDependentEdits.push_back(Edit); }
  void RemoveDependent(TAnalysisChannelEdit* Edit);

  // The laser details dialog of laser `Index`; true when closed with OK.
  bool EditDetails(int32_t Index);
  // The nearest-rate label of the open details dialog (tests).
  QLabel* CurrentLabel() const { return FCurrentLabel; }
  // Runs while the details dialog is open, with the dialog (tests).
  std::function<void(QWidget* Dialog)> FOnDetailsShown;

  // What the editor shows now (for its owner and the tests).
  int32_t SliderFocusIndex() const { return FSliderFocusIndex; }
  int32_t HoverOverBtn() const { return FHoverOverBtn; }
  QRect SwitchRect(int32_t LaserIndex);
  QRect DetailsButtonRect(int32_t LaserIndex);
  QRect SliderRect(int32_t LaserIndex);
  QRect MainSliderRect();
  QRect MainShutterRect();
  QRect ValueFieldRect();
  int32_t GaugeStart() const { return FLabStop; }
  int32_t GaugeStop() const { return FPowerStart - 10; }
  QLineEdit* InplaceEdit() const { return FInplaceEdit; }
  QPushButton* PowerButton() const { return FPowerBtn; }
  // The caption as last drawn: "Excitation Lasers", or "Excitation" on a narrow panel.
  const QString& Caption() const { return FCaption; }
  // The attenuator position of laser `Index` at x, and the x of a position.
  double PositionAt(int32_t Index, int32_t X) const;
  int32_t XOfPosition(int32_t Index, double Percent) const;

 protected:
  void paintEvent(QPaintEvent* event) override;
  void resizeEvent(QResizeEvent* event) override;
  void mouseMoveEvent(QMouseEvent* event) override;
  void mousePressEvent(QMouseEvent* event) override;
  void mouseReleaseEvent(QMouseEvent* event) override;
  void leaveEvent(QEvent* event) override;
  void keyPressEvent(QKeyEvent* event) override;
  void focusOutEvent(QFocusEvent* event) override;
  bool focusNextPrevChild(bool next) override;
  bool eventFilter(QObject* watched, QEvent* event) override;

 private:
  struct TLine {
    int32_t Laser;
    QRect Line, Label, Switch, Button, Power;
  };
  void SetGeometry();
  void DrawBK();
  void Redraw();
  void RedrawAndPaint();
  std::vector<int32_t> SelectedIndices() const;
  const TLine* LineOf(int32_t LaserIndex) const;
  bool IsExternal(int32_t Index) const { return Index >= List().FFirstExternalIndex; }
  bool ShowsGauge(int32_t Index) const;
  void SetSliderFocus(int32_t Value);
  void OpenInplaceEdit();
  void InplaceExit();
  void Blink();
  void MarkDependents();
  void FreqChanged(double ValueMHz);
  std::string ValueText() const;

  QPushButton* FPowerBtn;
  QString FCaption = QStringLiteral("Excitation Lasers");
  TLasers FLaserSwitch;
  QImage FDBBmp;
  QImage FBKMap;
  int32_t FLabStop = 0;
  int32_t FPowerStart = 0;
  bool FMoveMainSlider = false;
  int32_t FMoveLaserIdx = -1;
  int32_t FTH = 0;
  bool FNeedsRedraw = true;
  bool FNeedsRedrawBK = true;
  QTimer FBlinkTimer;
  bool FBlinkOn = false;
  int32_t FSliderFocusIndex = -2;
  int32_t FLaserFocusIndex = 0;
  QLineEdit* FInplaceEdit;
  std::vector<TAnalysisChannelEdit*> FDependentEdits;
  QRect FMainClientRect;
  int32_t FHoverOverBtn = -1;
  int32_t FNextDownIndex = -1;
  int32_t FDownIndex = -1;
  bool FHasDetailsButtons;
  bool FDisplayOnly = false;
  std::vector<bool> FIsSelected;
  bool FBlockEditExit = false;
  QLabel* FCurrentLabel = nullptr;
  bool FCustomizedMode = false;
  TOnGetNearestFreq FOnGetNearestFreq;
  std::vector<TLine> FLines;
  bool FLeftDown = false;
};

}  // namespace vsk
