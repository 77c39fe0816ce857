/*
 * Analyses a fluorescence recovery trace: LoadByVMR copies the trace into a plot with time zero at
 * the end of bleaching, estimates the levels before bleaching, after bleaching and after recovery,
 * and derives the mobile fraction and the half-time. Each of these levels and the half-time has
 * both an edit and a marker, and changing one updates the other. Edits hold kilocounts while the
 * curve and the markers hold counts, so a factor of 1000 is applied at every crossing. The
 * estimates must run before CalcFMobile and CalcT12, which read the levels from the edits.
 */
#include "analysis/gui/FRAPAnalysisWin.h"

#include <dlfcn.h>

#include <QCheckBox>
#include <QFrame>
#include <QHBoxLayout>
#include <QLabel>

#include <algorithm>
#include <cmath>
#include <exception>
#include <filesystem>
#include <limits>
#include <vector>

#include "analysis/AnalysisSupport.h"
#include "analysis/gui/AnalysisCaption.h"
#include "data/VMRCatalog.h"
#include "data/VMRCurve.h"
#include "data/VMRSeriesResult.h"
#include "foundation/CommonFunctions.h"
#include "foundation/Logging.h"
#include "foundation/UnitPrefix.h"
#include "foundation/draw/CanvasHelpers.h"
#include "foundation/gui/ParamEdit.h"
#include "platform/TypeName.h"
#include "ui/plot/BaseMonoPlot.h"
#include "ui/plot/Curve.h"
#include "ui/plot/Marker.h"
#include "ui/plot/gui/VMRPlotPanel.h"

namespace vsk {

namespace {

// The three level colors serve both the swatch in the data panel and the marker in the plot, so
// that a value can be matched to its line.
constexpr TColor kBlue = 0xFF0000;
constexpr TColor kGreen = 0x008000;
constexpr TColor kGray = 0x808080;
constexpr TColor kBleachGrey = 6316128;  // 0x606060
// Stands for "no value": a point read without a curve, or a fraction that cannot be computed.
constexpr double kNaN = std::numeric_limits<double>::quiet_NaN();
// The last points that always form the final level, and the largest final window.
constexpr int32_t kFinalMinPoints = 3;
constexpr int32_t kFinalMaxPoints = 10;

// A row of the data panel: swatch, check box, value edit.
struct TRowDef {
  TColor Color;
  const char* Caption;
  const char* Hint;
  const char* Unit;
  uint32_t Digits;
};
// The order must match the edits and boxes arrays in FormCreate, which are filled by row index.
constexpr TRowDef kRows[4] = {
    {kBlue, "F_pre-bleach", "Fluorescence intensity before bleaching", "kCnts", 3},
    {clRed, "F_bleach", "Fluorescence intensity after bleaching", "kCnts", 3},
    {kGreen, "F_final", "Fluorescence intensity after recovery", "kCnts", 3},
    {kGray, "t_1/2", "Half-time of recovery", "s", 2},
};

std::string FractionText(double v) {
  return FormatFloatFixed(v, 6, 2);
}

// The file of the program or library that holds the exception class's type information.
std::string ModuleOf(const std::type_info& type) {
  Dl_info info{};
  // dladdr returns 0 when the address lies in no loaded module; the result is then empty.
  // Otherwise the directory is dropped and the bare file name kept.
  if (dladdr(&type, &info) != 0 && info.dli_fname && info.dli_fname[0] != '\0')
    return std::filesystem::path(info.dli_fname).filename().string();
  return {};
}

}  // namespace

void RegisterFRAPAnalysisWindow() {
  RegisterAnalysis(AnalysisClassOf<TFRAPAnalysisWin>("TFRAPAnalysisWin"));
}

TFRAPAnalysisWin::TFRAPAnalysisWin(QWidget* Owner) : TAnalysisBaseForm(Owner) {
  setWindowTitle("FRAPAnalysisWin");
  resize(900, 520);
  FormCreate();
}

// Gives back the catalog use taken in LoadByVMR. The trace is only borrowed, so its pointer is
// just dropped.
TFRAPAnalysisWin::~TFRAPAnalysisWin() {
  FVMRFRAPCurve = nullptr;
  if (FCatalog) ForgetVMRCatalog(FCatalog);
}

// Builds edits, plot and markers before connecting any signal, because the handlers use all three.
void TFRAPAnalysisWin::FormCreate() {
  FCatalog = nullptr;
  FVMRFRAPCurve = nullptr;
  auto* main = new QHBoxLayout(this);
  main->setContentsMargins(0, 0, 0, 0);
  main->setSpacing(0);
  FPnlData = new QWidget(this);
  FPnlData->setObjectName("PnlData");
  FPnlData->setFixedWidth(250);
  main->addWidget(FPnlData);
  FPnlPlot = new QWidget(this);
  FPnlPlot->setObjectName("PnlPlot");
  main->addWidget(FPnlPlot, 1);

  auto* title = new QLabel("Analysis Results", FPnlData);
  QFont bold = title->font();
  bold.setBold(true);
  title->setFont(bold);
  title->setGeometry(8, 8, 230, 20);

  TFloatParamEdit** edits[4] = {&DVEdtFPreBleach, &DVEdtFBleach, &DVEdtFFinal, &DVEdtT12};
  QCheckBox** boxes[4] = {&FChbxFPreBleach, &FChbxFBleach, &FChbxFFinal, &FChbxT12};
  for (int r = 0; r < 4; ++r) {
    const TRowDef& def = kRows[r];
    const int y = 36 + r * 32;
    auto* swatch = new QFrame(FPnlData);
    swatch->setGeometry(8, y + 4, 16, 16);
    swatch->setFrameShape(QFrame::Box);
    swatch->setAutoFillBackground(true);
    QPalette pal = swatch->palette();
    pal.setColor(QPalette::Window, ToQColor(def.Color));
    swatch->setPalette(pal);
    auto* box = new QCheckBox(def.Caption, FPnlData);
    box->setGeometry(30, y, 100, 24);
    box->setChecked(true);
    *boxes[r] = box;
    auto* placeholder = new QWidget(FPnlData);
    placeholder->setGeometry(130, y, 112, 24);
    placeholder->setToolTip(def.Hint);
    auto* edit = new TFloatParamEdit(FPnlData);
    edit->PlasterOver(placeholder);
    edit->SetParamUnit(def.Unit);
    edit->SetDigits(def.Digits);
    edit->SetMinValue(0);
    edit->SetUseMin(true);
    edit->SetValue(0);
    *edits[r] = edit;
  }
  // The rows start at 36, 68, 100 and 132, so the result lines follow at 172 and 196.
  const int resultsTop = 36 + 4 * 32 + 8;
  auto resultLine = [&](const char* caption, int y) {
    auto* label = new QLabel(caption, FPnlData);
    label->setGeometry(8, y, 110, 20);
    auto* value = new QLabel("0", FPnlData);
    value->setGeometry(130, y, 112, 20);
    value->setAlignment(Qt::AlignRight | Qt::AlignVCenter);
    return value;
  };
  FLblFMobileRes = resultLine("F_Mobile:", resultsTop);
  FLblFImmobileRes = resultLine("F_Immobile:", resultsTop + 24);

  auto* plotLayout = new QHBoxLayout(FPnlPlot);
  plotLayout->setContentsMargins(0, 0, 0, 0);
  FPlotPanel = new TVMRPlotPanel(FPnlPlot, PlotClassOf<TSimple>());
  plotLayout->addWidget(FPlotPanel);
  FPlotPanel->SetOnExportASCII([p = FPlotPanel](QObject* s) { p->ExportASCIIDefault(s); });
  FPlotPanel->SetExWJFDisused(true);
  FPlotPanel->SetExHDF5Disused(true);
  FPlotPanel->setToolTip("FRAP trace.");
  FSimplePlot = static_cast<TSimple*>(FPlotPanel->VMRPlot());
  FSimplePlot->SetXTitle("Time");
  FSimplePlot->SetXPrefix(pfNone);
  FSimplePlot->SetXUnit("s");
  FSimplePlot->SetYTitle("Intensity");
  // Only the axis is shown in kilocounts. The curve data and marker positions stay in counts.
  FSimplePlot->SetYPrefix(pfKilo);
  FSimplePlot->SetYUnit("Cnts");
  FSimplePlot->SetOnMarkerMove([this](TMarker* m) { EventMarkerChanged(m); });

  struct TMarkerDef {
    TMarker** Field;
    bool Vertical;
    TColor Color;
    bool Movable;
    TMarkerStyle Style;
    bool ParFixed;
  };
  // The position in this table becomes the marker's tag, so the order must agree with TMarkerTag:
  // SetLevel finds its marker by that tag. The two bleaching limits cannot be dragged, as they
  // come from the trace.
  const TMarkerDef markers[] = {
      {&FStartBleachMarker, true, kBleachGrey, false, msLower, false},
      {&FStopBleachMarker, true, kBleachGrey, false, msUpper, false},
      {&FFBleachMarker, false, clRed, true, msNone, false},
      {&FFFinalMarker, false, kGreen, true, msNone, false},
      {&FFPreBleachMarker, false, kBlue, true, msNone, false},
      {&FT12Marker, true, clWhite, true, msNone, true},
  };
  for (int32_t tag = 0; tag < 6; ++tag) {
    const TMarkerDef& d = markers[tag];
    TMarker* m = FSimplePlot->NewMarker(tag);
    m->SetIsVertical(d.Vertical);
    m->SetColor(d.Color);
    m->SetIsMovable(d.Movable);
    m->SetStyle(d.Style);
    m->SetIsParFixed(d.ParFixed);
    // Visible from the start, to agree with the check boxes, which start checked.
    m->SetVisible(true);
    *d.Field = m;
  }

  // The level before bleaching enters only the mobile fraction, so the half-time is not
  // recalculated here. An entry of 12.5 puts the marker at 12500 counts.
  connect(DVEdtFPreBleach, &TParamEdit::OnValue, this, [this](QObject*, double) {
    FFPreBleachMarker->SetY(1000 * DVEdtFPreBleach->Value());
    CalcFMobile();
    FPlotPanel->Repaint();
  });
  // This level and the final one define the half level, so the half-time has to follow as well as
  // the fraction.
  connect(DVEdtFBleach, &TParamEdit::OnValue, this, [this](QObject*, double) {
    FFBleachMarker->SetY(1000 * DVEdtFBleach->Value());
    CalcFMobile();
    CalcT12();
    FPlotPanel->Repaint();
  });
  connect(DVEdtFFinal, &TParamEdit::OnValue, this, [this](QObject*, double) {
    FFFinalMarker->SetY(1000 * DVEdtFFinal->Value());
    CalcFMobile();
    CalcT12();
    FPlotPanel->Repaint();
  });
  // A half-time typed by the user moves the marker and nothing else; running CalcT12 here would
  // replace it with the estimate.
  connect(DVEdtT12, &TParamEdit::OnValue, this, [this](QObject*, double) {
    FT12Marker->SetX(DVEdtT12->Value());
    FPlotPanel->Repaint();
  });
  const std::pair<QCheckBox*, TMarker*> toggles[] = {{FChbxFPreBleach, FFPreBleachMarker},
                                                     {FChbxFBleach, FFBleachMarker},
                                                     {FChbxFFinal, FFFinalMarker},
                                                     {FChbxT12, FT12Marker}};
  // The boxes only show or hide markers; a hidden level still counts in the results. The marker
  // pointer is copied into the handler, which runs long after the loop variable is gone.
  for (const auto& [box, marker] : toggles)
    connect(box, &QCheckBox::toggled, this, [this, m = marker](bool on) {
      m->SetVisible(on);
      FPlotPanel->Repaint();
    });
}

// Accepts derived result classes too and refuses null. LoadByVMR relies on this check for its
// static_cast.
bool TFRAPAnalysisWin::CanHandleThisType(TVMRObject* VMR) {
  return VMR && VMR->InheritsFrom(TVMROnlineFRAPResult::StaticClass());
}

TMarker* TFRAPAnalysisWin::Marker(TMarkerTag Tag) const {
  return FSimplePlot->GetMarkers(Tag);
}

// Without a curve there are no points, and X and Y give NaN, so these three can be called before
// anything is loaded.
int32_t TFRAPAnalysisWin::N() const {
  return FFRAPCurve ? FFRAPCurve->NumPoints() : 0;
}
double TFRAPAnalysisWin::X(int32_t I) const {
  return FFRAPCurve ? FFRAPCurve->GetX(I) : kNaN;
}
double TFRAPAnalysisWin::Y(int32_t I) const {
  return FFRAPCurve ? FFRAPCurve->GetY(I) : kNaN;
}

// Everything that can refuse the object is checked before any member changes, so a failed load
// leaves the analysis shown before intact.
bool TFRAPAnalysisWin::LoadByVMR(TVMRObject* Analyse) {
  if (!CanHandleThisType(Analyse)) {
    SetLastError("Analyse is of wrong type.");
    return false;
  }
  auto* result = static_cast<TVMROnlineFRAPResult*>(Analyse);
  TVMRFRAPCurve* trace = result->FRAPTrace();
  // Every estimate reads the trace: a result without one, or with an empty one, shows nothing.
  if (!trace) {
    SetLastError("FRAP trace not available");
    return false;
  }
  const int32_t count = trace->GetNumPoints();
  if (count <= 0) {
    SetLastError("FRAP trace has no points");
    return false;
  }
  SetAnalysedObject(result);
  FVMRFRAPRes = result;
  // The use of the earlier catalog is given back first, so that loading again does not leave a
  // count behind.
  if (FCatalog) ForgetVMRCatalog(FCatalog);
  FCatalog = IncCatalogUseCount(result->Catalog());
  FVMRFRAPCurve = trace;
  FBleachingPnts = trace->BleachingPnts();
  FPreBleachingPnts = trace->PreBleachingPnts();

  FPlotPanel->show();
  FSimplePlot->ClearData();
  FFRAPCurve = FSimplePlot->NewCurve(kGreen, "FRAP intensity", nullptr);
  // s is the index of the first point after bleaching, and the time of the point before it becomes
  // zero. With 10 points before and 2 during bleaching, s is 12 and point 11 gets time 0; earlier
  // points get negative times. If s is 0 or not below count, the times are not shifted.
  const int32_t s = FPreBleachingPnts + FBleachingPnts;
  const double t0 = s > 0 && s < count ? trace->GetXPoint(s - 1) : 0.0;
  std::vector<double> x(static_cast<size_t>(count)), y(static_cast<size_t>(count));
  for (int32_t i = 0; i < count; ++i) {
    x[static_cast<size_t>(i)] = trace->GetXPoint(i) - t0;
    y[static_cast<size_t>(i)] = trace->GetCurvePoint(i);
  }
  FFRAPCurve->Update(x, y);
  FFRAPCurve->RecalcStatistics();
  FStartBleachMarker->SetX(X(FPreBleachingPnts));
  // The last bleached point: 11 in the example of 10 and 2. Without bleaching points the offset is
  // held at 0, and both limits fall on the same point.
  FStopBleachMarker->SetX(X(FPreBleachingPnts + std::max(FBleachingPnts - 1, 0)));

  // An exception in one estimate skips the remaining ones, but the trace is still shown and the
  // user can set the levels by hand.
  try {
    EstimateFPreBleach();
    EstimateFBleach();
    EstimateFFinal();
  } catch (const std::exception& e) {
    LogException("FRAP Loading: Estimation of parameters produced an exception: \r\n", e);
  }
  CalcFMobile();
  CalcT12();

  FSimplePlot->Rescale();
  FPlotPanel->Repaint();
  setWindowTitle(QString::fromStdString(AnalysisCaption("FRAP Analysis", result->Name(), FCatalog)));
  if (IsInfoLevel()) LogInfo(AnalysesLogSource(), "Opened " + windowTitle().toStdString());
  return true;
}

// Mean of the points First to Last, both included. A Last below First is raised to First, so at
// least one point is averaged and the divisor is never zero: EstAvg(5, 3) is the value of point 5.
double TFRAPAnalysisWin::EstAvg(int32_t First, int32_t Last) const {
  const int32_t n = N();
  // Point 0 belongs to the curve like every other point.
  if (First < 0 || First > n || Last > n) return 0;
  Last = std::max(Last, First);
  double sum = 0;
  for (int32_t i = First; i <= Last; ++i) sum += Y(i);
  return sum / (Last - First + 1);
}

// Root mean square deviation from the Mean passed in, divided by the full number of points. For 9,
// 10 and 11 around 10 it is the root of 2/3, about 0.82. A range outside the curve gives 0.
double TFRAPAnalysisWin::EstDev(double Mean, int32_t First, int32_t Last) const {
  const int32_t n = N();
  if (First < 0 || First >= n || Last >= n) return 0;
  Last = std::max(Last, First);
  double sum = 0;
  for (int32_t i = First; i <= Last; ++i) sum += (Mean - Y(i)) * (Mean - Y(i));
  return std::sqrt(sum / (Last - First + 1));
}

void TFRAPAnalysisWin::SetLevel(TFloatParamEdit* Edit, TMarkerTag Tag, double KiloCounts) {
  Edit->SetValue(KiloCounts);
  // Reads the value back from the edit, which has a lower limit of 0, so the marker shows what the
  // edit really holds.
  Marker(Tag)->SetY(1000 * Edit->Value());
}

void TFRAPAnalysisWin::EstimateFPreBleach() {
  // Without points before bleaching there is nothing to average, and the division below would be
  // by zero.
  if (FPreBleachingPnts == 0) {
    DVEdtFPreBleach->SetValue(0);
    return;
  }
  double sum = 0;
  for (int32_t i = 0; i < FPreBleachingPnts; ++i) sum += Y(i);
  SetLevel(DVEdtFPreBleach, mtFPreBleach, sum / FPreBleachingPnts / 1000);
}

void TFRAPAnalysisWin::EstimateFBleach() {
  const int32_t s = FPreBleachingPnts + FBleachingPnts;
  // Only the first half of the recovery is searched, so a dip late in the trace cannot pass for
  // the bleached level. With 100 points and s = 12, n is 44 and points 12 to 55 are compared.
  const int32_t n = (N() - s) / 2;
  double m = -std::numeric_limits<double>::infinity();
  // The search for the minimum starts from the largest value of the curve, which no point exceeds.
  for (int32_t i = 0; i < N(); ++i) m = std::max(m, Y(i));
  for (int32_t i = s; i < s + n; ++i) m = std::min(m, Y(i));
  SetLevel(DVEdtFBleach, mtFBleach, std::max(m / 1000, 0.0));
}

// Averages the end of the trace over a window that grows backwards from the last three points and
// may then lose a few points at its end. A curve of fewer than three points gives a negative
// start, for which EstAvg returns 0, so the level becomes 0.
void TFRAPAnalysisWin::EstimateFFinal() {
  const int32_t n = N();
  constexpr int32_t K = kFinalMinPoints;
  int32_t c = 0;
  double a = EstAvg(n - K, n - 1);
  // New points are compared with this first mean, which stays fixed, so the window cannot drift
  // down a slope. The allowed deviation is updated as the window grows.
  const double r = a;
  double sigma = EstDev(a, n - K, n - 1);
  // A curve shorter than the window ends the growth at its first point.
  for (int32_t i = n - K - 1; i >= n - kFinalMaxPoints && i >= 0; --i) {
    if (Y(i) < r - sigma || Y(i) > r + sigma) break;
    ++c;
    a = EstAvg(n - K - c, n - 1);
    sigma = EstDev(a, n - K - c, n - 1);
  }
  int32_t best = c + K;
  // Tries to leave out the last one, two or three points, keeping the start of the window and at
  // least one point. A shorter window is taken only if q falls below 0.5 against the best one so
  // far.
  for (int32_t g = 1; g <= std::min(c + K - 1, 3); ++g) {
    const double a2 = EstAvg(n - K - c, n - 1 - g);
    const double sigma2 = EstDev(a2, n - K - c, n - 1 - g);
    const int32_t n2 = c + K - g;
    // A window without any spread, such as a single remaining point, would give q = 0 and win
    // every time, so the trimming ends here. With c = 0 this happens at g = 2 at the latest.
    if (sigma2 == 0) break;
    const double q = std::sqrt(sigma2 / n2) / std::sqrt(sigma / best);
    if (q < 0.5) {
      a = a2;
      sigma = sigma2;
      best = n2;
    }
  }
  SetLevel(DVEdtFFinal, mtFFinal, a / 1000);
}

void TFRAPAnalysisWin::CalcFMobile() {
  try {
    const double fpre = DVEdtFPreBleach->Value();
    const double fb = DVEdtFBleach->Value();
    const double ff = DVEdtFFinal->Value();
    double mobile = kNaN, immobile = kNaN;
    // With 10 before bleaching, 2 after it and 8 at the end, mobile is 6 / 8 = 0.75 and immobile
    // 0.25. If bleaching changed nothing, both stay NaN instead of dividing by zero.
    if (fpre - fb != 0) {
      mobile = (ff - fb) / (fpre - fb);
      immobile = 1 - mobile;
    }
    FLblFMobileRes->setText(QString::fromStdString(FractionText(mobile)));
    FLblFImmobileRes->setText(QString::fromStdString(FractionText(immobile)));
  } catch (const std::exception& e) {
    LogException("FRAP CalcFMobile produced an exception: \r\n", e);
  }
}

// Finds the point after bleaching whose smoothed value is nearest the half level, then
// interpolates to a neighbour. Times already count from the end of bleaching, so the position
// found is the half-time itself.
void TFRAPAnalysisWin::CalcT12() {
  try {
    const int32_t n = N();
    const int32_t s = FPreBleachingPnts + FBleachingPnts;
    const double fb = 1000 * DVEdtFBleach->Value();
    const double ff = 1000 * DVEdtFFinal->Value();
    const double half = fb + (ff - fb) * 0.5;
    const double stop = fb + (ff - fb) * 0.75;
    // Points taken on each side for smoothing: 0, 1 or 2, so a mean covers up to five points and
    // short curves are smoothed less.
    const int32_t h = n < 4 ? 0 : n < 6 ? 1 : 2;
    double lo = std::numeric_limits<double>::infinity(), hi = -lo;
    for (int32_t i = 0; i < n; ++i) {
      lo = std::min(lo, Y(i));
      hi = std::max(hi, Y(i));
    }
    int32_t best = -1;
    double v = 2 * (hi - lo);  // far from any level
    for (int32_t i = s; i < n; ++i) {
      // The window is cut off at s, so points from before or during bleaching never enter the
      // mean. With s = 12 and h = 2 the first mean covers points 12 to 14.
      const double a = EstAvg(std::max(s, i - h), std::min(n - 1, i + h));
      if (std::fabs(half - v) > std::fabs(half - a)) {
        v = a;
        best = i;
      }
      // Past three quarters of the recovery the search ends, so that noise later in the trace
      // cannot come closer to the half level. Levels of 2 and 8 kilocounts give half = 5000 and
      // stop = 6500.
      if (a > stop) break;
    }
    double t = 0;
    if (best >= 0) {
      // A value at or below the half level looks to the next point, a higher one to the point
      // before. With half = 5000, v = 4800 at 4 s and a2 = 5200 at 5 s, t becomes 4 + 200 / 400 =
      // 4.5 s.
      const int32_t j = half >= v ? best + 1 : best - 1;
      const double a2 = EstAvg(std::max(s, j - h), std::min(n - 1, j + h));
      if (a2 != v) {
        const double x1 = X(best), x2 = X(j);
        // Interpolated towards the neighbour on the other side of the half level, from either
        // side: the signed difference keeps the direction.
        t = x1 + (x2 - x1) * (half - v) / (a2 - v);
        // In a noisy trace the neighbour may lie on the same side of the half level, and the line
        // would then be extended beyond both points; the result is held between their times.
        t = std::clamp(t, std::min(x1, x2), std::max(x1, x2));
      }
    }
    DVEdtT12->SetValue(t);
    FT12Marker->SetX(t);
  } catch (const std::exception& e) {
    LogException("FRAP CalcT12 produced an exception: \r\n", e);
  }
}

// Copies all three levels back from the markers, whichever one was dragged, and then updates the
// fractions.
void TFRAPAnalysisWin::EventMarkerChanged(TMarker* Sender) {
  DVEdtFPreBleach->SetValue(FFPreBleachMarker->Y() / 1000);
  DVEdtFBleach->SetValue(FFBleachMarker->Y() / 1000);
  DVEdtFFinal->SetValue(FFFinalMarker->Y() / 1000);
  CalcFMobile();
  // A dragged half-time is taken as it is, since CalcT12 would move the marker back to the
  // estimate. Any other marker changes the levels, so the estimate is made again.
  if (Sender == FT12Marker)
    DVEdtT12->SetValue(FT12Marker->X());
  else
    CalcT12();
}

void TFRAPAnalysisWin::LogException(const char* Prefix, const std::exception& E) const {
  // Returns before any text is put together, so nothing is looked up below debug level.
  if (!IsDebugLevel()) return;
  const std::string cls = ExceptionClassName(E);
  const size_t colon = cls.rfind("::");
  const TCreatorSoftware& sw = CreatorSoftware();
  // typeid of the reference gives the class actually thrown, so ModuleOf names the module of that
  // class. The scope is the part before the last "::": "std" for std::out_of_range, and empty for
  // a class outside any namespace.
  LogDebug(AnalysesLogSource(), std::string(Prefix) + cls + ": " + E.what() + " in " + ModuleOf(typeid(E)) +
                                    " scope " + (colon == std::string::npos ? "" : cls.substr(0, colon)) +
                                    " Version: " + sw.Version + "." + std::to_string(sw.Build) + "\r\n");
}

}  // namespace vsk
