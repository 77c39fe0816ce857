#pragma once
// The program's own push buttons: a flat two-tone face that can pulse (glow) to draw the user's
// attention, stay down as a member of a button group, and carry a pull-down menu in a zone at
// its right end. PlasterOver puts one over a push or tool button of a form and hides it. The
// tool bar arranges such buttons from its left and right edges, with gaps and radio groups.

#include <QMenu>
#include <QPointer>
#include <QPushButton>
#include <QTimer>
#include <QToolButton>
#include <QWidget>

#include <cstdint>
#include <functional>
#include <vector>

#include "foundation/ColorHelper.h"

namespace vsk {

inline constexpr TColor GlowColor = 0x1656FF;        // RGB 255, 86, 22
inline constexpr TColor SecondGlowColor = 0x2ED2FF;  // RGB 255, 210, 46
inline constexpr TColor BrightGlowColor = 0x1D7BFF;  // 70 % glow and 30 % second glow colour
inline constexpr TColor BrightBaseColor = 0x3C3C32;  // RGB 50, 60, 60

using TClickEvent = std::function<void(QObject* sender)>;

class TGlowButton : public QWidget {
  Q_OBJECT
 public:
  explicit TGlowButton(QWidget* parent = nullptr);
  ~TGlowButton() override;

  // A glow button in the place of the button, owned by its parent, named after it with
  // "_GLOW", with its caption, hint, geometry, visibility, enabled state and font; a click calls
  // the button's own click handlers (with the button as sender). The tool-button form also takes
  // the down state and the group index from the button's property "GroupIndex". The button is
  // hidden. Null for a null button.
  static TGlowButton* PlasterOver(QPushButton* button);
  static TGlowButton* PlasterOver(QToolButton* button);

  QPushButton* Button() const { return FButton; }
  QToolButton* SpeedButton() const { return FSpeedButton; }
  const QString& Caption() const { return FCaption; }
  void SetCaption(const QString& caption);

  bool Glowing() const { return FGlowing; }
  // Starts or ends the attention pulse.
  void SetGlowing(bool value);
  const TClickEvent& MyClick() const { return FMyClick; }
  void SetMyClick(TClickEvent click) { FMyClick = std::move(click); }
  bool Down() const { return FDown; }
  // Down releases every glow button of the same parent and group index (group 0 included);
  // up stays down unless AllowAllUp.
  void SetDown(bool value);
  int32_t GroupIndex() const { return FGroupIndex; }
  void SetGroupIndex(int32_t index) { FGroupIndex = index; }
  bool AllowAllUp() const { return FAllowAllUp; }
  void SetAllowAllUp(bool value) { FAllowAllUp = value; }
  QMenu* PulldownMenu() const { return FPulldownMenu; }
  // The menu is not owned; null takes the pull-down zone away.
  void SetPulldownMenu(QMenu* menu);
  bool HasPulldown() const { return FPulldownMenu != nullptr; }
  bool PulldownOpen() const { return FPulldownOpen; }

  // Geometry and colours of the face.
  QRect InnerRect() const;
  QRect PulldownRect() const;
  static QRect DarkRect(const QRect& r);
  static QRect DarkRect2(const QRect& r);
  float Light() const;
  TColor InnerBrightColor() const;
  TColor InnerDarkColor() const;
  TColor FontColor() const;
  bool IsUpClick() const { return FPressed && FHover; }
  bool Hover() const { return FHover; }
  bool Pressed() const { return FPressed; }

  float Glow() const { return FGlow; }
  float Blink() const { return FBlink; }
  const QTimer& Timer() const { return FTimer; }
  // One tick of the animation (every 20 ms while the timer runs).
  void Blinky();

 protected:
  void paintEvent(QPaintEvent* event) override;
  void mousePressEvent(QMouseEvent* event) override;
  void mouseReleaseEvent(QMouseEvent* event) override;
  void mouseMoveEvent(QMouseEvent* event) override;
  void enterEvent(QEnterEvent* event) override;
  void leaveEvent(QEvent* event) override;

 private:
  static TGlowButton* Plaster(QAbstractButton* button);

  QTimer FTimer;
  float FBlink = 0, FBlinkV = 0;
  float FGlow = 0, FGlowV = 0;
  int FTicksUnpainted = 0;  // pulse ticks since the last paint
  bool FGlowing = false;
  bool FHover = false;
  QPointer<QPushButton> FButton;
  QPointer<QToolButton> FSpeedButton;
  TClickEvent FMyClick;
  bool FDown = false;
  bool FPressed = false;
  bool FPressedPulldown = false;
  int32_t FGroupIndex = 0;
  bool FAllowAllUp = false;
  QPointer<QMenu> FPulldownMenu;
  bool FPulldownOpen = false;
  QString FCaption;
};

enum TDVToolButtonAlignment : uint8_t { dvtbaLeft, dvtbaLeftWithSpace, dvtbaRight, dvtbaRightWithSpace };
enum TDVToolButtonStyle : uint8_t { dvtbsNone, dvtbsRadio };

class TAlignedGlowButton : public TGlowButton {
  Q_OBJECT
 public:
  using TGlowButton::TGlowButton;
  TDVToolButtonAlignment Alignment() const { return FAlignment; }
  void SetAlignment(TDVToolButtonAlignment a) { FAlignment = a; }
  TDVToolButtonStyle DVToolButtonStyle() const { return FDVToolButtonStyle; }
  void SetDVToolButtonStyle(TDVToolButtonStyle s) { FDVToolButtonStyle = s; }
  bool Small() const { return FSmall; }
  void SetSmall(bool s) { FSmall = s; }

 private:
  TDVToolButtonAlignment FAlignment = dvtbaLeft;
  TDVToolButtonStyle FDVToolButtonStyle = dvtbsNone;
  bool FSmall = false;
};

class TDVToolBar;

// The buttons of a tool bar in the order they were added; the bar owns them.
class TDVToolButtons {
 public:
  explicit TDVToolButtons(TDVToolBar* bar) : FDVToolBar(bar) {}
  // A new button owned by and placed on the bar, appended.
  TAlignedGlowButton* New();
  int32_t Count() const { return static_cast<int32_t>(FItems.size()); }
  TAlignedGlowButton* Items(int32_t index) const {
    return index >= 0 && index < Count() ? FItems[index] : nullptr;
  }

 private:
  TDVToolBar* FDVToolBar;
  std::vector<TAlignedGlowButton*> FItems;
};

// A flat bar along the top of its parent with glow buttons arranged from both edges.
class TDVToolBar : public QWidget {
  Q_OBJECT
 public:
  explicit TDVToolBar(QWidget* parent);

  TAlignedGlowButton* AddButton(const QString& caption, TClickEvent onClick, TDVToolButtonAlignment alignment,
                                TDVToolButtonStyle style, bool small, bool allowAllUp);
  // Places the buttons: left-aligned ones from the left edge, right-aligned ones from the right,
  // 4 pixels apart; a button "with space" starts a new radio group after a gap of half the bar's
  // height. Where the sides overlap the right-aligned buttons move right.
  void ArrangeToolButtons();

  TDVToolButtons& Buttons() { return FDVToolButtons; }
  int32_t DefaultButtonWidth() const { return FDefaultButtonWidth; }
  void SetDefaultButtonWidth(int32_t w) { FDefaultButtonWidth = w; }
  int32_t SmallDefaultButtonWidth() const { return FSmallDefaultButtonWidth; }
  void SetSmallDefaultButtonWidth(int32_t w) { FSmallDefaultButtonWidth = w; }

 protected:
  void paintEvent(QPaintEvent* event) override;
  void resizeEvent(QResizeEvent* event) override;

 private:
  TDVToolButtons FDVToolButtons;
  int32_t FDefaultButtonWidth = 0;
  int32_t FSmallDefaultButtonWidth = 0;
};

}  // namespace vsk
