#include "ui/image/gui/ImageViewer.h"

#include <QApplication>
#include <QClipboard>
#include <QKeyEvent>
#include <QMouseEvent>
#include <QPainter>
#include <QPointer>
#include <QScrollBar>
#include <QSignalBlocker>

#include <algorithm>
#include <cmath>
#include <limits>

#include "ui/image/gui/ParamSelector.h"

namespace vsk {
namespace {

int32_t Rnd(double v) {
  if (!std::isfinite(v)) return 0;
  return static_cast<int32_t>(std::lround(std::clamp(v, -1e9, 1e9)));
}

QRect ToQRect(const TRepRect& r) {
  return QRect(QPoint(r.Left, r.Top), QPoint(r.Right - 1, r.Bottom - 1));
}

// Tells every open legend editor of a mouse press anywhere in the program.
class TPressWatcher : public QObject {
 public:
  static TPressWatcher& Instance() {
    static TPressWatcher* watcher = [] {
      auto* w = new TPressWatcher;
      qApp->installEventFilter(w);
      return w;
    }();
    return *watcher;
  }
  void Add(TSimpleValEdit* e) { FEdits.push_back(e); }
  void Remove(TSimpleValEdit* e) { std::erase(FEdits, e); }

 protected:
  bool eventFilter(QObject* o, QEvent* ev) override {
    if (ev->type() == QEvent::MouseButtonPress && o->isWidgetType()) {
      const QPoint pos = static_cast<QMouseEvent*>(ev)->globalPosition().toPoint();
      const std::vector<TSimpleValEdit*> edits = FEdits;
      for (TSimpleValEdit* e : edits)
        if (std::find(FEdits.begin(), FEdits.end(), e) != FEdits.end()) e->PressElsewhere(pos);
    }
    return false;
  }

 private:
  std::vector<TSimpleValEdit*> FEdits;
};

const QColor kOrange(255, 86, 22);

}  // namespace

// ---- image data ----

TImageFrame* TImageData::GetIndexedFrame(int32_t Index) const {
  if (!FFrames) return nullptr;
  if (Index < 0) return FFrames->IntegratedFrame();
  if (Index >= FFrames->Count()) return nullptr;
  return FFrames->Items(Index);
}

int32_t TImageData::IsCompatible(const TImageData& Other) const {
  if (FPixY != Other.FPixY) return -2;
  if (FPixX != Other.FPixX) return -1;
  return 0;
}

double ScaleBarLength(double pixResol, int32_t pixX, int32_t pixY, double zoom) {
  if (!(pixResol > 0) || !(zoom > 0)) return 0;
  const double n = std::max({pixX, pixY, 1});
  const double L = pixResol * n / zoom / 5;
  if (!std::isfinite(L) || L <= 0) return 0;
  const double p = std::pow(10.0, std::floor(std::log10(L)));
  // A small allowance so that 0.5 / 0.1 counts as 5.
  return p * std::trunc(L / p * (1 + 1e-9));
}

// ---- caption buttons ----

QColor TRepButton::FillColor() const {
  const QPalette pal = QApplication::palette();
  if (!FEnabled) return pal.color(QPalette::Disabled, QPalette::Button);
  if ((FInvert && FHot) != FIsDown) return pal.color(QPalette::Dark);
  if (FHot) return pal.color(QPalette::Light);
  return pal.color(QPalette::Button);
}

void TRepButton::Draw(QPainter& p) {
  const QPalette pal = QApplication::palette();
  p.setBrush(FillColor());
  p.setPen(QPen(Qt::black, 1));
  p.drawRect(ToQRect(FButtonRect));
  const QColor text = pal.color(QPalette::WindowText), normal = pal.color(QPalette::Button);
  FGlyphColor = FEnabled
                    ? text
                    : QColor((3 * normal.red() + text.red()) / 4, (3 * normal.green() + text.green()) / 4,
                             (3 * normal.blue() + text.blue()) / 4);
}

bool TRepButton::ProcessMouseDown(int32_t X, int32_t Y, Qt::MouseButtons buttons) {
  if (!FEnabled || !FButtonRect.Contains(X, Y) || !(buttons & Qt::LeftButton)) return false;
  FInvert = true;
  return true;
}

bool TRepButton::ProcessMouseMove(int32_t X, int32_t Y) {
  const bool hot = FEnabled && FButtonRect.Contains(X, Y);
  const bool changed = hot != FHot;
  FHot = hot;
  return changed;
}

bool TRepButton::ProcessMouseUp(int32_t X, int32_t Y) {
  if (FEnabled && FButtonRect.Contains(X, Y) && FInvert && FIsStatus) FIsDown = !FIsDown;
  FInvert = false;
  return true;
}

void TRepMin::Draw(QPainter& p) {
  TRepButton::Draw(p);
  const TRepRect& r = FButtonRect;
  const int32_t y = r.Top + Rnd(0.6 * r.Height());
  p.setPen(QPen(FGlyphColor, 1));
  p.drawLine(r.Left + 3, y, r.Right - 3, y);
  p.drawLine(r.Left + 3, y - 1, r.Right - 3, y - 1);
}

void TRepClose::Draw(QPainter& p) {
  TRepButton::Draw(p);
  const int32_t L = FButtonRect.Left, T = FButtonRect.Top, R = FButtonRect.Right, B = FButtonRect.Bottom;
  p.setPen(QPen(FGlyphColor, 1));
  // The end point of every line is left out.
  const int32_t lines[6][4] = {{L + 3, T + 3, R - 3, B - 3}, {L + 4, T + 3, R - 3, B - 4},
                               {L + 3, T + 4, R - 4, B - 3}, {L + 3, B - 4, R - 3, T + 2},
                               {L + 4, B - 4, R - 3, T + 3}, {L + 3, B - 5, R - 4, T + 2}};
  for (const auto& l : lines) {
    const int32_t dx = l[2] > l[0] ? 1 : -1, dy = l[3] > l[1] ? 1 : (l[3] < l[1] ? -1 : 0);
    p.drawLine(l[0], l[1], l[2] - dx, l[3] - dy);
  }
}

// ---- legend editor ----

TSimpleValEdit::TSimpleValEdit(QWidget* parent) : QLineEdit(parent) {
  setFrame(false);
  hide();
  connect(this, &QLineEdit::textEdited, this, [this](const QString& t) {
    FTextChanged = true;
    bool ok = false;
    const double v = QLocale::c().toDouble(t.trimmed(), &ok);
    FFloatValue = ok && std::isfinite(v) ? v : FOrgVal;
  });
  TPressWatcher::Instance().Add(this);
}

TSimpleValEdit::~TSimpleValEdit() {
  TPressWatcher::Instance().Remove(this);
}

void TSimpleValEdit::SetFloatValue(double x) {
  FFloatValue = FOrgVal = x;
  setText(QString::number(x, 'f', 3));
  FTextChanged = false;
  FEditing = true;
}

void TSimpleValEdit::Finish(bool accept) {
  if (!FEditing) return;
  FEditing = false;
  if (!accept) {
    FFloatValue = FOrgVal;
    FTextChanged = false;
  }
  hide();
  if (FOnAcceptValue) FOnAcceptValue(*this);
}

void TSimpleValEdit::Accept() {
  Finish(true);
}
void TSimpleValEdit::Decline() {
  Finish(false);
}

void TSimpleValEdit::PressElsewhere(const QPoint& pos) {
  if (!isVisible()) return;
  if (!QRect(mapToGlobal(QPoint(0, 0)), size()).contains(pos)) Accept();
}

void TSimpleValEdit::keyPressEvent(QKeyEvent* e) {
  if (e->key() == Qt::Key_Return || e->key() == Qt::Key_Enter) {
    Accept();
    return;
  }
  if (e->key() == Qt::Key_Escape) {
    Decline();
    return;
  }
  QLineEdit::keyPressEvent(e);
}

void TSimpleValEdit::focusOutEvent(QFocusEvent* e) {
  QLineEdit::focusOutEvent(e);
  Accept();
}

// ---- view panel ----

TViewPanel::TViewPanel(TImageViewer& viewer, QWidget* parent) : TDropTargetPanel(parent), FViewer(viewer) {
  setMouseTracking(true);
  setAttribute(Qt::WA_OpaquePaintEvent);
}

void TViewPanel::paintEvent(QPaintEvent*) {
  QPainter p(this);
  FViewer.ViewPaint(p);
}
void TViewPanel::mousePressEvent(QMouseEvent* e) {
  FViewer.MousePress(e);
}
void TViewPanel::mouseMoveEvent(QMouseEvent* e) {
  FViewer.MouseMove(e);
}
void TViewPanel::mouseReleaseEvent(QMouseEvent* e) {
  FViewer.MouseRelease(e);
}
void TViewPanel::wheelEvent(QWheelEvent* e) {
  const QPoint pos = e->position().toPoint();
  FViewer.WheelZoom(pos.x(), pos.y(), e->angleDelta().y() > 0 ? 1 : (e->angleDelta().y() < 0 ? -1 : 0));
}

// ---- viewer ----

TImageViewer::TImageViewer(QWidget* parent) : QWidget(parent) {
  // The selector at the left, the tool bar, the view panel and the minimise list at the right.
  BuildFrame();
  FEdit = new TSimpleValEdit(FView);
  FEdit->setObjectName("LegendEdit");
  FEdit->SetOnAcceptValue([this](TSimpleValEdit& e) { AcceptValue(e); });
}

TImageViewer::~TImageViewer() {
  FEdit->SetOnAcceptValue({});
  FreeFrame();
}

TImageViewer::TRepEntry TImageViewer::MakeEntry(std::unique_ptr<TRepresentation> rep) {
  TRepEntry e;
  e.Rep = std::move(rep);
  e.Buttons.push_back(std::make_unique<TRepMin>());
  e.Buttons.push_back(std::make_unique<TRepClose>());
  e.Buttons.push_back(std::make_unique<TRepMenu>());
  return e;
}

TImageFrames& TImageViewer::Image(int32_t index) const {
  if (index < 0 || index >= ImageCount() || !FImages[static_cast<size_t>(index)]->Frames())
    throw std::out_of_range("TImageViewer: no image " + std::to_string(index));
  return *FImages[static_cast<size_t>(index)]->Frames();
}

TImageData* TImageViewer::GetImage(int32_t Idx) const {
  return Idx >= 0 && Idx < ImageCount() ? FImages[static_cast<size_t>(Idx)] : nullptr;
}

int32_t TImageViewer::GetPixX() const {
  return FImages.empty() ? 0 : FImages[0]->PixX();
}
int32_t TImageViewer::GetPixY() const {
  return FImages.empty() ? 0 : FImages[0]->PixY();
}
double TImageViewer::GetPixResol() const {
  if (FImages.empty()) return -1;
  return FImages[0]->PixResol() == 0 ? 1 : FImages[0]->PixResol();
}

int32_t TImageViewer::AddImage(TImageData* ImageData) {
  if (!ImageData) return -2;
  if (!FImages.empty()) {
    const int32_t c = FImages[0]->IsCompatible(*ImageData);
    if (c != 0) {
      FParameterSelector->UpdateDisplay();
      return c;
    }
  } else {
    FZoomFactor = 1;
    FZoomCenterX = FZoomCenterY = 0;
  }
  FImages.push_back(ImageData);
  if (TImageFrame* frame = ImageData->GetIndexedFrame(ImageData->ActiveFrame())) {
    for (int32_t i = 0; i < frame->Count(); ++i) {
      TImageLayer* layer = frame->Items(i);
      if (!layer || !layer->DoDraw()) continue;
      TRepresentation* rep = NewSingleParRepresentation(layer);
      rep->AddIndexLastAdded(i);
      AddSelectorEntry(*layer, *rep);
    }
  }
  FParameterSelector->UpdateDisplay();
  UpdateScaleBar();
  return 0;
}

void TImageViewer::RemoveImage(TImageData* ImageData) {
  FParameterSelector->ClearParameters();
  for (int32_t idx = ImageCount() - 1; idx >= 0; --idx) {
    if (FImages[static_cast<size_t>(idx)] != ImageData) continue;
    for (int32_t r = NumRepresentations() - 1; r >= 0; --r)
      if (FRepresentations[static_cast<size_t>(r)].Rep->ReferencesImage(idx)) RemoveRep(r);
    for (int32_t r = NumSingleParRepresentations() - 1; r >= 0; --r)
      if (FSingleParRepresentations[static_cast<size_t>(r)]->ReferencesImage(idx))
        FSingleParRepresentations.erase(FSingleParRepresentations.begin() + r);
    for (auto& e : FRepresentations) e.Rep->ImageRemoved(idx);
    for (auto& rep : FSingleParRepresentations) rep->ImageRemoved(idx);
    FImages.erase(FImages.begin() + idx);
    break;
  }
  FNeedsRescale = FNeedsDraw = true;
  FView->update();
}

void TImageViewer::RemoveRep(int32_t index) {
  FRepresentations.erase(FRepresentations.begin() + index);
  // The remembered views no longer name the same one.
  FLastActiveRep = -1;
  FActiveRep = -1;
  FOverLegendEditInfo = {};
}

void TImageViewer::Clear() {
  // The thumbnails refer to the single-layer views.
  FParameterSelector->ClearParameters();
  FImages.clear();
  FRepresentations.clear();
  FSingleParRepresentations.clear();
  FLastActiveRep = FActiveRep = -1;
  FOverLegendEditInfo = {};
  FView->update();
}

TRepresentation* TImageViewer::NewRepresentation(const std::string& Title, bool IsFixed) {
  TRepresentation* result = nullptr;
  for (size_t i = 0; i < FRepresentations.size(); ++i) {
    if (!FRepresentations[i].Rep->IsFixed() || FRepresentations[i].Rep->Title() != Title) continue;
    TRepEntry e = std::move(FRepresentations[i]);
    FRepresentations.erase(FRepresentations.begin() + static_cast<std::ptrdiff_t>(i));
    e.Rep->Clear();
    result = e.Rep.get();
    FRepresentations.push_back(std::move(e));
    FLastActiveRep = FActiveRep = -1;
    break;
  }
  if (!result) {
    FRepresentations.push_back(MakeEntry(std::make_unique<TRepresentation>(*this, Title, IsFixed)));
    result = FRepresentations.back().Rep.get();
    IsChanged();
  }
  FNeedsRescale = FNeedsDraw = true;
  return result;
}

TRepresentation* TImageViewer::NewSingleParRepresentation(TImageLayer* ALayer) {
  for (size_t i = 0; i < FSingleParRepresentations.size(); ++i) {
    TRepresentation& rep = *FSingleParRepresentations[i];
    if (rep.NumDataIndices() == 0 || rep.GetLayer(rep.GetDataIndex(0)) != ALayer) continue;
    auto keep = std::move(FSingleParRepresentations[i]);
    FSingleParRepresentations.erase(FSingleParRepresentations.begin() + static_cast<std::ptrdiff_t>(i));
    keep->Clear();
    FSingleParRepresentations.push_back(std::move(keep));
    return FSingleParRepresentations.back().get();
  }
  FSingleParRepresentations.push_back(std::make_unique<TRepresentation>(*this, ALayer->Name(), true));
  return FSingleParRepresentations.back().get();
}

TRepresentation* TImageViewer::GetRespresentation(int32_t Idx) const {
  return Idx >= 0 && Idx < NumRepresentations() ? FRepresentations[static_cast<size_t>(Idx)].Rep.get()
                                                : nullptr;
}

void TImageViewer::UpdateRepresentations(const TOutputParam* OutputParam) {
  for (auto& e : FRepresentations) {
    TRepresentation& rep = *e.Rep;
    for (int32_t i = 0; i < rep.NumDataIndices(); ++i) {
      const TDataIndexRecord rec = rep.GetDataIndex(i);
      const TImageLayer* layer = rep.GetLayer(rec);
      if (rec.OutputParam() == OutputParam || (layer && layer->AnalysisParam() == OutputParam)) {
        rep.Draw(rep.Pat(), rep.ActiveFlags(), false);
        break;
      }
    }
  }
  FView->update();
}

void TImageViewer::DoPaint() {
  FNeedsRescale = FNeedsDraw = true;
  FParameterSelector->UpdateDisplay();
  FView->update();
}

void TImageViewer::Minimize(int32_t Index, bool Minimized) {
  if (TRepresentation* rep = GetRespresentation(Index)) rep->SetMinimized(Minimized);
  DoPaint();
}

void TImageViewer::SetAllMinimized(bool v) {
  for (int32_t i = NumRepresentations() - 1; i >= 0; --i) Minimize(i, v);
  update();
}

void TImageViewer::SetColumns(int32_t Value) {
  FColumns = FOrgColumns = std::max(1, Value);
  FNeedsRescale = true;
  FView->update();
}

void TImageViewer::resizeEvent(QResizeEvent*) {
  FNeedsRescale = true;
}

// ---- zoom and scale bar ----

void TImageViewer::GetZoom(int32_t& cx, int32_t& cy, int32_t& vpx, int32_t& vpy, double& factor) const {
  cx = FZoomCenterX;
  cy = FZoomCenterY;
  vpx = FZoomCenterVPX;
  vpy = FZoomCenterVPY;
  factor = FZoomFactor;
}

void TImageViewer::SetZoom(int32_t cx, int32_t cy, int32_t vpx, int32_t vpy, double factor) {
  FZoomCenterX = cx;
  FZoomCenterY = cy;
  FZoomCenterVPX = vpx;
  FZoomCenterVPY = vpy;
  FZoomFactor = std::isfinite(factor) ? std::clamp(factor, 1.0, 10.0) : 1.0;
  UpdateScaleBar();
  FView->update();
}

TRepRect TImageViewer::GetZoomedRect() const {
  const int32_t w = std::max(1, Rnd(FWidthViewport * FZoomFactor));
  const int32_t h = std::max(1, Rnd(FHeightViewport * FZoomFactor));
  int32_t left = Rnd(FZoomCenterVPX - FZoomCenterX * FZoomFactor * FScl);
  int32_t top = Rnd(FZoomCenterVPY - FZoomCenterY * FZoomFactor * FScl);
  left = std::min(left, 0);
  top = std::min(top, 0);
  if (left + w < FWidthViewport) left += FWidthViewport - (left + w);
  if (top + h < FHeightViewport) top += FHeightViewport - (top + h);
  return {left, top, left + w, top + h};
}

void TImageViewer::WheelZoom(int32_t X, int32_t Y, int32_t steps) {
  if (steps == 0 || FImages.empty()) return;
  for (const auto& e : FRepresentations) {
    const TRepresentation& rep = *e.Rep;
    if (rep.Minimized() || !rep.IsInPicture(X, Y)) continue;
    FZoomCenterX = rep.ScreenToX(X);
    FZoomCenterY = rep.ScreenToY(Y);
    FZoomCenterVPX = rep.ScreenToViewportX(X);
    FZoomCenterVPY = rep.ScreenToViewportY(Y);
    break;
  }
  FZoomFactor = std::clamp(steps > 0 ? FZoomFactor * 1.1 : FZoomFactor / 1.1, 1.0, 10.0);
  UpdateScaleBar();
  FView->update();
}

void TImageViewer::UpdateScaleBar() {
  FScaleBar_um = FImages.empty() ? 0 : ScaleBarLength(GetPixResol(), GetPixX(), GetPixY(), FZoomFactor);
}

int32_t TImageViewer::TextHeight() const {
  return QFontMetrics(FView->font()).height();
}

void TImageViewer::LogError(const std::string& text) {
  if (FOnLogOutput) FOnLogOutput(0, text);
}

// ---- exports ----

const QImage* TImageViewer::ExportPixelMap() const {
  if (FRepresentations.empty()) return nullptr;
  int32_t idx = FLastActiveRep;
  if (idx < 0 || idx >= NumRepresentations()) {
    idx = 0;
    for (int32_t i = 0; i < NumRepresentations(); ++i)
      if (!FRepresentations[static_cast<size_t>(i)].Rep->Minimized()) {
        idx = i;
        break;
      }
  }
  return &FRepresentations[static_cast<size_t>(idx)].Rep->PixelMap();
}

bool TImageViewer::ExportBmp(const QString& fileName, QString* error) {
  const QImage* map = ExportPixelMap();
  QString msg;
  if (!map)
    msg = "There is no view to export.";
  else if (!map->save(fileName, "BMP"))
    msg = "The bitmap could not be written to \"" + fileName + "\".";
  if (msg.isEmpty()) return true;
  LogError(msg.toStdString());
  if (error) *error = msg;
  return false;
}

bool TImageViewer::ExportBmpToClip(QString* error) {
  const QImage* map = ExportPixelMap();
  if (!map) {
    const QString msg = "There is no view to copy.";
    LogError(msg.toStdString());
    if (error) *error = msg;
    return false;
  }
  QApplication::clipboard()->setImage(*map);
  return true;
}

// ---- layout and painting ----

void TImageViewer::Scale() {
  const int32_t pixX = GetPixX(), pixY = GetPixY();
  if (pixX <= 0 || pixY <= 0) return;
  int32_t shown = 0;
  for (const auto& e : FRepresentations) shown += e.Rep->Minimized() ? 0 : 1;
  FColumns = shown >= 2 ? FOrgColumns : 1;
  FNeedsRescale = false;
  const int32_t TH = TextHeight();
  FTH = Rnd(1.2 * TH);
  FBW = Rnd(1.1 * TH);
  const double a = double(FClientPnl->width() - 10 * FColumns - 30) / FColumns / pixX;
  const double c = double(FClientPnl->height() - 30 - Rnd(3.5 * FTH) - 2) / pixY;
  FScl = std::max(1e-6, std::min(a, c));
  FWidthViewport = std::max(1, Rnd(pixX * FScl));
  Fdx = FWidthViewport + 10;
  FIsIconMode = FWidthViewport < 250;
  Fhy = FIsIconMode ? FTH + 2 : Rnd(3.5 * FTH) + 2;
  FHeightViewport = std::max(1, Rnd(pixY * FScl));
  Fdy = FHeightViewport + Fhy + 10;
  {
    const QSignalBlocker quiet(FScrollVert);  // this layout takes a clamped position already
    FScrollVert->setMaximum(std::max(0, ((1 + shown) / FColumns) * 2 - 1));
  }
  const int32_t scrolled = ((FHeightViewport + Fhy) / 2) * FScrollVert->value();
  FViewPortBmp = QImage(FWidthViewport, FHeightViewport, QImage::Format_RGB32);
  int32_t k = 0;
  for (auto& e : FRepresentations) {
    TRepresentation& rep = *e.Rep;
    if (rep.Minimized()) continue;
    const int32_t left = Fdx * (k % FColumns) + 5;
    const int32_t top = Fhy + (k / FColumns) * Fdy - scrolled + 5;
    ++k;
    rep.SetPictureRect({left, top, left + FWidthViewport, top + FHeightViewport});
    const TRepRect cap{left, top - Fhy, left + FWidthViewport, top};
    rep.SetCaptionRect(cap);
    const int32_t n = rep.NumDataIndices();
    if (n > 0) {
      const int32_t ew = (FWidthViewport - 100) / n;
      for (int32_t i = 0; i < n; ++i) {
        const int32_t l = left + ew * i + TH + 100;
        rep.SetLegendRect(i, {l, cap.Top + 3 * TH + 2, l + ew - TH - 5, cap.Top + 4 * TH + 2});
      }
    }
    LayOutButtons(e, cap, TH);
    if (FNeedsDraw || rep.NeedsRedraw()) {
      rep.Draw(rep.Pat(), rep.ActiveFlags(), false);
      rep.SetNeedsRedraw(false);
    }
  }
  UpdateMinimizeList();
  FNeedsDraw = false;
}

void TImageViewer::ViewPaint(QPainter& canvas) {
  if (FNeedsRescale) Scale();
  if (FDbbmp.size() != FView->size())
    FDbbmp = QImage(FView->size().expandedTo(QSize(1, 1)), QImage::Format_RGB32);
  FDbbmp.fill(QApplication::palette().color(QPalette::Mid));
  if (GetPixX() > 0) {
    QPainter p(&FDbbmp);
    p.setFont(FView->font());
    for (auto& e : FRepresentations)
      if (!e.Rep->Minimized()) PaintRepresentation(p, e);
  }
  canvas.drawImage(0, 0, FDbbmp);
}

void TImageViewer::PaintRepresentation(QPainter& p, TRepEntry& e) {
  TRepresentation& rep = *e.Rep;
  const TRepRect pic = rep.PictureRect();
  {
    QPainter vp(&FViewPortBmp);
    const TRepRect r = GetZoomedRect();
    vp.setRenderHint(QPainter::SmoothPixmapTransform, GetPixX() / FZoomFactor > r.Width());
    vp.drawImage(QRect(r.Left, r.Top, r.Width(), r.Height()), rep.PixelMap());
  }
  p.drawImage(pic.Left, pic.Top, FViewPortBmp);
  // caption
  const TRepRect cap{pic.Left, pic.Top - Fhy, pic.Right, pic.Top};
  p.setBrush(QColor(48, 64, 48));
  p.setPen(QColor(48, 106, 5));
  p.drawRect(ToQRect(cap));
  QFont bold = p.font();
  bold.setBold(true);
  p.setFont(bold);
  p.setPen(rep.IsFixed() && !FIsDataSource ? kOrange : QColor(160, 160, 160));
  const QFontMetrics fm(p.font());
  p.drawText(cap.Left + FBW + 9, cap.Top + 1 + fm.ascent(), QString::fromStdString(rep.TitleDisplay()));
  bold.setBold(false);
  p.setFont(bold);
  p.setPen(QColor(160, 160, 160));
  if (FIsIconMode) return;
  // legends
  const int32_t th = QFontMetrics(p.font()).height(), asc = QFontMetrics(p.font()).ascent();
  const int32_t TH = TextHeight();
  const int32_t n = rep.NumDataIndices();
  for (int32_t j = 0; j < n; ++j) {
    const TDataIndexRecord rec = rep.GetDataIndex(j);
    const TImageLayer* layer = rep.GetLayer(rec);
    if (!layer) continue;
    const int32_t ew = (FWidthViewport - 100) / n;
    const int32_t l = pic.Left + ew * j + TH + 100, rgt = l + ew - TH - 5;
    double oom = layer->GetOoM();
    if (!(oom != 0) || !std::isfinite(oom)) oom = 1;
    int32_t dec = 0;
    if (layer->IsInteger())
      dec = std::clamp(static_cast<int32_t>(std::ceil(std::log10(std::abs(oom)))), 0, 9);
    else
      dec = rgt - l > 200 ? 2 : (rgt - l > 100 ? 1 : 0);
    QString name = QString::fromStdString(layer->Name());
    if (!layer->DataUnit().empty())
      name += " [" + QString::fromStdString(layer->DataPrefix() + layer->DataUnit()) + "]";
    p.drawText(l, cap.Top + 1 + th + asc, name);
    const QString lo = QString::number(rec.GetScaleMin() / oom, 'f', dec);
    const QString hi = QString::number(rec.GetScaleMax() / oom, 'f', dec);
    const int32_t y2 = cap.Top + 1 + 2 * th;
    p.drawText(l, y2 + asc, lo);
    p.drawText(rgt - QFontMetrics(p.font()).horizontalAdvance(hi), y2 + asc, hi);
    if (const QImage* legend = rep.GetLegendmap(j))
      p.drawImage(QRect(l, cap.Top + 3 * TH + 2, rgt - l, TH), *legend);
  }
  for (size_t i = 0; i < e.Buttons.size(); ++i) {
    TRepButton& b = *e.Buttons[i];
    // A disabled menu is not drawn, nor a lock button without a place.
    if ((i == 2 && !b.Enabled()) || b.ButtonRect().Left < 0) continue;
    b.Draw(p);
  }
  // scale bar
  if (FScaleBar_um <= 0) return;
  const int32_t w = std::abs(rep.uXToScreen(FScaleBar_um) - rep.uXToScreen(0));
  FScalebarWidth = w;
  const int32_t x0 = Rnd(0.9 * pic.Left + 0.1 * pic.Right);
  QFont f = p.font();
  f.setPointSize(std::max(4, pic.Height() / 40));
  p.save();
  p.setFont(f);
  const QString label = QString::number(FScaleBar_um, 'f', 2) + " µm";
  const QFontMetrics lfm(f);
  p.setPen(Qt::white);
  p.drawText(x0 + (w - lfm.horizontalAdvance(label)) / 2,
             Rnd(0.92 * pic.Bottom + 0.08 * pic.Top) + lfm.ascent(), label);
  p.restore();
  const int32_t y0 = Rnd(0.9 * pic.Bottom + 0.1 * pic.Top), y1 = Rnd(0.91 * pic.Bottom + 0.09 * pic.Top);
  p.fillRect(QRect(x0, y0, w, std::max(1, y1 - y0)), Qt::white);
}

// ---- mouse and legend editing ----

void TImageViewer::MousePress(QMouseEvent* ev) {
  const QPoint pos = ev->position().toPoint();
  bool changed = Hover(pos);
  FLastActiveRep = FActiveRep;
  for (auto& e : FRepresentations)
    if (!e.Rep->Minimized())
      for (auto& b : e.Buttons) changed |= b->ProcessMouseDown(pos.x(), pos.y(), ev->buttons());
  if (!FIsIconMode && ev->button() == Qt::LeftButton && FOverLegendEditInfo.Representation) {
    OpenLegendEditor(FOverLegendEditInfo);
    return;
  }
  if (changed) FView->update();
}

void TImageViewer::MouseMove(QMouseEvent* ev) {
  if (Hover(ev->position().toPoint())) FView->update();
}

bool TImageViewer::Hover(const QPoint& pos) {
  bool changed = false;
  FActiveRep = -1;
  FOverLegendEditInfo = {};
  for (int32_t i = 0; i < NumRepresentations(); ++i) {
    TRepEntry& e = FRepresentations[static_cast<size_t>(i)];
    if (e.Rep->Minimized()) continue;
    for (auto& b : e.Buttons) changed |= b->ProcessMouseMove(pos.x(), pos.y());
    if (e.Rep->IsInPicture(pos.x(), pos.y()) || e.Rep->IsInCaption(pos.x(), pos.y())) {
      FActiveRep = i;
      if (!FIsIconMode) {
        const TOverLegendEditInfo info = e.Rep->GetOverLegendEditInfo(pos.x(), pos.y());
        if (info.Representation) FOverLegendEditInfo = info;
      }
    }
  }
  return changed;
}

void TImageViewer::MouseRelease(QMouseEvent* ev) {
  const QPoint pos = ev->position().toPoint();
  for (int32_t i = NumRepresentations() - 1; i >= 0; --i) {
    TRepEntry& e = FRepresentations[static_cast<size_t>(i)];
    if (e.Rep->Minimized()) continue;
    const bool minHot = e.Buttons[0]->Hot() && e.Buttons[0]->Down();
    const bool closeHot = e.Buttons[1]->Hot() && e.Buttons[1]->Down();
    for (auto& b : e.Buttons) b->ProcessMouseUp(pos.x(), pos.y());
    if (minHot) {
      Minimize(i, true);
    } else if (closeHot) {
      RemoveRep(i);
      FNeedsRescale = true;
      IsChanged();
    }
  }
  FView->update();
}

void TImageViewer::OpenLegendEditor(const TOverLegendEditInfo& info) {
  FLegendEditInfo = info;
  const TImageLayer* layer = info.Representation->GetLayer(info.Representation->GetDataIndex(info.Index));
  double m = layer ? layer->GetOoM() : 1;
  if (!(m != 0) || !std::isfinite(m)) m = 1;
  FEdit->setGeometry(ToQRect(info.EditPos));
  FEdit->setAlignment(info.IsUpper ? Qt::AlignRight : Qt::AlignLeft);
  FEdit->setFont(FView->font());
  FEdit->SetFloatValue(info.CurrentValue / m);
  FEdit->show();
  FEdit->setFocus();
}

void TImageViewer::AcceptValue(TSimpleValEdit& edit) {
  TRepresentation* rep = FLegendEditInfo.Representation;
  FLegendEditInfo.Representation = nullptr;
  // Opening and leaving the editor must not round the limit to the three decimals shown.
  if (!rep || !edit.TextChanged()) return;
  bool known = false;
  for (const auto& e : FRepresentations) known |= e.Rep.get() == rep;
  if (!known) return;
  const TDataIndexRecord rec = rep->GetDataIndex(FLegendEditInfo.Index);
  const TImageLayer* layer = rep->GetLayer(rec);
  double m = layer ? layer->GetOoM() : 1;
  if (!(m != 0) || !std::isfinite(m)) m = 1;
  const double v = edit.FloatValue() * m;
  if (FLegendEditInfo.IsUpper)
    rep->SetScale(FLegendEditInfo.Index, rec.GetScaleMin(), v);
  else
    rep->SetScale(FLegendEditInfo.Index, v, rec.GetScaleMax());
  const TOutputParam* param =
      rec.OutputParam() ? rec.OutputParam() : (layer ? layer->AnalysisParam() : nullptr);
  if (param)
    UpdateRepresentations(param);
  else
    rep->Draw(rep->Pat(), rep->ActiveFlags(), false);
  FView->update();
  IsChanged();
}

}  // namespace vsk
