#pragma once
// The 23-element hexagonal detector array: its pixels drawn as numbered circles on nested
// hexagonal rings, toggled one by one or ring by ring, the selected ones tinted in the colour of
// the emission wavelength; and the small borderless pop-up around it, with "All", "None", "OK"
// and "Cancel" in edit mode, or as a bare preview that closes when the mouse leaves it.

#include <QDialog>
#include <QImage>
#include <QPoint>
#include <QWidget>

#include <array>
#include <cstdint>
#include <vector>

class QPushButton;

namespace vsk {

inline constexpr int32_t ArrayPixelCount = 23;
inline constexpr int32_t ArrayRingCount = 4;

// A pixel's hit area in client pixels: strictly inside the circle.
struct TCircleButton {
  int32_t cx = 0, cy = 0, r = 0;
  int32_t Tag = -1;  // the pixel index
  bool IsIn(int x, int y) const {
    return static_cast<int64_t>(x - cx) * (x - cx) + static_cast<int64_t>(y - cy) * (y - cy) <
           static_cast<int64_t>(r) * r;
  }
};

using THexPts = std::vector<QPoint>;

// Where pixel `index` (0..22) lies: row 0 at the bottom, numbers running from right to left.
int32_t ArrayPixelRow(int32_t index);
int32_t ArrayPixelColumn(int32_t index);
// The ring (0 the centre pixel .. 3 the corners) a pixel belongs to.
int32_t ArrayPixelRing(int32_t index);

class TArrayPixelSelector : public QWidget {
  Q_OBJECT
 public:
  // Takes the place of the placeholder: its parent, alignment and geometry; hides it.
  explicit TArrayPixelSelector(QWidget* placeHolder);

  bool GetChannelSelected(int32_t index) const;
  // Never fires OnChange.
  void SetChannelSelected(int32_t index, bool value);
  double EmissionWavelength() const { return FEmissionWavelength; }
  void SetEmissionWavelength(double nm);
  // The supersampling factor, 1..10 (2 at creation).
  int32_t AntiAliasing() const { return FAntiAliasing; }
  void SetAntiAliasing(int32_t value);
  bool IsReadOnly() const { return FReadOnly; }
  void SetReadOnly(bool value) { FReadOnly = value; }

  int32_t OverCircleButton() const { return FOverCircleButton; }
  int32_t OverRing() const { return FOverRing; }
  // The hit areas of the last drawing, by pixel index.
  const TCircleButton& CircleButton(int32_t index) const { return FCircleButtons[index]; }
  // Ring outlines of the last drawing in buffer coordinates (client × AntiAliasing).
  const THexPts& HexPts(int32_t ring) const { return FHexPts[ring]; }
  // The innermost ring whose outline holds the client point; -1 outside all (never, ring 3 is
  // everything else).
  int32_t RingAt(const QPoint& client) const;
  // The pixel whose circle holds the client point; -1 for none.
  int32_t PixelAt(const QPoint& client) const;

  virtual void Redraw();
  // 60 points of a hexagon of inradius a around (cx, cy), corners at 0°, 60° … rounded at
  // radius b.
  static void RoundedHexagon(double a, double b, int cx, int cy, THexPts& pts);

 signals:
  void OnChange(QObject* sender);
  void OnPopupEnd(QObject* sender);

 protected:
  void paintEvent(QPaintEvent* event) override;
  void resizeEvent(QResizeEvent* event) override;
  void mousePressEvent(QMouseEvent* event) override;
  void mouseMoveEvent(QMouseEvent* event) override;
  void leaveEvent(QEvent* event) override;

 private:
  void Hover(const QPoint& p);

  std::array<bool, ArrayPixelCount> FChannelSelected{};
  std::array<TCircleButton, ArrayPixelCount> FCircleButtons{};
  int32_t FOverCircleButton = -1;
  int32_t FOverRing = -1;
  QImage FDBBmp;
  bool FNeedsRedraw = true;
  double FEmissionWavelength = 0;
  int32_t FAntiAliasing = 2;
  std::array<THexPts, ArrayRingCount> FHexPts;
  bool FReadOnly = false;
};

class TArrayPixelEdit : public QDialog {
  Q_OBJECT
 public:
  explicit TArrayPixelEdit(QWidget* parent = nullptr);

  // Opens the pop-up at the point (centred on it when read-only; in edit mode beside it, on the
  // side that keeps it 30 pixels inside the screen); true when closed with OK.
  bool Execute(int x0, int y0, double emissionWavelength, bool readOnly);
  // Where Execute places the pop-up.
  QPoint PopupPosition(int x0, int y0) const;

  bool GetChannelSelected(int32_t index) const { return FArrayPixelSelector->GetChannelSelected(index); }
  void SetChannelSelected(int32_t index, bool value) {
    FArrayPixelSelector->SetChannelSelected(index, value);
  }
  bool IsReadOnly() const { return FReadOnly; }
  // Header and footer only in edit mode.
  void SetReadOnly(bool value);

  TArrayPixelSelector* Selector() const { return FArrayPixelSelector; }
  QPushButton* AllButton() const { return FAllBtn; }
  QPushButton* NoneButton() const { return FNoneBtn; }
  QPushButton* OKButton() const { return FOKBtn; }
  QPushButton* CancelButton() const { return FCancelBtn; }

 protected:
  void keyPressEvent(QKeyEvent* event) override;
  void resizeEvent(QResizeEvent* event) override;

 private:
  void PlaceButtons();

  TArrayPixelSelector* FArrayPixelSelector;
  QWidget* FMainPanel;
  QWidget* FFooter;
  QWidget* FHeader;
  QPushButton* FAllBtn;
  QPushButton* FNoneBtn;
  QPushButton* FCancelBtn;
  QPushButton* FOKBtn;
  bool FReadOnly = false;
};

}  // namespace vsk
