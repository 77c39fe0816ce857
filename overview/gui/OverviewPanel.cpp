#include "overview/gui/OverviewPanel.h"

#include <QHBoxLayout>
#include <QMouseEvent>
#include <QPainter>
#include <QSplitter>

#include <algorithm>
#include <cmath>

#include "overview/gui/TilingPreviewWin.h"

namespace vsk {

std::vector<TOverviewPanel*>& OverViewlist() {
  static std::vector<TOverviewPanel*> list;
  return list;
}

TKeyPanel::TKeyPanel(QWidget* Parent) : QWidget(Parent) {
  setFocusPolicy(Qt::StrongFocus);
}

class TOverviewPanel::TMapArea : public QWidget {
 public:
  TMapArea(TOverviewPanel* Owner, QWidget* Parent) : QWidget(Parent), FOwner(Owner) {
    setMouseTracking(false);
    setAttribute(Qt::WA_OpaquePaintEvent);
  }

 protected:
  void paintEvent(QPaintEvent*) override {
    QPainter p(this);
    FOwner->Paint(p, rect(), FOwner->FMap->ViewRect(), true);
  }
  void mousePressEvent(QMouseEvent* e) override {
    FOwner->MousePress(e->position().toPoint(), e->modifiers());
  }
  void mouseMoveEvent(QMouseEvent* e) override { FOwner->MouseMove(e->position().toPoint()); }
  void mouseReleaseEvent(QMouseEvent* e) override { FOwner->MouseRelease(e->position().toPoint()); }

 private:
  TOverviewPanel* FOwner;
};

TOverviewPanel::TOverviewPanel(QWidget* Parent, TTilingPreviewWin* TilingPreview)
    : QWidget(Parent), FMap(std::make_unique<TOverviewMap>()), FTilingPreview(TilingPreview) {
  OverViewlist().push_back(this);
  setMinimumSize(200, 200);
  auto* splitter = new QSplitter(Qt::Horizontal, this);
  splitter->setHandleWidth(20);
  FMainPanel = new TKeyPanel(splitter);
  auto* inner = new QHBoxLayout(FMainPanel);
  inner->setContentsMargins(0, 0, 0, 0);
  FMain = new TMapArea(this, FMainPanel);
  inner->addWidget(FMain);
  // The entry lists take their place here.
  FBigSidePanel = new QWidget(splitter);
  splitter->addWidget(FMainPanel);
  splitter->addWidget(FBigSidePanel);
  splitter->setStretchFactor(0, 1);
  splitter->setSizes({400, 620});
  auto* layout = new QHBoxLayout(this);
  layout->setContentsMargins(0, 0, 0, 0);
  layout->addWidget(splitter);

  FMap->OnRepaint = [this] { FMain->update(); };
  FMap->OnTilingPreview = [this](const TTilingQuestion& Q, QPoint& Tiles) {
    if (FTilingPreview == nullptr) return false;
    FTilingPreview->SetIsTooBig(Q.IsTooBig);
    DrawOverView(FTilingPreview->Bitmap(), Q.Range);
    FTilingPreview->Range = Q.Range;
    FTilingPreview->MinScannerSize = Q.MinScannerSize;
    if (!FTilingPreview->Execute()) return false;
    Tiles = FTilingPreview->GetNumTiles();
    return true;
  };
}

TOverviewPanel::~TOverviewPanel() {
  std::erase(OverViewlist(), this);
}

void TOverviewPanel::SetScanner(TScanner* Scanner) {
  FMap->SetScanner(Scanner);
  RedrawOverview();
}

void TOverviewPanel::SetSelectionsEnabled(bool Point, bool Line, bool Image) {
  EnablePointSelection = Point;
  EnableLineSelection = Line;
  EnableImageSelection = Image;
}

void TOverviewPanel::StartMouseSelect(TSelectionStyle ASelStyle) {
  if (FMap->OverviewMode() == omLiveView) {
    if (FMap->LiveActive()) return;
    FMap->SetOverviewMode(omDisplay);
  }
  const bool enabled = ASelStyle == ssPoint  ? EnablePointSelection
                       : ASelStyle == ssLine ? EnableLineSelection
                                             : EnableImageSelection;
  if (!enabled) return;
  FLeftMouseMode = ASelStyle == ssPoint ? lmSelectPoint : ASelStyle == ssLine ? lmSelectLine : lmSelectImage;
  FLastUsedSelectionStyle = ASelStyle;
}

void TOverviewPanel::RedrawOverview() {
  FMap->CheckViewRect();
  FMain->update();
}

namespace {

// The largest rectangle of the view's aspect, centred in the area.
QRect FitRect(const QRect& Area, const TMapRect& View) {
  if (View.Width() <= 0 || View.Height() <= 0 || Area.isEmpty()) return Area;
  const double aspect = double(View.Width()) / View.Height();
  int w = Area.width(), h = int(std::nearbyint(w / aspect));
  if (h > Area.height()) {
    h = Area.height();
    w = int(std::nearbyint(h * aspect));
  }
  return QRect(Area.left() + (Area.width() - w) / 2, Area.top() + (Area.height() - h) / 2, w, h);
}

}  // namespace

void TOverviewPanel::Paint(QPainter& P, const QRect& Area, const TMapRect& View, bool Current) {
  P.fillRect(Area, palette().window());
  const QRect map = Current ? FitRect(Area, View) : Area;
  // Drawing another area (the tiling preview) maps through a copy of the model's rectangles.
  const TMapRect savedView = FMap->ViewRect();
  const QRect savedRect = FMap->OverviewRect;
  TOverviewMap& m = *FMap;
  m.OverviewRect = map;
  if (Current) m.ActualClientRect = Area;
  m.AssignViewRect(View);
  auto toPixels = [&](const TMapRect& r) {
    return QRect(QPoint(m.RealToPixelX(r.Left), m.RealToPixelY(r.Top)),
                 QPoint(m.RealToPixelX(r.Right) - 1, m.RealToPixelY(r.Bottom) - 1));
  };
  P.fillRect(map, QColor::fromRgb(kBackground));
  P.setClipRect(map);
  if (TScanner* scanner = m.ScannerLink()) {
    const TScanRange r = scanner->GetScanRange();
    const float sx = m.HasSampleStage() ? m.SampleStageX() : 0,
                sy = m.HasSampleStage() ? m.SampleStageY() : 0;
    P.setPen(QPen(QColor::fromRgb(kScannerField), 1));
    P.setBrush(Qt::NoBrush);
    // An outline covers one pixel more than its rectangle: the field's last pixels are its edges.
    P.drawRect(
        toPixels({float(r.X.MinV + sx), float(r.Y.MinV + sy), float(r.X.MaxV + sx), float(r.Y.MaxV + sy)})
            .adjusted(0, 0, -1, -1));
  }
  if (m.HasSampleStage()) {
    const QPoint c(m.RealToPixelX(m.SampleStageX()), m.RealToPixelY(m.SampleStageY()));
    P.setPen(QPen(QColor::fromRgb(kStageMarker), 1));
    P.drawLine(c - QPoint(6, 0), c + QPoint(6, 0));
    P.drawLine(c - QPoint(0, 6), c + QPoint(0, 6));
  }
  P.setPen(QPen(QColor::fromRgb(kSelection), 1));
  for (TSelectionEntries* list : {&m.PointSelections(), &m.LineSelections(), &m.ImageSelections()})
    for (int32_t i = 0; i < list->Count(); ++i) {
      TSelectionEntry* e = (*list)[i];
      const QRect px = toPixels(e->SelectionRect);
      if (Current) e->PixelRect = px;
      switch (e->Style()) {
        case ssPoint:
          P.fillRect(QRect(px.topLeft() - QPoint(3, 3), QSize(7, 7)), QColor::fromRgb(kSelection));
          break;
        case ssLine:
          P.drawLine(px.left(), px.top(), px.left() + px.width(), px.top());
          break;
        case ssImage:
          P.drawRect(px.adjusted(0, 0, -1, -1));
          break;
      }
    }
  P.setClipping(false);
  if (!Current) {
    m.AssignViewRect(savedView);
    m.OverviewRect = savedRect;
  }
}

void TOverviewPanel::DrawOverView(QImage& Target, const TMapRect& R) {
  if (Target.isNull()) return;
  QPainter p(&Target);
  Paint(p, Target.rect(), R, false);
}

void TOverviewPanel::MousePress(QPoint Pos, Qt::KeyboardModifiers Mods) {
  FMainPanel->setFocus();
  const float x = FMap->PixelToRealX(Pos.x()), y = FMap->PixelToRealY(Pos.y());
  TLeftMouseMode mode = FLeftMouseMode;
  if (mode == lmNone && FAllowCtrlPointCreate && (Mods & Qt::ControlModifier) && EnablePointSelection)
    mode = lmSelectPoint;
  switch (mode) {
    case lmSelectPoint:
      FMap->PointSelections().AddPoint(x, y);
      FLastUsedSelectionStyle = ssPoint;
      break;
    case lmSelectLine: {
      TSelectionEntries& list = FMap->LineSelections();
      FDragging = list[list.AddLine(x, y, x, y)];
      break;
    }
    case lmSelectImage: {
      TSelectionEntries& list = FMap->ImageSelections();
      FDragging = list[list.AddImage(x, y, x, y)];
      break;
    }
    case lmNone:
      break;
  }
  FLeftMouseMode = lmNone;
  FMain->update();
}

void TOverviewPanel::MouseMove(QPoint Pos) {
  if (FDragging == nullptr) return;
  FDragging->SelectionRect.Right = FMap->PixelToRealX(Pos.x());
  FDragging->SelectionRect.Bottom = FMap->PixelToRealY(Pos.y());
  FDragging->CheckSelection();
  FMain->update();
}

void TOverviewPanel::MouseRelease(QPoint Pos) {
  if (FDragging == nullptr) return;
  MouseMove(Pos);
  TMapRect& r = FDragging->SelectionRect;
  if (r.Right < r.Left) std::swap(r.Left, r.Right);
  if (r.Bottom < r.Top && FDragging->Style() == ssImage) std::swap(r.Top, r.Bottom);
  FDragging->DoOnPositionChange();
  FDragging = nullptr;
  FMain->update();
}

}  // namespace vsk
