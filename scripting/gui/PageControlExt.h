#pragma once
// The script editor's tabs: one tab per opened script and one editor control shared by all of
// them, moved onto the active tab, with a close button drawn over the active tab.

#include <QPushButton>
#include <QTabWidget>

#include <functional>

namespace vsk {

// A tab standing for the script whose key is `TabName`.
class TTabSheetExt : public QWidget {
 public:
  explicit TTabSheetExt(QWidget* Parent = nullptr) : QWidget(Parent) {}
  const QString& TabName() const { return FName; }
  void SetTabName(const QString& Value) { FName = Value; }

 private:
  QString FName;
};

class TPageControlExt : public QTabWidget {
 public:
  explicit TPageControlExt(QWidget* Parent = nullptr);

  // Activates the first tab named `AName`, or makes one captioned `ADisplayName` (and room for
  // the close button); the active tab.
  TTabSheetExt* AddTabSheet(const QString& AName, const QString& ADisplayName);
  // Closes the active tab (the close button's click).
  void OnCloseClick();

  QWidget* ChildControl() const { return FCildControl; }
  void SetChildControl(QWidget* Value);
  TTabSheetExt* ActiveTab() const;
  QPushButton* CloseButton() const { return FCloseButton; }

  // After a tab was closed; and on every change of the active tab (the default handler keeps
  // the button and the child control on the active tab).
  std::function<void()> OnTabClose;
  std::function<void()> OnChange;

 protected:
  void resizeEvent(QResizeEvent* Event) override;

 private:
  void SetCloseButton();
  void ConnectChildControl();
  void OnTabChange();

  QWidget* FCildControl = nullptr;
  QPushButton* FCloseButton;
};

}  // namespace vsk
