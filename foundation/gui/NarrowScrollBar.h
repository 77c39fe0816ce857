#pragma once
// A scroll bar only 7 pixels thick: 10-pixel arrow zones at its ends, a slider to drag, arrows
// that repeat while held (after 500 ms, every 50 ms) and a track that pages towards the cursor.

#include <QTimer>
#include <QWidget>

#include <cstdint>

namespace vsk {

enum TScrollBarKind : uint8_t { sbHorizontal, sbVertical };

class TNarrowScrollBar : public QWidget {
  Q_OBJECT
 public:
  explicit TNarrowScrollBar(QWidget* parent = nullptr);

  int32_t Max() const { return FMax; }
  void SetMax(int32_t v) { FMax = v; }
  int32_t PageSize() const { return FPageSize; }
  void SetPageSize(int32_t v) { FPageSize = v; }
  int32_t SmallChange() const { return FSmallChange; }
  void SetSmallChange(int32_t v) { FSmallChange = v; }
  int32_t LargeChange() const { return FLargeChange; }
  void SetLargeChange(int32_t v) { FLargeChange = v; }
  int32_t Position() const { return FPosition; }
  // Clamped to Max − PageSize, then to at least 0; OnChange fires only when it changed.
  void SetPosition(int32_t value);
  TScrollBarKind Kind() const { return FKind; }
  // The bar becomes 7 pixels thick across its kind.
  void SetKind(TScrollBarKind kind);

  // The length of the bar along its kind.
  int Length() const;
  // Bar pixels of a position and the position of bar pixels; both 10 pixels in from the ends.
  int PosToScreen(int32_t position) const;
  int32_t ScreenToPos(int screen) const;
  // The slider; empty while Max is 0 or less.
  QRect SliderRect() const;
  bool IsInLower(int x, int y) const;
  bool IsInUpper(int x, int y) const;
  bool DragSlider() const { return FDragSlider; }

  const QTimer& StartTimer() const { return FStartTimer; }
  const QTimer& RepeatTimer() const { return FRepeatTimer; }
  // The ticks of the two timers: the first starts the repeat, each repeat tick steps once.
  void StartTimerTick();
  void RepeatTimerTick();

 signals:
  void OnChange(QObject* sender);

 protected:
  void paintEvent(QPaintEvent* event) override;
  void mousePressEvent(QMouseEvent* event) override;
  void mouseMoveEvent(QMouseEvent* event) override;
  void mouseReleaseEvent(QMouseEvent* event) override;

 private:
  int Along(const QPoint& p) const { return FKind == sbHorizontal ? p.x() : p.y(); }
  void StepOnce();

  int32_t FMax = 0, FPageSize = 0;
  TScrollBarKind FKind = sbHorizontal;
  int32_t FPosition = 0, FSmallChange = 0, FLargeChange = 0;
  bool FDragSlider = false;
  int32_t FSliderMouseDown = 0, FSliderPosDown = 0;
  QTimer FStartTimer, FRepeatTimer;
  int32_t FDelta = 0;
  bool FDoLargeDec = false, FDoLargeInc = false;
  QPoint FLastMouse;  // where the held button was last seen, for the repeat
};

}  // namespace vsk
