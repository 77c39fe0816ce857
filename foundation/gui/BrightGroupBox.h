#pragma once
// The owner-drawn group boxes of the settings panels: a titled frame around a client panel that
// can collapse to its title line, and the arranger panel that stacks such boxes with an even
// border and, given a form built with standard group boxes, puts a bright group box in the
// place of each of them.

#include <QImage>
#include <QWidget>

#include <cstdint>

#include "foundation/gui/ClientPanel.h"

namespace vsk {

class TBrightGroupBox : public QWidget {
  Q_OBJECT
 public:
  explicit TBrightGroupBox(QWidget* parent = nullptr);

  // Where the box's contents go: the whole width less kClientInset on either side.
  TClientPanel* ClientPanel() const { return FClientPanel; }
  static constexpr int kClientInset = 1;
  const QString& Caption() const { return FCaption; }
  void SetCaption(const QString& caption);
  // The margin of the frame inside the box.
  int32_t BorderWidth() const { return FBorderWidth; }
  void SetBorderWidth(int32_t width);

  // The frame drawn lightened and the client panel in the plain panel colour (or the other way).
  bool HasBrightBackground() const { return FHasBrightBackground; }
  virtual void SetHasBrightBackground(bool value);
  bool IsHatted() const { return FIsHatted; }
  void SetIsHatted(bool value) { FIsHatted = value; }
  bool IsCollapsible() const { return FIsCollapsible; }
  void SetIsCollapsible(bool value);
  // True only for a collapsible box that is collapsed.
  bool Collapsed() const { return FIsCollapsible && FCollapsed; }
  void SetCollapsed(bool value);
  bool IsOverCollapser() const { return FIsOverCollapser; }
  // Moved-in contents of a standard group box wait for one vertical correction.
  bool NeedsTopAdjustment() const { return FNeedsTopAdjustment; }
  void SetNeedsTopAdjustment(bool value) { FNeedsTopAdjustment = value; }

  // Flips the brightness of this box and of the bright group boxes inside it.
  void InvertBrightness();
  // The client rectangle less the border on the side the box is aligned to.
  QRect RectWithSpacer() const;
  int TopClientArea() const;
  virtual void Redraw();

 protected:
  void paintEvent(QPaintEvent* event) override;
  void resizeEvent(QResizeEvent* event) override;
  void mouseMoveEvent(QMouseEvent* event) override;
  void mousePressEvent(QMouseEvent* event) override;
  void mouseReleaseEvent(QMouseEvent* event) override;
  int TextHeightBar() const;

 private:
  bool OverCollapser(const QPoint& p) const;

  QImage FDBBmp;
  bool FNeedsRedraw = true;
  bool FHasBrightBackground = false;
  bool FIsHatted = false;
  bool FIsCollapsible = false;
  bool FCollapsed = false;
  bool FIsOverCollapser = false;
  TClientPanel* FClientPanel;
  bool FNeedsTopAdjustment = false;
  int32_t FBorderWidth = 0;
  QString FCaption;
  bool FPressedOnCollapser = false;
};

class TGroupBoxArranger : public QWidget {
  Q_OBJECT
 public:
  // Fills its parent and takes over the parent's controls (standard group boxes become bright
  // group boxes) with getAllGroupBoxes; otherwise sits at the bottom with automatic height.
  TGroupBoxArranger(QWidget* parent, bool getAllGroupBoxes);

  int32_t BorderWidth() const;
  // Every bright group box inside keeps its contents' height with the new border.
  void SetBorderWidth(int32_t width);
  bool HasBrightBackground() const { return FHasBrightBackground; }
  void SetHasBrightBackground(bool value) { FHasBrightBackground = value; }
  void InvertBrightness();
  void CannibalizeAllGroupBoxes();

 protected:
  void paintEvent(QPaintEvent* event) override;

 private:
  bool FHasBrightBackground = false;
};

}  // namespace vsk
