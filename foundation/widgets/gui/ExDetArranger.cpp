/*
 * Builds the laser, detector and analysis-channel editors into one block docked at the bottom and
 * keeps them stacked. The constructor creates the editors, links the channel table to the other
 * two and turns boxes marked with "^" into hatted ones. A new count, a new table height and a
 * resize all end in Arrange, which sizes the editors, puts their panel above the table and then
 * the hatted boxes on top again. Edits leave by two separate routes: FOnEdited for the channel
 * table, the SetOnChange handler for lasers and detectors.
 */
#include "foundation/widgets/gui/ExDetArranger.h"

#include <QPainter>

#include "foundation/draw/CanvasHelpers.h"
#include "foundation/gui/Align.h"
#include "foundation/gui/ClientPanel.h"
#include "foundation/gui/ControlHint.h"

namespace vsk {

namespace {
// Moves a bottom-docked control to the top of the bottom stack.
void RedockAtBottom(QWidget* w) {
  // The place in the bottom stack follows the vertical position at the moment of docking. The
  // control is therefore undocked first, moved to y = 0 and docked again.
  SetAlign(w, alNone);
  w->move(w->x(), 0);
  SetAlign(w, alBottom);
}
}  // namespace

TExDetArranger::TExDetArranger(QWidget* AParent, TOnGetNearestFreq AOnGetNearestFreq, bool GetAllGroupBoxes)
    : TGroupBoxArranger(AParent, GetAllGroupBoxes) {
  FExDetPanel = new TClientPanel(this);
  FExDetPanel->SetBackground(true);
  FLasers = new TLaserEdit(FExDetPanel, std::move(AOnGetNearestFreq), false);
  FDetectors = new TDetectorEdit(FExDetPanel);
  FAnalysisChannels = new TAnalysisChannelEdit(this);
  FAnalysisChannels->move(0, 0);
  FAnalysisChannels->resize(FAnalysisChannels->width(), 100);
  FAnalysisChannels->SetPIEControl(FLasers);
  FAnalysisChannels->SetDetectorControl(FDetectors);
  FAnalysisChannels->SetNumChannels(1);
  FAnalysisChannels->SetMaxHeight(160);
  FAnalysisChannels->SetReadOnly(true);
  FAnalysisChannels->FOnEdited = [this](TAnalysisChannelEdit*) { ChannelsEdited(); };
  FAnalysisChannels->FOnHeightChange = [this] { Arrange(); };
  SetAlign(FAnalysisChannels, alBottom);
  // The editors' block sits above the table.
  FExDetPanel->move(0, 0);
  SetAlign(FExDetPanel, alBottom);

  // The caption height depends on the font and needs a painter to measure it. No paint event is
  // running here, so a one-pixel image serves as the drawing target.
  QImage probe(1, 1, QImage::Format_RGB32);
  QPainter painter(&probe);
  const QFont arrangerFont = font();
  const int height = GetClientAreaYOffset(painter, &arrangerFont) + 151;
  painter.end();
  FLasers->resize(std::max(1, width() / 2 - 8), height);
  FDetectors->resize(std::max(1, width() / 2 - 8), height);

  // Only direct children are looked at, and only once: "^Scan" becomes the hatted box "Scan". From
  // then on IsHatted, not the caption, tells RestackHatted which boxes to move.
  for (QWidget* child : findChildren<QWidget*>(QString(), Qt::FindDirectChildrenOnly)) {
    auto* box = qobject_cast<TBrightGroupBox*>(child);
    if (!box || !box->Caption().startsWith(QLatin1Char('^'))) continue;
    box->SetCaption(box->Caption().mid(1));
    box->SetIsHatted(true);
    RedockAtBottom(box);
  }
  SetDetectorMaxVisibleIndex(5);
  Arrange();
}

void TExDetArranger::SetNumLasers(int32_t Value) {
  FLasers->SetNumLasers(std::max(Value, 0));
  Arrange();
}

void TExDetArranger::SetNumDetectors(int32_t Value) {
  FDetectors->SetNumDetectors(std::max(Value, 0));
  Arrange();
}

void TExDetArranger::SetNumAnalysisChannels(int32_t Value) {
  FAnalysisChannels->SetNumChannels(std::max(Value, 0));
  // The test uses the unclamped value: -1 gives an empty, hidden table, while 0 gives an empty
  // table that stays visible.
  FAnalysisChannels->setVisible(Value >= 0);
  Arrange();
}

void TExDetArranger::SetLasersSelected(int32_t Index, bool Value) {
  FLasers->SetIsSelected(Index, Value);
}

void TExDetArranger::SetOnChange(std::function<void()> Event) {
  // Both lambdas hold their own copy of the handler, so replacing it means coming through here
  // again. An empty handler is accepted and simply not called.
  FOnChange = Event;
  FLasers->FOnChange = [Event](TLaserEdit*) {
    if (Event) Event();
  };
  FDetectors->FOnChange = [Event](TDetectorEdit*) {
    if (Event) Event();
  };
}

void TExDetArranger::SetMainAttenuatorPos(double Value) {
  if (Value == FLasers->MainAttenuatorPos()) return;
  FLasers->SetMainAttenuatorPos(Value);
  FLasers->DoOnLaserChange(FLasers->List(), -1);
}

void TExDetArranger::SetMainShutterOpen(bool Value) {
  if (Value == FLasers->MainShutterOpen()) return;
  FLasers->SetMainShutterOpen(Value);
  FLasers->DoOnLaserChange(FLasers->List(), -1);
}

void TExDetArranger::SetDisplayOnly(bool Value) {
  FDisplayOnly = Value;
  FDetectors->SetDisplayOnly(Value);
  FLasers->SetDisplayOnly(Value);
}

void TExDetArranger::SetHasDetailsButtons(bool Value) {
  FHasDetailsButtons = Value;
  FLasers->SetHasDetailsButtons(Value);
}

void TExDetArranger::SetHideAutomationHints(bool Value) {
  FHideAutomationHints = Value;
  FAnalysisChannels->SetHideAutomationHints(Value);
}

void TExDetArranger::SetCustomizedMode(bool Value) {
  FCustomizedMode = Value;
  FLasers->SetCustomizedMode(Value);
}

void TExDetArranger::SetDetectorMaxVisibleIndex(int32_t Value) {
  FDetectorMaxVisibleIndex = Value;
  FDetectors->SetMaxVisibleIndex(Value);
  FDetectors->RequestRepaint();
}

QString TExDetArranger::LaserHint() const {
  return ControlHint(FLasers);
}

void TExDetArranger::SetLaserHint(const QString& Value) {
  SetControlHint(FLasers, Value);
}

QString TExDetArranger::DetectorHint() const {
  return ControlHint(FDetectors);
}

void TExDetArranger::SetDetectorHint(const QString& Value) {
  SetControlHint(FDetectors, Value);
}

QString TExDetArranger::AnalysisChannelHint() const {
  return ControlHint(FAnalysisChannels);
}

void TExDetArranger::SetAnalysisChannelHint(const QString& Value) {
  SetControlHint(FAnalysisChannels, Value);
}

void TExDetArranger::ForceRedraw() {
  FLasers->RequestRepaint();
  FAnalysisChannels->Redraw();
  FDetectors->Redraw();
}

void TExDetArranger::ChannelsEdited() {
  Arrange();
  if (FOnEdited) FOnEdited(this);
}

void TExDetArranger::RestackHatted() {
  for (QWidget* child : findChildren<QWidget*>(QString(), Qt::FindDirectChildrenOnly)) {
    auto* box = qobject_cast<TBrightGroupBox*>(child);
    if (box && box->IsHatted()) RedockAtBottom(box);
  }
}

void TExDetArranger::Arrange() {
  const int b = BorderWidth();
  // With a width of 400 and a border of 2, half is 196: the lasers take x = 0 to 195 and the
  // detectors start at 400 - 196 - 4 = 200.
  const int half = std::max(1, width() / 2 - 2 * b);
  FDetectors->setGeometry(width() - half - 2 * b, b, half, FDetectors->height());
  FLasers->setGeometry(0, b, half, FLasers->height());
  FExDetPanel->resize(FExDetPanel->width(), 2 * b + std::max(FLasers->height(), FDetectors->height()));
  // The panel must lie above the table before the docking pass, which stacks by position. The
  // hatted boxes follow last, so that they end up above the panel.
  FExDetPanel->move(FExDetPanel->x(), FAnalysisChannels->y() - FExDetPanel->height());
  AlignControls(this);
  RestackHatted();
}

void TExDetArranger::resizeEvent(QResizeEvent* event) {
  TGroupBoxArranger::resizeEvent(event);
  Arrange();
}

}  // namespace vsk
