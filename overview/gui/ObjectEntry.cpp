/*
 * Draws and edits the single results shown under a measurement, as bitmaps, curve plots or images
 * with adjustable colour scales. Curve entries fill a plot and render it into an icon bitmap when
 * one of a new size is wanted. Scalable entries hold limits per channel and need the pixel data in
 * memory to recolour their full bitmap; the setters load it from the catalog on demand and drop it
 * again. DrawColorScale records where the limits were painted, and the mouse methods test against
 * those rectangles, so it has to run before they can hit anything. Changes made by the user are
 * passed through FMeasEntry to the other members of the same group.
 */
#include "overview/gui/ObjectEntry.h"

#include <QAction>
#include <QInputDialog>
#include <QMenu>
#include <QPainter>
#include <QToolTip>

#include <cmath>

#include "data/VMRCatalog.h"
#include "data/VMRFittedCurve.h"
#include "data/gui/VMRViewer.h"
#include "foundation/ColorHelper.h"
#include "foundation/draw/CanvasHelpers.h"
#include "foundation/draw/ScaleBars.h"
#include "liveview/gui/ValueEditForms.h"
#include "overview/gui/MeasEntry.h"
#include "ui/image/ImageUnit.h"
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

std::function<std::string(const std::string&, const std::string&, const std::string&)>
    TObjectEntry::OnInputQuery;

// --- TObjectEntry -------------------------------------------------------------------------

TObjectEntry::TObjectEntry() {
  AddMenuItem(QStringLiteral("Use as main Image for measurement"), [this] { SelectAsFront(); });
  AddMenuItem(QStringLiteral("Show Meta Data"), [this] { ShowMetaData(); });
  AddMenuItem(QStringLiteral("Rename"), [this] { RenameEvent(); });
}

// Does nothing until the entry is bound to a measurement. Both SetName and SetMeasEntry call it,
// so the hint comes out right whichever of them runs first.
void TObjectEntry::UpdateHint() {
  if (!FMeasEntry) return;
  FHintText =
      "Result \"" + FName + "\" of Measurement \"" + FMeasEntry->Name() + "\"|OVERVIEW_ResultEntry@@MAIN";
}

void TObjectEntry::SetMeasEntry(TMeasEntry* Entry) {
  FMeasEntry = Entry;
  UpdateHint();
}

void TObjectEntry::SetName(const std::string& Value) {
  TBaseEntry::SetName(Value);
  UpdateHint();
}

// The base class handles the click first, so Enabled() is read after it and the whole group
// receives that state.
void TObjectEntry::MenuShowHideClick() {
  TBaseEntry::MenuShowHideClick();
  if (FMeasEntry) FMeasEntry->EnableAllByGrpIdx(Enabled(), FGroupIndex);
}

void TObjectEntry::DrawEntry(QPainter& Canvas, const QRect& Rect) {
  const QImage* full = GetFullBitmap();
  if (!full || full->isNull()) return;
  // The picture is drawn as a square with the shorter side of the rectangle, at its top left
  // corner: a 200 x 120 area gives 120 x 120.
  const int side = std::min(Rect.width(), Rect.height());
  Canvas.drawImage(QRect(Rect.topLeft(), QSize(side, side)), *full);
}

void TObjectEntry::SelectAsFront() {
  if (FMeasEntry) FMeasEntry->SetFrontEntry(this);
}

void TObjectEntry::ShowMetaData() {
  if (!FMeasEntry) return;
  TVMRCatalog* catalog = LoadVMRCatalog(FMeasEntry->Path());
  if (!catalog) return;
  // The object comes from the catalog, which is therefore released only after the modal viewer has
  // closed.
  if (TVMRObject* object = catalog->GetVMRObject(FVMRGUID)) {
    TVMRViewerWin viewer;
    viewer.LoadHeader(object);
    viewer.exec();
  }
  ForgetVMRCatalog(catalog);
}

void TObjectEntry::RenameEvent() {
  // Starts as the present name, so a cancelled dialog sets the same name again; the redraw and the
  // change notice follow in either case.
  std::string answer = FName;
  if (OnInputQuery) {
    answer = OnInputQuery("Enter new Name", "Name", FName);
  } else {
    bool ok = false;
    const QString text =
        QInputDialog::getText(nullptr, QStringLiteral("Enter new Name"), QStringLiteral("Name"),
                              QLineEdit::Normal, QString::fromStdString(FName), &ok);
    if (ok) answer = text.toStdString();
  }
  SetName(answer);
  DoNeedRedraw();
  DoOnChange();
}

// --- TBitmapEntry, TCameraEntry -----------------------------------------------------------

TBitmapEntry::TBitmapEntry() = default;

// Fits the bitmap into the rectangle with its aspect ratio kept. A 200 x 100 bitmap has a = 2: in
// a 100 x 80 area the width limits and it is drawn 100 x 50, in a 100 x 40 area the height limits
// and it is drawn 80 x 40.
void TBitmapEntry::DrawEntry(QPainter& Canvas, const QRect& Rect) {
  float a = FFullBitmap.height() < 1
                ? 1.0f
                : static_cast<float>(FFullBitmap.width()) / static_cast<float>(FFullBitmap.height());
  // A bitmap without width would give a = 0 and a division by zero below.
  if (a <= 0) a = 1;
  int w = Rect.width(), h = Rect.height();
  if (static_cast<float>(w) / a > static_cast<float>(h))
    w = static_cast<int>(std::nearbyint(h * a));
  else
    h = static_cast<int>(std::nearbyint(w / a));
  if (!FFullBitmap.isNull()) Canvas.drawImage(QRect(Rect.topLeft(), QSize(w, h)), FFullBitmap);
  // The label sits in the lower right corner of the whole rectangle, not of the fitted picture,
  // and appears even without a bitmap. Other scan directions get none.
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

// The check mark of the menu action is itself the setting, so there is no second flag to keep in
// step.
bool TCameraEntry::GetIsOverlay() const {
  return FMenuIsOverlay->isChecked();
}

// --- curve entries ------------------------------------------------------------------------

TCurveEntry::TCurveEntry() = default;
TCurveEntry::~TCurveEntry() = default;

// Answers null while no plot is set, so callers must test the result. The curve is also noted in
// FCurves.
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
  // The lambdas capture by reference, which holds because AddPoints calls them before it returns.
  return AddPoints(
      Colour, Source->NumPoints(), [&](int32_t i) { return Source->GetXPoint(i); },
      [&](int32_t i) { return Source->GetCurvePoint(i); }, Name);
}

// Copies only the points inside the fit's mask and packs them without gaps, so an index in the
// target differs from the one in the fit once a point has been skipped. With Residual set, the
// residuals go to the residual curve instead of the fitted values to a new curve, and Name is not
// used.
TCurve* TCurveEntry::AddMaskedFit(TVMRFittedCurve& Fit, uint32_t Colour, const std::string& Name,
                                  bool Residual) {
  TCurve* target = Residual ? NewResidsCurve(Colour) : GetNewCurve(Colour, Name);
  if (!target) return nullptr;
  const int32_t n = Fit.NumPoints();
  int32_t size = Residual ? Fit.GetMaskPoints() : n;
  target->SetNumPoints(size);
  int32_t copied = 0;
  for (int32_t i = 0; i < n; ++i) {
    if (!Fit.GetMaskPoint(i)) continue;
    // The mask count is only the starting size for residuals; should more points pass the mask
    // than it announced, the target grows before the write.
    if (copied >= size) target->SetNumPoints(size = copied + 1);
    target->SetX(copied, Fit.GetXPoint(i));
    target->SetY(copied, Residual ? Fit.GetResidualPoint(i) : Fit.GetCurvePoint(i));
    ++copied;
  }
  target->SetNumPoints(std::max(copied - 1, 0));
  target->RecalcStatistics();
  return target;
}

// Unlike AddMaskedFit, this takes the residuals of all points, so indices match those of the fit.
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
  // A negative count gives an empty curve, and the loop below then does not run.
  target->SetNumPoints(std::max(N, 0));
  for (int32_t i = 0; i < N; ++i) {
    target->SetX(i, X(i));
    target->SetY(i, Y(i));
  }
  target->RecalcStatistics();
  return target;
}

// A bitmap that already has the requested size is kept as it is. Curves should therefore be in
// place before the first drawing, since adding one does not renew the icon. Without a plot the
// icon is just the panel colour.
void TCurveEntry::DrawIcon(int Width, int Height) {
  if (!FIconBitmap.isNull() && FIconBitmap.width() == Width && FIconBitmap.height() == Height) return;
  if (Width <= 0 || Height <= 0) return;
  FIconBitmap = QImage(Width, Height, QImage::Format_ARGB32_Premultiplied);
  FIconBitmap.fill(ToQColor(StyleColors().Panel));
  if (!FPlot) return;
  // The drawing area is set before rescaling, so the plot is laid out for the icon's own pixel
  // size.
  FPlot->SetDrawRect(TPlotRect{0, 0, Width, Height});
  FPlot->Rescale();
  QPainter p(&FIconBitmap);
  TPlotCanvas canvas(p, FPlot->TextMetrics());
  FPlot->DoRedraw(canvas, false);
}

const QImage* TCurveEntry::GetIconBitmap() {
  // Keeps the size of the last drawing and falls back to 128 only when nothing was drawn yet; both
  // sizes are thus positive and the bitmap returned is never null.
  const int w = FIconBitmap.width() > 0 ? FIconBitmap.width() : 128;
  const int h = FIconBitmap.height() > 0 ? FIconBitmap.height() : 128;
  DrawIcon(w, h);
  return &FIconBitmap;
}

void TCurveEntry::DrawEntry(QPainter& Canvas, const QRect& Rect) {
  // A new size renders the plot again rather than stretching the old bitmap, which keeps lines and
  // text sharp.
  if (FIconBitmap.width() != Rect.width() || FIconBitmap.height() != Rect.height())
    DrawIcon(Rect.width(), Rect.height());
  if (!FIconBitmap.isNull()) Canvas.drawImage(QPoint(0, 0), FIconBitmap);
}

namespace {
// The rectangle is only a start value, as DrawIcon sets the real one. Axes are switched off for
// the icon.
template <class P>
std::unique_ptr<P> MakeIconPlot() {
  auto plot = std::make_unique<P>(TPlotRect{0, 0, 127, 127}, nullptr);
  plot->SetForceNoAxis(true);
  return plot;
}
}  // namespace

THistogramEntry::THistogramEntry() : FIconPlot(MakeIconPlot<TTCSPCPlot>()) {
  SetPlot(FIconPlot.get());
}
// FIconPlot is destroyed before the base class destructor runs, so the base pointer is cleared
// first and never refers to a deleted plot. The other curve entries do the same.
THistogramEntry::~THistogramEntry() {
  SetPlot(nullptr);
}
// FResidual names the latest residual curve only; a further call replaces it.
TCurve* THistogramEntry::GetNewResids(uint32_t Colour) {
  FResidual = FIconPlot->NewResids(Colour, "Residual", nullptr);
  return FResidual;
}

TFCSEntry::TFCSEntry() : FIconPlot(MakeIconPlot<TFCSPlot>()) {
  SetPlot(FIconPlot.get());
}
TFCSEntry::~TFCSEntry() {
  SetPlot(nullptr);
}
TCurve* TFCSEntry::GetNewResids(uint32_t Colour) {
  FResidual = FIconPlot->NewResids(Colour, "Residual", nullptr);
  return FResidual;
}

TTraceEntry::TTraceEntry() : FIconPlot(MakeIconPlot<TTimeTrace>()) {
  SetPlot(FIconPlot.get());
}
TTraceEntry::~TTraceEntry() {
  SetPlot(nullptr);
}

// --- TScalableEntry -----------------------------------------------------------------------

TScalableEntry::TScalableEntry() = default;

// A null argument still adds a channel, so that the position of the later ones, which decides
// their colour, does not shift. MinV and MaxV are in stored units, and OOM is the factor between
// these and the numbers shown to the user.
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

// Reads frame 0 of each channel. One failing channel fails the whole load: all data is dropped, so
// no mixture of filled and empty channels remains. The catalog is released on every path that
// obtained it.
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
  // Channels without an object are filled with zeros in a second pass, because the image size is
  // known only once a real channel was read. With a missing second channel and 256 x 256 images it
  // becomes 256 x 256 zeros. If no channel has an object, the size is 0 and all stay empty.
  for (TScaleChannel& ch : FChannels)
    if (ch.GUID.IsNull()) ch.Data.assign(nx, std::vector<double>(ny, 0.0));
  FIsLoaded = true;
  ForgetVMRCatalog(catalog);
  return true;
}

// Only the pixels go; limits, names and the drawn bitmap remain, so the entry can still be shown.
void TScalableEntry::UnloadPixValues() {
  FIsLoaded = false;
  for (TScaleChannel& ch : FChannels) ch.Data.clear();
}

namespace {

int64_t RoundLimit(double v) {
  // In the default rounding mode halves go to the even neighbour: 2.5 gives 2 and 3.5 gives 4.
  return static_cast<int64_t>(std::nearbyint(v));
}

// Intensity from channel 0 (whole counts), lifetime from channel 1, all four fixed.
TImageMinMax FLIMLimits(const std::vector<TScaleChannel>& channels) {
  // Reads channels 0 and 1 unchecked, so callers must make sure that there are two.
  TImageMinMax limits;
  limits.MinC = RoundLimit(channels[0].MinV);
  limits.MaxC = RoundLimit(channels[0].MaxV);
  limits.MinFLT = channels[1].MinV;
  limits.MaxFLT = channels[1].MaxV;
  limits.MinCFixed = limits.MaxCFixed = limits.MinFLTFixed = limits.MaxFLTFixed = true;
  return limits;
}

}  // namespace

// Recolours at the size FFullBitmap already has and needs the pixel data in memory. If the colour
// mode has fewer channels than it requires, the bitmap stays unchanged and no redraw is triggered.
void TScalableEntry::RedrawFullBitmap() {
  TImageProps props;
  props.PixX = FFullBitmap.width();
  props.PixY = FFullBitmap.height();
  props.PixRes = 0;
  const size_t n = FChannels.size();
  auto ch = [&](size_t i) -> const TFLTImage& { return FChannels[i].Data; };
  auto rgbLimits = [&](size_t count) {
    TRGBCMYLimits limits;
    for (size_t i = 0; i < count; ++i) {
      limits.Min[i] = static_cast<float>(FChannels[i].MinV);
      limits.Max[i] = static_cast<float>(FChannels[i].MaxV);
    }
    return limits;
  };
  bool drawn = false;
  if (FColorMode == scmFLIM && n >= 2) {
    if (ColorEnabled) {
      DrawFLIMBitmapFixed(ch(0), ch(1), props, FLIMLimits(FChannels), FFullBitmap);
    } else {
      // Grayscale shows the intensity alone, with the same rounded limits as the coloured picture,
      // so switching colour does not shift the brightness range.
      DrawGrayBitmapFixed(ch(0), props, FFullBitmap, static_cast<float>(RoundLimit(FChannels[0].MinV)),
                          static_cast<float>(RoundLimit(FChannels[0].MaxV)));
    }
    drawn = true;
  } else if ((FColorMode == scmRGB && n >= 3) || (FColorMode == scmRGBCMY && n >= 6)) {
    TBitmap32 work;
    if (FColorMode == scmRGB)
      DrawRGB(ch(0), ch(1), ch(2), props, work, rgbLimits(3));
    else
      DrawRGBCMY(ch(0), ch(1), ch(2), ch(3), ch(4), ch(5), props, work, rgbLimits(6));
    if (!work.IsEmpty()) {
      // This QImage only wraps the pixels of `work` without copying them, so `work` must stay
      // alive until the painting is done.
      const QImage mixed(reinterpret_cast<const uchar*>(work.Bits()), work.Width(), work.Height(),
                         work.Width() * 4, QImage::Format_ARGB32);
      QPainter p(&FFullBitmap);
      p.drawImage(QPoint(0, 0), mixed);
    }
    drawn = true;
  }
  if (drawn) RedrawImage();
}

// Loads the pixels only if they are absent, and then drops them again, so the loaded state is the
// same afterwards. When loading fails, the flag keeps its old value. Neither this nor SetScaling
// calls the group methods or DoOnChange; the user actions below do that themselves.
void TScalableEntry::SetColorEnable(bool Enable) {
  const bool loadHere = !FIsLoaded;
  if (loadHere && !LoadPixValues()) return;
  ColorEnabled = Enable;
  RedrawFullBitmap();
  if (loadHere) UnloadPixValues();
}

void TScalableEntry::SetScaling(int32_t Channel, bool IsMin, float Value) {
  const bool loadHere = !FIsLoaded;
  if (loadHere && !LoadPixValues()) return;
  // An index out of range or a channel without data is ignored, but pixels loaded here are still
  // released below.
  if (Channel >= 0 && Channel < NumChannels() && FChannels[static_cast<size_t>(Channel)].Valid) {
    // Value is in displayed units: 2.5 with a factor of 1e-9 is stored as 2.5e-9.
    TScaleChannel& c = FChannels[static_cast<size_t>(Channel)];
    (IsMin ? c.MinV : c.MaxV) = static_cast<double>(Value) * c.OOM;
    RedrawFullBitmap();
  }
  if (loadHere) UnloadPixValues();
}

// Besides painting the scale bars, this stores the rectangles of the limit texts in the channels.
// DoesMouseHitValue, ClickValue and UpdateHint use the ones from the last drawing.
void TScalableEntry::DrawColorScale(QPainter& Canvas, const QRect& Rect) {
  auto take = [](TScaleChannel& c, const TScaleBarRects& r) {
    c.LockMinRect = r.MinPinRect;
    c.MinRect = r.MinTextRect;
    c.LockMaxRect = r.MaxPinRect;
    c.MaxRect = r.MaxTextRect;
  };
  auto name = [&](size_t i) { return QString::fromStdString(FChannels[i].Name); };
  auto oneLimits = [&](size_t i) {
    TOneMinMax l;
    l.MinC = RoundLimit(FChannels[i].MinV);
    l.MaxC = RoundLimit(FChannels[i].MaxV);
    l.MinCFixed = l.MaxCFixed = true;
    return l;
  };
  const size_t n = FChannels.size();
  if (FColorMode == scmFLIM && n >= 2) {
    const TImageMinMax limits = FLIMLimits(FChannels);
    TScaleBarRects gray;
    TLockableScaleBarRects rainbow;
    // Turns stored units back into displayed ones: a factor of 1e-9 gives 1e9. A zero factor falls
    // back to 1 to avoid the division.
    const double factor = FChannels[1].OOM != 0 ? 1.0 / FChannels[1].OOM : 1.0;
    DrawRainbowScaleBars(Canvas, Rect, factor, name(0), name(1), limits, ColorEnabled, false, gray, rainbow,
                         true);
    take(FChannels[0], gray);
    take(FChannels[1], rainbow);
    LockRect = rainbow.LockRect;
    ColorEnableRect = rainbow.EyeRect;
  } else if (FColorMode == scmRGB && n >= 3) {
    std::array<TScaleBarRects, 3> rects;
    DrawRGBScaleBars(Canvas, Rect, {name(0), name(1), name(2)}, {oneLimits(0), oneLimits(1), oneLimits(2)},
                     rects, true);
    for (size_t i = 0; i < 3; ++i) take(FChannels[i], rects[i]);
  } else if (FColorMode == scmRGBCMY && n >= 6) {
    std::array<TScaleBarRects, 6> rects;
    std::array<QString, 6> names;
    std::array<bool, 6> shown{};
    std::array<TOneMinMax, 6> limits;
    for (size_t i = 0; i < 6; ++i) {
      names[i] = name(i);
      // Channels without data are marked as not shown, yet keep their place among the six.
      shown[i] = FChannels[i].Valid;
      limits[i] = oneLimits(i);
    }
    DrawRGBCMYScaleBars(Canvas, Rect, names, shown, limits, rects, true);
    for (size_t i = 0; i < 6; ++i) take(FChannels[i], rects[i]);
  }
}

bool TScalableEntry::DoesMouseHitValue(int X, int Y) const {
  if (!FIsLoaded) return false;
  return std::any_of(FChannels.begin(), FChannels.end(), [&](const TScaleChannel& c) {
    return c.MinRect.contains(X, Y) || c.MaxRect.contains(X, Y);
  });
}

// The limit texts are tested before the colour switch. True means that the click was used up,
// either by opening the editor or by toggling the colour.
bool TScalableEntry::ClickValue(QWidget* PaintBox, const QPoint& Point) {
  if (!FIsLoaded) return false;
  for (int32_t i = 0; i < NumChannels(); ++i) {
    const TScaleChannel& c = FChannels[static_cast<size_t>(i)];
    for (bool isMin : {true, false}) {
      const QRect& r = isMin ? c.MinRect : c.MaxRect;
      if (r.contains(Point)) {
        // Without a widget there is nothing to map from, so the local position is used as it
        // stands.
        OpenSetting(PaintBox ? PaintBox->mapToGlobal(r.topLeft()) : r.topLeft(), i, isMin);
        return true;
      }
    }
  }
  if (ColorEnableRect.contains(Point)) {
    ColorEnabled = !ColorEnabled;
    RedrawFullBitmap();
    // This entry is redrawn first, then the rest of the group takes over the new state.
    if (FMeasEntry) FMeasEntry->ColorByGrpIdx(this, FGroupIndex, ColorEnabled);
    DoOnChange();
    return true;
  }
  return false;
}

// Codes: -1 nothing, 0 lower limit, 1 upper limit, 2 colour switch.
void TScalableEntry::UpdateHint(QWidget* Sender, const QPoint& Point) {
  if (!Sender || !FIsLoaded) return;
  Sender->setToolTip(QString());
  int32_t code = -1;
  QString hint;
  for (const TScaleChannel& c : FChannels) {
    if (c.MinRect.contains(Point)) {
      hint = QStringLiteral("Click to set the lower scale limit.|OVERVIEW_SCALE@@MAIN"), code = 0;
      break;
    }
    if (c.MaxRect.contains(Point)) {
      hint = QStringLiteral("Click to set the upper scale limit.|OVERVIEW_SCALE@@MAIN"), code = 1;
      break;
    }
  }
  if (code < 0 && ColorEnableRect.contains(Point))
    hint = QStringLiteral("Click to switch between rainbow and grayscale.|OVERVIEW_SCALE_HIDERAINBOW@@MAIN"),
    code = 2;
  // Only the part before the bar is meant for the user; the rest is a help key.
  const QString shown = hint.section(QLatin1Char('|'), 0, 0);
  Sender->setToolTip(shown);
  // The tip pops up or vanishes only when the pointer reaches another target, so moving within one
  // limit text does not show it again each time.
  if (code != FLastHelpCode) {
    if (shown.isEmpty())
      QToolTip::hideText();
    else
      QToolTip::showText(Sender->mapToGlobal(Point), shown, Sender);
  }
  FLastHelpCode = code;
}

void TScalableEntry::OpenSetting(const QPoint& ScreenPoint, int32_t Channel, bool IsMin) {
  if (Channel < 0 || Channel >= NumChannels()) return;
  const TScaleChannel& c = FChannels[static_cast<size_t>(Channel)];
  // The shown value is the stored limit divided by this factor, so a zero factor cannot be edited.
  if (c.OOM == 0) return;
  auto* form = new TValueEditCheckForm(nullptr);
  form->move(ScreenPoint);
  form->resize(form->width(), c.MinRect.height() + 2);
  form->SetMinValue(-2147483648.0);
  form->SetMaxValue(2147483648.0);
  form->SetTitle(IsMin ? QStringLiteral("Min ") : QStringLiteral("Max "));
  form->SetValue((IsMin ? c.MinV : c.MaxV) / c.OOM);
  // One number carries both channel and limit: the sign marks the minimum, and the offset of 1
  // lets channel 0 have a sign. The minimum of channel 0 is -1, the maximum of channel 2 is 3.
  form->Entry = IsMin ? -(Channel + 1) : Channel + 1;
  form->OnValueApplied = [this](TValueEditForm* sender) { EditValueApplied(sender); };
  FSettingForm = form;
  form->show();
}

void TScalableEntry::EditValueApplied(TValueEditForm* Sender) {
  auto* form = dynamic_cast<TValueEditCheckForm*>(Sender);
  if (!form) return;
  const bool isMin = form->Entry < 0;
  // Reverses the coding of OpenSetting: -3 is the minimum of channel 2. An Entry of 0 gives
  // channel -1 and is refused below.
  const int32_t channel = std::abs(form->Entry) - 1;
  if (channel < 0 || channel >= NumChannels() || !FChannels[static_cast<size_t>(channel)].Valid) return;
  // Narrowed to float before use, so this entry and its group work with exactly the same number.
  const float value = static_cast<float>(form->Value());
  TScaleChannel& c = FChannels[static_cast<size_t>(channel)];
  (isMin ? c.MinV : c.MaxV) = static_cast<double>(value) * c.OOM;
  RedrawFullBitmap();
  // The group gets the value in displayed units, the form SetScaling expects, not the stored limit
  // already multiplied by this channel's factor.
  if (FMeasEntry) FMeasEntry->ScaleAllByGrpIdx(this, FGroupIndex, channel, isMin, value);
  DoOnChange();
}

}  // namespace vsk::overview
