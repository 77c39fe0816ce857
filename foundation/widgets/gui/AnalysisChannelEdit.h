#pragma once
// The owner-drawn table "Analysis Channels": a row per analysis channel with its name, a PIE
// column per visible laser of its laser editor and a column per detector of its detector editor.
// Read-only in the arranger (hover hints, the pixel map of array detectors, dragging a channel
// onto a live view); its "Edit" button opens the editable "Detection Configuration" window on a
// copy of the channels.

#include <QImage>
#include <QLineEdit>
#include <QPushButton>
#include <QTimer>
#include <QWidget>

#include <functional>
#include <memory>
#include <vector>

#include "foundation/gui/DragDrop.h"
#include "foundation/widgets/ExDetModel.h"

namespace vsk {

class TLaserEdit;
class TDetectorEdit;
class TNarrowScrollBar;

// The drag of a channel onto a live view.
class TAnalysisChanDragObject : public TControlDragObject {
 public:
  using TControlDragObject::TControlDragObject;
  int32_t AnalysisIdx = -1;
};

class TAnalysisChannelEdit : public QWidget, public IAnalysisChannelHost {
 public:
  explicit TAnalysisChannelEdit(QWidget* AOwner);
  ~TAnalysisChannelEdit() override;

  // IAnalysisChannelHost
  const TDetectors* HostDetectors() const override;
  int32_t HostNumLasers() const override { return NumLasers(); }
  bool SeparateArrayDetector() const override { return FSeparateArrayDetector; }
  void DeactivateArrays() override;
  void DeactivateNonArrays() override;
  void ChannelChanged() override { ForceRedraw(); }

  // Both sources must be set before channels are added.
  void SetPIEControl(TLaserEdit* Value);
  void SetDetectorControl(TDetectorEdit* Value);
  TLaserEdit* PIEControl() const { return FPIEControl; }
  TDetectorEdit* DetectorControl() const { return FDetectorControl; }
  // A source that is being destroyed.
  void ForgetPIEControl(TLaserEdit* Edit);
  void ForgetDetectorControl(TDetectorEdit* Edit);

  int32_t NumAnalysisChannels() const { return static_cast<int32_t>(FChannels.size()); }
  void SetNumChannels(int32_t Value);
  TAnalysisChannel& Channels(int32_t Index) const { return *FChannels.at(static_cast<size_t>(Index)); }
  void AssignChannels(const TAnalysisChannelEdit& Edit);
  void DuplicateChannel(int32_t Index, const std::string& Suffix);
  void DeleteChannel(int32_t Index);
  QString Caption() const;
  int32_t MaxActiveDetectors();
  int32_t ActiveLasers() const;
  int32_t NumLasers() const;
  bool LaserVisible(int32_t Index) const;
  // The laser of PIE column c, -1 for none.
  int32_t VisibleLaser(int32_t Column) const;
  bool HasActiveLaser(const TAnalysisChannel& Channel) const { return LaserVisible(Channel.PIEIndex()); }

  bool ReadOnly() const { return FReadOnly; }
  void SetReadOnly(bool Value);
  bool AllowEdit() const { return FAllowEdit; }
  void SetAllowEdit(bool Value);
  bool AllowDrag() const { return FAllowDrag; }
  void SetAllowDrag(bool Value) { FAllowDrag = Value; }
  int32_t MaxHeight() const { return FMaxHeight; }
  void SetMaxHeight(int32_t Value);
  void SetSeparateArrayDetector(bool Value);
  bool HidePIEView() const { return FHidePIEView; }
  void SetHidePIEView(bool Value) {
    FHidePIEView = Value;
    ForceRedraw();
  }
  bool HideAutomationHints() const { return FHideAutomationHints; }
  void SetHideAutomationHints(bool Value) { FHideAutomationHints = Value; }

  std::function<void(TAnalysisChannelEdit* Sender, int32_t ChanIdx)> FOnDeleteChan;
  std::function<void(TAnalysisChannelEdit*)> FOnEdited, FOnNameEdited, FOnDetChanged;
  std::function<void()> FOnHeightChange;
  // Runs while the "Detection Configuration" window is open, with its editor (tests).
  std::function<void(QDialog* Window, TAnalysisChannelEdit* Editor)> FOnConfigurationShown;

  void ForceRedraw();
  void Redraw();
  int32_t AutoHeight();
  int32_t LineHeight();
  void EditClick();

  // The geometry of the last redraw (for the owner and the tests).
  QRect RowRect(int32_t k) const;
  QRect PIECell(int32_t k, int32_t Column) const;
  QRect DetCell(int32_t k, int32_t Detector);
  QRect NameField(int32_t k) const;
  QRect DeleteButton(int32_t k) const;
  int32_t PIEButtonWidth() const { return FPIEButtonWidth; }
  int32_t DetButtonWidth() const { return FDetButtonWidth; }
  int32_t DescrStart() const { return FDescrStart; }
  int32_t PieStart() const { return FPieStart; }
  int32_t DetStart() const { return FDetStart; }
  bool PIEWithNm() const { return FPIEWithNm; }
  TNarrowScrollBar* ScrollBar() const { return FScrollBar; }
  QPushButton* EditModeBtn() const { return FEditModeBtn; }
  QPushButton* NewChannelBtn() const { return FNewChannelBtn; }
  QLineEdit* InplaceEdit() const { return FInplaceEdit; }
  const QImage& Bitmap() const { return FDBBmp; }
  int32_t FromTop() const { return FFromTop; }

 protected:
  void paintEvent(QPaintEvent* event) override;
  void resizeEvent(QResizeEvent* event) override;
  void mouseMoveEvent(QMouseEvent* event) override;
  void mousePressEvent(QMouseEvent* event) override;
  void mouseReleaseEvent(QMouseEvent* event) override;
  void leaveEvent(QEvent* event) override;
  void wheelEvent(QWheelEvent* event) override;
  bool eventFilter(QObject* watched, QEvent* event) override;

 private:
  void SetGeometry(QPainter& p);
  int32_t ScrollPos() const;
  int32_t Caption0() const;  // C: caption height including the header row
  void CommitRename();
  bool PopUpArrayEdit(bool AReadOnly);
  void ShowPopup();
  void StartDragging(const QPoint& At);
  void HeightChanged();

  bool FNeedsRedraw = true;
  QImage FDBBmp;
  TLaserEdit* FPIEControl = nullptr;
  std::vector<std::unique_ptr<TAnalysisChannel>> FChannels;
  int32_t FTH = 0;
  int32_t FPIEButtonWidth = 0, FDetButtonWidth = 0;
  int32_t FPieStart = 0, FDetStart = 0, FDescrStart = 0;
  bool FPIEWithNm = false;
  TDetectorEdit* FDetectorControl = nullptr;
  double FEmDetGap = 0.1;
  int32_t FChannelOver = -1, FChannelDragDrop = -1, FDetOver = -1, FPIEOver = -1, FEditIndex = -1;
  bool FReadOnly = false;
  int32_t FDeleteIndex = -1;
  QLineEdit* FInplaceEdit;
  int32_t FHintI = -1, FHintJ = -1;
  bool FAllowEdit = false;
  int32_t FFromTop = 0;
  TNarrowScrollBar* FScrollBar;
  QPushButton* FEditModeBtn;
  QPushButton* FNewChannelBtn;
  int32_t FMaxHeight = 0;
  int32_t FMyGap = 4;
  QRect FMainClientRect;
  QTimer FPopupTimer;
  bool FAllowDrag = false;
  bool FSeparateArrayDetector = false;
  bool FHidePIEView = false;
  bool FHideAutomationHints = false;
  bool FPressed = false;
  QPoint FPressAt;
};

}  // namespace vsk
