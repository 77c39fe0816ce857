#include "overview/gui/ObjectEntry.h"

#include <QAction>
#include <QInputDialog>
#include <QMenu>
#include <QPainter>

#include <cmath>

#include "data/VMRCatalog.h"
#include "data/VMRFittedCurve.h"
#include "foundation/ColorHelper.h"
#include "foundation/draw/CanvasHelpers.h"
#include "overview/gui/MeasEntry.h"
#include "ui/plot/BASEFitted.h"
#include "ui/plot/PlotCanvas.h"
#include "ui/plot/TimeTrace.h"

namespace vsk::overview {

VSK_DEFINE_OV_ENTRY_CLASS(TObjectEntry)
VSK_DEFINE_OV_ENTRY_CLASS(TBitmapEntry)
VSK_DEFINE_OV_ENTRY_CLASS(TCameraEntry)
VSK_DEFINE_OV_ENTRY_CLASS(TCurveEntry)
VSK_DEFINE_OV_ENTRY_CLASS(THistogramEntry)
VSK_DEFINE_OV_ENTRY_CLASS(TFCSEntry)
VSK_DEFINE_OV_ENTRY_CLASS(TTraceEntry)
VSK_DEFINE_OV_ENTRY_CLASS(TScalableEntry)

std::function<std::string(const std::string&, const std::string&, const std::string&)> TObjectEntry::OnInputQuery;

// --- TObjectEntry -------------------------------------------------------------------------

TObjectEntry::TObjectEntry() {
  AddMenuItem(QStringLiteral("Use as main Image for measurement"), [this] { SelectAsFront(); });
  AddMenuItem(QStringLiteral("Show Meta Data"), [] {});
  AddMenuItem(QStringLiteral("Rename"), [this] { RenameEvent(); });
}

void TObjectEntry::UpdateHint() {
  if (!FMeasEntry) return;
  FHintText = "Result \"" + FName + "\" of Measurement \"" + FMeasEntry->Name() + "\"|OVERVIEW_ResultEntry@@MAIN";
}

void TObjectEntry::SetMeasEntry(TMeasEntry* Entry) {
  FMeasEntry = Entry;
  UpdateHint();
}

void TObjectEntry::SetName(const std::string& Value) {
  TBaseEntry::SetName(Value);
  UpdateHint();
}

void TObjectEntry::MenuShowHideClick() {
  TBaseEntry::MenuShowHideClick();
  if (FMeasEntry) FMeasEntry->EnableAllByGrpIdx(Enabled(), FGroupIndex);
}

void TObjectEntry::DrawEntry(QPainter& Canvas, const QRect& Rect) {
  const QImage* full = GetFullBitmap();
  if (!full || full->isNull()) return;
  const int side = std::min(Rect.width(), Rect.height());
  Canvas.drawImage(QRect(Rect.topLeft(), QSize(side, side)), *full);
}

void TObjectEntry::SelectAsFront() {
  if (FMeasEntry) FMeasEntry->SetFrontEntry(this);
}

void TObjectEntry::RenameEvent() {
  std::string answer = FName;
  if (OnInputQuery) {
    answer = OnInputQuery("Enter new Name", "Name", FName);
  } else {
    bool ok = false;
    const QString text = QInputDialog::getText(nullptr, QStringLiteral("Enter new Name"), QStringLiteral("Name"),
                                               QLineEdit::Normal, QString::fromStdString(FName), &ok);
    if (ok) answer = text.toStdString();
  }
  SetName(answer);
  DoNeedRedraw();
  DoOnChange();
}

// --- TBitmapEntry, TCameraEntry -----------------------------------------------------------

TBitmapEntry::TBitmapEntry() = default;

void TBitmapEntry::DrawEntry(QPainter& Canvas, const QRect& Rect) {
  float a = FFullBitmap.height() < 1 ? 1.0f
                                     : static_cast<float>(FFullBitmap.width()) / static_cast<float>(FFullBitmap.height());
  if (a <= 0) a = 1;
  int w = Rect.width(), h = Rect.height();
  if (static_cast<float>(w) / a > static_cast<float>(h))
    w = static_cast<int>(std::nearbyint(h * a));
  else
    h = static_cast<int>(std::nearbyint(w / a));
  if (!FFullBitmap.isNull()) Canvas.drawImage(QRect(Rect.topLeft(), QSize(w, h)), FFullBitmap);
  if (FScanDir == 1 || FScanDir == 2) {
    const QString text = FScanDir == 1 ? QStringLiteral("XZ") : QStringLiteral("YZ");
    const QFontMetrics fm(Canvas.font());
    const int tw = fm.horizontalAdvance(text), th = fm.height();
    const QRect box(Rect.left() + Rect.width() - tw, Rect.top() + Rect.height() - th, tw, th);
    Canvas.fillRect(box, QColor(255, 255, 0));
    Canvas.setPen(Qt::black);
    Canvas.drawText(box, Qt::AlignLeft | Qt::AlignTop, text);
  }
}

TCameraEntry::TCameraEntry() {
  FSaveOverView = false;
  FMenuIsOverlay = AddMenuItem(QStringLiteral("Draw Image as overlay"), [this] { DoOnChange(); });
  FMenuIsOverlay->setCheckable(true);
  FMenuIsOverlay->setChecked(true);
}

bool TCameraEntry::GetIsOverlay() const { return FMenuIsOverlay->isChecked(); }

// --- curve entries ------------------------------------------------------------------------

TCurveEntry::TCurveEntry() = default;
TCurveEntry::~TCurveEntry() = default;

TCurve* TCurveEntry::GetNewCurve(uint32_t Colour, const std::string& Name) {
  if (!FPlot) return nullptr;
  TCurve* curve = FPlot->NewCurve(Colour, Name, nullptr);
  FCurves.push_back(curve);
  return curve;
}

void TCurveEntry::RescalePlot() {
  if (FPlot) FPlot->Rescale();
}

TCurve* TCurveEntry::AddCurveCopy(TVMRCurve* Source, uint32_t Colour, const std::string& Name) {
  if (!Source) return nullptr;
  return AddPoints(Colour, Source->NumPoints(), [&](int32_t i) { return Source->GetXPoint(i); },
                   [&](int32_t i) { return Source->GetCurvePoint(i); }, Name);
}

TCurve* TCurveEntry::AddMaskedFit(TVMRFittedCurve& Fit, uint32_t Colour, const std::string& Name, bool Residual) {
  TCurve* target = Residual ? NewResidsCurve(Colour) : GetNewCurve(Colour, Name);
  if (!target) return nullptr;
  const int32_t n = Fit.NumPoints();
  int32_t size = Residual ? Fit.GetMaskPoints() : n;
  target->SetNumPoints(size);
  int32_t copied = 0;
  for (int32_t i = 0; i < n; ++i) {
    if (!Fit.GetMaskPoint(i)) continue;
    if (copied >= size) target->SetNumPoints(size = copied + 1);
    target->SetX(copied, Fit.GetXPoint(i));
    target->SetY(copied, Residual ? Fit.GetResidualPoint(i) : Fit.GetCurvePoint(i));
    ++copied;
  }
  target->SetNumPoints(std::max(copied - 1, 0));
  target->RecalcStatistics();
  return target;
}

TCurve* TCurveEntry::AddResiduals(TVMRFittedCurve& Fit, uint32_t Colour) {
  TCurve* target = NewResidsCurve(Colour);
  if (!target) return nullptr;
  const int32_t n = Fit.NumPoints();
  target->SetNumPoints(n);
  for (int32_t i = 0; i < n; ++i) {
    target->SetX(i, Fit.GetXPoint(i));
    target->SetY(i, Fit.GetResidualPoint(i));
  }
  target->RecalcStatistics();
  return target;
}

TCurve* TCurveEntry::AddPoints(uint32_t Colour, int32_t N, const std::function<double(int32_t)>& X,
                               const std::function<double(int32_t)>& Y, const std::string& Name) {
  TCurve* target = GetNewCurve(Colour, Name);
  if (!target) return nullptr;
  target->SetNumPoints(std::max(N, 0));
  for (int32_t i = 0; i < N; ++i) {
    target->SetX(i, X(i));
    target->SetY(i, Y(i));
  }
  target->RecalcStatistics();
  return target;
}

void TCurveEntry::DrawIcon(int Width, int Height) {
  if (!FIconBitmap.isNull() && FIconBitmap.width() == Width && FIconBitmap.height() == Height) return;
  if (Width <= 0 || Height <= 0) return;
  FIconBitmap = QImage(Width, Height, QImage::Format_ARGB32_Premultiplied);
  FIconBitmap.fill(ToQColor(StyleColors().Panel));
  if (!FPlot) return;
  FPlot->SetDrawRect(TPlotRect{0, 0, Width, Height});
  FPlot->Rescale();
  QPainter p(&FIconBitmap);
  TPlotCanvas canvas(p, FPlot->TextMetrics());
  FPlot->DoRedraw(canvas, false);
}

const QImage* TCurveEntry::GetIconBitmap() {
  const int w = FIconBitmap.width() > 0 ? FIconBitmap.width() : 128;
  const int h = FIconBitmap.height() > 0 ? FIconBitmap.height() : 128;
  DrawIcon(w, h);
  return &FIconBitmap;
}

void TCurveEntry::DrawEntry(QPainter& Canvas, const QRect& Rect) {
  if (FIconBitmap.width() != Rect.width() || FIconBitmap.height() != Rect.height()) DrawIcon(Rect.width(), Rect.height());
  if (!FIconBitmap.isNull()) Canvas.drawImage(QPoint(0, 0), FIconBitmap);
}

namespace {
template <class P>
std::unique_ptr<P> MakeIconPlot() {
  auto plot = std::make_unique<P>(TPlotRect{0, 0, 127, 127}, nullptr);
  plot->SetForceNoAxis(true);
  return plot;
}
}  // namespace

THistogramEntry::THistogramEntry() : FIconPlot(MakeIconPlot<TTCSPCPlot>()) { SetPlot(FIconPlot.get()); }
THistogramEntry::~THistogramEntry() { SetPlot(nullptr); }
TCurve* THistogramEntry::GetNewResids(uint32_t Colour) {
  FResidual = FIconPlot->NewResids(Colour, "Residual", nullptr);
  return FResidual;
}

TFCSEntry::TFCSEntry() : FIconPlot(MakeIconPlot<TFCSPlot>()) { SetPlot(FIconPlot.get()); }
TFCSEntry::~TFCSEntry() { SetPlot(nullptr); }
TCurve* TFCSEntry::GetNewResids(uint32_t Colour) {
  FResidual = FIconPlot->NewResids(Colour, "Residual", nullptr);
  return FResidual;
}

TTraceEntry::TTraceEntry() : FIconPlot(MakeIconPlot<TTimeTrace>()) { SetPlot(FIconPlot.get()); }
TTraceEntry::~TTraceEntry() { SetPlot(nullptr); }

// --- TScalableEntry -----------------------------------------------------------------------

TScalableEntry::TScalableEntry() = default;

int32_t TScalableEntry::AddChannel(TVMRImagePixValue* PixelValues) {
  TScaleChannel ch;
  if (PixelValues) {
    ch.GUID = PixelValues->GUID();
    ch.Name = PixelValues->Name();
    ch.MinV = PixelValues->ScaleMin();
    ch.MaxV = PixelValues->ScaleMax();
    ch.OOM = PixelValues->Factor();
    ch.Valid = true;
  }
  FChannels.push_back(std::move(ch));
  return NumChannels() - 1;
}

bool TScalableEntry::LoadPixValues() {
  if (!FMeasEntry) return false;
  TVMRCatalog* catalog = LoadVMRCatalog(FMeasEntry->Path());
  if (!catalog) return false;
  size_t nx = 0, ny = 0;
  for (TScaleChannel& ch : FChannels) {
    if (ch.GUID.IsNull()) {
      ch.Data.clear();
      ch.Valid = false;
      continue;
    }
    auto* pix = catalog->GetVMRObjectAs<TVMRImagePixValue>(ch.GUID);
    if (!pix || !pix->GetFrame(ch.Data, 0)) {
      for (TScaleChannel& c : FChannels) c.Data.clear();
      ForgetVMRCatalog(catalog);
      return false;
    }
    nx = ch.Data.size();
    ny = nx ? ch.Data[0].size() : 0;
    ch.Valid = true;
  }
  for (TScaleChannel& ch : FChannels)
    if (ch.GUID.IsNull()) ch.Data.assign(nx, std::vector<double>(ny, 0.0));
  FIsLoaded = true;
  ForgetVMRCatalog(catalog);
  return true;
}

void TScalableEntry::UnloadPixValues() {
  FIsLoaded = false;
  for (TScaleChannel& ch : FChannels) ch.Data.clear();
}

}  // namespace vsk::overview
