// The image viewer's frame around the grid: the parameter selector at the left, the tool bar,
// the list of minimised views, the context menu with the exports, the drags of parameters and
// views onto the grid, the menu and lock buttons of the views and the pixel read-out.
#include <QActionGroup>
#include <QApplication>
#include <QMenu>
#include <QMouseEvent>
#include <QPainter>
#include <QPushButton>
#include <QScrollBar>
#include <QStyle>

#include <algorithm>
#include <cmath>

#include "foundation/ColorHelper.h"
#include "foundation/draw/CanvasHelpers.h"
#include "foundation/draw/ControlDrawing.h"
#include "foundation/gui/Align.h"
#include "foundation/gui/ControlHint.h"
#include "foundation/gui/ExportDialog.h"
#include "foundation/gui/GlowButton.h"
#include "ui/image/gui/ImageViewer.h"
#include "ui/image/gui/ParamSelector.h"

namespace vsk {
namespace {

constexpr TExportItemTemplate kViewerExports[] = {{"Bitmap", "bmp", efBitmap},
                                                  {"Scalable Vector Graphics", "svg", efSVG},
                                                  {"PNG", "png", efPNG},
                                                  {"OME Tiff", "tif", efOMETiff},
                                                  {"Metadata", "dat", efMetaData}};

// The ROI tools as the selection modes number them (rectangle, ellipse, lasso, wand).
constexpr int kRsmRectangle = 2, kRsmEllipse = 3, kRsmLoop = 4, kRsmMagic = 6;

constexpr int32_t kLeftPanelWidth = 180;
constexpr int32_t kMinimizeButtonWidth = 200;

// The bar between the selector and the grid: dragging it widens or narrows the selector.
class TSplitterBar : public QWidget {
 public:
  TSplitterBar(QWidget* parent, QWidget* left) : QWidget(parent), FLeft(left) {
    setObjectName("Splitter");
    setCursor(Qt::SplitHCursor);
    resize(4, height());
    SetAlign(this, alLeft);
  }

 protected:
  void mousePressEvent(QMouseEvent* e) override {
    FStartX = static_cast<int32_t>(e->globalPosition().x());
    FStartWidth = FLeft->width();
  }
  void mouseMoveEvent(QMouseEvent* e) override {
    if (!(e->buttons() & Qt::LeftButton)) return;
    const int32_t w = FStartWidth + static_cast<int32_t>(e->globalPosition().x()) - FStartX;
    FLeft->resize(std::clamp(w, 30, std::max(30, parentWidget()->width() - 60)), FLeft->height());
    AlignControls(parentWidget());
  }

 private:
  QWidget* FLeft;
  int32_t FStartX = 0, FStartWidth = 0;
};

// One button per minimised view, in rows of buttons 200 pixels wide, inside a green frame.
class TMinimizeList : public QWidget {
 public:
  explicit TMinimizeList(QWidget* parent) : QWidget(parent) {
    setObjectName("MinimizeList");
    resize(width(), 220);
    SetAlign(this, alBottom);
    hide();
  }
  // Places the buttons; the height the list then needs.
  int32_t Arrange() {
    const auto buttons = findChildren<QPushButton*>(Qt::FindDirectChildrenOnly);
    int32_t x = 5, y = 5, bottom = 0, bh = 0;
    for (QPushButton* b : buttons) {
      bh = b->sizeHint().height();
      if (x > 5 && x + kMinimizeButtonWidth > width() - 5) {
        x = 5;
        y += bh + 2;
      }
      b->setGeometry(x, y, kMinimizeButtonWidth, bh);
      x += kMinimizeButtonWidth + 2;
      bottom = y + bh;
    }
    return bh / 2 + bottom;
  }

 protected:
  void paintEvent(QPaintEvent*) override {
    QPainter p(this);
    p.setPen(QPen(QColor(25, 113, 40), 2));
    p.setBrush(Qt::NoBrush);
    p.drawRect(rect().adjusted(1, 1, -1, -1));
  }
  void resizeEvent(QResizeEvent*) override { Arrange(); }
};

// Tells the viewer that a panel of its frame changed size.
class TResizeWatch : public QObject {
 public:
  TResizeWatch(QObject* parent, std::function<void()> onResize)
      : QObject(parent), FOnResize(std::move(onResize)) {}

 protected:
  bool eventFilter(QObject*, QEvent* e) override {
    if (e->type() == QEvent::Resize) FOnResize();
    return false;
  }

 private:
  std::function<void()> FOnResize;
};

QRect ToQRect(const TRepRect& r) {
  return QRect(QPoint(r.Left, r.Top), QPoint(r.Right - 1, r.Bottom - 1));
}

}  // namespace

// ---- menu and lock buttons ----

void TRepMenu::Draw(QPainter& p) {
  TRepButton::Draw(p);
  const TRepRect& r = FButtonRect;
  const int32_t h = r.Height(), a = h / 4, b = (h - 2 * a) / 2;
  p.setPen(QPen(FGlyphColor, 3, Qt::SolidLine, Qt::FlatCap));
  for (int32_t i = 0; i < 3; ++i)
    p.drawLine(r.Left + a, r.Top + b + a * i, r.Left + r.Width() - a, r.Top + b + a * i);
  p.setPen(QPen(FGlyphColor, 1));
}

bool TRepLock::IsLocked() const {
  return !FOutputParam || FOutputParam->IsLocked();
}

void TRepLock::Draw(QPainter& p) {
  TRepButton::Draw(p);
  DrawLockRect(p, ToQRect(FButtonRect), IsLocked(), lsLock);
}

// ---- frame ----

void TImageViewer::BuildFrame() {
  SetControlHint(this, "The image viewer|ImgViewer_Main");
  InitExports(kViewerExports, FExports);
  SetOnExportBitmap([this](QObject*) { ExportBmp(QString::fromStdString(FExportFileName)); });
  RegisterExportingControl(this);

  FExportMenu = new QMenu(this);
  FExportMenu->setObjectName("ExportMenu");
  FExportMenu->addAction("Export ...", this, [this] { ExportClick(); });
  FExportMenu->addAction("Copy Bitmap to Clipboard...", this, [this] { ExportBmpToClip(); });

  FLeftPanel = new QWidget(this);
  FLeftPanel->setObjectName("LeftPanel");
  FLeftPanel->resize(kLeftPanelWidth, height());
  SetAlign(FLeftPanel, alLeft);
  FParameterSelector = new TParameterSelector(FLeftPanel, this);
  SetAlign(FParameterSelector, alClient);
  new TSplitterBar(this, FLeftPanel);

  FROIPopup = new QMenu(this);
  FROIPopup->setObjectName("ROIPopup");
  auto* roiGroup = new QActionGroup(FROIPopup);
  const std::pair<const char*, int> tools[] = {
      {"Rectangle", kRsmRectangle}, {"Ellipse", kRsmEllipse}, {"Lasso", kRsmLoop}, {"Wand", kRsmMagic}};
  for (const auto& [caption, mode] : tools) {
    QAction* a = FROIPopup->addAction(caption);
    a->setCheckable(true);
    a->setChecked(mode == kRsmRectangle);
    a->setData(mode);
    roiGroup->addAction(a);
  }
  FROIPopup->addAction("Invert ROI")->setData(0);
  FROIPopup->addAction("Clear ROI(s)")->setData(0);

  FScrollVert = new QScrollBar(Qt::Vertical, this);
  FScrollVert->setObjectName("ScrollVert");
  FScrollVert->resize(style()->pixelMetric(QStyle::PM_ScrollBarExtent), height());
  FScrollVert->setRange(0, 0);
  SetAlign(FScrollVert, alRight);
  connect(FScrollVert, &QScrollBar::valueChanged, this, [this] {
    Scale();
    FView->update();
  });

  FClientPnl = new QWidget(this);
  FClientPnl->setObjectName("ClientPanel");
  SetAlign(FClientPnl, alClient);
  FClientPnl->installEventFilter(new TResizeWatch(FClientPnl, [this] { FNeedsRescale = true; }));
  FToolBar = new TDVToolBar(FClientPnl);
  FToolBar->setObjectName("ToolBar");
  FToolBar->SetDefaultButtonWidth(150);
  FToolBar->SetSmallDefaultButtonWidth(80);
  auto add = [this](const char* caption, TClickEvent click, TDVToolButtonAlignment al, TDVToolButtonStyle st,
                    bool small, bool allUp, const char* hint) {
    TAlignedGlowButton* b = FToolBar->AddButton(caption, std::move(click), al, st, small, allUp);
    SetControlHint(b, hint);
    return b;
  };
  FMinAll = add(
      "Min. all", [this](QObject*) { MinAll(); }, dvtbaRight, dvtbsNone, true, false,
      "Minimize all representations|ImgViewer_Buttons_Min");
  FMaxAll = add(
      "Max. all", [this](QObject*) { MaxAll(); }, dvtbaRight, dvtbsNone, true, false,
      "Maximize all representations|ImgViewer_Buttons_Max");
  FSecBtn =
      add("Section", {}, dvtbaLeft, dvtbsRadio, true, true, "Work with Sections|ImgViewer_Buttons_Section");
  FROIBtn = add("ROI (Rectangle)", {}, dvtbaLeftWithSpace, dvtbsRadio, false, false,
                "Select ROI type|ImgViewer_Buttons_ROI");
  FROIBtn->SetPulldownMenu(FROIPopup);
  FROIBtn->SetAllowAllUp(true);
  FAdvancedBtn = add(
      "Advanced ...",
      [this](QObject*) {
        if (FOnAdvanced) FOnAdvanced(*this);
      },
      dvtbaLeftWithSpace, dvtbsNone, false, false,
      "Open analysis using the Veskaron Add-On|ImgViewer_Buttons");
  FReassignBtn = add(
      "Reassignment ...",
      [this](QObject*) {
        if (FOnReassign) FOnReassign(*this);
      },
      dvtbaLeft, dvtbsNone, false, false, "Open the dialog for ISM vector reassignment |ImgViewer_Buttons");
  FAdvancedBtn->hide();
  FReassignBtn->hide();

  FMinimizeList = new TMinimizeList(FClientPnl);
  FView = new TViewPanel(*this, FClientPnl);
  FView->setObjectName("ViewPanel");
  SetAlign(FView, alClient);
  FView->setContextMenuPolicy(Qt::CustomContextMenu);
  connect(FView, &QWidget::customContextMenuRequested, this,
          [this](const QPoint& pos) { FExportMenu->popup(FView->mapToGlobal(pos)); });
  AlignControls(this);
  AlignControls(FClientPnl);
}

void TImageViewer::FreeFrame() {
  UnregisterExportingControl(this);
  FreeExports(FExports);
  // Their handlers reach into the viewer.
  FView->DropRegions().Clear();
  FDragObject.reset();
  FDraggedSelectable = nullptr;
  FViewDragSelectable.reset();
  FParameterSelector->ClearParameters();
}

void TImageViewer::ExpandAnalysis(const std::string& AnalysisName) {
  FParameterSelector->ExpandAnalysis(AnalysisName);
}

bool TImageViewer::GetSuppressParSelUpd() const {
  return FParameterSelector->Silent();
}

void TImageViewer::SetSuppressParSelUpd(bool v) {
  FParameterSelector->SetSilent(v);
}

TRepresentation* TImageViewer::GetSingleParRepresentation(int32_t i) const {
  return i >= 0 && i < NumSingleParRepresentations() ? FSingleParRepresentations[static_cast<size_t>(i)].get()
                                                     : nullptr;
}

void TImageViewer::AddSelectorEntry(const TImageLayer& layer, TRepresentation& rep) {
  TSelectorParameter* p = FParameterSelector->AddParameter(layer.AnaDispName(), layer.Name(), &rep);
  rep.DrawToBitmap(p->SetIcon());
}

void TImageViewer::SetAdvancedVisible(bool v) {
  FAdvancedVisible = v;
  FAdvancedBtn->setVisible(v);
  FToolBar->ArrangeToolButtons();
  FToolBar->update();
}

void TImageViewer::SetReassingmentVisible(bool v) {
  FReasignmentVisible = v;
  FReassignBtn->setVisible(v);
  FToolBar->ArrangeToolButtons();
  FToolBar->update();
}

void TImageViewer::SetHideROIBtn(bool v) {
  FHideROIBtn = v;
  FROIBtn->setVisible(!v);
  FToolBar->ArrangeToolButtons();
}

void TImageViewer::SetIsDataSource(bool v) {
  FIsDataSource = v;
  FToolBar->setVisible(!v);
  if (v) FMinimizeList->hide();
  AlignControls(FClientPnl);
  FNeedsRescale = true;
  FView->update();
}

void TImageViewer::SetHasLockButtons(bool v) {
  FHasLockButtons = v;
  FNeedsRescale = true;
  FView->update();
}

bool TImageViewer::GetSecBtnDown() const {
  return FSecBtn->Down();
}

void TImageViewer::SetSecBtnDown(bool v) {
  FSecBtn->SetDown(v);
}

std::vector<TRepButton*> TImageViewer::RepButtons(int32_t Idx) const {
  std::vector<TRepButton*> out;
  if (Idx < 0 || Idx >= NumRepresentations()) return out;
  for (const auto& b : FRepresentations[static_cast<size_t>(Idx)].Buttons) out.push_back(b.get());
  return out;
}

void TImageViewer::LayOutButtons(TRepEntry& e, const TRepRect& cap, int32_t TH) {
  TRepresentation& rep = *e.Rep;
  const int32_t n = rep.NumDataIndices();
  if (e.Buttons.size() != static_cast<size_t>(3 + n)) {
    e.Buttons.resize(3);
    for (int32_t i = 0; i < n; ++i) e.Buttons.push_back(std::make_unique<TRepLock>());
  }
  e.Buttons[0]->SetButtonRect({cap.Right - 2 * FBW - 2, cap.Top + 2, cap.Right - FBW - 2, cap.Top + 2 + FBW});
  e.Buttons[1]->SetButtonRect({cap.Right - FBW - 2, cap.Top + 2, cap.Right - 2, cap.Top + 2 + FBW});
  e.Buttons[1]->SetEnabled(!rep.IsFixed());
  e.Buttons[2]->SetButtonRect({cap.Left + 2, cap.Top + 2, cap.Left + 2 + FBW, cap.Top + 2 + FBW});
  // The menu offers the deconvolution settings of the view's intensity layers.
  bool deconvolution = false;
  for (int32_t i = 0; i < n; ++i) {
    const TImageLayer* layer = rep.GetLayer(rep.GetDataIndex(i));
    deconvolution |= layer && layer->DoDeconvolution() && layer->ImageLayerKind() == ilkIntensity;
  }
  e.Buttons[2]->SetEnabled(!rep.IsFixed() && deconvolution);
  const int32_t ew = n > 0 ? (FWidthViewport - 100) / n : 0;
  for (int32_t i = 0; i < n; ++i) {
    auto& lock = static_cast<TRepLock&>(*e.Buttons[static_cast<size_t>(3 + i)]);
    if (!FHasLockButtons) {
      lock.SetButtonRect({-1, -1, -1, -1});
      continue;
    }
    const int32_t l = rep.PictureRect().Left + ew * i + TH + 100, top = cap.Top + 3 * TH + 2;
    lock.SetButtonRect({l - TH, top, l, top + TH});
    const TDataIndexRecord rec = rep.GetDataIndex(i);
    const TImageLayer* layer = rep.GetLayer(rec);
    lock.SetOutputParam(layer ? layer->AnalysisParam() : rec.OutputParam());
  }
}

void TImageViewer::UpdateMinimizeList() {
  std::vector<std::pair<TRepresentation*, std::string>> minimized;
  for (auto& e : FRepresentations)
    if (e.Rep->Minimized()) minimized.emplace_back(e.Rep.get(), e.Rep->TitleDisplay());
  if (minimized == FMinimizedShown) return;
  FMinimizedShown = minimized;
  auto* list = static_cast<TMinimizeList*>(FMinimizeList);
  qDeleteAll(list->findChildren<QPushButton*>(Qt::FindDirectChildrenOnly));
  for (const auto& [rep, title] : minimized) {
    auto* b = new QPushButton(QString::fromStdString(title), list);
    connect(b, &QPushButton::clicked, this, [this, rep = rep] {
      for (int32_t i = 0; i < NumRepresentations(); ++i)
        if (GetRespresentation(i) == rep) {
          rep->SetMinimized(false);
          rep->SetNeedsRedraw(true);
          FNeedsRescale = true;
          FView->update();
        }
    });
    b->show();
  }
  // The layout runs while the view paints: the view changes size afterwards.
  QMetaObject::invokeMethod(
      this,
      [this] {
        auto* list = static_cast<TMinimizeList*>(FMinimizeList);
        const int32_t h = FMinimizedShown.empty() ? 0 : list->Arrange();
        const bool shown = h > 0 && !FIsDataSource;
        if (shown) list->resize(list->width(), h);
        list->setVisible(shown);
        AlignControls(FClientPnl);
      },
      Qt::QueuedConnection);
}

// ---- pixel read-out ----

void TImageViewer::SetScreenReaderParameters(int32_t X, int32_t Y) {
  FScreenReadList.SetNumParameters(0);
  for (const auto& e : FRepresentations)
    for (int32_t i = 0; i < e.Rep->NumDataIndices(); ++i)
      FScreenReadList.Add(e.Rep->GetLayer(e.Rep->GetDataIndex(i)), X, Y);
}

// ---- exports ----

TExportItem* TImageViewer::ExportDefinition(int32_t index) {
  return index >= 0 && index < ExportCount() ? &FExports[static_cast<size_t>(index)] : nullptr;
}

TExportEvent TImageViewer::ExportHandler(const char* ext) const {
  const TExportItem* item = ExportItemByExtension(ext, const_cast<TImageViewer&>(*this));
  return item ? item->OnExport : TExportEvent();
}

void TImageViewer::SetExportHandler(const char* ext, TExportEvent f) {
  if (TExportItem* item = ExportItemByExtension(ext, *this)) item->OnExport = std::move(f);
}

bool TImageViewer::ExBitmapDisused() const {
  const TExportItem* item = ExportItemByExtension("bmp", const_cast<TImageViewer&>(*this));
  return item && item->Disused;
}
void TImageViewer::SetExBitmapDisused(bool v) {
  if (TExportItem* item = ExportItemByExtension("bmp", *this)) item->Disused = v;
}
bool TImageViewer::ExOMETiffDisused() const {
  const TExportItem* item = ExportItemByExtension("tif", const_cast<TImageViewer&>(*this));
  return item && item->Disused;
}
void TImageViewer::SetExOMETiffDisused(bool v) {
  if (TExportItem* item = ExportItemByExtension("tif", *this)) item->Disused = v;
}

void TImageViewer::ExportClick() {
  ExportViaTExportItems(*this, FExportFileName, this);
}

// ---- drags ----

void TImageViewer::DragRepresentation(TRepresentation* rep) {
  if (!rep) return;
  FViewDragSelectable = std::make_unique<TRepresentationSelectable>(*this, *rep);
  FDraggedSelectable = FViewDragSelectable.get();
  ViewStartDrag();
}

void TImageViewer::ViewStartDrag() {
  TDropRegions& regions = FView->DropRegions();
  regions.Clear();
  const QRect client = FView->rect();
  const int32_t strip = static_cast<int32_t>(std::lround(0.9 * client.height()));
  const QRect bottom = client.translated(0, strip).intersected(client);
  auto allow = [](QObject*, TControlDragObject* source) {
    const auto* d = qobject_cast<TParDefDragObject*>(source);
    return d && d->ParDefDragType() == pddtParam;
  };
  TDropRegion* main = regions.New();
  main->SetCaption("Drop here to create new view");
  main->SetDropRect(bottom);
  main->SetOnAllow(allow);
  main->SetOnAccept([this](QObject*, TControlDragObject*) { return DropRegionAcceptMain(); });
  for (auto& e : FRepresentations) {
    TRepresentation* rep = e.Rep.get();
    if (rep->IsFixed() || rep->Minimized()) continue;
    QRect r = ToQRect(rep->PictureRect()).intersected(client);
    r.setBottom(std::min(r.bottom(), bottom.top() - 1));
    if (r.height() < 40) r.setHeight(0);
    TDropRegion* region = regions.New();
    region->SetCaption("Drop here to add");
    region->SetDropRect(r);
    region->SetOnAllow(allow);
    region->SetOnAccept([this, rep](QObject*, TControlDragObject*) { return DropRegionAccept(rep); });
  }
  if (FDraggedSelectable)
    for (int32_t i = 0; i < FDraggedSelectable->GetDraggedParameterCount(); ++i) {
      TSelectorParameter* p = FDraggedSelectable->GetDraggedParameter(i);
      if (p && p->Representation()) p->Representation()->DrawToBitmap(p->SetIcon());
    }
  FDragObject =
      TControlDragObject::CreateWithHotSpot<TParDefDragObject>(this, 10, 10, FDraggedSelectable, pddtParam);
  if (FDraggedSelectable)
    FDragObject->SetOnDrawBitmap([this](TControlDragObject*, QImage& bitmap) { GetDragBitmap(bitmap); });
  RunDrag(*FDragObject);
  ViewEndDrag();
}

void TImageViewer::ViewEndDrag() {
  FDragObject.reset();
  FView->DropRegions().Clear();
  // The selector rebuilds its tree at its next update: nothing may point into it afterwards.
  FDraggedSelectable = nullptr;
  FViewDragSelectable.reset();
}

void TImageViewer::GetDragBitmap(QImage& bitmap) const {
  if (!FDraggedSelectable) return;
  const int32_t n = FDraggedSelectable->GetDraggedParameterCount();
  const TSelectorParameter* first = n > 0 ? FDraggedSelectable->GetDraggedParameter(0) : nullptr;
  if (!first || !first->Icon()) return;
  const QImage& icon = *first->Icon();
  const float s = std::min(1.0f, 200.0f / float(icon.width() + icon.height() + 1));
  const int32_t w = static_cast<int32_t>(std::lround(icon.width() * s));
  const int32_t h = static_cast<int32_t>(std::lround(icon.height() * s));
  bitmap = QImage(w + 10 * n, h + 10 * n, QImage::Format_RGB32);
  bitmap.fill(QApplication::palette().color(QPalette::Button));
  QPainter p(&bitmap);
  p.setPen(QPen(Qt::white, 1));
  p.setBrush(Qt::NoBrush);
  for (int32_t k = n - 1; k >= 0; --k) {
    const TSelectorParameter* par = FDraggedSelectable->GetDraggedParameter(k);
    const QRect r(10 * k, 10 * k, w, h);
    if (par && par->Icon() && !par->Icon()->isNull()) SmoothDraw(p, *par->Icon(), r);
    p.drawRect(r.adjusted(0, 0, -1, -1));
  }
}

namespace {
// The active layers of the dragged parameters' views, as (image, layer) pairs.
std::vector<std::pair<int32_t, int32_t>> DraggedLayers(const TSelectableObject* s,
                                                       const TRepresentation* except) {
  std::vector<std::pair<int32_t, int32_t>> out;
  if (!s) return out;
  for (int32_t i = 0; i < s->GetDraggedParameterCount(); ++i) {
    const TSelectorParameter* p = s->GetDraggedParameter(i);
    const TRepresentation* rep = p ? p->Representation() : nullptr;
    if (!rep || rep == except) continue;
    for (int32_t j = 0; j < rep->NumDataIndices(); ++j)
      if (rep->GetActive(j)) out.emplace_back(rep->GetDataIndex(j).Image, rep->GetDataIndex(j).Layer);
  }
  return out;
}
}  // namespace

void TImageViewer::AddLayer(TRepresentation& rep, int32_t image, int32_t layer) {
  try {
    rep.AddIndex(image, layer);
  } catch (const std::exception& e) {
    LogError(std::string("The dropped layer cannot be shown: ") + e.what());
  }
}

bool TImageViewer::DropRegionAccept(TRepresentation* target) {
  const bool known = std::any_of(FRepresentations.begin(), FRepresentations.end(),
                                 [target](const TRepEntry& e) { return e.Rep.get() == target; });
  if (!known || target->IsFixed()) return false;
  for (const auto& [image, layer] : DraggedLayers(FDraggedSelectable, target))
    AddLayer(*target, image, layer);
  FNeedsRescale = FNeedsDraw = true;
  FView->update();
  return true;
}

bool TImageViewer::DropRegionAcceptMain() {
  const auto layers = DraggedLayers(FDraggedSelectable, nullptr);
  TRepresentation* rep = NewRepresentation("User Defined", false);
  for (const auto& [image, layer] : layers) AddLayer(*rep, image, layer);
  FNeedsRescale = FNeedsDraw = true;
  FView->update();
  return true;
}

}  // namespace vsk
