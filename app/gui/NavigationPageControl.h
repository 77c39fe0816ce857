#pragma once
// The main window's client area: one custom-drawn control with a dark header band (the title of
// the active page, a tab per page at the left, small title icons) above the active page. Every
// page draws itself completely into its own bitmap and registers a click rectangle for each tab,
// title icon and item button it draws; the control paints by copying the active page's bitmap
// and hit-tests the mouse against the active page's click rectangles.

#include <QImage>
#include <QLabel>
#include <QTimer>
#include <QWidget>

#include <cstdint>
#include <functional>
#include <memory>
#include <span>
#include <string>
#include <vector>

#include "app/NavigationGeometry.h"
#include "app/gui/ResolutionImageList.h"
#include "foundation/ColorHelper.h"
#include "foundation/gui/ControlHint.h"

class QPainter;

namespace vsk {

class THelpInfoButtonNotifier;
class TNavigationPage;
class TNavigationPageControl;

// The header's green, its light line and the body of pages.
inline constexpr TColor clNavHeader = 0x287119;
inline constexpr TColor clNavHeaderLine = 0x29A837;

// One drawn button of a page.
struct TClickRect {
  TNavRect Rect;
  std::function<void(TClickRect* Sender)> OnClick;
  int32_t Tag = 0;
  THelpInfoButtonNotifier* HelpNotifier = nullptr;  // not owned; told of a click first
  bool IsTitleEntry = false;                        // an item button of a title page
  std::string Hint;
};

// The click rectangles of a page's last full redraw, in registration order.
class TClickRects {
 public:
  TClickRect* New(const TNavRect& Rect, std::function<void(TClickRect*)> OnClick, int32_t Tag,
                  bool IsTitleEntry, THelpInfoButtonNotifier* HelpNotifier, const std::string& Hint);
  void Clear() { FItems.clear(); }
  int32_t Count() const { return static_cast<int32_t>(FItems.size()); }
  TClickRect* operator[](int32_t i) const { return FItems[static_cast<size_t>(i)].get(); }

 private:
  std::vector<std::unique_ptr<TClickRect>> FItems;
};

// A small square button in a page's header. An always-visible icon sits at the right end of
// the header; any other icon is shown while it is the page's selected one, left of the title,
// and its caption then replaces the page's title.
class TTitleIcon {
 public:
  explicit TTitleIcon(TNavigationPage* Parent);
  ~TTitleIcon();
  TTitleIcon(const TTitleIcon&) = delete;
  TTitleIcon& operator=(const TTitleIcon&) = delete;

  // Stores the pressed state, redraws the page's title buttons and repaints.
  void SetDown(bool Value);
  bool Down() const { return FDown; }
  // Setting it also makes the icon visible; clearing it leaves the icon visible.
  void SetAlwaysVisible(bool Value);
  bool AlwaysVisible() const { return FAlwaysVisible; }
  // These only store; the owner redraws.
  void SetCaption(const std::string& Value) { FCaption = Value; }
  void SetImageIndex(int32_t Value) { FImageIndex = Value; }
  void SetTag(int32_t Value) { FTag = Value; }
  void SetVisible(bool Value) { FVisible = Value; }
  void SetHidden(bool Value) { FHidden = Value; }
  void SetDownIndex(int32_t Value) { FDownIndex = Value; }
  void SetHint(const std::string& Value) { FHint = Value; }

  const std::string& Caption() const { return FCaption; }
  int32_t ImageIndex() const { return FImageIndex; }
  int32_t Tag() const { return FTag; }
  bool Visible() const { return FVisible; }
  bool Hidden() const { return FHidden; }
  int32_t DownIndex() const { return FDownIndex; }
  const std::string& Hint() const { return FHint; }
  THelpInfoButtonNotifier* HelpNotifier() const { return FHelpInfoButtonNotifier.get(); }

 private:
  int32_t FImageIndex = 0;
  bool FVisible = false;
  std::string FCaption;
  int32_t FTag = 0;
  bool FAlwaysVisible = false;
  bool FHidden = false;
  std::unique_ptr<THelpInfoButtonNotifier> FHelpInfoButtonNotifier;
  bool FDown = false;
  int32_t FDownIndex = -1;
  TNavigationPage* FParent;
  std::string FHint;
};

class TNavigationPage {
 public:
  explicit TNavigationPage(TNavigationPageControl* Control);
  virtual ~TNavigationPage();
  TNavigationPage(const TNavigationPage&) = delete;
  TNavigationPage& operator=(const TNavigationPage&) = delete;

  // Copies the page's bitmap to the painter.
  virtual void Paint(QPainter& Canvas);
  // Sizes the bitmap to the control and redraws.
  virtual void Resize();
  virtual void SetActive(bool Value);
  // The full redraw: header, tabs, tab outline and title buttons; click rectangles restarted.
  virtual void DrawItems();
  // Redraws the title buttons only.
  void DrawTitleButtons();

  TTitleIcon* AddTitleIcon();
  int32_t GetIconCount() const { return static_cast<int32_t>(FTitleIcons.size()); }
  TTitleIcon* GetTitleIcons(int32_t Index) const { return FTitleIcons[static_cast<size_t>(Index)].get(); }
  // Shows the icons of that tag and the always-visible ones; the shown selectable icon's image
  // becomes the control's last tab; then redraws.
  void SelectIcon(int32_t ATag);

  void SetTitle(const std::string& Value) { FTitle = Value; }
  const std::string& Title() const { return FTitle; }
  // The title, or the caption of the last visible icon with a caption.
  std::string DisplayTitle() const;
  void SetHint(const std::string& Value) { FHint = Value; }
  const std::string& Hint() const { return FHint; }
  bool Active() const { return FActive; }
  const TClickRects& ClickRects() const { return FClickrects; }
  const QImage& Bitmap() const { return FDbbmp; }
  TNavigationPageControl* Control() const { return FNavigationPageControl; }

 protected:
  QImage FDbbmp;
  TNavigationPageControl* FNavigationPageControl;
  TClickRects FClickrects;

 private:
  void DrawHeaderBackground(QPainter& canvas, const TNavHeaderGeometry& g);
  // The title's font and left edge: centred on the page where it fits, else centred in the band
  // between the tabs and the spinner or the right-hand icons, in a smaller font (down to half
  // the size) and at last elided, so that it never runs under either.
  struct TTitleLayout {
    QFont Font;
    int32_t Left = 0;
    QString Text;
  };
  TTitleLayout TitleLayout(const TNavHeaderGeometry& g, const QString& Title) const;
  void DrawTabOutline(QPainter& canvas, const TNavHeaderGeometry& g);
  void DrawTitleButtonsOn(QPainter& canvas, const TNavHeaderGeometry& g, bool registerClicks);
  void MakeCorners(const TNavHeaderGeometry& g);

  QImage FCornerLeft, FCornerRight, FCornerLeftNarrow, FCornerRightNarrow;
  int32_t FCornerT = -1;  // header height the corners were made for
  std::string FTitle;
  bool FActive = false;
  std::vector<std::unique_ptr<TTitleIcon>> FTitleIcons;
  std::string FHint;
};

// A page whose body is an ordinary panel for the owner's controls.
class TControlPage : public TNavigationPage {
 public:
  explicit TControlPage(TNavigationPageControl* Control);
  void Resize() override;
  void SetActive(bool Value) override;
  // Hides or shows every title icon with that tag.
  void HideIcon(int32_t Tag, bool Hidden);
  QWidget* DisplayPanel() const { return FDisplayPanel; }

 private:
  QWidget* FDisplayPanel;  // child of the control
};

// The spinner shown in the header while the system prepares: a ring of sectors, white, turning
// while it animates.
class TNavActivityIndicator : public QWidget {
 public:
  explicit TNavActivityIndicator(QWidget* Parent);
  void SetAnimate(bool Value);
  bool Animate() const { return FTimer.isActive(); }
  // 24 pixels when medium, 64 when extra large.
  void SetExtraLarge(bool Value);

 protected:
  void paintEvent(QPaintEvent* event) override;

 private:
  QTimer FTimer;
  int FStep = 0;
};

// A source of scalable images: image `index` as a square of `side` pixels.
using TImageCollection = std::function<QImage(int32_t index, int32_t side)>;

class TNavigationPageControl : public QWidget, public THintAtPoint {
 public:
  explicit TNavigationPageControl(QWidget* Parent = nullptr);
  ~TNavigationPageControl() override;

  // The hint of the active page's click rectangle at the point (none over a page's panel).
  QString HintAt(QPoint Local) const override;
  QRect HintRect() const override { return FHintRect; }

  // Creates a page of type P with a tab, owned by the control.
  template <class P>
  P* AddPage() {
    auto page = std::make_unique<P>(this);
    P* raw = page.get();
    AddNavigationPage(std::move(page));
    return raw;
  }
  void AddNavigationPage(std::unique_ptr<TNavigationPage> Page);
  int32_t GetNavigationPageCount() const { return static_cast<int32_t>(FNavigationPages.size()); }
  TNavigationPage* Page(int32_t Index) const { return FNavigationPages[static_cast<size_t>(Index)].get(); }
  TNavigationPage* ActivePage() const;

  void SetFixedTopHeight(int32_t Value) { FFixedTopHeight = Value; }
  int32_t FixedTopHeight() const { return FFixedTopHeight; }
  void SetTabIcons(std::span<const std::vector<QImage>> IconLists);
  void SetTitleBarIcons(std::span<const std::vector<QImage>> IconLists);
  void SetAppIcons(std::span<const QImage> Strips);
  void SetAppIconsSmall(std::span<const QImage> Strips);
  void SetNewAppIcons(TImageCollection Icons) { FNewAppIcons = std::move(Icons); }
  void SetNewAppIcons_sm(TImageCollection Icons) { FNewAppIcons_sm = std::move(Icons); }
  void SetOnItemClick(std::function<void(TClickRect*)> Event) { FOnItemClick = std::move(Event); }
  void SetOnIconClick(std::function<void(TClickRect*)> Event) { FOnIconClick = std::move(Event); }
  // The owner's veto on page changes: (current index, new index) → allowed.
  std::function<bool(int32_t CurrentPageIdx, int32_t NewPageIdx)> FOnIsPageChangeAllowed;

  // Activates the page; nothing for a negative or the active index.
  void SetPageIndex(int32_t Value);
  int32_t PageIndex() const { return FPageIndex; }
  bool IsPageChangeAllowed(int32_t CurrentPageIdx, int32_t NewPageIdx) const;
  int32_t GetSelTag() const { return FSelTitleEntryTag; }
  int32_t HoverIndex() const { return FHoverIndex; }
  int32_t SelectedPageIconIndex() const { return FSelectedPageIconIndex; }
  void SetSelectedPageIconIndex(int32_t Value) { FSelectedPageIconIndex = Value; }
  // Shows the spinner turning and "Preparing System..." while true.
  void SetSystemIsActive(bool Value);
  TNavActivityIndicator* ActivityIndicator() const { return FAI; }
  QLabel* BusyLabel() const { return FBusyLabel; }

  // The click handlers pages register.
  void TabClick(TClickRect* Sender);
  void ItemClick(TClickRect* Sender);
  void IconClick(TClickRect* Sender);
  void SeparatorClick(TClickRect* Sender);

  const TResolutionImageList& TabIcons() const { return FTabIcons; }
  const TResolutionImageList& TitleBarIcons() const { return FTitleBarIcons; }
  const TResolutionImageList& AppIcons() const { return FAppIcons; }
  const TResolutionImageList& AppIconsSmall() const { return FAppIconsSmall; }
  const TImageCollection& NewAppIcons() const { return FNewAppIcons; }
  const TImageCollection& NewAppIcons_sm() const { return FNewAppIcons_sm; }
  // The colour of page bodies.
  static TColor PanelColor();

 protected:
  bool event(QEvent* event) override;
  void paintEvent(QPaintEvent* event) override;
  void resizeEvent(QResizeEvent* event) override;
  void mouseMoveEvent(QMouseEvent* event) override;
  void mousePressEvent(QMouseEvent* event) override;

 private:
  void MyMouseMove(int32_t X, int32_t Y);
  void MyMouseDown(Qt::MouseButton Button);

  std::vector<std::unique_ptr<TNavigationPage>> FNavigationPages;
  TNavActivityIndicator* FAI;
  QLabel* FBusyLabel;
  int32_t FHoverIndex = -1;
  int32_t FPageIndex = 0;
  int32_t FSelectedPageIconIndex = -1;
  int32_t FSelTitleEntryTag = -1;
  mutable QRect FHintRect;
  TResolutionImageList FTitleBarIcons, FTabIcons, FAppIcons, FAppIconsSmall;
  std::function<void(TClickRect*)> FOnItemClick, FOnIconClick;
  int32_t FFixedTopHeight = 90;
  TImageCollection FNewAppIcons, FNewAppIcons_sm;
};

}  // namespace vsk
