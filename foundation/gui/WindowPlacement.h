#pragma once
// The one placement rule of the program's windows: a window opens on the available area of its
// screen (no larger than that area, its frame inside it), and a window without an owner stays
// above the main window. InstallWindowPlacement makes every top-level window go through it when
// it is shown; GUI thread only.

#include <QMargins>
#include <QRect>
#include <QSize>

#include <functional>
#include <string>
#include <vector>

class QObject;
class QWidget;

namespace vsk {

// The client rectangle of a window whose client rectangle is Client and whose frame adds Frame:
// no larger than Area leaves room for (but never below MinClient), and moved as little as it
// takes to bring its frame inside Area; where it cannot fit, its top left corner stays visible.
QRect FitWindowIntoArea(const QRect& Client, const QMargins& Frame, const QSize& MinClient,
                        const QRect& Area);

// Whether the rule applies to the widget: a shown top-level window, not a pop-up (menus, lists
// of combo boxes), a tool tip, a splash screen or the desktop.
bool IsPlacedWindow(const QWidget* Window);

// The available area of the screen the window's centre lies on (else the screen of its owner,
// else the primary screen); an empty rectangle without screens.
QRect AvailableAreaFor(const QWidget* Window);

// The smallest client area the window can take: its minimum size, or its layout's.
QSize MinimumClientSize(const QWidget* Window);

// The frame a window manager puts around a decorated window that it has not framed yet (an X11
// window manager frames a window only once it is mapped): the frame of a shown window that it
// has framed, else a title bar of the style's height with the style's borders.
QMargins ExpectedWindowFrame(const QWidget* Window);

// The window's frame as the window system tells it, else as it is expected to be; none for a
// window without decorations.
QMargins WindowFrame(const QWidget* Window);

// The client width at which a window manager's title bar shows the whole title beside its icon
// and buttons (the title in the window's font, bold); 0 without a title.
int TitleWidth(const QWidget* Window);

// Applies the rule to a top-level window now: widens it to its title's width where it may,
// shrinks it to its screen's available area (its frame included) and moves it inside. Returns false when its minimum size does not fit there.
bool PlaceWindowOnScreen(QWidget* Window);

// The shown controls of a window (buttons, edits, lists, sliders: whatever takes focus or
// clicks) that the user cannot reach: cut by the edge of a parent or of the window, covered at
// its centre by another widget that would take the click, or in a window whose frame leaves the
// available area. A control inside a scroll area counts as reachable when the scroll area is.
std::vector<QWidget*> ControlsOutOfSight(const QWidget* Window);

// What the placement did to a shown window, for the log: its title, its frame rectangle, the
// available area, the window it stays above and how many of its controls are out of sight.
std::string PlacementReport(const QWidget* Window);

// Every top-level window of the application goes through PlaceWindowOnScreen each time it is
// shown, and again once the window system has framed it when that frame is another than the one
// expected; one without an owner (parent widget or transient parent), or whose owner is not
// shown, becomes transient for MainWindow() (null: none yet). OnPlaced hears of every placed window with PlacementReport and
// whether it fits its screen. Returns the filter, owned by Application.
QObject* InstallWindowPlacement(QObject* Application, std::function<QWidget*()> MainWindow,
                                std::function<void(const std::string& Report, bool Fits)> OnPlaced = {});

}  // namespace vsk
