#pragma once
// The window "GRX23 offset calibration" of the offset tool's detector-array session: the 23
// pixels as circles laid out as the array's hexagon, coloured by their channel's state, the
// count-rate threshold, the attenuators and laser power with SET, and the buttons of the
// session. It carries no logic of its own: the tool window connects its buttons.

#include <QColor>
#include <QLabel>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QSpinBox>
#include <QWidget>

#include <array>
#include <functional>

namespace vsk {

// One pixel's circle; its tag is the pixel number less 1.
class TGRX23PixelShape : public QWidget {
 public:
  TGRX23PixelShape(QWidget* Parent, int32_t Tag) : QWidget(Parent), FTag(Tag) { setFixedSize(34, 34); }
  int32_t Tag() const { return FTag; }
  QColor Brush() const { return FBrush; }
  void SetBrush(const QColor& C) {
    if (C == FBrush) return;
    FBrush = C;
    update();
  }

 protected:
  void paintEvent(QPaintEvent* Event) override;

 private:
  int32_t FTag;
  QColor FBrush = Qt::gray;
};

class TGRX23OffsetToolFrm : public QWidget {
  Q_OBJECT
 public:
  // The pixel colours.
  static QColor InvalidColor() { return QColor(128, 128, 128); }
  static QColor FinishedColor() { return QColor(255, 255, 0); }
  static QColor LowColor() { return QColor(255, 0, 0); }
  static QColor SignalColor() { return QColor(0, 128, 0); }
  // The order in which the window lists its shapes, which the calibration follows.
  static constexpr std::array<int32_t, 23> kShapeOrder = {1,  2,  3,  4,  5,  9,  8,  7,  6,  17, 15, 16,
                                                          18, 14, 13, 12, 11, 10, 23, 22, 21, 20, 19};

  explicit TGRX23OffsetToolFrm(QWidget* Parent = nullptr);
  // The shape of pixel n (1 to 23).
  TGRX23PixelShape* Shape(int32_t Pixel) const { return FShapes[static_cast<size_t>(Pixel - 1)]; }

  QSpinBox* SED_countrate = nullptr;
  QSpinBox* SED_ATTLas = nullptr;
  QSpinBox* SED_AttLCU = nullptr;
  QSpinBox* SED_LaserPower = nullptr;
  QPushButton* Btn_setPowerAndAtt = nullptr;
  QLabel* Lbl_LaserusedNUM = nullptr;
  QPushButton* BTN_FineAlign = nullptr;
  QPushButton* BTN_Reset = nullptr;
  QPushButton* BTN_Exit = nullptr;
  QPushButton* BTN_Start = nullptr;
  QPlainTextEdit* Memo1 = nullptr;

  // What the buttons and the close box do; set by the tool window for a session.
  std::function<void()> OnSetPower, OnStart, OnReset, OnFineAlign, OnExit, OnClose;

 protected:
  void showEvent(QShowEvent* Event) override;
  void closeEvent(QCloseEvent* Event) override;

 private:
  std::array<TGRX23PixelShape*, 23> FShapes{};
};

}  // namespace vsk
