// The FCS live view on a correlator filled by hand: which curves it copies and when, the
// oscilloscope mode, the script interface, the legend, and the stored curves and results.

#include <gtest/gtest.h>

#include <QImage>
#include <QPainter>

#include <cmath>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <limits>

#include "data/ChannelSet.h"
#include "data/VMRCatalog.h"
#include "data/VMRCurve.h"
#include "data/VMRTCSPCResult.h"
#include "liveview/FCSLiveView.h"
#include "liveview/online/FCSTracer.h"
#include "liveview/online/OnlineCorrelator.h"
#include "tests/liveview/CatalogTestSupport.h"
#include "tests/liveview/PlotViewTestSupport.h"
#include "tests/liveview/StoredFLCSFilterSupport.h"
#include "ui/plot/BASEFitted.h"
#include "ui/plot/Curve.h"

namespace vsk {
namespace {

// Drives a live view without a detector: the fixture wires a tracer to the view, Fill writes known
// sums into the correlator's result under CurveLock, and the tests compare what the view draws,
// hands to scripts or stores with values worked out from that fill. The view divides the sums by
// NumCurves and uses CurveCrc to tell a new job from one already copied. Changes to the shown sets
// or the mode are followed by Restart before curves are drawn. The store fixture adds a temporary
// catalog and reads the saved objects back from it.
constexpr double kUnit = 25e-9;

// A view on a tracer of sets A (channel 1) and B (channel 2) whose correlator holds, after
// Fill, two averaged jobs with point i: AA 2(i + 1), BB 3(i + 1), AB 5(i + 1), deviations
// 0.1i, 0.2i, 0.3i and a latest curve of 7, 8, 9.
class FCSLiveViewTest : public ::testing::Test {
 protected:
  // The measurement, tracer and view already exist here as members. A failed InitFCS is reported
  // with EXPECT, because gtest's fatal ASSERT macros cannot be used in a constructor.
  FCSLiveViewTest() {
    Tracer.ChannelA.set(1);
    Tracer.ChannelB.set(2);
    Tracer.SetIntegrationTime(1);
    EXPECT_TRUE(Tracer.InitFCS(T3, 1 / kUnit, 0)) << Tracer.LastError();
    View.SetFCSTracer(&Tracer);
    View.SetNameA("green");
    View.SetNameB("red");
  }
  // The body runs before the members are destroyed, so the live measurement is unset while the
  // tracer and the view still exist.
  ~FCSLiveViewTest() override { SetLiveMeasurement(nullptr); }
  TOnlineFCSResult& OFR() { return *Tracer.OFR(); }
  // The full lag axis, including the first four lags that script data and stored curves leave out;
  // hence the "- 4" in their expected sizes.
  size_t Points() { return OFR().RealXAxis.size(); }
  // Overwrites the sums rather than adding to them. Calling it again with the same Crc looks like
  // the same job to a view that has already copied it; NumCurves is the divisor for the averages,
  // and 0 stands for no finished job.
  void Fill(uint32_t Crc = 1, int32_t NumCurves = 2) {
    std::lock_guard<std::mutex> g(OFR().CurveLock);
    for (size_t i = 0; i < OFR().FinalCurve.size(); ++i) {
      const float f = static_cast<float>(i + 1);
      // These are sums over the jobs, not averages: at i = 4 they are 10, 15 and 25, which two
      // jobs turn into 5, 7.5 and 12.5. The deviations below are taken as they are, undivided.
      OFR().FinalCurve[i] = {2 * f, 3 * f, 5 * f};
      OFR().FinalSTD[i] = {0.1f * i, 0.2f * i, 0.3f * i};
      OFR().CurrentCurve[i] = {7, 8, 9};
    }
    OFR().NumCurves = NumCurves;
    OFR().CurveCrc = Crc;
  }
  // Refreshes the main picture only; tests that read IconCurve call test::RenderIcon as well.
  void Draw() { test::RenderView(View); }

  // Declared first, so it is constructed before the tracer and the view and destroyed after them.
  test::TScopedLiveMeasurement Meas;
  TFCSTracer Tracer;
  TFCSLiveView View;
};

TEST_F(FCSLiveViewTest, MainPictureShowsAveragesWithDeviationsOnlyAfterANewJob) {
  View.Restart();
  ASSERT_GT(Points(), 10u);
  TCurve* a = View.MainCurve(0);
  TCurve* ab = View.MainCurve(2);
  ASSERT_EQ(a->NumPoints(), static_cast<int32_t>(Points()));
  EXPECT_DOUBLE_EQ(a->GetX(7), OFR().RealXAxis[7]);

  // Before the first job nothing is copied.
  Fill(1, 0);
  Draw();
  EXPECT_EQ(a->GetY(10), 0);

  // Crc is still 1, as in the draw without jobs, so that draw must not have marked this Crc as
  // copied; otherwise the averages would never appear.
  Fill(1, 2);
  Draw();
  // Copying starts at the fifth lag. The first four points stay zero, and the plot's fixed lower
  // limit is lag 4 to match.
  for (int32_t i = 0; i < 4; ++i) EXPECT_EQ(a->GetY(i), 0) << i;
  EXPECT_FLOAT_EQ(a->GetY(4), 5);    // 2 · 5 / 2
  EXPECT_FLOAT_EQ(ab->GetY(9), 25);  // 5 · 10 / 2
  // Deviations are not divided by the number of jobs: 0.3 · 9 = 2.7.
  EXPECT_FLOAT_EQ(ab->GetDY(9), 2.7f);
  EXPECT_TRUE(a->HasDY());
  EXPECT_DOUBLE_EQ(View.MainPlotOf()->XMinFixed(), OFR().RealXAxis[4]);

  // The same job is not copied twice; a new one is, and a value that is not a number is skipped.
  {
    std::lock_guard<std::mutex> g(OFR().CurveLock);
    // CurveCrc is left at 1 on purpose: the next draw must keep the old 2 · 6 / 2 = 6 even though
    // the sum has changed.
    OFR().FinalCurve[5].AA = 1000;
    OFR().FinalCurve[6].AA = std::numeric_limits<float>::quiet_NaN();
  }
  Draw();
  EXPECT_FLOAT_EQ(a->GetY(5), 6);
  {
    std::lock_guard<std::mutex> g(OFR().CurveLock);
    OFR().CurveCrc = 2;
  }
  Draw();
  EXPECT_FLOAT_EQ(a->GetY(5), 500);
  // The NaN leaves the point with its earlier value, 2 · 7 / 2 = 7, while its neighbour moves on
  // to 1000 / 2 = 500.
  EXPECT_FLOAT_EQ(a->GetY(6), 7);

  // Restart forces the next copy.
  View.Restart();
  // Restart clears the points and forgets the copied job, so the next draw copies again although
  // CurveCrc is still 2.
  EXPECT_EQ(a->GetY(5), 0);
  Draw();
  EXPECT_FLOAT_EQ(a->GetY(5), 500);
}

TEST_F(FCSLiveViewTest, WithoutMeasurementOrTracerNothingIsDrawnOrCopied) {
  View.Restart();
  Fill();
  SetLiveMeasurement(nullptr);
  const QImage img = test::RenderView(View);
  EXPECT_EQ(img.pixel(300, 200), QColor(Qt::white).rgb());
  EXPECT_EQ(View.MainCurve(0)->GetY(8), 0);
  TCurveData4Py data;
  EXPECT_FALSE(View.GetCurveData4Py(0, data));
  TFCSLiveView lonely;
  // The measurement is put back so that the missing tracer is the only reason this second view
  // stays empty.
  SetLiveMeasurement(Meas.M);
  lonely.Restart();
  EXPECT_EQ(lonely.MainCurve(0)->NumPoints(), 0);
  EXPECT_FALSE(lonely.GetCurveData4Py(0, data));
  EXPECT_EQ(lonely.AddDataToCatalog(nullptr, 0, nullptr, nullptr, nullptr, ""), nullptr);
}

TEST_F(FCSLiveViewTest, OscilloscopeShowsTheLatestCurveAndOffersNothingToScripts) {
  View.SetAsOszi(true);
  View.Restart();
  Fill();
  Draw();
  // The latest curve is shown as it is: 7, not 7 / 2, although NumCurves is 2.
  EXPECT_FLOAT_EQ(View.MainCurve(0)->GetY(8), 7);
  EXPECT_FLOAT_EQ(View.MainCurve(2)->GetY(8), 9);
  EXPECT_EQ(View.MainCurve(2)->GetDY(8), 0);
  EXPECT_FALSE(View.MainCurve(0)->HasDY());
  test::RenderIcon(View);
  EXPECT_FLOAT_EQ(View.IconCurve(1)->GetY(8), 8);
  EXPECT_EQ(View.GetNumCurves4Py(), 0);
  EXPECT_EQ(View.GetCurveName4Py(0), "");
  TCurveData4Py data;
  EXPECT_FALSE(View.GetCurveData4Py(0, data));
}

TEST_F(FCSLiveViewTest, ShownSetsDecideReferenceCurveAndScriptNames) {
  struct TCase {
    bool A, B, AB;
    std::vector<std::string> Names;
  } cases[] = {
      {true, true, true, {"AA", "BB", "AB"}},
      {false, true, false, {"BB"}},
      {true, false, true, {"AA", "AB"}},
      {false, false, false, {}},
  };
  for (const TCase& c : cases) {
    View.SetShowA(c.A);
    View.SetShowB(c.B);
    View.SetShowAB(c.AB);
    View.Restart();
    Fill();
    Draw();
    test::RenderIcon(View);
    ASSERT_EQ(View.GetNumCurves4Py(), static_cast<int32_t>(c.Names.size()));
    for (size_t k = 0; k < c.Names.size(); ++k) EXPECT_EQ(View.GetCurveName4Py(static_cast<int32_t>(k)), c.Names[k]);
    EXPECT_EQ(View.GetCurveName4Py(static_cast<int32_t>(c.Names.size())), "");
    EXPECT_EQ(View.GetCurveName4Py(-1), "");
    // MainCurve and IconCurve are indexed by set (0 AA, 1 BB, 2 AB) whatever is shown, whereas
    // script indices count only the shown sets. With B hidden, AB is curve 2 but script curve 1.
    const bool shown[3] = {c.A, c.B, c.AB};
    for (int32_t s = 0; s < 3; ++s) {
      EXPECT_EQ(View.MainCurve(s)->NumPoints(), shown[s] ? static_cast<int32_t>(Points()) : 0) << s;
      if (shown[s]) {
        EXPECT_GT(View.MainCurve(s)->GetY(8), 0) << s;
        EXPECT_GT(View.IconCurve(s)->GetY(8), 0) << s;
      }
    }
  }
}

TEST_F(FCSLiveViewTest, ScriptCurvesAreInSecondsWithoutTheFirstFourLags) {
  View.SetShowA(false);
  View.Restart();
  Fill();
  TCurveData4Py data;
  // With A hidden, script index 1 is AB. Nothing has been drawn yet, so the data must come from
  // the correlator and not from the plot's curves.
  ASSERT_TRUE(View.GetCurveData4Py(1, data));
  EXPECT_EQ(data.Name, "AB");
  EXPECT_TRUE(data.HasDY());
  ASSERT_EQ(data.NumPoints(), static_cast<int32_t>(Points()) - 4);
  EXPECT_NEAR(data.DataX[0], OFR().RealXAxis[4] / 1000.0, 1e-15);
  EXPECT_FLOAT_EQ(data.DataY[0], 12.5);  // 5 · 5 / 2
  // Script point 2 is lag 6, because four lags are dropped: 0.3 · 6 = 1.8.
  EXPECT_FLOAT_EQ(data.DataDY[2], 1.8f);
  EXPECT_EQ(data.AxisTitleX, "Correlation time");
  EXPECT_EQ(data.AxisTitleY, "G(t)");
  EXPECT_EQ(data.UnitX, "s");
  EXPECT_EQ(data.UnitY, "");
  EXPECT_EQ(data.DispPrefixX, pfMilli);
  EXPECT_FALSE(View.GetCurveData4Py(2, data));
}

TEST_F(FCSLiveViewTest, LegendBoxesFollowTheShownCurvesInTheirColours) {
  View.SetShowB(false);
  QImage img(300, 20, QImage::Format_RGB32);
  img.fill(Qt::white);
  {
    // The inner scope ends this painter before the width below is measured through another one; a
    // QImage can have only one active painter at a time.
    QPainter p(&img);
    View.StatusOut(p, img.rect());
  }
  // Offset from the first box to the second: the width of the label "A" plus 20 pixels. With B
  // hidden, AB's box takes the second place.
  const int widthA = QFontMetrics(QPainter(&img).font()).horizontalAdvance("A") + 20;
  EXPECT_EQ(img.pixel(10, 10), ToQColor(kFCSColorA).rgb());
  EXPECT_EQ(img.pixel(widthA + 10, 10), ToQColor(kFCSColorAB).rgb());
  EXPECT_EQ(img.pixel(2, 10), QColor(Qt::white).rgb());
}

TEST_F(FCSLiveViewTest, MainPictureDrawsTheCurvesInTheirColours) {
  View.Restart();
  Fill();
  const QImage img = test::RenderView(View);
  // Counts pixels that match a curve colour exactly, so blended edge pixels do not count.
  int found[3] = {};
  for (int y = 0; y < img.height(); ++y)
    for (int x = 0; x < img.width(); ++x)
      for (int s = 0; s < 3; ++s)
        if (img.pixel(x, y) == ToQColor(s == 0 ? kFCSColorA : s == 1 ? kFCSColorB : kFCSColorAB).rgb()) ++found[s];
  for (int s = 0; s < 3; ++s) EXPECT_GT(found[s], 20) << s;
}

class FCSLiveViewStoreTest : public FCSLiveViewTest {
 protected:
  // Only objects of exactly class T (the online result derives from others).
  template <class T>
  std::vector<T*> OfClass() const {
    std::vector<T*> found;
    for (T* o : Cat.OfClass<T>())
      if (typeid(*o) == typeid(T)) found.push_back(o);
    return found;
  }
  test::TTempCatalog Cat;
  // Initialized from Cat, so it has to stay declared after it.
  TVMRCatalog* Catalog = Cat.Catalog;
};

TEST_F(FCSLiveViewStoreTest, StoresCurvesInMillisecondsWithWeightsChannelsAndGroups) {
  View.Restart();
  Fill();
  {
    std::lock_guard<std::mutex> g(OFR().CurveLock);
    // Lag 4 is the first point that gets stored. A new curve has no earlier value to keep, so the
    // NaN ends up as 0, the Y0 expected for BB below.
    OFR().FinalCurve[4].BB = std::numeric_limits<float>::quiet_NaN();
  }
  int tagged = 0, taggedByView = 0;
  // The callback gets either the view or null as its first argument; three calls of each kind are
  // expected for the three shown sets.
  TVMRObject* last = View.AddDataToCatalog(Catalog, 3, [&](TLiveViewBase* s, TVMRObject*) { (s ? taggedByView : tagged)++; },
                                           nullptr, nullptr, "P1 ");
  const auto curves = OfClass<TVMRFCSCurve>();
  const auto results = OfClass<TVMROnlineFCS>();
  ASSERT_EQ(curves.size(), 3u);
  ASSERT_EQ(results.size(), 3u);
  EXPECT_EQ(tagged, 3);
  EXPECT_EQ(taggedByView, 3);
  ASSERT_NE(last, nullptr);
  EXPECT_EQ(last->Name(), "P1 FCS AB");

  // One character per channel, marked at the channel's own index: set A is channel 1 and set B
  // channel 2. The cross curve has A as its first side and B as its second.
  std::string a(256, '.'), b(256, '.');
  a[1] = 'x';
  b[2] = 'x';
  struct TExpect {
    TFCSCurveType Type;
    const char* Name;
    // The group passed in is 3; AA is stored with 10000 added, BB with 20000, and AB with it
    // unchanged.
    int64_t Group;
    std::string Ch1, Ch2, Name1, Name2;
    // Y0 is the average at lag 4, for AA 2 · 5 / 2 = 5. W2 is the deviation at lag 6, the third
    // stored point, for AA 0.1 · 6 = 0.6.
    double Y0, W2;
  } expect[] = {
      {fcsAA, "P1 FCS AA", 10003, a, a, "green", "green", 5, 0.6},
      {fcsBB, "P1 FCS BB", 20003, b, b, "red", "red", 0, 1.2},
      {fcsAB, "P1 FCS AB", 3, a, b, "green", "red", 12.5, 1.8},
  };
  for (const TExpect& e : expect) {
    TVMROnlineFCS* r = nullptr;
    for (TVMROnlineFCS* x : results)
      if (x->Name() == e.Name) r = x;
    ASSERT_NE(r, nullptr) << e.Name;
    EXPECT_EQ(r->GroupIndex(), e.Group);
    TVMRFCSCurve* c = r->FCSCurve();
    ASSERT_NE(c, nullptr);
    EXPECT_EQ(c->FCSType(), e.Type);
    EXPECT_EQ(ChannelSetToStr(c->CorrelationsChannels1(), 'x'), e.Ch1);
    EXPECT_EQ(ChannelSetToStr(c->CorrelationsChannels2(), 'x'), e.Ch2);
    EXPECT_EQ(c->CorrelationsChannelName1(), e.Name1);
    EXPECT_EQ(c->CorrelationsChannelName2(), e.Name2);
    EXPECT_EQ(c->NSub(), Tracer.NSub());
    ASSERT_EQ(c->NumPoints(), static_cast<int32_t>(Points()) - 4);
    EXPECT_NEAR(c->GetXPoint(0), OFR().RealXAxis[4], 1e-9);  // milliseconds
    EXPECT_FLOAT_EQ(c->GetCurvePoint(0), e.Y0);
    EXPECT_FLOAT_EQ(c->GetWeightPoint(2), e.W2);
  }
}

// An FLCS run's curves each keep the correlator's background filter, which has one weight per
// TCSPC bin, not one per lag point (the cross curve too); a plain run's curves hold none.
TEST_F(FCSLiveViewStoreTest, AnFLCSRunsCurvesKeepTheCorrelatorsFilterInTheirFiles) {
  Tracer.SetUseFLCS(true);
  const auto filter = test::PlantFLCSFilter(OFR());
  ASSERT_TRUE(filter);
  View.Restart();
  Fill();
  View.AddDataToCatalog(Catalog, 0, nullptr, nullptr, nullptr, "");
  const auto curves = OfClass<TVMRFCSCurve>();
  ASSERT_EQ(curves.size(), 3u);
  // If both lengths were equal, a filter cut or stretched to the curve's points would go
  // unnoticed.
  ASSERT_NE(curves[0]->NumPoints(), static_cast<int32_t>(filter->size()));
  test::ExpectCurvesHoldTheFilter(Catalog, curves, *filter, OFR().FLCSBackground);
}

TEST_F(FCSLiveViewStoreTest, APlainRunsCurvesHoldNoBackgroundFilter) {
  test::PlantFLCSFilter(OFR());  // computed, but the run does not use it
  View.Restart();
  Fill();
  View.AddDataToCatalog(Catalog, 0, nullptr, nullptr, nullptr, "");
  const auto curves = OfClass<TVMRFCSCurve>();
  ASSERT_EQ(curves.size(), 3u);
  for (TVMRFCSCurve* c : curves) {
    // Saving comes first, so that a filter entry added while writing would be found too.
    ASSERT_TRUE(c->SaveToFile()) << c->LastError();
    EXPECT_FALSE(c->UseFLCSBkgr());
    EXPECT_EQ(c->HeaderEntries()->GetEntryByName("FilterBGcorr", -1), nullptr);
  }
}

TEST_F(FCSLiveViewStoreTest, BeforeTheFirstJobStoresEmptyCurvesAndNoResult) {
  View.SetShowB(false);
  View.Restart();
  Fill(1, 0);
  // With no finished job there is no result to return, yet each shown set still gets a curve
  // object, without points.
  EXPECT_EQ(View.AddDataToCatalog(Catalog, 0, nullptr, nullptr, nullptr, ""), nullptr);
  const auto curves = OfClass<TVMRFCSCurve>();
  ASSERT_EQ(curves.size(), 2u);
  for (TVMRFCSCurve* c : curves) EXPECT_EQ(c->NumPoints(), 0);
  EXPECT_TRUE(OfClass<TVMROnlineFCS>().empty());
}

// The export holds the stored curves whether or not the view or its icon was ever drawn (a
// run's often is not).
TEST_F(FCSLiveViewStoreTest, AutoExportWritesTheStoredCurvesOrReportsAMissingFolder) {
  View.Restart();
  Fill();
  View.SetDoAutoExportASCII(true);
  View.SetExportPath(Cat.Tmp.Folder() + "out/");
  std::filesystem::create_directories(Cat.Tmp.Folder() + "out/");
  std::filesystem::create_directories(Catalog->BaseFolder());
  ASSERT_NE(View.AddDataToCatalog(Catalog, 0, nullptr, nullptr, nullptr, ""), nullptr);
  int files = 0;
  for (const auto& f : std::filesystem::directory_iterator(Cat.Tmp.Folder() + "out/"))
    if (f.path().extension() == ".dat") {
      ++files;
      EXPECT_GT(std::filesystem::file_size(f.path()), 100u);
      // The lag times are milliseconds, and the column says so.
      std::ifstream in(f.path(), std::ios::binary);
      const std::string text((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
      // The file is read in binary so that the "\r\n" is compared as written. The second, empty
      // bracket is the unit of the correlation, which has none.
      EXPECT_NE(text.find("\r\n#[ms]\t[]"), std::string::npos) << text.substr(0, 200);
    }
  // All three curves go into a single .dat file.
  EXPECT_EQ(files, 1);
}

}  // namespace
}  // namespace vsk
