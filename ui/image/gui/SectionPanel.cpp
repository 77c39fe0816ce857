/*
 * Shows the profiles of an image section in one plot and a Gaussian fit of the chosen profile in a
 * second plot that takes its place. SetSectionCurves is where data enters: it draws the profiles,
 * copies them into the fit data and offers the fittable ones as radio buttons. The fit button, the
 * update button and a changed choice all end in GaussFitClick, which either runs FitGauss or
 * brings the profile plot back. A new section drops the displayed fit, so a fit has to be asked
 * for again. FUpdating keeps choices made by the code itself from starting a fit.
 */
#include "ui/image/gui/SectionPanel.h"

#include <QButtonGroup>
#include <QHBoxLayout>
#include <QPainter>
#include <QPushButton>
#include <QRadioButton>
#include <QToolButton>
#include <QVBoxLayout>

#include <algorithm>

#include "foundation/ColorSchemes.h"
#include "foundation/gui/ControlHint.h"
#include "ui/plot/Curve.h"
#include "ui/plot/fitvis/FittingVisualizer.h"
#include "ui/plot/fitvis/gui/FittingVisualizerPanel.h"
#include "ui/plot/gui/VMRPlotPanel.h"

namespace vsk {

namespace {

constexpr TColor kFitGreen = 0x008000;  // RGB (0, 128, 0)

QColor ToQColor(TColor c) {
  return QColor(GetRValue(c), GetGValue(c), GetBValue(c));
}

// The swatch of an item: its colour, or a rainbow stripe for the coloured views.
QIcon Indicator(int64_t value) {
  QPixmap pm(16, 12);
  QPainter p(&pm);
  // Both view markers, -1 and -2, are negative and get the stripe; a plain curve passes its
  // colour, which is not negative.
  if (value < 0) {
    const std::vector<TColor> scheme = Rainbow();
    // Column x takes the scheme at x / 15, so x = 0 shows its start, x = 15 gives 1.0 and shows
    // its end.
    for (int32_t x = 0; x < 16; ++x) p.fillRect(x, 0, 1, 12, ToQColor(SchemeCol(x / 15.0f, scheme)));
  } else {
    pm.fill(ToQColor(static_cast<TColor>(value)));
  }
  return QIcon(pm);
}

}  // namespace

// ---- section panel ----

TSectionPanel::TSectionPanel(QWidget* AOwner) : QWidget(AOwner) {
  SetControlHint(this, "Section panel|Section_Main");
  auto* layout = new QVBoxLayout(this);
  layout->setContentsMargins(0, 0, 0, 0);
  layout->setSpacing(0);
  FTopPnl = new QWidget(this);
  auto* top = new QHBoxLayout(FTopPnl);
  top->setContentsMargins(5, 1, 5, 1);
  auto* buttons = new QVBoxLayout;
  FFitBtn = new QToolButton(FTopPnl);
  FFitBtn->setText("Gaussian Fit");
  FFitBtn->setCheckable(true);
  FFitBtn->setFixedWidth(100);
  FUpdateBtn = new QPushButton("Update Fit", FTopPnl);
  FUpdateBtn->setFixedWidth(100);
  FUpdateBtn->hide();
  buttons->addWidget(FFitBtn);
  buttons->addSpacing(3);
  buttons->addWidget(FUpdateBtn);
  top->addLayout(buttons);
  FCurveBtns = new QWidget(FTopPnl);
  FCurveBtns->setToolTip("Select Curve for Fit");
  FCurveLayout = new QHBoxLayout(FCurveBtns);
  FCurveLayout->setContentsMargins(0, 0, 0, 0);
  top->addWidget(FCurveBtns);
  top->addStretch();
  layout->addWidget(FTopPnl);

  FSectionPlotPanel = new TVMRPlotPanel(this, PlotClassOf<TSimple>());
  FSectionPlotPanel->SetOnExportASCII([this](QObject* s) { FSectionPlotPanel->ExportASCIIDefault(s); });
  FSectionPlotPanel->SetExHDF5Disused(true);
  FSectionPlotPanel->SetExWJFDisused(true);
  layout->addWidget(FSectionPlotPanel, 1);
  FSectionPlot = static_cast<TSimple*>(FSectionPlotPanel->VMRPlot());

  // One model: the profile plot of the Gauss fit.
  auto fit = std::make_unique<TFittingVisualizerFCSGauss>(1, TPlotRect{0, 0, 400, 300}, nullptr);
  // The pointer is taken before the visualiser moves into its panel, which owns it from then on.
  FSectionFit = fit.get();
  FSectionFitPanel = new TVMRPlotPanel(this, std::move(fit));
  BindFitExport(*FSectionFitPanel, *FSectionFit);
  FSectionFitPanel->SetExHDF5Disused(true);
  FSectionFitPanel->SetExWJFDisused(true);
  FSectionFit->AddChannel(kFitGreen, "Gaussian Fit");
  FSectionFit->FittingRanges().SetActive(true);
  FSectionFit->FittingRanges().SetIsSet(false);
  FSectionFit->SetPlotHeadLine(false);
  FSectionFitPanel->hide();
  layout->addWidget(FSectionFitPanel, 1);

  // The ten curves are made once and reused: SetSectionCurves clears and refills them instead of
  // adding new ones.
  for (int32_t i = 0; i < kCurves; ++i)
    FSectionCurve[static_cast<size_t>(i)] =
        FSectionPlot->NewCurve(kFitGreen, "SectionCurve" + std::to_string(i), nullptr);
  FSectionPlot->Redraw();
  FFitBtn->hide();
  FCurveBtns->hide();
  connect(FFitBtn, &QToolButton::clicked, this, [this] { GaussFitClick(); });
  connect(FUpdateBtn, &QPushButton::clicked, this, [this] { GaussFitClick(); });
}

TSectionPanel::~TSectionPanel() = default;

// This stores the fit without drawing it; ReInit hands it to the visualiser and shows it.
void TSectionPanel::SetGaussFit(std::unique_ptr<TGaussFit> Value) {
  FGaussFit = std::move(Value);
}

const TFitBase* TSectionPanel::GaussFit() const {
  return FGaussFit.get();
}

void TSectionPanel::SetSectionCurves(const TCurvesData& Value) {
  FSectionCurves = Value;
  const std::vector<TCurveData>& curves = FSectionCurves.Curves;
  if (!curves.empty()) {
    FSectionPlot->SetXTitle(curves[0].XAxisTitle);
    FSectionPlot->SetXUnit(curves[0].XAxisUnit);
    FSectionPlot->SetXPrefix(pfMikro);
  }
  // All ten are cleared first, because a new section may fill fewer curves than the one before.
  for (TCurve* c : FSectionCurve) c->Clear();
  const bool coloured = FSectionCurves.IsRainbow || FSectionCurves.IsModulated;
  if (coloured && !curves.empty()) {
    const auto ri = static_cast<size_t>(
        std::clamp<int32_t>(FSectionCurves.RainbowIndex, 0, static_cast<int32_t>(curves.size()) - 1));
    size_t shown = ri, mi = ri;
    if (FSectionCurves.IsModulated && curves.size() > 1) {
      // The modulating curve is the other one of the first two: ri = 0 gives mi = 1, while ri = 1
      // or more gives mi = 0. With a single curve this branch is not taken and mi stays equal to
      // ri.
      mi = 1 - std::min<size_t>(ri, 1);
      shown = mi;
      FSectionPlot->SetYTitle(curves[mi].YAxisTitle + " (" + curves[ri].YAxisTitle + ")");
      FSectionPlot->SetYUnit(curves[mi].YAxisUnit);
    } else {
      FSectionPlot->SetYTitle(curves[ri].YAxisTitle);
      FSectionPlot->SetYUnit(curves[ri].YAxisUnit);
    }
    FSectionPlot->SetYPrefix(pfNone);
    const TCurveData& s = curves[shown];
    const size_t n = std::min(s.X.size(), s.Y.size());
    std::vector<double> rainbow(n), brightness(n, 1.0);
    for (size_t p = 0; p < n; ++p) {
      const double yr = p < curves[ri].Y.size() ? curves[ri].Y[p] : 0;
      // The value's place between the rainbow limits: with limits 1 and 5, a value of 3 gives 0.5.
      rainbow[p] = (yr - FSectionCurves.RainbowMin) / (FSectionCurves.RainbowMax - FSectionCurves.RainbowMin);
      if (FSectionCurves.IsModulated && !FSectionCurves.IsRainbow) {
        const double ym = p < curves[mi].Y.size() ? curves[mi].Y[p] : 0;
        // Brightness runs from 0.3 at ModulatedMin to 2.5 at ModulatedMax, and halfway between
        // them it is 1.4. In a rainbow view it stays at 1.
        brightness[p] = (ym - FSectionCurves.ModulatedMin) * 2.2 /
                            (FSectionCurves.ModulatedMax - FSectionCurves.ModulatedMin) +
                        0.3;
      }
    }
    // A coloured view draws one curve, in slot 0, whichever index the data came from.
    FSectionCurve[0]->Update(std::span<const double>(s.X.data(), n), std::span<const double>(s.Y.data(), n),
                             rainbow, brightness);
  } else {
    std::string title;
    if (!curves.empty()) FSectionPlot->SetYUnit(curves[0].YAxisUnit);
    FSectionPlot->SetYPrefix(pfNone);
    for (size_t i = 0; i < curves.size() && i < kCurves; ++i) {
      title += ", " + curves[i].YAxisTitle;
      const size_t n = std::min(curves[i].X.size(), curves[i].Y.size());
      // A curve without points stays undrawn, but its title is already part of the axis title.
      if (n == 0) continue;
      FSectionCurve[i]->Update(std::span<const double>(curves[i].X.data(), n),
                               std::span<const double>(curves[i].Y.data(), n));
      FSectionCurve[i]->SetColor(curves[i].CurveColor);
    }
    FSectionPlot->SetYTitle(title.size() >= 2 ? title.substr(2) : title);
  }
  FSectionPlot->Rescale();
  FSectionPlot->Redraw();
  FSectionPlotPanel->update();

  // The curves offered for fitting: not the rainbow layers.
  std::vector<std::string> names;
  std::vector<int64_t> indicators;
  std::vector<int32_t> refs;
  // Items and curves are numbered apart, since rainbow layers get no item. If curve 0 is a rainbow
  // layer and curve 1 is not, the first item has refs[0] = 1, and the fit data is still filed
  // under the curve's index, 1.
  for (size_t i = 0; i < curves.size() && i < kCurves; ++i) {
    if (curves[i].ImageLayerKind == ilkRainbow) continue;
    names.push_back(curves[i].CurveName);
    indicators.push_back(FSectionCurves.IsRainbow     ? int64_t{-2}
                         : FSectionCurves.IsModulated ? int64_t{-1}
                                                      : static_cast<int64_t>(curves[i].CurveColor));
    refs.push_back(static_cast<int32_t>(i));
    TGFDataCurve& data = FGaussianFitData[i];
    const size_t n = std::min(curves[i].X.size(), curves[i].Y.size());
    data.SetNumPoints(static_cast<int32_t>(n));
    std::copy_n(curves[i].X.begin(), n, data.X().begin());
    std::copy_n(curves[i].Y.begin(), n, data.Y().begin());
  }
  // The fit of the old curves leaves the visualiser, or its next drawing would place the range
  // from that fit's mask again.
  FSectionFit->SetLTFit(0, nullptr);
  FSectionFit->FittingRanges().SetIsSet(false);
  FSectionFit->FittingRanges().SetActive(true);
  std::string now, before;
  for (const std::string& s : names) now += s + "\n";
  for (int32_t i = 0; i < CurveItemCount(); ++i) before += CurveItemName(i) + "\n";
  const auto trimmed = [](const std::string& s) { return QString::fromStdString(s).trimmed(); };
  if (trimmed(now) != trimmed(before)) {
    ReplaceItems(names, indicators, refs);
    const bool any = !names.empty();
    FFitBtn->setVisible(any);
    FCurveBtns->setVisible(any);
    if (any) FCurveBtns->setFixedWidth(200 * static_cast<int32_t>(names.size()));
  } else {
    // The same names: the items keep the choice and refer to the new curves.
    for (size_t i = 0; i < FItems.size(); ++i) FItems[i].Curve = refs[i];
  }
  // Each new section starts on the profile plot. setChecked does not emit clicked, so
  // GaussFitClick does not run here and the panels are switched by hand.
  FSectionPlotPanel->show();
  FSectionFitPanel->hide();
  FFitBtn->setChecked(false);
  FUpdateBtn->hide();
}

void TSectionPanel::ReplaceItems(const std::vector<std::string>& names,
                                 const std::vector<int64_t>& indicators, const std::vector<int32_t>& curves) {
  // Checking the first button below emits toggled, which would start a fit if the flag were not
  // set.
  FUpdating = true;
  for (TItem& item : FItems) delete item.Button;
  FItems.clear();
  for (size_t i = 0; i < names.size(); ++i) {
    auto* b = new QRadioButton(QString::fromStdString(names[i]), FCurveBtns);
    b->setIcon(Indicator(indicators[i]));
    b->setAutoExclusive(true);
    FCurveLayout->addWidget(b);
    connect(b, &QRadioButton::toggled, this, [this](bool on) {
      if (on && !FUpdating) GaussFitClick();
    });
    FItems.push_back({b, curves[i], indicators[i]});
  }
  if (!FItems.empty()) FItems.front().Button->setChecked(true);
  FUpdating = false;
}

std::string TSectionPanel::CurveItemName(int32_t i) const {
  return i >= 0 && i < CurveItemCount() ? FItems[static_cast<size_t>(i)].Button->text().toStdString()
                                        : std::string();
}

int64_t TSectionPanel::CurveItemIndicator(int32_t i) const {
  return i >= 0 && i < CurveItemCount() ? FItems[static_cast<size_t>(i)].Indicator : 0;
}

int32_t TSectionPanel::ItemIndex() const {
  for (int32_t i = 0; i < CurveItemCount(); ++i)
    if (FItems[static_cast<size_t>(i)].Button->isChecked()) return i;
  return -1;
}

bool TSectionPanel::GetFitBtnState() const {
  return FFitBtn->isChecked();
}

std::string TSectionPanel::GetSelImageLayer() const {
  return CurveItemName(ItemIndex());
}

// Restores a choice by name without fitting. The first item of that name is taken, and an unknown
// name leaves the choice as it is.
void TSectionPanel::SetSelImageLayer(const std::string& Value) {
  for (TItem& item : FItems)
    if (item.Button->text().toStdString() == Value) {
      FUpdating = true;
      item.Button->setChecked(true);
      FUpdating = false;
      return;
    }
}

// What happens depends on the state of the fit button and not on who called, so a changed curve
// choice while fitting is off just shows the profile plot.
void TSectionPanel::GaussFitClick() {
  if (FFitBtn->isChecked()) {
    FUpdateBtn->show();
    FitGauss();
  } else {
    FSectionPlotPanel->show();
    FSectionFitPanel->hide();
    FUpdateBtn->hide();
  }
}

// Without a choice, or with fewer than two points, it returns before touching the panels, so the
// plot shown so far stays.
void TSectionPanel::FitGauss() {
  const int32_t item = ItemIndex();
  if (item < 0) return;
  const int32_t ci = FItems[static_cast<size_t>(item)].Curve;
  const TGFDataCurve& data = FGaussianFitData[static_cast<size_t>(ci)];
  if (data.NumPoints() < 2) return;
  FSectionPlotPanel->hide();
  FSectionFitPanel->show();
  TFittingRange& range = FSectionFit->FittingRanges();
  // r carries the marker range into the fit and is read again afterwards to place the markers.
  TSectionFitRange r;
  r.IsSet = range.IsSet();
  r.Lower = range.GetLower();
  r.Upper = range.GetUpper();
  // Assigning frees the previous fit. The visualiser works with a plain pointer to it, so the new
  // fit has to be set there before the redraw.
  FGaussFit = FitSectionProfile(data.X(), data.Y(), FResolution, r);
  FSectionFit->SetClickedModel(0);
  FSectionFit->SetLTFit(0, FGaussFit.get());
  if (static_cast<size_t>(ci) < FSectionCurves.Curves.size()) {
    FSectionFit->SetYTitle(FSectionCurves.Curves[static_cast<size_t>(ci)].YAxisTitle);
    FSectionFit->SetYUnit(FSectionCurves.Curves[static_cast<size_t>(ci)].YAxisUnit);
  }
  // The range the fit used, placed unclamped by the one before.
  range.SetIsSet(false);
  range.SetLower(r.Lower);
  range.SetUpper(r.Upper);
  range.SetIsSet(r.IsSet);
  FSectionFit->Redraw();
  FSectionFitPanel->update();
}

// Shows the stored fit without computing it. Since setChecked emits no click, the panels and the
// update button are set here to the state GaussFitClick would give them.
void TSectionPanel::ReInit() {
  FSectionFit->SetLTFit(0, FGaussFit.get());
  FSectionFit->Redraw();
  FSectionFitPanel->update();
  FSectionFitPanel->show();
  FSectionPlotPanel->hide();
  FFitBtn->setChecked(true);
  FUpdateBtn->show();
}

}  // namespace vsk
