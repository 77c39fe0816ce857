#pragma once
// The data-object viewer: the tags of a stored object and of every object it was made from, one
// tab per object, with a detail area that shows the selected tag as text, as a link to another
// of the objects, as a curve, as a preview image or, for the stored device state, as devices
// with their fields; tag names are searched across the objects and the tags export as XML.

#include <QCheckBox>
#include <QDialog>
#include <QImage>
#include <QLabel>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QTabBar>
#include <QTableWidget>
#include <functional>

#include "data/Guid.h"
#include <string>
#include <vector>

namespace vsk {

class TBaseHeaderEntry;
class TVMRObject;

struct TListEntry {
  const TBaseHeaderEntry* HE = nullptr;
  int32_t Listnr = 0;
};
// Tag name first (ordinal), then the index clamped to -10 … 10.
int32_t THECompare(const TListEntry& a, const TListEntry& b);
// "htEmpty8" … "htBinaryBlob".
const char* HeaderTypeName(uint32_t type);
// A GUID text of exactly 38 characters in braces.
bool MyStrToGUID(const std::string& text, TGUID& guid);

// A plain plot of one curve in the detail area.
class TViewerCurve : public QWidget {
 public:
  using QWidget::QWidget;
  std::vector<double> X, Y;
  QString Name, XTitle, YTitle;
 protected:
  void paintEvent(QPaintEvent*) override;
};

class TVMRViewerWin : public QDialog {
  Q_OBJECT

 public:
  explicit TVMRViewerWin(QWidget* parent = nullptr);

  void LoadHeader(TVMRObject* object);
  void FillHeaderList(int32_t tab);
  void SelectRow(int32_t row);
  void GetDeviceData(const std::string& text);
  void Search(const QString& text);
  // Writes the tags of every object (or only the active tab's) and the search results to `path`;
  // false (logged) when it cannot be written.
  bool ExportToXML(const std::string& path, bool onlySelectedTab, std::string* error = nullptr);
  // The export button: the options dialog, then the save dialog.
  void BtnExportClick();
  // The file proposed by the export: "MetaData_" and the viewed object's name, made safe.
  std::string ProposedExportName() const;

  // Chooses the export file (the save dialog unless replaced); empty cancels.
  std::function<std::string(const std::string& proposed)> ChooseExportFile;
  // Asks the export options (the options dialog unless replaced): false cancels.
  std::function<bool(bool& onlySelectedTab)> AskExportOptions;

  const std::vector<TVMRObject*>& VMRObjList() const { return FVMRObjList; }
  const std::vector<TListEntry>& HObjList() const { return FHObjList; }
  const std::vector<TListEntry>& HSearchList() const { return FHSearchList; }
  QTabBar* Tabs() const { return FTabs; }
  QTableWidget* HeaderList() const { return FHeaderList; }
  QTableWidget* DeviceGrid() const { return FDeviceGrid; }
  QPlainTextEdit* Memo() const { return FMemo; }
  QLabel* FileNameLabel() const { return FFileNameLabel; }
  QPushButton* OpenLinkButton() const { return FOpenLink; }
  TViewerCurve* Curve() const { return FCurve; }
  QLineEdit* SearchBox() const { return FSearchBox; }
  const QImage& Bitmap() const { return FBitmap; }
  bool ShowsImage() const { return FImageMode; }
  int32_t LinkTabNr() const { return FLinkTabNr; }
  QString TabCaption(int32_t index) const;

 private:
  void CollectSources(TVMRObject* object);
  void ShowCurve(const TBaseHeaderEntry& entry, const TVMRObject& owner);
  void ShowPreview(const TBaseHeaderEntry& entry);
  int32_t SearchTab() const { return FTabs->count() - 1; }

  TVMRObject* FAnalyse = nullptr;
  std::vector<TVMRObject*> FVMRObjList;
  std::vector<TListEntry> FHObjList;
  std::vector<TListEntry> FHSearchList;
  std::vector<const TListEntry*> FRows;  // the entries of the grid's rows
  int32_t FComeFromPage = 0;
  int32_t FLinkTabNr = -1;
  bool FImageMode = false;
  QImage FBitmap;

  QLineEdit* FSearchBox;
  QPushButton* FBtnExport;
  QTabBar* FTabs;
  QCheckBox* FCheckBoxAdvanced;
  QTableWidget* FHeaderList;
  QLabel* FPreview;
  QPlainTextEdit* FMemo;
  QWidget* FLinkPanel;
  QLabel* FFileNameLabel;
  QPushButton* FOpenLink;
  QTableWidget* FDeviceGrid;
  TViewerCurve* FCurve;
};

// Shows the viewer of a data object modally; nothing for a null object.
void ViewVMR(TVMRObject* object, QWidget* parent);

}  // namespace vsk
