/*
 * Shows the header entries of an object and its sources in a dialog, with one tab per object and
 * one for search hits, and exports them to XML. LoadHeader gathers the objects and puts their
 * entries into one sorted list, FillHeaderList picks a tab's rows from it, and SelectRow shows the
 * panel that suits the chosen entry. Rows point into the entry lists, and these point into the
 * objects' headers. The objects must therefore outlive their use here, and the rows have to be
 * refilled when a list changes.
 */
#include "data/gui/VMRViewer.h"

#include <QFileDialog>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QMessageBox>
#include <QPainter>
#include <QSplitter>
#include <QVBoxLayout>
#include <algorithm>
#include <cmath>
#include <deque>
#include <pugixml.hpp>
#include <sstream>

#include "data/HeaderEntries.h"
#include "data/VMRObject.h"
#include "data/VMRRawDataFile.h"
#include "foundation/Logging.h"
#include "foundation/NameHelpers.h"
#include "foundation/OptionsResults.h"
#include "foundation/gui/OptionsDialog.h"
#include "platform/AtomicFile.h"
#include "platform/Cp1252.h"

namespace vsk {

// --- helpers --------------------------------------------------------------------------------

int32_t THECompare(const TListEntry& a, const TListEntry& b) {
  // The name counts 100 and the clamped indexes differ by at most 20, so the index decides only
  // between equal names. "A" with index 10 against "B" with index -1 gives -100 + 10 + 1 = -89.
  // Indexes from 10 up compare as equal, and the stable sort in LoadHeader leaves such entries in
  // header order.
  const int c = a.HE->Ident().compare(b.HE->Ident());
  auto clamp = [](int32_t i) { return std::clamp(i, -10, 10); };
  return 100 * (c < 0 ? -1 : c > 0 ? 1 : 0) + clamp(a.HE->Idx()) - clamp(b.HE->Idx());
}

// Serves the Type column and the Type attribute of the export. An unlisted type gives an empty
// text, not null, so the result can be passed on as it is.
const char* HeaderTypeName(uint32_t type) {
  switch (type) {
    case htEmpty8: return "htEmpty8";
    case htBool8: return "htBool8";
    case htInt8: return "htInt8";
    case htBitSet64: return "htBitSet64";
    case htColor8: return "htColor8";
    case htFloat8: return "htFloat8";
    case htDateTime: return "htDateTime";
    case htAnsiString: return "htAnsiString";
    case htWideString: return "htWideString";
    case htFloatArray: return "htFloatArray";
    case htBinaryBlob: return "htBinaryBlob";
    default: return "";
  }
}

bool MyStrToGUID(const std::string& text, TGUID& guid) {
  // The cheap test of length and braces turns ordinary text away before parsing: 36 characters of
  // a GUID and two braces make 38.
  return text.size() == 38 && text.front() == '{' && text.back() == '}' && TryStringToGUID(text, guid);
}

void TViewerCurve::paintEvent(QPaintEvent*) {
  QPainter p(this);
  p.fillRect(rect(), Qt::white);
  // The wider margins on the left and at the bottom leave room for the axis titles.
  const QRect area = rect().adjusted(40, 10, -10, -30);
  p.setPen(Qt::black);
  p.drawRect(area);
  p.drawText(QRect(area.left(), area.bottom() + 4, area.width(), 20), Qt::AlignCenter, XTitle);
  p.save();
  // The origin moves to the left edge at mid-height before the turn by -90 degrees, so the title
  // is centred along the axis and reads upwards. Without the restore below, the curve would be
  // drawn turned as well.
  p.translate(12, area.center().y());
  p.rotate(-90);
  p.drawText(QRect(-area.height() / 2, -10, area.height(), 20), Qt::AlignCenter, YTitle);
  p.restore();
  // Too few points or unequal lengths leave an empty frame. The check also keeps the extremes
  // below from being taken of an empty list.
  if (X.size() < 2 || X.size() != Y.size()) return;
  const auto [xmin, xmax] = std::minmax_element(X.begin(), X.end());
  const auto [ymin, ymax] = std::minmax_element(Y.begin(), Y.end());
  // A curve whose values are all the same would divide by zero; with a span of 1 it is drawn as a
  // line along the bottom or left edge.
  const double dx = *xmax > *xmin ? *xmax - *xmin : 1, dy = *ymax > *ymin ? *ymax - *ymin : 1;
  QPolygonF line;
  for (size_t i = 0; i < X.size(); ++i)
    line << QPointF(area.left() + (X[i] - *xmin) / dx * area.width(), area.bottom() - (Y[i] - *ymin) / dy * area.height());
  // The polygon was scaled into the frame with y subtracted from the bottom, because widget
  // coordinates grow downwards.
  p.setPen(QColor(0x00, 0x80, 0x00));
  p.drawPolyline(line);
}

// --- window ---------------------------------------------------------------------------------

TVMRViewerWin::TVMRViewerWin(QWidget* parent) : QDialog(parent, Qt::Window) {
  resize(1000, 600);
  // The widgets are created with a parent, and Qt deletes them with it, so the member pointers
  // need no delete.
  auto* split = new QSplitter(this);
  auto* left = new QWidget(split);
  auto* leftColumn = new QVBoxLayout(left);
  auto* searchRow = new QHBoxLayout;
  FSearchBox = new QLineEdit(left);
  FSearchBox->setPlaceholderText("SearchTags");
  FBtnExport = new QPushButton("Export", left);
  searchRow->addWidget(FSearchBox, 1);
  searchRow->addWidget(FBtnExport);
  leftColumn->addLayout(searchRow);
  FTabs = new QTabBar(left);
  FTabs->setExpanding(false);
  leftColumn->addWidget(FTabs);
  FCheckBoxAdvanced = new QCheckBox("Detailed View", left);
  FCheckBoxAdvanced->setChecked(true);  // no simplified view is installed
  FCheckBoxAdvanced->setVisible(false);
  leftColumn->addWidget(FCheckBoxAdvanced);
  FHeaderList = new QTableWidget(left);
  FHeaderList->setColumnCount(4);
  FHeaderList->setHorizontalHeaderLabels({"Tag", "Idx", "Type", "Contents"});
  FHeaderList->setSelectionBehavior(QAbstractItemView::SelectRows);
  FHeaderList->setSelectionMode(QAbstractItemView::SingleSelection);
  FHeaderList->setEditTriggers(QAbstractItemView::NoEditTriggers);
  FHeaderList->verticalHeader()->hide();
  leftColumn->addWidget(FHeaderList, 1);

  auto* right = new QWidget(split);
  auto* rightColumn = new QVBoxLayout(right);
  FPreview = new QLabel(right);
  FPreview->setFixedSize(128, 128);
  FPreview->setVisible(false);
  rightColumn->addWidget(FPreview);
  FMemo = new QPlainTextEdit(right);
  FMemo->setReadOnly(true);
  rightColumn->addWidget(FMemo, 1);
  FLinkPanel = new QWidget(right);
  auto* linkRow = new QHBoxLayout(FLinkPanel);
  linkRow->addWidget(new QLabel("Link to File:", FLinkPanel));
  FFileNameLabel = new QLabel(FLinkPanel);
  linkRow->addWidget(FFileNameLabel, 1);
  FOpenLink = new QPushButton(FLinkPanel);
  linkRow->addWidget(FOpenLink);
  rightColumn->addWidget(FLinkPanel);
  FDeviceGrid = new QTableWidget(right);
  FDeviceGrid->setEditTriggers(QAbstractItemView::NoEditTriggers);
  FDeviceGrid->verticalHeader()->hide();
  rightColumn->addWidget(FDeviceGrid, 1);
  FCurve = new TViewerCurve(right);
  rightColumn->addWidget(FCurve, 1);
  auto* column = new QVBoxLayout(this);
  column->addWidget(split);
  split->setSizes({600, 400});

  // At 32 bits a pixel, a row is 128 × 4 = 512 bytes, the amount ShowPreview copies per line. The
  // picture is black until a preview is loaded.
  FBitmap = QImage(128, 128, QImage::Format_RGB32);
  FBitmap.fill(Qt::black);

  // Qt reports -1 when no tab is left, and there is nothing to fill then.
  connect(FTabs, &QTabBar::currentChanged, this, [this](int tab) {
    if (tab >= 0) FillHeaderList(tab);
  });
  connect(FHeaderList, &QTableWidget::currentCellChanged, this, [this](int row) { SelectRow(row); });
  connect(FSearchBox, &QLineEdit::textChanged, this, [this](const QString& text) { Search(text); });
  connect(FBtnExport, &QPushButton::clicked, this, [this] { BtnExportClick(); });
  // SelectRow sets FLinkTabNr when it shows the link panel; changing the tab then refills the list
  // through the handler above.
  connect(FOpenLink, &QPushButton::clicked, this, [this] {
    if (FLinkTabNr >= 0) FTabs->setCurrentIndex(FLinkTabNr);
  });

  // The answer is read back under the option's own label, so the two texts have to be changed
  // together. False means that the dialog was not confirmed, and the export stops.
  AskExportOptions = [this](bool& only) {
    TOptionsResults results;
    if (!ExecuteOptionsDialog("ASCII Export Options", {"b_f_Only selected tab"}, results, this)) return false;
    only = GetOptionsValueAsBool(results, "Only selected tab");
    return true;
  };
  ChooseExportFile = [this](const std::string& proposed) {
    return QFileDialog::getSaveFileName(this, "Export meta data to xml file...", QString::fromStdString(proposed),
                                        "XML files (*.xml)")
        .toStdString();
  };
  // No row is chosen yet: this hides the panels that were created visible.
  SelectRow(-1);
}

QString TVMRViewerWin::TabCaption(int32_t index) const {
  // An object's own name comes first. Otherwise the caption is the file name with its extension
  // dropped or, for the two known types, replaced by a tag: "scan.WJF" becomes "scan(WJF)". An
  // index outside the list throws.
  TVMRObject* o = FVMRObjList.at(static_cast<size_t>(index));
  const std::string name = o->Name();
  if (!name.empty()) return QString::fromStdString(name);
  std::string file = o->FileName();
  const size_t dot = file.rfind('.');
  std::string ext = dot == std::string::npos ? std::string() : file.substr(dot);
  std::transform(ext.begin(), ext.end(), ext.begin(), [](unsigned char c) { return std::tolower(c); });
  if (dot != std::string::npos) file.resize(dot);
  return QString::fromStdString(file + (ext == ".sdvr" ? "(SDVR)" : ext == ".wjf" ? "(WJF)" : ""));
}

void TVMRViewerWin::CollectSources(TVMRObject* object) {
  // Breadth first; every object once, however many paths lead to it.
  std::deque<TVMRObject*> queue{object};
  while (!queue.empty()) {
    TVMRObject* o = queue.front();
    queue.pop_front();
    // The result list doubles as the record of visited objects, so a cycle ends the walk instead
    // of repeating it. The start object has to be in the list beforehand, as LoadHeader arranges,
    // or a path back to it would add it again.
    for (TVMRObject* s : o->Sources())
      if (s && std::find(FVMRObjList.begin(), FVMRObjList.end(), s) == FVMRObjList.end()) {
        FVMRObjList.push_back(s);
        queue.push_back(s);
      }
  }
}

void TVMRViewerWin::LoadHeader(TVMRObject* object) {
  if (!object) return;
  FAnalyse = object;
  // The object is loaded before its name and sources are asked for below.
  if (object->DataStatus() == dsNotLoaded) object->LoadFromFile();
  setWindowTitle(QString::fromStdString("Viewer: Meta Data - " + object->Name()));
  FVMRObjList = {object};
  CollectSources(object);
  // Removing and adding tabs would emit currentChanged and fill the table from half-built lists.
  // The block lasts to the end of the method, so the first tab is filled by a direct call there.
  const QSignalBlocker block(FTabs);
  while (FTabs->count() > 0) FTabs->removeTab(0);
  // Tab numbers, positions in FVMRObjList and the Listnr of an entry are the same number; tabs
  // have to be added in list order to keep it so.
  for (size_t i = 0; i < FVMRObjList.size(); ++i) {
    if (FVMRObjList[i]->DataStatus() == dsNotLoaded) FVMRObjList[i]->LoadFromFile();
    FTabs->addTab(TabCaption(static_cast<int32_t>(i)));
    // A file read only in part, or one whose counts its data contradict, says so on its tab.
    if (const std::string damage = FVMRObjList[i]->GetDamage(); !damage.empty()) {
      FTabs->setTabTextColor(static_cast<int>(i), QColor(200, 0, 0));
      FTabs->setTabToolTip(static_cast<int>(i), QString::fromStdString("Damaged, read in part: " + damage));
    }
  }
  FTabs->addTab("Search Results");
  FTabs->setTabVisible(SearchTab(), false);
  FHObjList.clear();
  for (size_t i = 0; i < FVMRObjList.size(); ++i)
    if (const THeaderEntries* h = FVMRObjList[i]->HeaderEntries())
      for (int32_t e = 0; e < h->GetCount(); ++e) FHObjList.push_back({h->GetEntry(e), static_cast<int32_t>(i)});
  // Sorting the joint list once is enough: picking out one object's entries later keeps their
  // order by name.
  std::stable_sort(FHObjList.begin(), FHObjList.end(),
                   [](const TListEntry& a, const TListEntry& b) { return THECompare(a, b) < 0; });
  FTabs->setCurrentIndex(0);
  FillHeaderList(0);
}

void TVMRViewerWin::FillHeaderList(int32_t tab) {
  // The old pointers are dropped before the new list is read, since their targets may have been
  // replaced.
  FRows.clear();
  const bool search = tab == SearchTab();
  if (search) {
    for (const TListEntry& e : FHSearchList) FRows.push_back(&e);
  } else {
    for (const TListEntry& e : FHObjList)
      if (e.Listnr == tab) FRows.push_back(&e);
  }
  // Without the block, setCurrentCell would run SelectRow through its signal and the direct call
  // at the end would run it again. The direct call is also needed when the current row number
  // stays the same and no signal would come.
  const QSignalBlocker block(FHeaderList);
  FHeaderList->setRowCount(static_cast<int>(FRows.size()));
  for (int r = 0; r < static_cast<int>(FRows.size()); ++r) {
    const TBaseHeaderEntry& he = *FRows[static_cast<size_t>(r)]->HE;
    FHeaderList->setItem(r, 0, new QTableWidgetItem(QString::fromStdString(he.Ident())));
    // Index -1 marks an entry without an index and is shown as an empty cell.
    FHeaderList->setItem(r, 1, new QTableWidgetItem(he.Idx() == -1 ? QString() : QString::number(he.Idx())));
    FHeaderList->setItem(r, 2, new QTableWidgetItem(HeaderTypeName(he.Typ())));
    FHeaderList->setItem(r, 3, new QTableWidgetItem(QString::fromStdString(he.GetAsString())));
  }
  const int w = FHeaderList->viewport()->width();
  // In a view 1000 pixels wide the first three columns get 297, 58 and 146, and the stretched last
  // one takes the remaining 499.
  FHeaderList->setColumnWidth(0, static_cast<int>(std::nearbyint(w * 0.297)));
  FHeaderList->setColumnWidth(1, static_cast<int>(std::nearbyint(w * 0.058)));
  FHeaderList->setColumnWidth(2, static_cast<int>(std::nearbyint(w * 0.146)));
  FHeaderList->horizontalHeader()->setStretchLastSection(true);
  FHeaderList->scrollToTop();
  FHeaderList->setCurrentCell(FRows.empty() ? -1 : 0, 0);
  SelectRow(FRows.empty() ? -1 : 0);
}

void TVMRViewerWin::SelectRow(int32_t row) {
  // Everything is hidden first, so the branches below need to show just their own panel. A row
  // outside the list, such as -1, leaves them hidden.
  FMemo->setVisible(false);
  FLinkPanel->setVisible(false);
  FDeviceGrid->setVisible(false);
  FCurve->setVisible(false);
  FImageMode = false;
  if (row >= 0 && row < static_cast<int32_t>(FRows.size())) {
    const TListEntry& le = *FRows[static_cast<size_t>(row)];
    const TBaseHeaderEntry& he = *le.HE;
    const TVMRObject& owner = *FVMRObjList[static_cast<size_t>(le.Listnr)];
    if (he.Typ() == htAnsiString || he.Typ() == htWideString) {
      const std::string text = he.GetAsString();
      TGUID guid;
      // The tests run from the special names to the general text: device data go to the grid,
      // "File_GUID" opens no panel, a GUID of a listed object becomes a link, and other text goes
      // to the memo.
      if (he.Ident() == "VMRDevice") {
        FDeviceGrid->setVisible(true);
        GetDeviceData(text);
      } else if (he.Ident() == "File_GUID") {
      } else if (MyStrToGUID(text, guid) &&
                 std::any_of(FVMRObjList.begin(), FVMRObjList.end(), [&](TVMRObject* o) { return o->GUID() == guid; })) {
        // The first object with this GUID is the target. Its position is also its tab number,
        // which the link button uses.
        for (size_t i = 0; i < FVMRObjList.size(); ++i)
          if (FVMRObjList[i]->GUID() == guid) {
            FLinkTabNr = static_cast<int32_t>(i);
            FFileNameLabel->setText(QString::fromStdString(FVMRObjList[i]->FileName()));
            FOpenLink->setText(QString::fromStdString("show " + FVMRObjList[i]->FileName()));
            break;
          }
        FLinkPanel->setVisible(true);
      } else {
        FMemo->setPlainText(QString::fromStdString(text));
        FMemo->setVisible(true);
      }
    } else if (he.Typ() == htFloatArray) {
      ShowCurve(he, owner);
    } else if (he.Typ() == htBinaryBlob) {
      if (he.Ident() == "PreviewImage" || he.Ident() == "SDVRPrevImage") ShowPreview(he);
    } else {
      FMemo->setPlainText(QString::fromStdString(he.GetAsString()));
      FMemo->setVisible(true);
    }
  }
  // The pixmap is set again on each selection, but the label is visible only if ShowPreview has
  // set FImageMode.
  FPreview->setPixmap(QPixmap::fromImage(FBitmap));
  FPreview->setVisible(FImageMode);
}

namespace {
// The exponent that brings the largest value near 1: a multiple of 3; false when not positive.
bool ScaleExponent(const std::vector<double>& values, int& exponent) {
  exponent = 0;
  if (values.empty()) return false;
  const double m = *std::max_element(values.begin(), values.end());
  // Written as !(m > 0) so that NaN is refused along with zero and negative values.
  if (!(m > 0) || !std::isfinite(m)) return false;
  // The logarithm is rounded before it is split into steps of 3. A maximum of 25000 has log10 4.4,
  // rounded 4, so the exponent is 3 and the curve peaks at 25; a maximum of 500 has 2.7, rounded
  // 3, and peaks at 0.5.
  exponent = 3 * static_cast<int>(std::floor(std::nearbyint(std::log10(m)) / 3.0));
  return true;
}
void ApplyScale(std::vector<double>& values, int exponent) {
  const float factor = static_cast<float>(std::pow(10.0, exponent));
  for (double& v : values) v /= factor;
}
}  // namespace

void TVMRViewerWin::ShowCurve(const TBaseHeaderEntry& entry, const TVMRObject& owner) {
  // The cast relies on SelectRow having checked for htFloatArray; the method must not be given
  // another type.
  const auto& y = static_cast<const TFloatArray&>(entry).Values();
  FCurve->Name = QString::fromStdString(entry.Ident());
  FCurve->Y = y;
  FCurve->YTitle = "Y";
  FCurve->XTitle = "Point number";
  // The x values come from the owner's "VMRCurveX", provided it is another entry with as many
  // values as this one. Otherwise xs stays null and the point numbers serve as x.
  const TFloatArray* xs = nullptr;
  if (const THeaderEntries* h = owner.HeaderEntries())
    if (auto* e = dynamic_cast<const TFloatArray*>(h->GetEntryByName("VMRCurveX", -1)); e && e != &entry && e->Values().size() == y.size())
      xs = e;
  int ey = 0, ex = 0;
  if (xs) {
    FCurve->X = xs->Values();
    FCurve->XTitle = "VMRCurveX";
    // With real x values both axes are scaled or neither is, and the exponents are applied after
    // both are known to exist.
    if (ScaleExponent(FCurve->Y, ey) && ScaleExponent(FCurve->X, ex)) {
      ApplyScale(FCurve->Y, ey);
      ApplyScale(FCurve->X, ex);
      if (ex != 0) FCurve->XTitle = QString("X [10^%1]").arg(ex);
    } else {
      // The y exponent may have been found before x failed. It is reset because y was not divided,
      // and the title below would otherwise name a power that was never applied.
      ey = 0;
    }
  } else {
    FCurve->X.resize(y.size());
    for (size_t i = 0; i < y.size(); ++i) FCurve->X[i] = static_cast<double>(i);
    if (ScaleExponent(FCurve->Y, ey)) ApplyScale(FCurve->Y, ey);
  }
  // The title carries the power taken out: a point drawn at 25 under "Y [10^3]" stands for 25000.
  if (ey != 0) FCurve->YTitle = QString("Y [10^%1]").arg(ey);
  FCurve->setVisible(true);
  FCurve->update();
}

void TVMRViewerWin::ShowPreview(const TBaseHeaderEntry& entry) {
  const std::vector<uint8_t>& bytes = static_cast<const TBinaryBlob&>(entry).Bytes();
  size_t start = 0;
  if (entry.Ident() == "PreviewImage") {
    // Starting at 1 makes a blob too short to hold the 4-byte marker fail the test below, just
    // like one with a non-zero marker.
    uint32_t marker = 1;
    if (bytes.size() >= 4) std::memcpy(&marker, bytes.data(), 4);
    if (marker != 0) return;  // another marker leaves the picture as it was
    start = 4;
  }
  FImageMode = true;
  // The pixels take 128 × 128 × 4 = 65536 bytes, so a "PreviewImage" needs at least 65540 with its
  // marker. Bytes beyond that are ignored.
  if (bytes.size() < start + 128 * 128 * 4) return;
  for (int y = 0; y < 128; ++y)
    std::memcpy(FBitmap.scanLine(y), bytes.data() + start + static_cast<size_t>(y) * 128 * 4, 128 * 4);
}

void TVMRViewerWin::GetDeviceData(const std::string& text) {
  // Clearing removes the column headings too, so they are set again. If the XML cannot be used,
  // the early returns below leave a grid with headings and no rows.
  FDeviceGrid->clear();
  FDeviceGrid->setColumnCount(3);
  FDeviceGrid->setHorizontalHeaderLabels({"Name", "Value", "Contents"});
  FDeviceGrid->setRowCount(0);
  pugi::xml_document doc;
  const pugi::xml_parse_result parsed = doc.load_string(text.c_str());
  if (!parsed) {
    LogWarn(GUILogSource(), std::string("Load VMRDevice data as XML: ") + parsed.description());
    return;
  }
  const pugi::xml_node root = doc.child("DVAutomationValues");
  if (!root) {
    LogWarn(GUILogSource(), "DVAutomationValues node not found in VMRDevice XML");
    return;
  }
  auto add = [this](const QString& a, const QString& b, const QString& c) {
    const int r = FDeviceGrid->rowCount();
    FDeviceGrid->setRowCount(r + 1);
    FDeviceGrid->setItem(r, 0, new QTableWidgetItem(a));
    FDeviceGrid->setItem(r, 1, new QTableWidgetItem(b));
    FDeviceGrid->setItem(r, 2, new QTableWidgetItem(c));
  };
  for (pugi::xml_node device : root.children("Device")) {
    // A device gets a row with its name alone, and its fields follow, indented by ten spaces. An
    // absent attribute reads as empty text and leaves its cell blank.
    add(QString::fromUtf8(device.attribute("Name").as_string()), {}, {});
    for (pugi::xml_node field : device.children("Field"))
      add(QString(10, ' ') + QString::fromUtf8(field.attribute("DBFieldName").as_string()),
          QString::fromUtf8(field.attribute("Value").as_string()),
          QString::fromUtf8(field.attribute("ValueString").as_string()));
  }
}

void TVMRViewerWin::Search(const QString& text) {
  FHSearchList.clear();
  const QString term = text.trimmed().toLower();
  if (term.isEmpty()) {
    FTabs->setTabVisible(SearchTab(), false);
    // The remembered tab is limited to the one before the search tab, because another object with
    // fewer tabs may have been loaded since.
    FTabs->setCurrentIndex(std::min(FComeFromPage, SearchTab() - 1));
    return;
  }
  for (const TListEntry& e : FHObjList)
    if (QString::fromStdString(e.HE->Ident()).toLower().contains(term)) FHSearchList.push_back(e);
  // The page to return to is noted only while the results tab is still hidden. Further typing
  // would otherwise overwrite it with the results tab itself.
  if (!FTabs->isTabVisible(SearchTab())) FComeFromPage = FTabs->currentIndex();
  FTabs->setTabVisible(SearchTab(), true);
  // Setting a tab that is already current sends no signal, so new hits have to be filled in
  // directly; in the other case currentChanged does it.
  if (FTabs->currentIndex() == SearchTab())
    FillHeaderList(SearchTab());
  else
    FTabs->setCurrentIndex(SearchTab());
}

std::string TVMRViewerWin::ProposedExportName() const {
  // The name comes from the file: made safe, so the proposal stays in the chosen folder.
  return SanitizeFileNameStr("MetaData_" + (FAnalyse ? FAnalyse->Name() : std::string()));
}

bool TVMRViewerWin::ExportToXML(const std::string& path, bool onlySelectedTab, std::string* error) {
  pugi::xml_document doc;
  pugi::xml_node files = doc.append_child("Files");
  // Shared by the object tabs and the search hits, so both get the same Tag elements. The Idx
  // attribute is left out for index -1.
  auto addEntries = [](pugi::xml_node file, const std::vector<const TBaseHeaderEntry*>& entries) {
    for (const TBaseHeaderEntry* he : entries) {
      pugi::xml_node tag = file.append_child("Tag");
      tag.append_attribute("Name").set_value(he->Ident().c_str());
      if (he->Idx() != -1) tag.append_attribute("Idx").set_value(he->Idx());
      tag.append_attribute("Type").set_value(HeaderTypeName(he->Typ()));
      tag.text().set(he->GetAsXML().c_str());
    }
  };
  const int32_t active = FTabs->currentIndex();
  for (size_t i = 0; i < FVMRObjList.size(); ++i) {
    // If the search tab is the selected one, no object's number matches, and the hits added below
    // are all that is written.
    if (onlySelectedTab && static_cast<int32_t>(i) != active) continue;
    pugi::xml_node file = files.append_child("File");
    file.append_attribute("Name").set_value(TabCaption(static_cast<int32_t>(i)).toStdString().c_str());
    std::vector<const TBaseHeaderEntry*> entries;
    if (const THeaderEntries* h = FVMRObjList[i]->HeaderEntries())
      for (int32_t e = 0; e < h->GetCount(); ++e) entries.push_back(h->GetEntry(e));
    addEntries(file, entries);
  }
  // A full export also includes the current hits, as one more File element, so those entries
  // appear twice in the document.
  if (!FHSearchList.empty() && (!onlySelectedTab || active == SearchTab())) {
    pugi::xml_node file = files.append_child("File");
    file.append_attribute("Name").set_value(FTabs->tabText(SearchTab()).toStdString().c_str());
    std::vector<const TBaseHeaderEntry*> entries;
    for (const TListEntry& e : FHSearchList) entries.push_back(e.HE);
    addEntries(file, entries);
  }
  // The document is built in memory first, so the file is written in one call with one place to
  // report failure.
  std::ostringstream text;
  doc.save(text, "  ", pugi::format_default, pugi::encoding_utf8);
  std::string failure;
  if (!WriteFileAtomically(path, text.str(), &failure)) {
    LogError(GUILogSource(), "Error exporting to XML: " + failure);
    if (error) *error = failure;
    return false;
  }
  return true;
}

void TVMRViewerWin::BtnExportClick() {
  bool only = false;
  // An unset callable counts as a refusal here, and an unset file chooser gives an empty path,
  // which ends the export like a cancelled dialog.
  if (!AskExportOptions || !AskExportOptions(only)) return;
  const std::string path = ChooseExportFile ? ChooseExportFile(ProposedExportName()) : std::string();
  if (path.empty()) return;
  std::string error;
  if (!ExportToXML(path, only, &error))
    QMessageBox::critical(this, windowTitle(), QString::fromStdString("Error exporting to XML: " + error));
}

void ViewVMR(TVMRObject* object, QWidget* parent) {
  if (!object) return;
  // The window lives on the stack and exec returns when it is closed, so the object has to stay
  // alive for the length of this call.
  TVMRViewerWin win(parent);
  win.LoadHeader(object);
  win.exec();
}

}  // namespace vsk
