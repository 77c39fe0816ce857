#pragma once
// The dark strip along the bottom of the main window: software name and motto, the add-on line,
// the logo, the help and status frame, the "About..." link, the "Debug..." button and the
// production-mode mark.

#include <QImage>
#include <QLabel>
#include <QPointer>
#include <QPushButton>
#include <QWidget>

#include <functional>
#include <string>

class QMenu;

namespace vsk {

class THelpFrame;

class TLowerPanel : public QWidget {
 public:
  // Creates the panel in place of a placeholder panel designed on the main window: in its
  // parent's layout (or at its place), as high as the placeholder, which is hidden.
  static TLowerPanel* PlasterOver(QWidget* APanel, const QImage& Image);

  // The button's pop-up menu, shown at the mouse cursor when the button is clicked.
  void AddDebugMenu(QMenu* DebugMenu);
  void SetDebugVisible(bool Value) { FDebugButton->setVisible(Value); }
  bool GetDebugVisible() const { return FDebugButton->isVisibleTo(const_cast<TLowerPanel*>(this)); }
  void SetHelpEnabled(bool Value);
  bool GetHelpEnabled() const;
  void SetOnLogClick(std::function<void()> Event);
  void SetOnWarningClick(std::function<void()> Event);
  void SetOnAbout(std::function<void(TLowerPanel*)> Event) { FOnAbout = std::move(Event); }
  void SetAddOns(const std::string& Value);
  void SetProdMode(bool Value);
  void SetSoftwareName(const std::string& Value) { FSoftwareName = Value; }
  void SetSoftwareMotto(const std::string& Value) { FSoftwareMotto = Value; }
  void ForceRefresh();

  THelpFrame* HelpFrame() const { return FHelpFrame; }
  QLabel* AboutLabel() const { return FAbout; }
  QPushButton* DebugButton() const { return FDebugButton; }
  bool ProdMode() const { return FProdMode; }
  // The rectangle the logo was drawn into at the last paint.
  QRect LogoRect() const { return FLogoRect; }
  // Where production mode's red mark was drawn last (empty outside it).
  QRect ProdRect() const { return FProdRect; }

 protected:
  explicit TLowerPanel(QWidget* Parent, const QImage& Image);
  void paintEvent(QPaintEvent* event) override;
  void resizeEvent(QResizeEvent* event) override;
  bool eventFilter(QObject* watched, QEvent* event) override;

 private:
  void AboutClick();
  void DebugClick();

  THelpFrame* FHelpFrame;
  QImage FImage;
  QLabel* FAbout;
  QPushButton* FDebugButton;
  std::function<void()> FOnWarningClick, FOnLogClick;
  std::function<void(TLowerPanel*)> FOnAbout;
  std::string FAddOns;
  bool FProdMode = false;
  std::string FSoftwareName = "Veskaron";
  std::string FSoftwareMotto = "Single Photon Counting Confocal Microscope";
  QRect FLogoRect;
  QRect FProdRect;
  QPointer<QMenu> FDebugMenu;
};

}  // namespace vsk
