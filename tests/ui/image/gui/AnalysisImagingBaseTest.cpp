// The base of the imaging analysis windows on the offscreen platform: the threshold filter and
// its edits, the active ROI, the method names, the user representations when layers go, the
// full-statistics decay, the per-pixel decay cache of the active channel with its ROI decay, and
// the whole-image start values on the OpenCL device.

#include "ui/image/gui/AnalysisImagingBaseForm.h"

#include <gtest/gtest.h>

#include <QAction>
#include <QMenu>
#include <QSignalSpy>
#include <QTest>

#include <algorithm>

#include <cmath>
#include <limits>
#include <memory>
#include <numeric>
#include <tuple>

#include "foundation/gui/ParamEdit.h"
#include "tests/fitting/GPUFitTest.h"
#include "tests/foundation/draw/RenderTest.h"
#include "tests/foundation/gui/GuiTest.h"
#include "tests/ui/image/FLIMLoaderFiles.h"
#include "tests/ui/image/gui/HistoPlotFixture.h"
#include "tests/ui/image/gui/ViewerFixtures.h"
#include "ui/image/Representation.h"
#include "ui/image/gui/FLIMPlots.h"
#include "ui/plot/CoordinateGrid.h"
#include "ui/plot/Curve.h"
#include "ui/plot/fitvis/FittingVisualizerGPU.h"
#include "ui/plot/Marker.h"

namespace vsk {
namespace {

using test::TPixelDecays;
constexpr double kNaN = std::numeric_limits<double>::quiet_NaN();

// A base window over one frame of `layers` ramp layers of 6 x 4 pixels.
struct TBaseWindow {
  explicit TBaseWindow(int32_t layers = 2) : Image(6, 4, 1e-7, nullptr, Specs(layers)) {
    Form.resize(400, 300);
    Form.FormCreate();
    Form.FFrames = std::make_unique<TImageFrames>();
    auto frame = std::make_unique<TImageFrame>();
    Form.FFrames->SetIntegratedFrame(std::move(frame));
    Form.FFrames->SetActiveFrame(-1);
  }
  static std::vector<test::TLayerSpec> Specs(int32_t n) {
    std::vector<test::TLayerSpec> specs;
    for (int32_t i = 0; i < n; ++i)
      specs.push_back({ilkIntensity, "0@Intensity", "L" + std::to_string(i), "Cnts", true});
    return specs;
  }
  TDecayData& Decays(int32_t channel) {
    TImageFrame* frame = Form.GetIndexedFrame(-1);
    if (!frame->GetDecayData(channel)) frame->SetDecayData(channel, std::make_unique<TDecayData>());
    return *frame->GetDecayData(channel);
  }
  test::TTestImage Image;
  TAnalysisImagingBaseForm Form;
};

TEST(AnalysisImagingBase, ThresholdBoundsPassAndOneStepOutsideDoesNot) {
  TBaseWindow w;
  TImageLayer threshold;
  threshold.SetDataLength(5, 1);
  const float values[5] = {9.5f, 10.0f, 20.0f, 20.5f, static_cast<float>(kNaN)};
  for (size_t x = 0; x < 5; ++x) threshold.Data()[x][0] = values[x];
  TImageLayer shown;
  shown.SetDataLength(5, 1);
  for (size_t x = 0; x < 5; ++x) shown.Data()[x][0] = 100.0f + static_cast<float>(x);
  // Without a threshold layer every pixel passes.
  EXPECT_EQ(w.Form.GetValXY(&shown, 0, 0), 100.0 / shown.GetOoM());
  EXPECT_TRUE(std::isnan(w.Form.GetValXY(nullptr, 0, 0)));
  w.Form.FThresholdLayer = &threshold;
  w.Form.FThresholdMin = 10;
  w.Form.FThresholdMax = 20;
  const bool passes[5] = {false, true, true, false, true};
  for (int32_t x = 0; x < 5; ++x)
    EXPECT_EQ(!std::isnan(w.Form.GetValXY(&shown, x, 0)), passes[x]) << "threshold " << values[x];
}

TEST(AnalysisImagingBase, TheEditThatRaisedTheEventWinsAnInvertedRange) {
  TBaseWindow w;
  TIntParamEdit low(&w.Form), high(&w.Form);
  w.Form.FThresholdMinEdit = &low;
  w.Form.FThresholdMaxEdit = &high;
  low.SetValue(10);
  high.SetValue(20);
  w.Form.UpdateThresholds(&low);
  EXPECT_EQ(w.Form.FThresholdMin, 10);
  EXPECT_EQ(w.Form.FThresholdMax, 20);
  low.SetValue(30);
  w.Form.UpdateThresholds(&low);
  EXPECT_EQ(high.Value(), 30);
  EXPECT_EQ(w.Form.FThresholdMax, 30);
  high.SetValue(5);
  w.Form.UpdateThresholds(&high);
  EXPECT_EQ(low.Value(), 5);
  EXPECT_EQ(w.Form.FThresholdMin, 5);
  EXPECT_EQ(w.Form.FThresholdMax, 5);
}

TEST(AnalysisImagingBase, ActiveROIAndNames) {
  TBaseWindow w;
  w.Form.SetActiveROIIdx(3);
  EXPECT_EQ(w.Form.ActiveROIIdx(), 0);
  w.Form.FAllowMultiROIs = true;
  w.Form.SetActiveROIIdx(3);
  EXPECT_EQ(w.Form.ActiveROIIdx(), 3);
  EXPECT_EQ(w.Form.DisplayElementAsIdx(dePhasorROI), 4);
  EXPECT_EQ(w.Form.DisplayElementAsIdx(deHistoPage), -1);
  using F = TAnalysisImagingBaseForm;
  for (TFittingMethod m : {fmFixedLT, fmVarLTMLE, fmDeconv, fmNone})
    EXPECT_EQ(F::StringAsFitterMethod(F::FitterMethodAsString(m)), m);
  EXPECT_EQ(F::FitterMethodAsString(fmSectioning), "fmSectioning");
  EXPECT_EQ(F::FitterMethodAsString(static_cast<TFittingMethod>(42)), "fmUnknown");
  EXPECT_EQ(F::StringAsFitterMethod("fmUnknown"), fmNone);
  EXPECT_EQ(F::StringAsFitterMethod("FMVARLT"), fmNone);
}

TEST(AnalysisImagingBase, RemovingLayersRenumbersTheUserRepresentations) {
  TBaseWindow w(10);
  TImageViewer& viewer = *w.Form.FImageViewer;
  viewer.AddImage(&w.Image.Data);
  TRepresentation* gone = viewer.NewRepresentation("User 1", false);
  gone->AddIndex(0, 6);
  TRepresentation* kept = viewer.NewRepresentation("User 2", false);
  kept->AddIndex(0, 2);
  kept->AddIndex(0, 9);
  TRepresentation* other = viewer.NewRepresentation("FLIM", false);
  other->AddIndex(0, 7);
  TImageFrame* frame = w.Image.Frames.Items(0);
  w.Form.UpdateUserDefRepr(5, 3, frame, &viewer, 1);
  ASSERT_EQ(frame->FUserDefReprs.size(), 1u);
  const TUserDefRepr& r = *frame->FUserDefReprs[0];
  EXPECT_EQ(r.FAnalysisChannel, 1);
  ASSERT_EQ(r.FDataIndices.size(), 2u);
  EXPECT_EQ(r.FDataIndices[0].Layer, 2);
  EXPECT_EQ(r.FDataIndices[1].Layer, 6);
  // One deconvolution list per user representation, the removed one's dropped.
  EXPECT_EQ(frame->FDeconvSettLists.size(), 1u);
  // A removal of nothing keeps both.
  w.Form.UpdateUserDefRepr(frame->Count(), 0, frame, &viewer, 1);
  EXPECT_EQ(frame->FUserDefReprs.size(), 2u);
  EXPECT_EQ(frame->FDeconvSettLists.size(), 2u);
}

TEST(AnalysisImagingBase, FullStatisticsDrawCountsPerBinWidth) {
  TBaseWindow w;
  TFittingVisualizerGPU plot(3, TPlotRect{0, 0, 200, 100}, nullptr);
  w.Form.FFitVisu = &plot;
  w.Form.FxAxis = {0, 4, 5};
  w.Form.FOverallDecayBinWidth = {4, 1, 0};
  w.Decays(0).SetOrgOverallDecay({400, 100, 7});
  w.Form.ToggleFullStats(true, false);
  ASSERT_EQ(plot.OrgCurve()->NumPoints(), 3);
  EXPECT_EQ(plot.OrgCurve()->GetY(0), 100);
  EXPECT_EQ(plot.OrgCurve()->GetY(1), 100);
  EXPECT_EQ(plot.OrgCurve()->GetY(2), 7);  // a stored width of 0 counts as 1
  EXPECT_EQ(plot.OrgCurve()->GetX(1), 4);
  EXPECT_TRUE(w.Form.GetChanged());
  w.Form.ToggleFullStats(false, false);
  EXPECT_EQ(plot.OrgCurve()->NumPoints(), 0);
}

// A window whose marginal-histogram hook selects the pixels of the first column.
class TColumnWindow : public TAnalysisImagingBaseForm {
 public:
  void LTHistoROIChange(TDisplayElement, TBoolMatrix& map, TROIElement*) override {
    for (auto& column : map) column.assign(column.size(), false);
    map[0].assign(map[0].size(), true);
    ++Calls;
  }
  int32_t Calls = 0;
};

struct TPlotSet {
  TPlotSet(TAnalysisImagingBaseForm& form, bool selected) {
    form.FHistoPlot = Histo = test::NewHistoPlot(false, selected);
    form.FHistoPlotROI = HistoROI = test::NewHistoPlot(false, selected);
    form.FPhasorHistPlot = Phasor = test::NewHistoPlot(true, selected);
    form.FPhasorHistPlotROI = PhasorROI = test::NewHistoPlot(true, selected);
  }
  ~TPlotSet() {
    for (THistogramPlot* p : {Histo, HistoROI, Phasor, PhasorROI}) test::FreeHistoPlot(p);
  }
  THistogramPlot *Histo, *HistoROI, *Phasor, *PhasorROI;
};

TEST(AnalysisImagingBase, AROIPageHistogramSelectionBecomesTheImageROI) {
  test::TTestImage image(6, 4, 1e-7);
  TColumnWindow form;
  form.FormCreate();
  form.FImageViewer->AddImage(&image.Data);
  TPlotSet plots(form, true);
  TBoolMatrix map(6, std::vector<bool>(4, false));
  bool changed = true;
  form.HistoPlotROIChange(plots.HistoROI, deMargDistROI, map, changed);
  EXPECT_FALSE(changed);
  EXPECT_EQ(form.Calls, 1);
  EXPECT_TRUE(map[0][3]);
  EXPECT_FALSE(map[1][0]);
  ASSERT_GE(form.FImageViewer->VectorROI().Count(), 1);
  EXPECT_NE(dynamic_cast<TROIMap*>(form.FImageViewer->VectorROI().Items(0)), nullptr);
  for (THistogramPlot* p : {plots.Histo, plots.HistoROI, plots.Phasor, plots.PhasorROI})
    EXPECT_EQ(test::HistoPlotSelections(*p), 0);

  // A phasor element on a plot that is not in phasor mode is left alone.
  TPlotSet again(form, true);
  form.HistoPlotROIChange(again.Histo, dePhasor, map, changed);
  EXPECT_EQ(test::HistoPlotSelections(*again.HistoROI), 1);
}

class THistogrammerWindow : public TAnalysisImagingBaseForm {
 public:
  void UpdateHistogrammer(bool ROI) override { Updates.push_back(ROI); }
  std::vector<bool> Updates;
};

TEST(AnalysisImagingBase, NewHistogramSettingsDropTheWholeImageSelectionAndUpdateBothHistograms) {
  THistogrammerWindow form;
  form.FormCreate();
  TPlotSet plots(form, true);
  form.HistoSelectorChanged(nullptr);
  EXPECT_EQ(test::HistoPlotSelections(*plots.Histo), 0);
  EXPECT_EQ(test::HistoPlotSelections(*plots.HistoROI), 1);  // the ROI page keeps its own
  EXPECT_EQ(form.Updates, (std::vector<bool>{true, false}));
}

TEST(AnalysisImagingBase, ClearingAWholeImageSelectionClearsTheROIMap) {
  test::TTestImage image(6, 4, 1e-7);
  TColumnWindow form;
  form.FormCreate();
  form.FImageViewer->AddImage(&image.Data);
  TPlotSet plots(form, false);
  const struct {
    TDisplayElement Element;
    THistogramPlot* Plot;
    bool Clears;
  } cases[] = {{deMargDist, plots.Histo, true},
               {dePhasor, plots.Phasor, true},
               {deMargDistROI, plots.HistoROI, false},
               {dePhasorROI, plots.PhasorROI, false}};
  for (const auto& c : cases) {
    SCOPED_TRACE(static_cast<int>(c.Element));
    TBoolMatrix map(6, std::vector<bool>(4, true));
    bool changed = false;
    form.HistoPlotROIChange(c.Plot, c.Element, map, changed);
    EXPECT_EQ(changed, c.Clears);
    EXPECT_EQ(map[2][2], !c.Clears);
  }
  EXPECT_EQ(form.Calls, 0);
}

TEST(AnalysisImagingBase, TheViewersROIChangesReachTheROIPage) {
  test::TTestImage image(6, 4, 1e-7);
  TAnalysisImagingBaseForm form;
  form.FormCreate();
  form.FImageViewer->AddImage(&image.Data);
  QSignalSpy spy(&form, &TAnalysisImagingBaseForm::OnROINeedsUpdate);
  form.FImageViewer->InvertROIClick();
  EXPECT_EQ(spy.count(), 1);
  form.FImageViewer->ClearROIClick();
  EXPECT_EQ(spy.count(), 2);
  // A removal the window makes itself, without notice, raises none.
  form.FImageViewer->ClearAllROIs(false, false, false);
  EXPECT_EQ(spy.count(), 2);
}

// A window laid out as the imaging windows are for what the base serves: the viewer on an
// 8 x 6 ramp image (values 1 … 48), two threshold edits applied by Return, and the whole-image
// and ROI-page histograms over 0 … 100 whose selections go through the base's hand-over; its
// histogram hook selects the pixels whose intensity lies in the selected range.
class TMouseWindow : public TAnalysisImagingBaseForm {
 public:
  TMouseWindow() : Image(8, 6, 1e-7) {
    resize(1000, 720);
    FormCreate();
    FImageViewer->setGeometry(0, 0, 400, 400);
    FImageViewer->AddImage(&Image.Data);
    TRepresentation* rep = FImageViewer->NewRepresentation("View", false);
    rep->AddIndex(0, 0);
    FImageViewer->Timer()->stop();
    for (auto [edit, y, value] :
         {std::tuple{&FThresholdMinEdit, 420, 10}, std::tuple{&FThresholdMaxEdit, 460, 20}}) {
      auto* box = new TIntParamEdit(this);
      box->SetMaxValue(1000000);
      box->SetValue(value);
      box->setGeometry(10, y, 120, 28);
      *edit = box;
      connect(box, &TParamEdit::OnApply, this, [this, box] { UpdateThresholds(box); });
    }
    FHistoPlot = test::NewShownHistoPlot(this, QRect(420, 0, 560, 340), false, HistoPanel);
    FHistoPlotROI = test::NewShownHistoPlot(this, QRect(420, 360, 560, 340), false, HistoPanelROI);
    HistoPlotSetOnROIChanged(*FHistoPlot, [this] { Selected(FHistoPlot, deMargDist); });
    HistoPlotSetOnROIChanged(*FHistoPlotROI, [this] { Selected(FHistoPlotROI, deMargDistROI); });
    FThresholdLayer = Image.Layer(0);
    show();
    QCoreApplication::processEvents();
    FImageViewer->DoPaint();
  }
  void UpdateHistogrammer(bool ROI) override { Updates.push_back(ROI); }
  void LTHistoROIChange(TDisplayElement, TBoolMatrix& map, TROIElement* element) override {
    const TImageLayer& intensity = *Image.Layer(0);
    for (size_t x = 0; x < map.size(); ++x)
      for (size_t y = 0; y < map[x].size(); ++y) map[x][y] = element->IsInROI(intensity.Data()[x][y], 0);
  }
  // As the windows do: a fresh map of the viewer's size, handed over with the plot's selection.
  void Selected(THistogramPlot* plot, TDisplayElement element) {
    ROIChange();
    LastMap.assign(8, std::vector<bool>(6, true));
    LastChanged = false;
    HistoPlotROIChange(plot, element, LastMap, LastChanged);
  }
  // Types the text into the edit, the whole text replaced, and presses Return.
  static void Type(TIntParamEdit* edit, const char* text) {
    edit->Editor()->setFocus();
    edit->Editor()->selectAll();
    QTest::keyClicks(edit->Editor(), text);
    QTest::keyClick(edit->Editor(), Qt::Key_Return);
  }
  int32_t Passing() {
    int32_t n = 0;
    for (int32_t x = 0; x < 8; ++x)
      for (int32_t y = 0; y < 6; ++y) n += !std::isnan(GetValXY(Image.Layer(1), x, y));
    return n;
  }
  static int32_t Count(const TBoolMatrix& map) {
    int32_t n = 0;
    for (const auto& column : map) n += static_cast<int32_t>(std::count(column.begin(), column.end(), true));
    return n;
  }
  test::TTestImage Image;
  QWidget* HistoPanel = nullptr;
  QWidget* HistoPanelROI = nullptr;
  std::vector<bool> Updates;
  TBoolMatrix LastMap;
  bool LastChanged = false;
};

TEST(AnalysisImagingBaseMouse, TypedThresholdsFilterThePixelsAndDropTheWholeImageSelection) {
  TMouseWindow w;
  test::DragSelection(w.HistoPanel, *w.FHistoPlot, {29.5, 50}, {40.5, 50});
  ASSERT_EQ(test::HistoPlotSelections(*w.FHistoPlot), 1);
  w.Updates.clear();
  w.FROIIsActive = true;
  const struct {
    const char* Name;
    bool Min;  // typed into the minimum edit, else into the maximum edit
    const char* Text;
    double Low, High;  // the threshold range after Return, which both edits show
  } cases[] = {{"minimum", true, "12", 12, 20},
               {"maximum", false, "30", 12, 30},
               {"minimum above the maximum takes it along", true, "40", 40, 40},
               {"maximum below the minimum takes it along", false, "5", 5, 5},
               {"both bounds pass", false, "9", 5, 9}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.Name);
    TMouseWindow::Type(c.Min ? w.FThresholdMinEdit : w.FThresholdMaxEdit, c.Text);
    EXPECT_EQ(w.FThresholdMin, c.Low);
    EXPECT_EQ(w.FThresholdMax, c.High);
    EXPECT_EQ(w.FThresholdMinEdit->Value(), c.Low);
    EXPECT_EQ(w.FThresholdMaxEdit->Value(), c.High);
    // The intensities 1 … 48 in the range pass, the others are NaN.
    EXPECT_EQ(w.Passing(), static_cast<int32_t>(c.High - c.Low + 1));
    ASSERT_FALSE(w.Updates.empty());
    EXPECT_TRUE(w.Updates.back());  // with the ROI page's flag
  }
  EXPECT_EQ(w.Updates.size(), std::size(cases));
  // The whole-image histogram's selection no longer matches its pixels.
  EXPECT_EQ(test::HistoPlotSelections(*w.FHistoPlot), 0);
}

TEST(AnalysisImagingBaseMouse, AHistogramRangeDraggedOnTheROIPageBecomesTheActiveImageROI) {
  TMouseWindow w;
  QSignalSpy notices(&w, &TAnalysisImagingBaseForm::OnROINeedsUpdate);
  test::DragSelection(w.HistoPanel, *w.FHistoPlot, {29.5, 50}, {40.5, 50});
  ASSERT_EQ(test::HistoPlotSelections(*w.FHistoPlot), 1);
  EXPECT_EQ(TMouseWindow::Count(w.LastMap), 11);  // the whole-image range 30 … 40 first

  // Single-ROI windows put it into slot 0 whatever index is asked for.
  const struct {
    const char* Name;
    bool Multi;
    int32_t Asked, Slot;
  } cases[] = {{"single ROI", false, 2, 0}, {"several ROIs", true, 2, 2}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.Name);
    w.FAllowMultiROIs = c.Multi;
    w.SetActiveROIIdx(c.Asked);
    test::ChooseHistoTool(w.HistoPanelROI, 1);
    test::DragSelection(w.HistoPanelROI, *w.FHistoPlotROI, {9.5, 50}, {20.5, 50});
    // The intensities 10 … 20 are the ROI's pixels.
    EXPECT_EQ(TMouseWindow::Count(w.LastMap), 11);
    EXPECT_TRUE(w.LastMap[1][3]);   // 10
    EXPECT_FALSE(w.LastMap[3][3]);  // 22
    EXPECT_FALSE(w.LastChanged);
    const TROIElementList& rois = w.FImageViewer->VectorROI();
    ASSERT_GT(rois.Count(), c.Slot);
    EXPECT_NE(dynamic_cast<const TROIMap*>(rois.Items(c.Slot)), nullptr);
    // Neither ROI-page plot nor the whole-image one keeps a selection.
    EXPECT_EQ(test::HistoPlotSelections(*w.FHistoPlotROI), 0);
    EXPECT_EQ(test::HistoPlotSelections(*w.FHistoPlot), 0);
  }
  EXPECT_EQ(notices.count(), 3);

  // Deleting the whole-image selection from its menu clears the ROI map and marks the change.
  w.SetActiveROIIdx(0);
  test::ChooseHistoTool(w.HistoPanel, 1);
  test::DragSelection(w.HistoPanel, *w.FHistoPlot, {29.5, 50}, {40.5, 50});
  test::ChooseHistoTool(w.HistoPanel, 7);
  EXPECT_EQ(test::HistoPlotSelections(*w.FHistoPlot), 0);
  EXPECT_TRUE(w.LastChanged);
  EXPECT_EQ(TMouseWindow::Count(w.LastMap), 0);
}

TEST(AnalysisImagingBaseMouse, ARectangleDrawnInTheViewerReachesTheROIPage) {
  TMouseWindow w;
  QSignalSpy notices(&w, &TAnalysisImagingBaseForm::OnROINeedsUpdate);
  TImageViewer& viewer = *w.FImageViewer;
  for (QAction* a : viewer.ROIMenu()->actions())
    if (a->text() == "Rectangle") a->trigger();
  ASSERT_EQ(viewer.GetROISelectionModeStr(), "Rectangle");
  TRepresentation& rep = *viewer.GetRespresentation(0);
  const QPoint a(rep.XToScreen(1), rep.YToScreen(1)), b(rep.XToScreen(4), rep.YToScreen(3));
  QWidget* view = viewer.View();
  QTest::mouseMove(view, a);
  QTest::mousePress(view, Qt::LeftButton, {}, a);
  QMouseEvent move(QEvent::MouseMove, QPointF(b), QPointF(view->mapToGlobal(b)), Qt::NoButton, Qt::LeftButton,
                   Qt::NoModifier);
  QCoreApplication::sendEvent(view, &move);
  QTest::mouseRelease(view, Qt::LeftButton, {}, b);
  ASSERT_EQ(viewer.VectorROI().Count(), 1);
  EXPECT_EQ(notices.count(), 1);
}

class AnalysisImagingBaseDecays : public test::SDVRCatalogFixture {};

TEST_F(AnalysisImagingBaseDecays, TheActiveChannelsCacheFeedsItsROIDecay) {
  test::WriteDecayFile(Path("Cells.sdvr"), 6, 4, 1, [](int32_t, int32_t x, int32_t y) {
    TPixelDecays d{{3, {}}};
    d[0].second[15] = static_cast<uint16_t>(10 + x + 6 * y);
    return d;
  });
  TBaseWindow w;
  w.Form.FVMRSDVR = Attach("Cells.sdvr");
  w.Form.FLoadChannels.set(3);
  w.Form.FActiveChannel = 1;
  w.Form.FxAxis.assign(128, 0);
  w.Form.FOverallDecayBinWidth.assign(128, 1);
  w.Form.FImageViewer->AddImage(&w.Image.Data);
  TBoolMatrix roi(6, std::vector<bool>(4, false));
  roi[2][1] = roi[3][1] = true;
  w.Form.FFrames->SetROIMask(roi, 0);
  w.Form.LoadROIDecay(0);
  ASSERT_EQ(w.Form.FPixelDecayCaches.size(), 2u);
  EXPECT_EQ(w.Form.FPixelDecayCaches[0], nullptr);
  ASSERT_NE(w.Form.ActivePixelDecayCache(), nullptr);
  EXPECT_EQ(w.Form.ActivePixelDecayCache()->ChannelNumber, 1);
  const TROIDecayFit& entry = *w.Decays(1).GetListEntry(0);
  EXPECT_EQ(entry.OrgDecay()[15], (10 + 2 + 6) + (10 + 3 + 6));
  EXPECT_EQ(entry.Decay()[15], entry.OrgDecay()[15]);

  // A load that fails leaves no cache behind and tells why.
  TBaseWindow failing;
  failing.Form.FVMRSDVR = Attach("Absent.sdvr");
  failing.Form.FLoadChannels.set(3);
  failing.Form.LoadROIDecay(0);
  EXPECT_TRUE(failing.Form.FPixelDecayCaches.empty());
  EXPECT_EQ(failing.Form.LastError(), "Missing sdvr file or loader");
  EXPECT_EQ(failing.Decays(0).ROIDecayFitListCount(), 0);
}

// 128 bins of 0.1 ns of exponentials (equal amplitudes) convolved with a Gaussian IRF at 1.5 ns,
// on a background of 2.
std::vector<float> PlantedDecay(std::initializer_list<double> taus) {
  std::vector<float> decay(128);
  for (size_t i = 0; i < decay.size(); ++i) {
    const double t = static_cast<double>(i) * 0.1 - 1.5;
    double v = 2;
    for (const double tau : taus)
      v += 5e4 * 0.1 / tau * std::exp(-t / tau + 0.01 / (2 * tau * tau)) * 0.5 *
           std::erfc(-(t / 0.1 - 0.1 / tau) / std::sqrt(2.0));
    decay[i] = static_cast<float>(v);
  }
  return decay;
}

// The decay on the whole-image data and a time axis of one unit per bin.
void PlantWholeImageDecay(TBaseWindow& w, const std::vector<float>& decay) {
  w.Decays(0).SetOverallDecay(decay);
  w.Form.FOverallDecayBinWidth.assign(decay.size(), 1);
  w.Form.FxAxis.resize(decay.size());
  std::iota(w.Form.FxAxis.begin(), w.Form.FxAxis.end(), 0.0f);
  w.Form.FDecayResolution = 1e-10;
}

// The time-axis values of the first and last points a mask takes.
std::pair<float, float> MaskSpan(const std::vector<int32_t>& mask, const std::vector<float>& axis) {
  const auto first = std::find_if(mask.begin(), mask.end(), [](int32_t v) { return v > 0; });
  const auto last = std::find_if(mask.rbegin(), mask.rend(), [](int32_t v) { return v > 0; });
  if (first == mask.end()) return {NAN, NAN};
  return {axis[static_cast<size_t>(first - mask.begin())], axis[static_cast<size_t>(mask.rend() - last - 1)]};
}

class AnalysisImagingBaseFit : public test::GPUFitTest {};

TEST_F(AnalysisImagingBaseFit, FRETStartValuesFitTwoExponentials) {
  TBaseWindow w;
  const std::vector<float> decay = PlantedDecay({0.5, 3.0});
  PlantWholeImageDecay(w, decay);
  TFittingVisualizerGPU plot(3, TPlotRect{0, 0, 200, 100}, nullptr),
      plotROI(3, TPlotRect{0, 0, 200, 100}, nullptr);
  plot.AddChannel(RGBToColor(0, 128, 0), "Initial Fit");
  plotROI.AddChannel(RGBToColor(0, 128, 0), "Initial Fit: ROI");
  w.Form.FFitVisu = &plot;
  w.Form.FFitVisuROI = &plotROI;
  w.Form.FindInit(true, 1, 0, false);
  EXPECT_EQ(plot.ClickedModel(), 1);
  TInitFLIMBase* fit = w.Decays(0).OverallFit();
  ASSERT_NE(fit, nullptr);
  EXPECT_TRUE(fit->IsCalculated());
  EXPECT_EQ(fit->DoFRET(), 1);
  EXPECT_EQ(w.Form.GetIndexedFrame(-1)->NumExp(), 2);
  EXPECT_EQ(w.Form.FFitterNumExpon, 2);
  EXPECT_TRUE(w.Form.GetChanged());
  // With the recalculation flag the number of exponentials stays and the flag clears.
  w.Form.GetIndexedFrame(-1)->SetNumExp(4);
  w.Form.FDoRecalcFLIM = true;
  w.Form.FindInit(false, 0, 0, false);
  EXPECT_EQ(w.Form.GetIndexedFrame(-1)->NumExp(), 4);
  EXPECT_FALSE(w.Form.FDoRecalcFLIM);

  // A ROI without a computed decay keeps no fit; one with a decay clicks model 2 with FRET.
  w.Form.FindInitROI(0, true, 1, 0, false);
  EXPECT_EQ(w.Decays(0).GetListEntry(0)->ROIInitFit(), nullptr);
  w.Decays(0).GetListEntry(0)->SetDecay(decay);
  w.Form.FindInitROI(0, true, 1, 0, false);
  ASSERT_NE(w.Decays(0).GetListEntry(0)->ROIInitFit(), nullptr);
  EXPECT_EQ(plotROI.ClickedModel(), 2);
  EXPECT_EQ(w.Form.GetIndexedFrame(-1)->NumExp(), 4);  // a ROI fit leaves the frame's number
  // The ROI plot's range markers stand on the points its new fit takes.
  const auto [lower, upper] = MaskSpan(w.Decays(0).GetListEntry(0)->ROIInitFit()->DecayMask(), w.Form.FxAxis);
  EXPECT_TRUE(plotROI.FittingRanges().IsSet());
  EXPECT_EQ(plotROI.GetLower(), lower);
  EXPECT_EQ(plotROI.GetUpper(), upper);
}

// The whole-image fit plot in a shown panel, as the windows make it: one channel, the range
// markers shown but not yet set.
struct TShownFitPlot {
  TShownFitPlot() {
    TVMRPlotPanel* panel = nullptr;
    Panel = MakeFLIMFitPanel(Host.get(), nullptr, panel, Plot);
    Panel->setGeometry(0, 0, 800, 400);
    Panel->show();
    Plot->AddChannel(RGBToColor(0, 128, 0), "Initial Fit");
    Plot->FittingRanges().SetActive(true);
    Plot->FittingRanges().SetIsSet(false);
    Plot->SetPlotHeadLine(false);
    QCoreApplication::processEvents();
  }
  // Drags a marker with the left button to the plot's x value `To`, on the grid's middle line.
  void Drag(const TMarker* Marker, double To) {
    Plot->Redraw();
    Panel->repaint();
    QCoreApplication::processEvents();
    const TCoordinateGrid* grid = Plot->Plot()->Grid();
    const int32_t y = (grid->DrawRect().Top + grid->DrawRect().Bottom) / 2 + Plot->DrawRect().Top;
    test::DragInSteps(Panel, QPoint(grid->XToScreen(Marker->X()), y), QPoint(grid->XToScreen(To), y));
  }
  std::unique_ptr<QWidget> Host = test::ShownHost(900, 500);
  QWidget* Panel = nullptr;
  TFittingVisualizerGPU* Plot = nullptr;
};

TEST_F(AnalysisImagingBaseFit, DraggedRangeMarkersBoundTheNextStartValueFit) {
  TBaseWindow w;
  PlantWholeImageDecay(w, PlantedDecay({2.0}));
  TShownFitPlot shown;
  TFittingVisualizerGPU& plot = *shown.Plot;
  w.Form.FFitVisu = &plot;
  const std::vector<float>& axis = w.Form.FxAxis;

  // The first search fits the whole decay; the markers come to its first and last point.
  w.Form.FindInit(false, 0, 0, false);
  TInitFLIMBase* fit = w.Decays(0).OverallFit();
  ASSERT_NE(fit, nullptr);
  ASSERT_TRUE(fit->IsCalculated());
  const auto [first, last] = MaskSpan(fit->DecayMask(), axis);
  EXPECT_LT(first, 5);
  EXPECT_GT(last, 120);
  EXPECT_TRUE(plot.FittingRanges().IsSet());
  EXPECT_EQ(plot.GetLower(), first);
  EXPECT_EQ(plot.GetUpper(), last);

  const struct {
    const char* Name;
    double Lower, Upper;  // where the lower and the upper marker are dragged
  } cases[] = {{"inside", 30, 90}, {"wider again", 10, 110}, {"crossed", 100, 40}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.Name);
    shown.Drag(plot.FittingRanges().MarkerLower(), c.Lower);
    shown.Drag(plot.FittingRanges().MarkerUpper(), c.Upper);
    // A pixel is a fraction of a bin here: the markers land within half a bin of the release.
    const double lo = std::min(c.Lower, c.Upper), hi = std::max(c.Lower, c.Upper);
    EXPECT_NEAR(plot.GetLower(), lo, 0.5);
    EXPECT_NEAR(plot.GetUpper(), hi, 0.5);
    const double dragLo = plot.GetLower(), dragHi = plot.GetUpper();

    w.Form.FindInit(false, 0, 0, false);
    fit = w.Decays(0).OverallFit();
    ASSERT_NE(fit, nullptr);
    EXPECT_TRUE(fit->IsCalculated());
    const std::vector<int32_t>& mask = fit->DecayMask();
    ASSERT_EQ(mask.size(), axis.size());
    for (size_t k = 0; k < mask.size(); ++k)
      EXPECT_EQ(mask[k] > 0, axis[k] >= dragLo && axis[k] <= dragHi) << "bin " << k;
    // The markers now stand on the bins the fit took, and the plot shows that fit.
    const auto [lower, upper] = MaskSpan(mask, axis);
    EXPECT_EQ(plot.GetLower(), lower);
    EXPECT_EQ(plot.GetUpper(), upper);
    EXPECT_EQ(plot.GetDecayFit(0)->DecayMask(), mask);
  }
  plot.Redraw();
  shown.Panel->repaint();
  test::SaveRender(test::Grab(*shown.Panel), "imaging_base_fit_range");
}

}  // namespace
}  // namespace vsk
