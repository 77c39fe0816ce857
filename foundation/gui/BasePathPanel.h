#pragma once
// The panel that shows a path drawing (foundation/draw/BasePaths.h) supersampled, finds the
// path under the mouse and makes it glow; the glow eases in and out on a 20 ms timer.

#include <QTimer>
#include <QWidget>

#include <memory>
#include <string>

#include "foundation/draw/BasePaths.h"

namespace vsk {

class TBasePathPanel : public QWidget {
  Q_OBJECT
 public:
  // Fills its parent; the drawing comes from `basePathsClass`.
  TBasePathPanel(QWidget* parent, const TBasePathsClass& basePathsClass);
  ~TBasePathPanel() override;

  TBasePaths& BasePaths() const { return *FBasePaths; }
  int32_t Count() const { return FBasePaths->Count(); }
  // The path under the mouse; null when none.
  TPath* OverPath() const { return FBasePaths->Items(FOverIndex); }
  int32_t OverIndex() const { return FOverIndex; }

  bool BlockBlink() const { return FBasePaths->BlockBlink(); }
  void SetBlockBlink(bool v) { FBasePaths->SetBlockBlink(v); }
  bool TimerBlocked() const { return FBasePaths->TimerBlocked(); }
  void SetTimerBlocked(bool v) { FBasePaths->SetTimerBlocked(v); }
  TColor BackgroundColor() const { return FBackgroundColor; }
  void SetBackgroundColor(TColor c);
  TColor OutlineColor() const { return FOutlineColor; }
  void SetOutlineColor(TColor c);
  // Supersampling factor of the buffer, 2 at creation.
  int32_t AntiAliasing() const { return FAntiAliasing; }
  void SetAntiAliasing(int32_t v) { FAntiAliasing = v < 1 ? 1 : v; }
  // The height the drawing is fitted into; the panel's height while negative.
  int32_t HeadRegionHeight() const { return FHeadRegionHeight < 0 ? height() : FHeadRegionHeight; }
  void SetHeadRegionHeight(int32_t v) { FHeadRegionHeight = v; }
  // Some path still shows a glow, so the timer keeps repainting.
  bool BlinkIsOn() const { return FBlinkIsOn; }

  void DrawDetailToCanvas(QPainter& canvas, const QRect& drawRect, std::string_view ident,
                          double scale) const {
    FBasePaths->DrawDetailToCanvas(canvas, drawRect, ident, scale);
  }
  bool SaveSVGToFile(const std::string& fileName) const { return FBasePaths->SaveSVGToFile(fileName); }

 public slots:
  // The timer's tick: repaints while a glow is shown.
  void Blinker();

 signals:
  void OnMouseMove(QObject* sender, Qt::MouseButtons buttons, Qt::KeyboardModifiers modifiers, int x, int y);
  void OnMouseLeave(QObject* sender);

 protected:
  // Hover: the path under the mouse glows, the others stop.
  virtual void PnlMouseMove(Qt::MouseButtons buttons, Qt::KeyboardModifiers modifiers, int x, int y);
  virtual void PnlMouseLeave();
  // Hooks for subclasses: the path under the mouse changed; a path started or stopped glowing.
  virtual void OverChanged() {}
  virtual void BlinkChanged(const std::string& ident, bool isOn) {
    (void)ident;
    (void)isOn;
  }

  void paintEvent(QPaintEvent* event) override;
  void mouseMoveEvent(QMouseEvent* event) override;
  void leaveEvent(QEvent* event) override;
  bool eventFilter(QObject* watched, QEvent* event) override;

 private:
  std::unique_ptr<TBasePaths> FBasePaths;
  QImage FDBBmp;
  int32_t FOverIndex = -1;
  QTimer FTimer;
  TColor FBackgroundColor;
  TColor FOutlineColor = clBlack;
  int32_t FAntiAliasing = 2;
  int32_t FHeadRegionHeight = -1;
  bool FBlinkIsOn = false;
};

}  // namespace vsk
