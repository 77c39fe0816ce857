#pragma once
// The image viewer's frame around its grid: the panel of the parameter selector at the left
// with the splitter that widens it, the tool bar, the list of minimised views, the vertical
// scroll bar, the context menu with the exports and the ROI tools' menu. The viewer owns it
// (ui/image/gui/ImageViewer.h), fills the selector panel and the client panel, and hears of the
// frame's buttons through its signals: the frame knows no viewer.

#include <QObject>

#include <string>
#include <utility>
#include <vector>

class QMenu;
class QScrollBar;
class QWidget;

namespace vsk {

class TAlignedGlowButton;
class TDVToolBar;
class TRepresentation;

class TViewerFrame : public QObject {
  Q_OBJECT
 public:
  // Builds the frame's widgets as children of `host`, left to right and top to bottom, so that
  // the host's own widgets added afterwards (the selector, the grid) align after them.
  explicit TViewerFrame(QWidget& host);

  // The panel the selector fills, and the one below the tool bar that the grid fills.
  QWidget* LeftPanel() const { return FLeftPanel; }
  QWidget* ClientPanel() const { return FClientPnl; }
  TDVToolBar* ToolBar() const { return FToolBar; }
  TAlignedGlowButton* SecBtn() const { return FSecBtn; }
  TAlignedGlowButton* ROIBtn() const { return FROIBtn; }
  TAlignedGlowButton* AdvancedBtn() const { return FAdvancedBtn; }
  TAlignedGlowButton* ReassignBtn() const { return FReassignBtn; }
  TAlignedGlowButton* MinAllBtn() const { return FMinAll; }
  TAlignedGlowButton* MaxAllBtn() const { return FMaxAll; }
  // The ROI tools' menu: its actions carry the TROISelectionMode as data (0: not a tool).
  QMenu* ROIPopup() const { return FROIPopup; }
  QMenu* ExportMenu() const { return FExportMenu; }
  QWidget* MinimizeList() const { return FMinimizeList; }
  QScrollBar* ScrollVert() const { return FScrollVert; }

  void SetAdvancedVisible(bool v);
  void SetReassignmentVisible(bool v);
  void SetROIBtnHidden(bool v);
  // A viewer that is only a source of drags shows neither tool bar nor minimise list.
  void SetIsDataSource(bool v);
  bool SecBtnDown() const;
  void SetSecBtnDown(bool v);
  // One button per minimised view, titled as given, in this order; nothing changes while the
  // list is the one shown. The list is laid out once the event loop runs again, since it is
  // usually asked for while the grid paints.
  void ShowMinimized(const std::vector<std::pair<TRepresentation*, std::string>>& minimized);

 signals:
  void MinAllClicked();
  void MaxAllClicked();
  void AdvancedClicked();
  void ReassignClicked();
  // "Export ..." and "Copy Bitmap to Clipboard..." of the context menu.
  void ExportClicked();
  void CopyBitmapClicked();
  void Scrolled();
  // The client panel changed size: the grid lays itself out again.
  void ClientResized();
  // The button of a minimised view.
  void RestoreClicked(TRepresentation* rep);

 private:
  QWidget* FLeftPanel = nullptr;
  QWidget* FClientPnl = nullptr;
  TDVToolBar* FToolBar = nullptr;
  TAlignedGlowButton *FMinAll = nullptr, *FMaxAll = nullptr, *FSecBtn = nullptr, *FROIBtn = nullptr;
  TAlignedGlowButton *FAdvancedBtn = nullptr, *FReassignBtn = nullptr;
  QMenu* FROIPopup = nullptr;
  QMenu* FExportMenu = nullptr;
  QWidget* FMinimizeList = nullptr;
  QScrollBar* FScrollVert = nullptr;
  // The views the list has buttons for, with their titles.
  std::vector<std::pair<TRepresentation*, std::string>> FMinimizedShown;
  bool FIsDataSource = false;
};

}  // namespace vsk
