#pragma once
// The small controls the simplified block diagram is drawn with: bars of the optical path
// (filled in the colour of the path's state), outlines, pictures of optical parts, and the value
// panels that show "missing" until a device field's single-value panel fills them. GUI thread.

#include <QFrame>
#include <QLabel>
#include <QPointer>
#include <QWidget>

#include <vector>

#include "foundation/ColorHelper.h"

namespace vsk {

class TAutomationDevice;
class TDragFrame;
class TField;

// The panel colour of the block diagram: 10 % white mixed into the style's panel colour.
TColor BDPanelColor();

// A bar of the optical path.
class TBDBar : public QWidget {
  Q_OBJECT
 public:
  TBDBar(QWidget* Parent, const QString& Name, QRect Geometry);
  TColor Color() const { return FColor; }
  void SetColor(TColor Value);

 protected:
  void paintEvent(QPaintEvent* event) override;

 private:
  TColor FColor = 0xFFFFFF;
};

// An outline (rounded when asked), optionally filled.
class TBDShape : public QWidget {
  Q_OBJECT
 public:
  TBDShape(QWidget* Parent, const QString& Name, QRect Geometry, bool Rounded = false);
  void SetFill(TColor Value) {
    FFill = Value;
    FFilled = true;
    update();
  }
  // The space kept free inside the right edge.
  int RightMargin() const { return 4; }

 protected:
  void paintEvent(QPaintEvent* event) override;

 private:
  bool FRounded;
  bool FFilled = false;
  TColor FFill = 0;
};

// A picture of an optical part.
enum TBDPictureKind : uint8_t {
  bpDichroic,
  bpObjective,
  bpFilterTurret,
  bpSideport,
  bpSideportConfocal,
  bpPinhole,
  bpLaserWarning
};
class TBDPicture : public QWidget {
  Q_OBJECT
 public:
  TBDPicture(QWidget* Parent, const QString& Name, QRect Geometry, TBDPictureKind Kind);

 protected:
  void paintEvent(QPaintEvent* event) override;

 private:
  TBDPictureKind FKind;
};

// A white panel with a one-pixel border and the caption "missing" (none when `Caption` is
// false) until Fill puts a field's single-value panel into it.
class TBDValuePanel : public QFrame {
  Q_OBJECT
 public:
  TBDValuePanel(QWidget* Parent, const QString& Name, QRect Geometry, bool Caption = true);
  // The single-value panel of the field; false (the panel unchanged) when none could be made.
  // A later fill lies on top of the earlier ones. `Mixed`: the value panel paints the block
  // diagram's panel colour behind its frame.
  bool Fill(TAutomationDevice& Device, TField* Field, bool Mixed = false);
  // The same with a frame of the caller's, which the panel takes over.
  bool FillFrame(TDragFrame* Frame);
  // The same with a frame its device keeps (and other windows may show too).
  bool FillCopy(TDragFrame* Frame);
  QLabel* CaptionLabel() const { return FCaption; }
  // Whether a field's panel fills it.
  bool IsFilled() const { return FFilled; }
  // Frees the fields' panels: "missing" again.
  void Clear();

 private:
  bool Place(QWidget* Panel, bool Mixed);
  QLabel* FCaption;
  bool FFilled = false;
  std::vector<QPointer<QWidget>> FFills;  // the panels and taken-over frames
};

}  // namespace vsk
