#include "ui/plot/gui/VMRPlotPanel.h"

#include <QAction>
#include <QActionGroup>
#include <QApplication>
#include <QContextMenuEvent>
#include <QDropEvent>
#include <QFontMetrics>
#include <QImageWriter>
#include <QMessageBox>
#include <QMouseEvent>
#include <QPainter>
#include <QSaveFile>
#include <QScreen>
#include <QThread>
#include <QWheelEvent>

#include <algorithm>
#include <cmath>
#include <map>
#include <typeindex>
#include <unordered_map>

#include "foundation/CommonFunctions.h"
#include "foundation/draw/CanvasHelpers.h"
#include "foundation/gui/Align.h"
#include "foundation/gui/ExportDialog.h"
#include "foundation/gui/OptionsDialog.h"
#include "platform/Rounding.h"
#include "ui/plot/BASEFitted.h"
#include "ui/plot/BaseMonoPlot.h"
#include "ui/plot/PlotCanvas.h"
#include "ui/plot/TCSPCPatternPlot.h"
#include "ui/plot/TimeTrace.h"
#include "ui/plot/gui/PlotDialogs.h"

namespace vsk {

namespace {

constexpr TExportItemTemplate kPanelExports[] = {{"ASCII", "dat", efASCII},
                                                 {"Bitmap", "bmp", efBitmap},
                                                 {"Time Tagged (wjf)", "wjf", efWJF},
                                                 {"Time Tagged (hdf5)", "hdf5", efHDF5}};

// The plot classes whose text export the panel connects itself, and the fit views of the
// fitting subsystem, which write no photon data either.
constexpr const char* kAsciiPlots[] = {"TTCSPCPlot", "TSimple", "THistogramPlot", "TTCSPCPatternPlot"};
constexpr const char* kFitViews[] = {"TFittingVisualizer", "TFittingVisualizerFCSGauss", "TFittingVisualizerGPU"};

constexpr const char* kGroupIndex = "GroupIndex";

// The wheel zooms by this factor per notch.
constexpr double kWheelZoom = 1.3;
// The pause after a pointer move's redraw, before the panel paints.
constexpr unsigned long kPointerPauseMs = 10;

std::unordered_map<std::type_index, TVMRPlotClass>& PlotClasses() {
  static std::unordered_map<std::type_index, TVMRPlotClass> classes = {
      {typeid(TSimple), PlotClassOf<TSimple>()},
      {typeid(TTimeTrace), PlotClassOf<TTimeTrace>()},
      {typeid(TBASEFitted), PlotClassOf<TBASEFitted>()},
      {typeid(TTCSPCPlot), PlotClassOf<TTCSPCPlot>()},
      {typeid(TFCSPlot), PlotClassOf<TFCSPlot>()},
      {typeid(TGaussianPlot), PlotClassOf<TGaussianPlot>()},
      {typeid(TTCSPCPatternPlot), PlotClassOf<TTCSPCPatternPlot>()},
      {typeid(THistogramPlot), PlotClassOf<THistogramPlot>()}};
  return classes;
}

TParDefDragType DragTypeOf(TPlotDropKind kind) {
  switch (kind) {
    case pdkFrame:
      return pddtFrame;
    case pdkROI:
      return pddtROI;
    case pdkParam:
      break;
  }
  return pddtParam;
}

TPlotDropKind KindOf(TParDefDragType type) {
  switch (type) {
    case pddtFrame:
      return pdkFrame;
    case pddtROI:
      return pdkROI;
    case pddtParam:
      break;
  }
  return pdkParam;
}

TShiftState ShiftOf(Qt::MouseButtons buttons, Qt::KeyboardModifiers modifiers) {
  TShiftState s = 0;
  if (buttons & Qt::LeftButton) s |= ShiftBit(ssLeft);
  if (buttons & Qt::RightButton) s |= ShiftBit(ssRight);
  if (buttons & Qt::MiddleButton) s |= ShiftBit(ssMiddle);
  if (modifiers & Qt::ShiftModifier) s |= ShiftBit(ssShift);
  if (modifiers & Qt::AltModifier) s |= ShiftBit(ssAlt);
  if (modifiers & Qt::ControlModifier) s |= ShiftBit(ssCtrl);
  return s;
}

// The entries of a definition: split at CR outside quotes (which stay in the entry), empty
// entries dropped.
std::vector<std::string> MenuEntries(const std::string& definition) {
  std::vector<std::string> entries;
  std::string entry;
  char quote = 0;
  for (const char c : definition) {
    if (c == '"' || c == '\'') {
      if (quote == c)
        quote = 0;
      else if (!quote)
        quote = c;
      entry += c;
    } else if (c == '\r' && !quote) {
      if (!entry.empty()) entries.push_back(std::move(entry));
      entry.clear();
    } else {
      entry += c;
    }
  }
  if (!entry.empty()) entries.push_back(std::move(entry));
  return entries;
}

void ShowPlotMessage(const std::string& text) {
  QMessageBox box(QMessageBox::NoIcon, QApplication::applicationDisplayName(), QString::fromStdString(text),
                  QMessageBox::Ok, QApplication::activeWindow());
  box.exec();
}

}  // namespace

// The options dialog and message box of the plots' own exports, unless the program installed
// others.
void InstallPlotDialogs() {
  if (!plotbox::OnExportOptionsDialog)
    plotbox::OnExportOptionsDialog = [](const std::string& caption,
                                        const std::vector<std::string>& definitions,
                                        std::map<std::string, bool>& answers) {
      QStringList options;
      for (const std::string& d : definitions) options << QString::fromStdString(d);
      TOptionsResults results;
      if (!ExecuteOptionsDialog(QString::fromStdString(caption), options, results)) return false;
      for (const TOptionsResult& r : results) answers[r.Caption] = r.Value.toBool();
      return true;
    };
  if (!plotbox::OnShowMessage) plotbox::OnShowMessage = ShowPlotMessage;
}

namespace {

void ReportError(const std::string& text) {
  if (plotbox::OnShowMessage)
    plotbox::OnShowMessage(text);
  else
    plotbox::LogOutput(0, text);
}

}  // namespace

// --- free helpers --------------------------------------------------------------------------

std::string PlotValueText(double Value, TPrefix Prefix, const std::string& Unit) {
  const char* symbol = Unit.empty() ? PrefixPowerOfTen(Prefix) : PrefixLetter(Prefix);
  return FormatFloatFixed(Value / PrefixFactor(Prefix), 10, 2) + " " + symbol + Unit;
}

int32_t MenuGroupIndex(const QAction& Action) {
  return Action.property(kGroupIndex).toInt();
}

int32_t ExtendMenu(QMenu& Menu, const std::string& Definition, const std::vector<TPlotPanelEvent>& OnClick) {
  const std::vector<std::string> entries = MenuEntries(Definition);
  if (entries.empty()) return 0;
  const QList<QAction*> before = Menu.actions();
  const auto count = static_cast<int32_t>(before.size());
  int32_t g = (before.isEmpty() ? 0 : MenuGroupIndex(*before.back())) + 1;
  auto separator = [&Menu] { Menu.addSeparator()->setProperty(kGroupIndex, 0); };
  std::map<int32_t, QActionGroup*> radioGroups;
  bool previousRadio = false;
  for (size_t n = 0; n < entries.size(); ++n) {
    const auto i = static_cast<int32_t>(n);
    std::string entry = entries[n];
    const bool radio = entry.starts_with("o_"), check = entry.starts_with("x_");
    bool first = false;
    if (radio || check) entry.erase(0, 2);
    if (radio && !previousRadio) {
      first = true;
      if (count + i > 0) {
        separator();
        ++g;
      }
    } else if (check && !previousRadio && count + i > 0) {
      separator();
      ++g;
    } else if (!radio && !check && previousRadio && count + i > 0) {
      separator();
    }
    QAction* item = Menu.addAction(QString::fromStdString(entry));
    if (entry == "-") item->setSeparator(true);
    item->setData(count + i);
    item->setProperty(kGroupIndex, radio || check ? g : 0);
    if (radio || check) item->setCheckable(true);
    if (radio) {
      QActionGroup*& group = radioGroups[g];
      if (!group) group = new QActionGroup(&Menu);
      group->addAction(item);
      if (first) item->setChecked(true);
    }
    TPlotPanelEvent handler;
    if (OnClick.size() == 1)
      handler = OnClick[0];
    else if (n < OnClick.size())
      handler = OnClick[n];
    if (handler) QObject::connect(item, &QAction::triggered, &Menu, [item, handler] { handler(item); });
    previousRadio = radio;
  }
  return g;
}

void RegisterPlotClass(const std::type_info& Type, TVMRPlotClass Make) {
  PlotClasses()[std::type_index(Type)] = std::move(Make);
}

// --- the status bar ------------------------------------------------------------------------

TPlotStatusBar::TPlotStatusBar(QWidget* parent) : QWidget(parent), FWidths{110, 50, 110, 50, 110} {
  resize(width(), fontMetrics().height() + 6);
}

const QString& TPlotStatusBar::PanelText(int32_t Index) const {
  static const QString none;
  return Index >= 0 && Index < kPanels ? FTexts[static_cast<size_t>(Index)] : none;
}

void TPlotStatusBar::SetPanelText(int32_t Index, const QString& Text) {
  if (Index < 0 || Index >= kPanels || FTexts[static_cast<size_t>(Index)] == Text) return;
  FTexts[static_cast<size_t>(Index)] = Text;
  update();
}

int32_t TPlotStatusBar::PanelWidth(int32_t Index) const {
  return Index >= 0 && Index < kPanels ? FWidths[static_cast<size_t>(Index)] : 0;
}

void TPlotStatusBar::SetPanelWidth(int32_t Index, int32_t Width) {
  if (Index < 0 || Index >= kPanels) return;
  FWidths[static_cast<size_t>(Index)] = std::max(Width, 0);
  update();
}

void TPlotStatusBar::paintEvent(QPaintEvent*) {
  QPainter p(this);
  FillRect(p, rect(), StyleColors().Panel);
  const int h = height();
  int x = 0;
  for (int32_t i = 0; i < kPanels; ++i) {
    const int w = i + 1 < kPanels ? FWidths[static_cast<size_t>(i)] : std::max(0, width() - x);
    SetPen(p, StyleColors().WindowText, 1);
    p.drawText(QRect(x + 3, 0, std::max(0, w - 6), h), Qt::AlignLeft | Qt::AlignVCenter,
               FTexts[static_cast<size_t>(i)]);
    SetPen(p, StyleColors().Border, 1);
    if (i + 1 < kPanels) p.drawLine(x + w - 1, 2, x + w - 1, h - 3);
    x += w;
  }
}

// --- creation ------------------------------------------------------------------------------

TVMRPlotPanel::TVMRPlotPanel(QWidget* AParent, TVMRPlotClass AVMRPlotClass)
    : TDropTargetPanel(AParent), FPlotClass(std::move(AVMRPlotClass)) {
  if (FPlotClass) FVMRPlot = FPlotClass({0, 0, width(), height()}, [this] { update(); });
  AfterCreation();
}

TVMRPlotPanel::TVMRPlotPanel(QWidget* AParent, std::unique_ptr<TVMRPlot> AVMRPlot)
    : TDropTargetPanel(AParent), FVMRPlot(std::move(AVMRPlot)) {
  AfterCreation();
}

TVMRPlotPanel::~TVMRPlotPanel() {
  UnregisterExportingControl(this);
  FDestroying = true;
  ClearDropRegions();  // their handlers reach into the plot
  FreeExports(FExports);
  FVMRPlot.reset();
}

void TVMRPlotPanel::AfterCreation() {
  InstallPlotDialogs();
  InitExports(kPanelExports, FExports);
  RegisterExportingControl(this);
  setAttribute(Qt::WA_OpaquePaintEvent);
  setMouseTracking(true);

  FPopupMenu = new QMenu(this);
  FPopupMenu->setObjectName(QStringLiteral("PopupMenu"));
  int32_t g = 0;
  if (FVMRPlot) {
    TVMRPlot* plot = FVMRPlot.get();
    g = ExtendPopupMenu(plot->ContextMenuEntries(),
                        {[plot](QObject* sender) { plot->ContextClick(sender); }});
  }
  // A hosted histogram plot takes the panel's zoom, move and popup events, with the panel as its
  // parent panel.
  if (auto* histogram = dynamic_cast<THistogramPlot*>(FVMRPlot.get())) {
    FOnZoomed = FOnGraphMoved = [histogram](QObject*) { histogram->PanelChangeHandler(); };
    connect(FPopupMenu, &QMenu::aboutToShow, this,
            [this, histogram] { histogram->PopupHandler(FPopupPoint.x(), FPopupPoint.y() - PlotTop()); });
    histogram->SetParentPanel(this);
    histogram->SetOnResetPopupMenu([this] { ResetPopupMenu(this); });
  }

  FStatusBar = new QWidget(this);
  FStatusBar->setObjectName(QStringLiteral("StatusBar"));
  FStatusBar->setAttribute(Qt::WA_TransparentForMouseEvents);
  FStatusBar->hide();
  FStatusBarScreen = new TPlotStatusBar(FStatusBar);
  FStatusBarScreen->setObjectName(QStringLiteral("StatusBarScreen"));
  FStatusBarData = new TPlotStatusBar(FStatusBar);
  FStatusBarData->setObjectName(QStringLiteral("StatusBarData"));
  const QString screenTexts[] = {QStringLiteral("Pointer Position:"), QStringLiteral("X:"), QString(),
                                 QStringLiteral("Y:"), QString()};
  const QString dataTexts[] = {QString(), QStringLiteral("X:"), QString(), QStringLiteral("Y:"), QString()};
  for (int32_t i = 0; i < TPlotStatusBar::kPanels; ++i) {
    FStatusBarScreen->SetPanelText(i, screenTexts[i]);
    FStatusBarData->SetPanelText(i, dataTexts[i]);
  }
  // The pointer's position above the data under it.
  SetAlign(FStatusBarScreen, alTop);
  SetAlign(FStatusBarData, alTop);
  FStatusBar->resize(width(), FStatusBarScreen->height() + FStatusBarData->height());
  SetAlign(FStatusBar, alBottom);

  FExMenSep = FPopupMenu->addSeparator();
  FExMenSep->setVisible(false);
  FExMen = FPopupMenu->addAction(QStringLiteral("Export..."));
  FExMen->setVisible(false);
  FExMen->setProperty(kGroupIndex, g + 1);
  connect(FExMen, &QAction::triggered, this, [this] { ExportClick(this); });

  SetOnExportBitmap([this](QObject* sender) { ExportBitmap(sender); });
  AutoconnectExports();
}

void TVMRPlotPanel::AutoconnectExports() {
  if (!FVMRPlot) return;
  const std::string name = PlotClassName(*FVMRPlot);
  if (std::find(std::begin(kAsciiPlots), std::end(kAsciiPlots), name) != std::end(kAsciiPlots)) {
    SetOnExportASCII([this](QObject* sender) { ExportASCIIDefault(sender); });
    SetExHDF5Disused(true);
    SetExWJFDisused(true);
  } else if (std::find(std::begin(kFitViews), std::end(kFitViews), name) != std::end(kFitViews)) {
    SetExHDF5Disused(true);
    SetExWJFDisused(true);
  }
}

// --- exports -------------------------------------------------------------------------------

TExportItem* TVMRPlotPanel::Item(const char* Extension) const {
  return ExportItemByExtension(Extension, const_cast<TVMRPlotPanel&>(*this));
}

TPlotPanelEvent TVMRPlotPanel::Handler(const char* Extension) const {
  const TExportItem* item = Item(Extension);
  return item ? item->OnExport : TPlotPanelEvent();
}

void TVMRPlotPanel::SetHandler(const char* Extension, TPlotPanelEvent Value) {
  if (TExportItem* item = Item(Extension)) item->OnExport = std::move(Value);
  UpdateExportMenus();
}

bool TVMRPlotPanel::Disused(const char* Extension) const {
  const TExportItem* item = Item(Extension);
  return item && item->Disused;
}

void TVMRPlotPanel::SetDisused(const char* Extension, bool Value) {
  if (TExportItem* item = Item(Extension)) item->Disused = Value;
}

void TVMRPlotPanel::DisuseAllExports() {
  for (TExportItem& item : FExports) item.Disused = true;
}

void TVMRPlotPanel::UpdateExportMenus() {
  if (!FExMen) return;
  const bool any =
      std::any_of(FExports.begin(), FExports.end(), [](const TExportItem& i) { return bool(i.OnExport); });
  FExMen->setVisible(any);
  FExMenSep->setVisible(any);
}

TExportItem* TVMRPlotPanel::ExportDefinition(int32_t Index) {
  return Index >= 0 && Index < ExportCount() ? &FExports[static_cast<size_t>(Index)] : nullptr;
}

std::vector<QAction*> TVMRPlotPanel::PopupGroupItems(int32_t Group) const {
  std::vector<QAction*> items;
  if (!FPopupMenu) return items;
  for (QAction* item : FPopupMenu->actions())
    if (!item->isSeparator() && MenuGroupIndex(*item) == Group) items.push_back(item);
  return items;
}

std::string TVMRPlotPanel::ExportControlIdent() {
  return FVMRPlot ? PlotClassName(*FVMRPlot) : std::string("TVMRPlotPanel");
}

void TVMRPlotPanel::ExportClick(QObject*) {
  ExportViaTExportItems(*this, FExportFileName, this);
}

void TVMRPlotPanel::ExportASCIIDefault(QObject*) {
  if (auto* plot = dynamic_cast<TBaseMonoPlot*>(FVMRPlot.get()))
    plot->ExportASCIIDefault(true, FExportFileName);
}

void TVMRPlotPanel::ExportBitmap(QObject*) {
  TOptionsResults options;
  if (!ExecuteOptionsDialog(QStringLiteral("Bitmap Export Options"),
                            {QStringLiteral("i_1000_Width"), QStringLiteral("i_720_Height")}, options, this))
    return;
  const int32_t w = GetOptionsValueAsInt(options, "Width"), h = GetOptionsValueAsInt(options, "Height");
  // Beyond this a bitmap of four bytes a pixel no longer fits the format's 32-bit sizes.
  constexpr int64_t kMaxPixels = int64_t{1} << 29;
  if (w <= 0 || h <= 0 || int64_t{w} * h > kMaxPixels) {
    ReportError("Cannot export a bitmap of " + std::to_string(w) + " x " + std::to_string(h) + " pixels.");
    return;
  }
  QImage bitmap(w, h, QImage::Format_RGB32);
  if (bitmap.isNull()) {
    ReportError("Not enough memory for a bitmap of " + std::to_string(w) + " x " + std::to_string(h) +
                " pixels.");
    return;
  }
  bitmap.fill(ToQColor(StyleColors().Panel));
  if (FVMRPlot) {
    const TPlotRect kept = FVMRPlot->DrawRect();
    FVMRPlot->SetDrawRect({0, 0, w, h});
    {
      QPainter painter(&bitmap);
      TPlotCanvas canvas(painter, FVMRPlot->TextMetrics());
      FVMRPlot->DoRedraw(canvas, false);
    }
    FVMRPlot->SetDrawRect(kept);
    FVMRPlot->Redraw();  // the grids and axes back at their places on the screen
  }
  // Written to a temporary file and renamed, so a failed export leaves no broken file.
  QSaveFile file(QString::fromStdString(FExportFileName));
  QImageWriter writer(&file, "bmp");
  if (FExportFileName.empty() || !file.open(QIODevice::WriteOnly) || !writer.write(bitmap) ||
      !file.commit()) {
    const QString reason =
        writer.error() != QImageWriter::UnknownError ? writer.errorString() : file.errorString();
    ReportError("Cannot create file \"" + FExportFileName + "\". " + reason.toStdString());
  }
}

// --- menu ----------------------------------------------------------------------------------

int32_t TVMRPlotPanel::ExtendPopupMenu(const std::string& AContextMenuEntries,
                                       const std::vector<TPlotPanelEvent>& AOnClick) {
  if (!FPopupMenu) return 0;
  return ExtendMenu(*FPopupMenu, AContextMenuEntries, AOnClick);
}

void TVMRPlotPanel::ResetPopupMenu(QObject*) {
  const QList<QAction*> items = FPopupMenu ? FPopupMenu->actions() : QList<QAction*>();
  if (items.isEmpty()) return;
  items.front()->setChecked(true);
  if (FVMRPlot) FVMRPlot->ProcessContextMenu(items.front()->data().toInt());
}

void TVMRPlotPanel::contextMenuEvent(QContextMenuEvent* event) {
  FPopupPoint = event->pos();
  if (FPopupMenu && !FPopupMenu->isEmpty()) FPopupMenu->popup(event->globalPos());
}

// --- display -------------------------------------------------------------------------------

int32_t TVMRPlotPanel::CaptionHeight() const {
  if (!FShowCaption || QString::fromStdString(FCaption).trimmed().isEmpty()) return 0;
  return RoundToInt32(1.2 * QFontMetrics(font()).height());
}

int32_t TVMRPlotPanel::PlotTop() const {
  return FVMRPlot ? FVMRPlot->DrawRect().Top : 0;
}

void TVMRPlotPanel::SetCaption(std::string Value) {
  FCaption = std::move(Value);
  if (auto* plot = dynamic_cast<TBaseMonoPlot*>(FVMRPlot.get())) plot->Grid()->SetName(FCaption);
  resizeEvent(nullptr);
}

void TVMRPlotPanel::SetShowCaption(bool Value) {
  FShowCaption = Value;
  resizeEvent(nullptr);
}

void TVMRPlotPanel::SetHideStatusBar(bool Value) {
  FHideStatusBar = Value;
  FStatusBar->setVisible(!Value);
  FStatusBar->repaint();
}

void TVMRPlotPanel::Repaint() {
  if (FVMRPlot) FVMRPlot->Redraw();
  repaint();
}

void TVMRPlotPanel::paintEvent(QPaintEvent*) {
  if (FDestroying) return;
  QPainter p(this);
  QRegion uncovered(rect());
  if (FVMRPlot) {
    TPlotCanvas canvas(p, FVMRPlot->TextMetrics());
    FVMRPlot->Paint(canvas);
    const TPlotRect r = FVMRPlot->DrawRect();
    uncovered -= QRect(r.Left, r.Top, FVMRPlot->DBBmp().width(), FVMRPlot->DBBmp().height());
  }
  for (const QRect& r : uncovered) FillRect(p, r, StyleColors().Panel);
  if (const int32_t top = CaptionHeight(); top > 0) {
    const int32_t h = QFontMetrics(font()).height();
    FillRect(p, QRect(0, 0, width(), top), StyleColors().Panel);
    QFont bold = font();
    bold.setBold(true);
    p.setFont(bold);
    SetPen(p, StyleColors().ButtonFont, 1);
    const QString text = QString::fromStdString(FCaption).trimmed();
    const int tw = QFontMetrics(bold).horizontalAdvance(text);
    p.drawText(QPoint((width() - tw) / 2, RoundToInt32(0.1 * h) + QFontMetrics(bold).ascent()), text);
  }
  if (FVMRPlot && FDropEnabled) FVMRPlot->UpdateDropTargets(*this);
}

void TVMRPlotPanel::resizeEvent(QResizeEvent* event) {
  if (event) TDropTargetPanel::resizeEvent(event);
  if (!FVMRPlot) return;
  const int32_t top = CaptionHeight();
  FVMRPlot->SetDrawRect({0, top, width(), std::max(top, height())});
  FVMRPlot->Redraw();
  update();
}

// --- the pointer ---------------------------------------------------------------------------

void TVMRPlotPanel::MouseOver(QPoint Pos, TShiftState Shift, bool PerformClick) {
  TMouseOver over;
  over.XPrefix = FXPrefix;
  over.YPrefix = FYPrefix;
  over.XUnit = FXUnit;
  over.YUnit = FYUnit;
  over.ScreenX = FScreenX;
  over.ScreenY = FScreenY;
  over.ObjectX = FObjectX;
  over.ObjectY = FObjectY;
  over.BoxIdent = FBoxName;
  over.CurveIdent = FCurvename;
  over.VMRObject = FVMRObject;
  over.MarkerOver = FMarkerOver;
  if (FVMRPlot) FVMRPlot->ProcessMouseOver(Pos.x(), Pos.y() - PlotTop(), Shift, over, PerformClick);
  FGridOver = over.Grid;
  FMarkerOver = over.MarkerOver;
  FBoxName = over.BoxIdent;
  FCurvename = over.CurveIdent;
  FXPrefix = over.XPrefix;
  FYPrefix = over.YPrefix;
  FXUnit = over.XUnit;
  FYUnit = over.YUnit;
  FScreenX = over.ScreenX;
  FScreenY = over.ScreenY;
  FObjectX = over.ObjectX;
  FObjectY = over.ObjectY;
  FVMRObject = over.VMRObject;
}

void TVMRPlotPanel::mouseMoveEvent(QMouseEvent* event) {
  const QPoint pos = event->position().toPoint();
  if (FIsMiddleDown && MoveGraph(pos, event->buttons() & Qt::MiddleButton)) return;
  if (FDragPending && (event->buttons() & Qt::LeftButton) &&
      (pos - FDragStart).manhattanLength() >= QApplication::startDragDistance()) {
    FDragPending = false;
    StartCurveDrag(FDragStart);
    return;
  }
  MouseOver(pos, ShiftOf(event->buttons(), event->modifiers()), false);
  ShowPointer();
}

void TVMRPlotPanel::ShowPointer() {
  if (FMarkerOver && FMarkerOver->IsMovable())
    setCursor(FMarkerOver->IsVertical() ? Qt::SplitHCursor : Qt::SplitVCursor);
  else
    unsetCursor();

  const int32_t points = std::max(font().pointSize(), 1);
  if (FGridOver) {
    const TAxis* x = FGridOver->XAxis();
    const TAxis* y = FGridOver->YAxis();
    const QString xTitle = x ? QString::fromStdString(x->Title()) : QString();
    const QString yTitle = y ? QString::fromStdString(y->Title()) : QString();
    for (TPlotStatusBar* bar : {FStatusBarScreen, FStatusBarData}) {
      bar->SetPanelText(1, xTitle);
      bar->SetPanelWidth(1, 2 * points * static_cast<int32_t>(xTitle.size()));
      bar->SetPanelText(3, yTitle);
      bar->SetPanelWidth(3, 2 * points * static_cast<int32_t>(yTitle.size()));
    }
  }
  auto text = [](double v, TPrefix p, const std::string& u) {
    return QString::fromStdString(PlotValueText(v, p, u));
  };
  FStatusBarScreen->SetPanelText(2, text(FScreenX, FXPrefix, FXUnit));
  FStatusBarScreen->SetPanelText(4, text(FScreenY, FYPrefix, FYUnit));
  FStatusBarData->SetPanelText(0, QString::fromStdString(FCurvename) + ":");
  if (std::isnan(FObjectX)) {
    // A field: the count of events under the pointer, as a plain number.
    FStatusBarData->SetPanelText(1, QStringLiteral("Events"));
    FStatusBarData->SetPanelWidth(1, 12 * points);
    FStatusBarData->SetPanelText(2, text(FObjectY, pfNone, ""));
    FStatusBarData->SetPanelText(3, QString());
    FStatusBarData->SetPanelText(4, QString());
  } else {
    FStatusBarData->SetPanelText(2, text(FObjectX, FXPrefix, FXUnit));
    FStatusBarData->SetPanelText(4, text(FObjectY, FYPrefix, FYUnit));
  }
  if (FIsLive || !FVMRPlot) return;

  FVMRPlot->Redraw();
  QThread::msleep(kPointerPauseMs);
  repaint();
  const bool show = FGridOver && !FHideStatusBar;
  FStatusBar->setVisible(show);
  if (show) {
    FStatusBar->raise();
    FStatusBar->repaint();
  }
}

void TVMRPlotPanel::leaveEvent(QEvent* event) {
  TDropTargetPanel::leaveEvent(event);
  FStatusBar->hide();
  if (FVMRPlot) FVMRPlot->ProcessMouseLeave();
}

void TVMRPlotPanel::Click(QPoint Pos) {
  MouseOver(Pos, 0, true);
  if (FVMRPlot) FVMRPlot->PerformClick();
}

void TVMRPlotPanel::mousePressEvent(QMouseEvent* event) {
  const QPoint pos = event->position().toPoint();
  const TShiftState shift = ShiftOf(event->buttons(), event->modifiers());
  setFocus(Qt::MouseFocusReason);
  FNoClick = event->type() == QEvent::MouseButtonDblClick;
  FDragPending = false;
  if (!FVMRPlot) return;
  if (FVMRPlot->BlockDataGrabbing()) {
    if (event->button() == Qt::LeftButton) {
      FVMRPlot->ProcessMouseLeftDown(pos.x(), pos.y() - PlotTop(), FScreenX, FScreenY);
      MouseOver(pos, shift, false);
    }
  } else if (event->button() == Qt::LeftButton && HasShift(shift, ssLeft) && FVMRObject) {
    // The drag of the curve starts once the pointer moves, so that a click stays a click.
    FDragObject = FVMRPlot->Nearest();
    FDragPending = true;
    FDragStart = pos;
    return;
  }
  if (event->button() == Qt::MiddleButton) {
    MouseOver(pos, shift, false);
    const auto* mono = dynamic_cast<const TBaseMonoPlot*>(FVMRPlot.get());
    if (mono && FGridOver && FGridOver->XAxis() && FGridOver->YAxis()) {
      FStartZoomMin = QPointF(static_cast<float>(FGridOver->XAxis()->ZoomMin()),
                              static_cast<float>(FGridOver->YAxis()->ZoomMin()));
      FStartZoomMax = QPointF(static_cast<float>(FGridOver->XAxis()->ZoomMax()),
                              static_cast<float>(FGridOver->YAxis()->ZoomMax()));
      FStartMouse = pos;
      FIsMiddleDown = true;
    }
  }
}

void TVMRPlotPanel::mouseReleaseEvent(QMouseEvent* event) {
  const QPoint pos = event->position().toPoint();
  if (event->button() == Qt::MiddleButton) {
    FGridOver = nullptr;
    FIsMiddleDown = false;
  }
  if (!FVMRPlot) return;
  if (FVMRPlot->BlockDataGrabbing() && event->button() == Qt::LeftButton) {
    MouseOver(pos, ShiftOf(event->buttons(), event->modifiers()), false);
    FVMRPlot->ProcessMouseLeftUp(pos.x(), pos.y() - PlotTop(), FScreenX, FScreenY);
  }
  if (event->button() == Qt::LeftButton) {
    FDragPending = false;
    if (!FNoClick && rect().contains(pos)) Click(pos);
    FNoClick = false;
  }
}

void TVMRPlotPanel::mouseDoubleClickEvent(QMouseEvent* event) {
  mousePressEvent(event);
  if (event->button() == Qt::LeftButton && FGridOver) FGridOver->ProcessDblClick();
}

bool TVMRPlotPanel::MoveGraph(QPoint Pos, bool MiddleDown) {
  if (!MiddleDown) {
    FIsMiddleDown = false;
    return false;
  }
  TCoordinateGrid* grid = FGridOver;
  if (!grid) {
    MouseOver(Pos, ShiftBit(ssMiddle), false);
    grid = FGridOver;
  }
  if (!dynamic_cast<TBaseMonoPlot*>(FVMRPlot.get()) || !grid) return false;
  try {
    TAxis* x = grid->XAxis();
    TAxis* y = grid->YAxis();
    if (x && y) {
      const int32_t top = PlotTop();
      auto d = [](double moved, double lo, double hi) {
        // Within the axis' range, so the view never leaves it (the lower limit wins a conflict).
        return std::max(lo, std::min(moved, hi));
      };
      const auto dx = static_cast<float>(
          d(static_cast<float>(grid->ScreenToX(FStartMouse.x()) - grid->ScreenToX(Pos.x())),
            x->AxMin() - FStartZoomMin.x(), x->AxMax() - FStartZoomMax.x()));
      const auto dy = static_cast<float>(
          d(static_cast<float>(grid->ScreenToY(FStartMouse.y() - top) - grid->ScreenToY(Pos.y() - top)),
            y->AxMin() - FStartZoomMin.y(), y->AxMax() - FStartZoomMax.y()));
      x->SetZoomMin(FStartZoomMin.x() + dx);
      x->SetZoomMax(FStartZoomMax.x() + dx);
      y->SetZoomMin(FStartZoomMin.y() + dy);
      y->SetZoomMax(FStartZoomMax.y() + dy);
    }
  } catch (const std::exception& e) {
    plotbox::LogWarning(std::string("TVMRPlotPanel: panning failed: ") + e.what());
  }
  if (FOnGraphMoved) FOnGraphMoved(this);
  FVMRPlot->Redraw();
  repaint();
  return true;
}

void TVMRPlotPanel::wheelEvent(QWheelEvent* event) {
  event->accept();
  const int delta = event->angleDelta().y();
  if (FIsLive || !FVMRPlot || !FGridOver || delta == 0) return;
  TAxis* x = FGridOver->XAxis();
  TAxis* y = FGridOver->YAxis();
  if (delta > 0) {
    if (x) x->ZoomIn(FScreenX, kWheelZoom);
    if (y && !dynamic_cast<TTimeTrace*>(FVMRPlot.get())) y->ZoomIn(FScreenY, kWheelZoom);
  } else {
    if (x) x->ZoomIn(FScreenX, 1 / kWheelZoom);
    if (y) y->ZoomIn(FScreenY, 1 / kWheelZoom);
  }
  if (FOnZoomed) FOnZoomed(this);
  FVMRPlot->Redraw();
}

// --- dragging curves -----------------------------------------------------------------------

void TVMRPlotPanel::StartCurveDrag(QPoint Pos) {
  FNoClick = true;
  TDragEnd end;
  {
    const std::unique_ptr<TControlDragObject> drag =
        TControlDragObject::CreateWithHotSpot(this, Pos.x(), Pos.y(), nullptr);
    end = RunDrag(*drag);
  }
  EndCurveDrag(end);
}

TPlotData* TVMRPlotPanel::LiveDragObject() const {
  const auto* plot = dynamic_cast<const TBaseMonoPlot*>(FVMRPlot.get());
  if (!plot || !FDragObject) return nullptr;
  for (const auto& d : plot->Data())
    if (d.get() == FDragObject) return FDragObject;
  return nullptr;
}

void TVMRPlotPanel::EndCurveDrag(const TDragEnd& End) {
  if (End.HasTarget || !FVMRPlot) return;
  const TVMRPlotClass* make = FPlotClass ? &FPlotClass : nullptr;
  if (!make) {
    const auto found = PlotClasses().find(std::type_index(typeid(*FVMRPlot)));
    if (found != PlotClasses().end()) make = &found->second;
  }
  if (!make) {
    plotbox::LogWarning("TVMRPlotPanel: no floating window for plots of class " + PlotClassName(*FVMRPlot));
    return;
  }
  auto* form = new QWidget(nullptr, Qt::Window | Qt::WindowStaysOnTopHint);
  form->setAttribute(Qt::WA_DeleteOnClose);
  form->resize(size());
  auto* panel = new TVMRPlotPanel(form, *make);
  SetAlign(panel, alClient);
  panel->SetCaption(FCaption);
  const auto* source = dynamic_cast<const TBASEFitted*>(FVMRPlot.get());
  if (auto* fitted = dynamic_cast<TBASEFitted*>(panel->VMRPlot()); fitted && source) {
    // Copies go to the grids of their names: the main grid is named like the source's.
    fitted->Grid()->SetName(source->Grid()->Name());
    for (const auto& d : source->Data()) fitted->TransferData(d.get());
    fitted->ResetZoom();
    fitted->Rescale();
    fitted->Redraw();
  }
  form->move(std::max(0, End.ScreenPos.x() - form->width() / 2),
             std::max(0, End.ScreenPos.y() - form->height() / 2));
  form->show();
}

void TVMRPlotPanel::DropCurve(TVMRPlotPanel& Source) {
  auto* plot = dynamic_cast<TBASEFitted*>(FVMRPlot.get());
  TPlotData* data = Source.LiveDragObject();
  if (!plot || !data) return;
  plot->TransferData(data);
  plot->ResetZoom();
  plot->Rescale();
  plot->Redraw();
}

void TVMRPlotPanel::dragMoveEvent(QDragMoveEvent* event) {
  const TControlDragObject* drag = TControlDragObject::FromMimeData(event->mimeData());
  if (auto* source = drag ? qobject_cast<TVMRPlotPanel*>(drag->Control()) : nullptr) {
    if (source != this)
      event->acceptProposedAction();
    else
      event->ignore();
    return;
  }
  TDropTargetPanel::dragMoveEvent(event);
}

void TVMRPlotPanel::dropEvent(QDropEvent* event) {
  const TControlDragObject* drag = TControlDragObject::FromMimeData(event->mimeData());
  if (auto* source = drag ? qobject_cast<TVMRPlotPanel*>(drag->Control()) : nullptr) {
    if (source == this) {
      event->ignore();
      return;
    }
    DropCurve(*source);
    event->acceptProposedAction();
    return;
  }
  TDropTargetPanel::dropEvent(event);
}

// --- drop regions --------------------------------------------------------------------------

void TVMRPlotPanel::ClearDropRegions() {
  DropRegions().Clear();
}

void TVMRPlotPanel::AddDropRegion(TPlotDropRegion Region) {
  TDropRegion* region = DropRegions().New();
  region->SetDropRect(Region.Rect.ToQRect());
  region->SetCaption(QString::fromStdString(Region.Caption));
  if (Region.AcceptAnyKind) {
    region->SetOnAllow(
        [](QObject*, TControlDragObject* source) { return qobject_cast<TParDefDragObject*>(source); });
    region->SetOnAccept([accept = std::move(Region.AcceptAnyKind)](QObject*, TControlDragObject* source) {
      const auto* item = qobject_cast<TParDefDragObject*>(source);
      return item && accept(KindOf(item->ParDefDragType()), source->AddObject());
    });
    return;
  }
  const TParDefDragType type = DragTypeOf(Region.Kind);
  auto admits = [type](TControlDragObject* source) {
    const auto* item = qobject_cast<TParDefDragObject*>(source);
    return item && item->ParDefDragType() == type;
  };
  region->SetOnAllow([admits](QObject*, TControlDragObject* source) { return admits(source); });
  region->SetOnAccept([admits, accept = std::move(Region.Accept)](QObject*, TControlDragObject* source) {
    return admits(source) && accept && accept(source->AddObject());
  });
}

}  // namespace vsk
