#pragma once
// The common base of every item the sample overview lists and draws: a measurement entry per
// measurement folder and its object entries, one per stored data object. An entry draws itself
// as one cell of the entry list (title with eye and close icons, picture, optional star band),
// keeps its own context menu and reports clicks, changes and repaint needs to whoever lists it.
// The class registry recreates entries of the overview file by their stored class names.
//
// The entries live in vsk::overview while the measurement frames' own stand-in entry of the same
// name is still in use beside them.

#include <QImage>
#include <QPoint>
#include <QRect>

#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

class QAction;
class QMenu;
class QObject;
class QPainter;

namespace vsk::overview {

class TBaseEntry;

// Events of an entry; the sender is the entry.
using TEntryEvent = std::function<void(TBaseEntry* Sender)>;

// A class reference of the registry: its name and how to make one.
struct TBaseEntryClassInfo {
  std::string_view ClassName;
  std::unique_ptr<TBaseEntry> (*Create)();
};
using TBaseEntryClass = const TBaseEntryClassInfo*;

// Declares the class reference of an entry class.
#define VSK_OV_ENTRY_CLASS(Class)                                           \
 public:                                                                    \
  static const ::vsk::overview::TBaseEntryClassInfo& StaticClass();         \
  const ::vsk::overview::TBaseEntryClassInfo& EntryClass() const override { \
    return StaticClass();                                                   \
  }

#define VSK_DEFINE_OV_ENTRY_CLASS(Class)                                                                     \
  const ::vsk::overview::TBaseEntryClassInfo& Class::StaticClass() {                                         \
    static const ::vsk::overview::TBaseEntryClassInfo info{                                                  \
        #Class, []() -> std::unique_ptr<::vsk::overview::TBaseEntry> { return std::make_unique<Class>(); }}; \
    return info;                                                                                             \
  }

class TBaseEntry {
 public:
  TBaseEntry();
  virtual ~TBaseEntry();
  TBaseEntry(const TBaseEntry&) = delete;
  TBaseEntry& operator=(const TBaseEntry&) = delete;

  // The base is no registered class; its name is still known.
  virtual const TBaseEntryClassInfo& EntryClass() const;
  std::string ClassName() const { return std::string(EntryClass().ClassName); }

  // The whole list cell into Rect (list coordinates); records the click, eye and close areas.
  virtual void DrawToCanvas(QPainter& Canvas, const QRect& Rect);
  // The picture of the entry.
  virtual void DrawEntry(QPainter& Canvas, const QRect& Rect);
  virtual void DrawStars(QPainter& Canvas, const QRect& Rect);
  // Redraws the list picture unless it already has that size and `Force` is off.
  void RedrawBitmap(bool Force, int Width, int Height);
  void RedrawImage();
  void ClearClickRect() { FClickRect = QRect(); }
  bool IsCloseButtonHit(const QPoint& Point) const { return FCloseRect.contains(Point); }

  virtual void MouseDownEvent(Qt::MouseButton Button, const QPoint& Point, bool& Handled);
  virtual void MouseMoveEvent(const QPoint& Point);
  virtual void MouseLeaveEvent();
  // Toggles the selection and reports the click.
  virtual void ClickEvent(TBaseEntry* Sender);

  const std::string& Name() const { return FName; }
  virtual void SetName(const std::string& Value);
  virtual bool GetEnabled() const;
  bool Enabled() const { return GetEnabled(); }
  virtual void SetEnabled(bool Value);
  bool IsSelected() const { return FIsSelected; }
  void SetIsSelected(bool Value);
  const QRect& ClickRect() const { return FClickRect; }
  const QRect& EnabledRect() const { return FEnabledRect; }
  const QRect& CloseRect() const { return FCloseRect; }
  const std::string& HintText() const { return FHintText; }
  bool HasStars() const { return FHasStars; }
  const QImage& Bitmap() const { return FBitmap; }

  // Captions the menu for the coming popup; then the menu opens at the cursor.
  virtual void StartPopupMenu();
  virtual void MenuShowHideClick();
  // The menu is made on first use from the entry's items: lists of thousands of entries keep
  // their actions only, no menu widgets.
  QMenu* PopupMenu();
  QAction* MenuHide() const { return FMenuHide; }
  // The popup at a screen position; tests replace it to see the menu without running it.
  static std::function<void(QMenu& Menu, const QPoint& ScreenPos)> OnPopupMenu;

  TEntryEvent OnChange, OnClick, OnDblClick, OnNeedRedraw;

 protected:
  // Asks the list for a repaint, only when the entry is drawn and in view.
  void DoNeedRedraw();
  void DoOnChange();
  // A menu item whose click runs `Click`.
  QAction* AddMenuItem(const QString& Caption, std::function<void()> Click);

  QImage FBitmap;
  QRect FClickRect, FEnabledRect, FCloseRect;
  bool FIsSelected = false;
  bool FIsEnabled = true;
  std::string FName;
  std::string FHintText;
  bool FHasStars = false;

 private:
  std::unique_ptr<QObject> FActionOwner;
  std::vector<QAction*> FActions;
  std::unique_ptr<QMenu> FPopupMenu;
  QAction* FMenuHide = nullptr;
};

// The registry (duplicates allowed, never pruned).
void RegisterOVEntryClass(TBaseEntryClass Class);
// The first registered class of exactly that name (case-sensitive), else the program-wide
// lookup of the entry classes by name; null for an unknown name.
TBaseEntryClass FindOVEntryClass(std::string_view Name);
// The nine classes the entry module registers at start-up, in that order; registering them again
// adds them again.
void RegisterOverviewEntryClasses();
const std::vector<TBaseEntryClass>& RegisteredOVEntryClasses();

}  // namespace vsk::overview
