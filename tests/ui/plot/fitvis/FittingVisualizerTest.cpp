// The fit visualisers without a window: the recommended and pinned model, the fit range and
// its conversion to and from the point mask, the tab-separated export against hand-written
// files, and fits handed over from a worker while the view draws.
#include <gtest/gtest.h>

#include <QImage>
#include <QPainter>

#include <atomic>
#include <filesystem>
#include <fstream>
#include <limits>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "tests/ui/plot/FitVisualizerFits.h"
#include "ui/plot/BaseMonoPlot.h"
#include "ui/plot/Curve.h"
#include "ui/plot/fitvis/FittingVisualizer.h"
#include "ui/plot/fitvis/FittingVisualizerGPU.h"
#include "ui/plot/Marker.h"
#include "ui/plot/PlotCanvas.h"

namespace vsk {
namespace {

using test::MakeFCSFit;
using test::MakeGaussFit;

// Binary mode keeps each CR LF as two characters, so the text can be compared byte for byte. A
// file that cannot be opened gives an empty string, not an error.
std::string ReadFile(const std::filesystem::path& p) {
  std::ifstream in(p, std::ios::binary);
  std::stringstream s;
  s << in.rdbuf();
  return s.str();
}

// Lines joined with CR LF, the last one ended too.
std::string Lines(std::initializer_list<const char*> lines) {
  std::string s;
  for (const char* l : lines) s += std::string(l) + "\r\n";
  return s;
}

// A scratch folder that lives as long as the object. The process id keeps test processes running
// side by side apart, the object's address keeps objects alive at the same time within one process
// apart.
class TempDir {
 public:
  TempDir() {
    Path = std::filesystem::temp_directory_path() / ("fitvis_" + std::to_string(::getpid()) + "_" +
                                                     std::to_string(reinterpret_cast<uintptr_t>(this)));
    std::filesystem::create_directories(Path);
  }
  // Takes the files written by the test along with the folder, so a check that reads a file has to
  // run while the object is alive.
  ~TempDir() { std::filesystem::remove_all(Path); }
  std::filesystem::path Path;
};

// --- model choice and fit range --------------------------------------------------------------

TEST(FitVisualizer, RecommendsTheBestScoreWithTheLowerIndexOnATieAndPinsClampedModels) {
  // Scores 0.9 at index 1 and again at index 3 make the tie, and index 1 wins. As long as nothing
  // is pinned, the selected model is the recommended one.
  TFittingVisualizerFCSGauss viz(5, {0, 0, 700, 400}, nullptr);
  viz.AddChannel(0x00FF00, "A");
  const auto fit = MakeFCSFit({0.2f, 0.9f, 0.5f, 0.9f, 0.1f});
  ASSERT_EQ(fit->Count(), 5);
  viz.SetLTFit(0, fit.get());
  viz.Redraw();
  EXPECT_EQ(viz.Recommendedmodel(), 1);
  EXPECT_EQ(viz.GetFSelectedModel(), 1);
  // Five models make 0 to 4 the valid range, so 7 is pinned as 4 and -3 further down as 0. A pin
  // overrides the recommendation in GetFSelectedModel().
  viz.SetClickedModel(7);
  EXPECT_EQ(viz.ClickedModel(), 4);
  EXPECT_EQ(viz.GetFSelectedModel(), 4);
  // The pin stays at 0 for the rest of the test, which is why the later checks ask for
  // Recommendedmodel() and not for the selected one.
  viz.SetClickedModel(-3);
  EXPECT_EQ(viz.ClickedModel(), 0);
  // The caller's fit is never kept: a change to it after the hand-over does not show.
  fit->Items(4)->SetScore(5);
  // A shared fit would now recommend model 4, whose score of 5 beats 0.9. The result stays 1
  // because the visualiser works on its own copy.
  viz.Redraw();
  EXPECT_EQ(viz.Recommendedmodel(), 1);
  // A model that is not plotted is never recommended.
  auto hidden = MakeFCSFit({0.2f, 0.9f, 0.5f, 0.9f, 0.1f});
  // With both 0.9 scores hidden, 0.2, 0.5 and 0.1 are left, so index 2 wins. The flags are set
  // before the hand-over, since later changes would not reach the copy.
  hidden->Items(1)->SetIsPlotted(false);
  hidden->Items(3)->SetIsPlotted(false);
  viz.SetLTFit(0, hidden.get());
  viz.Redraw();
  EXPECT_EQ(viz.Recommendedmodel(), 2);
}

TEST(FitVisualizer, AnFCSHandOverFixesTheXMinimumAtTheFirstLag) {
  TFittingVisualizerFCSGauss viz(5, {0, 0, 700, 400}, nullptr);
  viz.AddChannel(0x00FF00, "A");
  const auto fit = MakeFCSFit({0.5f, 0.5f, 0.5f, 0.5f, 0.5f});
  viz.SetLTFit(0, fit.get());
  EXPECT_TRUE(viz.Plot()->XHasMinFixed());
  EXPECT_FLOAT_EQ(static_cast<float>(viz.Plot()->XMinFixed()), fit->TimeAxis().front());
  // Out of range and other classes leave nothing.
  viz.SetLTFit(3, fit.get());
  EXPECT_EQ(viz.GetLTFit(3), nullptr);
  ASSERT_NE(viz.GetLTFit(0), nullptr);
  // A different pointer shows that the channel holds a copy. Changes meant for the visualiser have
  // to go through GetLTFit(), as the mask changes in the next test do.
  EXPECT_NE(viz.GetLTFit(0), fit.get());
  viz.SetLTFit(0, nullptr);
  EXPECT_EQ(viz.GetLTFit(0), nullptr);
}

TEST(FitVisualizer, TheRangeConvertsToAndFromThePointMask) {
  TFittingVisualizerFCSGauss viz(1, {0, 0, 700, 400}, nullptr);
  viz.AddChannel(0x00FF00, "Profile");
  // Fresh: not set, lower 0, upper the larger marker position (−1).
  EXPECT_EQ(viz.GetLower(), 0);
  EXPECT_EQ(viz.GetUpper(), -1);
  const auto fit = MakeGaussFit(11);
  viz.SetLTFit(0, fit.get());
  // Inactive: the mask stays whole.
  viz.SetLower(2);
  viz.SetUpper(6);
  viz.SetFitMaskfromPlotRange(0);
  EXPECT_EQ(viz.GetLTFit(0)->DecayMaskPoints(), 11);

  viz.FittingRanges().SetActive(true);
  EXPECT_TRUE(viz.FittingRanges().MarkerLower()->Visible());
  viz.FittingRanges().SetIsSet(true);
  EXPECT_EQ(viz.GetLower(), 2);
  viz.SetFitMaskfromPlotRange(0);
  const std::vector<int32_t>& mask = viz.GetLTFit(0)->DecayMask();
  // Both ends belong to the range: 2 to 6 keeps five of the eleven points.
  for (size_t k = 0; k < mask.size(); ++k) EXPECT_EQ(mask[k] > 0, k >= 2 && k <= 6) << k;

  // Set: the lower end never passes the upper one and back.
  viz.SetLower(8);
  EXPECT_EQ(viz.GetLower(), 6);
  viz.SetUpper(1);
  EXPECT_EQ(viz.GetUpper(), 6);

  // A mask above the set range: the lower end is clamped by the old upper one.
  std::vector<int32_t> high(11, 0);
  for (size_t k = 8; k <= 10; ++k) high[k] = 1;
  viz.GetLTFit(0)->SetDecayMask(high);
  // Restores a range of 2 to 6 before the mask is read. The lower end is moved first: 8 is cut to
  // the old upper end 6, then the upper end goes to 10. The result is 6 to 10, although the mask
  // starts at 8.
  viz.SetLower(2);
  viz.SetPlotRangefromFitMask(0);
  EXPECT_EQ(viz.GetLower(), 6);
  EXPECT_EQ(viz.GetUpper(), 10);

  // A channel without fit gives 0 … 0.
  viz.AddChannel(0xFF0000, "None");
  viz.FittingRanges().SetIsSet(false);
  viz.SetPlotRangefromFitMask(1);
  EXPECT_EQ(viz.GetUpper(), 0);
}

TEST(FitVisualizer, TheFirstCurveWithAFitPlacesTheActiveRangeAndAnEmptyMaskHidesChiSquare) {
  TFittingVisualizerFCSGauss viz(1, {0, 0, 700, 400}, nullptr);
  viz.AddChannel(0x00FF00, "Profile");
  viz.FittingRanges().SetActive(true);
  auto none = MakeGaussFit(11);
  none->SetDecayMask(std::vector<int32_t>(11, 0));
  viz.SetLTFit(0, none.get());
  // With no point in the mask there is nothing to place the range on, so it stays unset and is
  // still free for the next fit to place.
  viz.Redraw();
  EXPECT_TRUE(std::isnan(viz.Plot()->ChiSquare()));
  EXPECT_FALSE(viz.FittingRanges().IsSet());

  auto fit = MakeGaussFit(11);
  std::vector<int32_t> mask(11, 1);
  // Dropping the first and last of eleven points leaves 1 to 9, the range expected after the
  // redraw.
  mask[0] = mask[10] = 0;
  fit->SetDecayMask(mask);
  viz.SetLTFit(0, fit.get());
  viz.Redraw();
  EXPECT_FLOAT_EQ(static_cast<float>(viz.Plot()->ChiSquare()), 1.25f);
  EXPECT_TRUE(viz.FittingRanges().IsSet());
  EXPECT_EQ(viz.GetLower(), 1);
  EXPECT_EQ(viz.GetUpper(), 9);
}

TEST(FitVisualizer, WithoutChannelsNothingIsDrawn) {
  TFittingVisualizerFCSGauss viz(5, {0, 0, 700, 400}, nullptr);
  QImage img(700, 400, QImage::Format_RGB32);
  img.fill(Qt::red);
  {
    // The inner block ends the painter before the pixels are read. Red at the centre and near the
    // corner shows that not even a background was painted.
    QPainter p(&img);
    TPlotCanvas canvas(p);
    viz.DoRedraw(canvas, true);
  }
  EXPECT_EQ(img.pixel(350, 200), QColor(Qt::red).rgb());
  EXPECT_EQ(img.pixel(5, 5), QColor(Qt::red).rgb());
}

// --- export ---------------------------------------------------------------------------------

class FitExport : public ::testing::Test {
 protected:
  // Exports to a file and returns its bytes. If asked for, problems gets the last logged message,
  // or an empty string when nothing was logged.
  std::string Export(TFittingVisualizerGPUBase& viz, std::string* problems = nullptr) {
    std::vector<std::string> logged;
    const auto previous = plotbox::OnLogOutput;
    plotbox::OnLogOutput = [&logged](int32_t, const std::string& t) { logged.push_back(t); };
    const std::filesystem::path file = Dir.Path / "fit.dat";
    const bool ok = viz.ExportASCII(false, file.string());
    // The hook is global and the lambda refers to the local list, so it has to be put back before
    // this function returns. Otherwise the next message would write to a list that is gone.
    plotbox::OnLogOutput = previous;
    // An ASSERT would not compile here, because it returns without a value and this function
    // returns a string.
    EXPECT_TRUE(ok);
    if (problems) *problems = logged.empty() ? "" : logged.back();
    return ReadFile(file);
  }
  TempDir Dir;
};

TEST_F(FitExport, AGaussFitWritesHeaderRowsAndNoIRF) {
  TFittingVisualizerFCSGauss viz(1, {0, 0, 700, 400}, nullptr);
  viz.AddChannel(0x00FF00, "Profile");
  viz.SetYTitle("Int.");
  viz.SetYUnit("Cnts");
  auto fit = MakeGaussFit(4);
  TModelDataBase* m = fit->Items(0);
  auto set = [m](int32_t i, float v, bool hasStd, double sd, bool fixed) {
    TGPUFitParamObj* p = m->GetFitParam(i);
    p->FittedValue = v;
    p->HasStd = hasStd;
    p->StdDev = sd;
    p->IsFixed = fixed;
    p->Prefix = pfNone;
    p->IsPlotted = true;
  };
  set(TGaussData::kCenter, 2.0f, true, 0.05, false);
  set(TGaussData::kSigma, 1.5f, false, 0, false);
  set(TGaussData::kHeight, 100.0f, true, 0, true);
  set(TGaussData::kBkgr, 10.0f, true, 2.5, false);
  m->GetFitParam(TGaussData::kFWHM)->IsPlotted = false;  // neither plotted nor an intensity
  // The NaN here and the infinity among the residuals become empty fields: row 2 has two tabs in a
  // row, row 3 ends in a tab. Row 0 is masked out but still written with its fit value.
  std::vector<float> curve{9, 20, std::numeric_limits<float>::quiet_NaN(), 30};
  m->SetDecayFit(curve);
  m->SetResids({0.5f, -0.25f, 1.0f, std::numeric_limits<float>::infinity()});
  fit->SetDecayMask({0, 1, 1, 1});
  viz.SetLTFit(0, fit.get());
  // The escapes are the UTF-8 bytes of the plus-minus and micro signs. A hex escape swallows every
  // hex digit that follows it, so text starting with a digit or a to f right after one needs a
  // split literal. A parameter without a deviation shows three dashes, a deviation of zero is
  // written as a number.
  const std::string expected = Lines({
      "#Profile",
      "#Fit results",
      "#Points in decay = 4",
      "#Gaussian",
      "#Center = 2.000 \xC2\xB1 0.050\xC2\xB5m",
      "#%sigma = 1.5000 \xC2\xB1 ---\xC2\xB5m",
      "#Height = 100.00 \xC2\xB1 0.00000Cnts (fixed)",
      "#Bkgr = 10.0 \xC2\xB1 2.5Cnts",
      "#Position\tInt.\tDecayMask\tInt. Gaussian\tResds. Gaussian",
      "#[\xC2\xB5m]\t[Cnts]\t[]\t[Cnts]\t[stDev]",
      "0\t10.19304562\t0\t9\t0.5",
      "1\t11.83156395\t1\t20\t-0.25",
      "2\t20.53992271\t1\t\t1",
      "3\t46.78794479\t1\t30\t",
  });
  EXPECT_EQ(Export(viz), expected);
}

TEST_F(FitExport, AnFCSFitWithOnlyTheSelectedModelStillNamesEveryModel) {
  TFittingVisualizerFCSGauss viz(5, {0, 0, 700, 400}, nullptr);
  viz.AddChannel(0x00FF00, "ACF");
  auto fit = MakeFCSFit({0.1f, 0.2f, 0.9f, 0.3f, 0.4f}, true, 3);
  // Model 3 is not calculated on these points: two empty fields per row.
  fit->Items(3)->SetNumPoints(2);
  viz.SetLTFit(0, fit.get());
  viz.Redraw();
  std::string problems;
  const std::string all = Export(viz, &problems);
  EXPECT_EQ(problems, "ASCII export: done.");
  std::vector<std::string> rows;
  std::istringstream in(all);
  for (std::string l; std::getline(in, l);) {
    ASSERT_FALSE(l.empty());
    ASSERT_EQ(l.back(), '\r');
    // getline() splits at the LF and leaves the CR, which has to go before fields are counted.
    l.pop_back();
    if (l[0] != '#') rows.push_back(l);
  }
  ASSERT_EQ(rows.size(), 3u);
  for (const std::string& r : rows) {
    // Position, data and mask need two tabs, and each of the five models adds two columns: 2 + 2 *
    // 5 = 12. Fields without a value keep their tabs, so the count also holds for model 3.
    EXPECT_EQ(std::count(r.begin(), r.end(), '\t'), 2 + 2 * 5) << r;
    EXPECT_NE(r.find("\t\t"), std::string::npos) << r;
  }
  EXPECT_EQ(all.find("#Decay resolution"), std::string::npos);
  EXPECT_EQ(all.find("#IRF"), std::string::npos);

  // Only the selected model: its parameters and columns, but every plotted model's name.
  TFitExportOptions only;
  only.OnlySelectedModel = true;
  std::string p;
  const std::string sel = viz.ExportText(only, p);
  // The leading # and the line end are part of the search, so a name that is only the beginning of
  // another one does not match.
  for (int32_t i = 0; i < 5; ++i) EXPECT_NE(sel.find("#" + fit->Items(i)->ModelName() + "\r\n"), std::string::npos);
  size_t rowsOnly = 0;
  std::istringstream in2(sel);
  for (std::string l; std::getline(in2, l);)
    if (!l.empty() && l[0] != '#') {
      ++rowsOnly;
      // One model leaves five columns, hence 2 + 2 = 4 tabs.
      EXPECT_EQ(std::count(l.begin(), l.end(), '\t'), 4) << l;
    }
  EXPECT_EQ(rowsOnly, 3u);
  // Parameter lines only under the selected (recommended) model 2.
  const size_t m2 = sel.find("#" + fit->Items(2)->ModelName() + "\r\n");
  const size_t m3 = sel.find("#" + fit->Items(3)->ModelName() + "\r\n");
  // Stops the test if the headings are missing or out of order, because the slice length m3 - m2
  // is unsigned and would wrap.
  ASSERT_LT(m2, m3);
  // Each slice runs from one model's heading to the next, so an equals sign in it belongs to a
  // parameter of that model. Model 2 has the best score, 0.9, and has such lines; model 1 has
  // none.
  EXPECT_NE(sel.substr(m2, m3 - m2).find(" = "), std::string::npos);
  const size_t m1 = sel.find("#" + fit->Items(1)->ModelName() + "\r\n");
  EXPECT_EQ(sel.substr(m1, m2 - m1).find(" = "), std::string::npos);
}

TEST_F(FitExport, AChannelWithoutFitIsReportedAndTheOthersWritten) {
  TFittingVisualizerFCSGauss viz(1, {0, 0, 700, 400}, nullptr);
  viz.AddChannel(0x00FF00, "First");
  viz.AddChannel(0x0000FF, "Second");
  auto fit = MakeGaussFit(3);
  viz.SetLTFit(1, fit.get());
  std::string problems;
  const std::string text = Export(viz, &problems);
  // Channel 0 is logged as a problem, yet ExportASCII() still returns true because channel 1 was
  // written.
  EXPECT_EQ(problems, "ASCII export:  Channel 0: Plot not initialized.");
  // Searching backwards from position 0 can match only at the start, so this checks that the text
  // begins with the second channel.
  EXPECT_EQ(text.rfind("#Second\r\n#Fit results\r\n", 0), 0u);
  EXPECT_EQ(text.find("#First"), std::string::npos);
  // A path that cannot be written: reported, no file.
  const std::filesystem::path bad = Dir.Path / "missing" / "fit.dat";
  // Called directly, because Export() expects success.
  EXPECT_FALSE(viz.ExportASCII(false, bad.string()));
  EXPECT_FALSE(std::filesystem::exists(bad));
  // No channel with a fit: nothing to write, so no file rather than an empty one, and no success.
  TFittingVisualizerFCSGauss unfitted(1, {0, 0, 700, 400}, nullptr);
  unfitted.AddChannel(0x00FF00, "First");
  const std::filesystem::path empty = Dir.Path / "unfitted.dat";
  EXPECT_FALSE(unfitted.ExportASCII(false, empty.string()));
  EXPECT_FALSE(std::filesystem::exists(empty));
}

TEST_F(FitExport, ADecayFitDividesByBinWidthsAndAddsTheIRFBlock) {
  TFittingVisualizerGPU viz(2, {0, 0, 700, 400}, nullptr);
  viz.AddChannel(0x00FF00, "Decay");
  const std::vector<float> decay{10, 40, 80, 60, 40};
  // Data and fit are divided by these: 80 / 2 = 40 and 60 / 4 = 15 for the data, 60 / 2 = 30 for
  // the fit. A width of 0 counts as 1, so the last point stays 40. Residuals are written
  // undivided.
  const std::vector<int32_t> widths{1, 1, 2, 4, 0};
  // Stored as float, so the time column shows 1.000000013E-10, while the resolution is passed as a
  // double and prints as 1E-10.
  const std::vector<float> t{0, 1e-10f, 2e-10f, 4e-10f, 8e-10f};
  TInitFLIM fit(2, decay, widths, t, 1e-10, true);
  ASSERT_EQ(fit.Count(), 2);
  for (int32_t i = 0; i < 2; ++i) {
    TModelDataExp* m = fit.GetModelData(i);
    // Nothing plotted; of the intensities only the sum keeps its identifier.
    for (int32_t j = 0; j < m->NumPar(); ++j) {
      TGPUFitParamObj* p = m->GetFitParam(j);
      p->IsPlotted = false;
      if (p->Name != "I_sum") p->Ident = "other";
      // Scaled by the parameter's own OOM(), so these lines read 1.5000 whether the unit is kCnts
      // or ns.
      p->FittedValue = static_cast<float>(1.5 * p->OOM());
    }
    TGPUFitParamObj* bg = m->GetFitParam(0);
    bg->IsPlotted = true;
    bg->FittedValue = 3;
    bg->HasStd = false;
    bg->Prefix = pfNone;
    m->SetNumPoints(5);
    m->SetDecayFit({8, 40, 60, 40, 20});
    m->SetResids({1, 0, -1, 0.5f, 0});
    // Model 1 gets no IRF, and its column in the IRF block stays empty.
    if (i == 0) m->SetIRF({0, 1, 0.5f, 0, 0});
  }
  // The second model holds another number of points: its fields stay empty.
  fit.GetModelData(1)->SetNumPoints(4);
  fit.SetIsCalculated(true);
  viz.SetLTFit(0, &fit);
  TFitExportOptions o;
  std::string problems;
  const std::string text = viz.ExportText(o, problems);
  // The copy lists what it plots: background, amplitudes and lifetimes, and the intensity sum
  // by its identifier.
  const std::string expected = Lines({
      "#Decay",
      "#Fit results",
      "#Points in decay = 5",
      "#Decay resolution = 1E-10 s",
      "#1 Exp",
      "#Bkgr = 3.0000 \xC2\xB1 ---Cnts",
      "#A_1 = 1.5000 \xC2\xB1 ---kCnts",
      "#%tau_1 = 1.5000 \xC2\xB1 ---ns",
      "#I_sum = 1.5000 \xC2\xB1 ---kCnts",
      "#2 Exp",
      "#Bkgr = 3.0000 \xC2\xB1 ---Cnts",
      "#A_1 = 1.5000 \xC2\xB1 ---kCnts",
      "#%tau_1 = 1.5000 \xC2\xB1 ---ns",
      "#A_2 = 1.5000 \xC2\xB1 ---kCnts",
      "#%tau_2 = 1.5000 \xC2\xB1 ---ns",
      "#I_sum = 1.5000 \xC2\xB1 ---kCnts",
      "#Time\tInt.\tDecayMask\tInt. 1 Exp\tResds. 1 Exp\tInt. 2 Exp\tResds. 2 Exp",
      "#[s]\t[Cnts]\t[]\t[Cnts]\t[stDev]\t[Cnts]\t[stDev]",
      "0\t10\t1\t8\t1\t\t",
      "1.000000013E-10\t40\t1\t40\t0\t\t",
      "2.000000027E-10\t40\t1\t30\t-1\t\t",
      "4.000000053E-10\t15\t1\t10\t0.5\t\t",
      "8.000000107E-10\t40\t0\t20\t0\t\t",
      "#IRF",
      "#Time\tIRF_Exp_1\tIRF_Exp_2",
      "#[s]\t[]\t[]",
      "0\t0\t",
      "1.000000013E-10\t1\t",
      "2.000000027E-10\t0.5\t",
      "4.000000053E-10\t0\t",
      "8.000000107E-10\t0\t",
  });
  EXPECT_EQ(text, expected);
  EXPECT_TRUE(problems.empty());
}

// --- hand-over from a worker ----------------------------------------------------------------

TEST(FitVisualizer, FitsHandedOverFromAWorkerWhileTheViewDraws) {
  TFittingVisualizerFCSGauss viz(1, {0, 0, 700, 300}, nullptr);
  viz.AddChannel(0x00FF00, "Profile");
  viz.FittingRanges().SetActive(true);
  std::atomic<bool> stop{false};
  std::atomic<int> handed{0};
  std::thread worker([&] {
    // Two lengths, 11 and 25, so a drawing that mixed the points of one fit with the size of the
    // other would run past an array.
    auto a = MakeGaussFit(11), b = MakeGaussFit(25);
    while (!stop.load()) {
      viz.SetLTFit(0, (handed & 1) ? a.get() : b.get());
      // The caller keeps its fit and may change it at once.
      a->Items(0)->SetChi2(static_cast<float>(handed.load()));
      ++handed;
      // Clearing the channel now and then makes the drawing meet a missing fit as well.
      if (handed % 7 == 0) viz.SetLTFit(0, nullptr);
    }
  });
  // Draws at least 60 times and goes on until the worker has handed over 20 fits, so a slow start
  // of the thread cannot leave the two without overlap.
  for (int i = 0; i < 60 || handed < 20; ++i) {
    viz.Redraw();
    std::string problems;
    viz.ExportText(TFitExportOptions{}, problems);
  }
  stop = true;
  // The worker uses viz and both atomics by reference, so it has to end before they do. Leaving
  // the test before this line would destroy a joinable thread and terminate the process, so no
  // ASSERT belongs in the loop above.
  worker.join();
  EXPECT_GE(handed.load(), 20);
}

}  // namespace
}  // namespace vsk
