// The automatic spot selection: its refusals each shown as "Find spots: ..." with the overview
// back on its map, the spots of a lifetime result placed half a pixel inside their pixels, and
// the spot finder's spots of a planted image.
#include <gtest/gtest.h>

#include <QDialog>

#include <algorithm>
#include <cmath>

#include "data/VMRCatalog.h"
#include "data/VMRFLIMResult.h"
#include "data/VMRRawDataFile.h"
#include "data/VMRPixelatedValue.h"
#include "foundation/gui/Prompt.h"
#include "tests/platform/TempFolder.h"
#include "ui/measurement/gui/OverviewHost.h"
#include "ui/measurement/gui/SpotSelection.h"

namespace vsk {
namespace {

class TSpotWindow : public QDialog, public ISpotFinderSettings {
 public:
  int32_t GetFSIntensMax() const override { return 100; }
  int32_t GetFSIntensMin() const override { return 20; }
  double GetFSIntensCountMax() const override { return 1000; }
  double GetFSIntensCountMin() const override { return 5; }
  double GetFSFRETEffMax() const override { return 1; }
  double GetFSFRETEffMin() const override { return 0; }
  double GetFSFRETStoiMax() const override { return 1; }
  double GetFSFRETStoiMin() const override { return 0; }
  double GetFSSize() const override { return 0.4e-6; }
  bool GetFSSizeAuto() const override { return false; }
  double GetFSDistance() const override { return 1e-6; }
  bool GetFSDistanceAuto() const override { return true; }
  void SetFSSize(double Value) override { Size = Value; }
  void SetFSDistance(double Value) override { Distance = Value; }
  double Size = -1, Distance = -1;
};

class SpotSelection : public ::testing::Test {
 protected:
  void TearDown() override { OnFindSpots = nullptr; }
  std::string Shown() const { return Prompts.empty() ? std::string() : Prompts.back(); }

  test::TempFolder Temp;
  TStandInOverview Overview;
  TSpotWindow Window;
  std::vector<std::string> Prompts;
  TPromptAnswerScope Answers{[this](const TPromptRequest& r) {
    Prompts.push_back(r.Text.toStdString());
    return 1;
  }};
};

TEST_F(SpotSelection, EachMissingPieceIsShownAndTheOverviewReturnsToItsMap) {
  Overview.SetOverviewMode(omLiveView);
  AutoSpotButtonClick(&Overview, &Window);
  EXPECT_EQ(Shown(), "Find spots: No image to select points in, perform an image measurement first.");
  EXPECT_EQ(Overview.OverviewMode(), omDisplay);
  // An entry whose folder holds no catalog file, then one whose catalog lists no image result.
  TVMRCatalog* catalog = NewVMRCatalog((Temp.Path() / "M").string());
  auto entry = std::make_unique<overview::TMeasEntry>();
  entry->AttatchCatalog(catalog);
  Overview.AddMeasEntry(std::move(entry));
  ForgetVMRCatalog(catalog);
  AutoSpotButtonClick(&Overview, &Window);
  EXPECT_EQ(Shown(), "Find spots: Catalog not found, illegal entry.");
  catalog = NewVMRCatalog((Temp.Path() / "N").string());  // open, so that the selection finds it
  entry = std::make_unique<overview::TMeasEntry>();
  entry->AttatchCatalog(catalog);
  Overview.AddMeasEntry(std::move(entry));
  Overview.SelectedEntry = 1;
  AutoSpotButtonClick(&Overview, &Window);
  EXPECT_EQ(Shown(), "Find spots: No image analysis found in this measurement.");
  EXPECT_EQ(catalog->UseCounter(), 1) << "the selection released what it took";
  ForgetVMRCatalog(catalog);
  // A window that holds no spot limits: only a debug line, nothing shown.
  Prompts.clear();
  QDialog plain;
  AutoSpotButtonClick(&Overview, &plain);
  EXPECT_TRUE(Prompts.empty());
}

TEST_F(SpotSelection, ALifetimeResultsSpotsLandHalfAPixelInside) {
  TVMRCatalog* catalog = NewVMRCatalog((Temp.Path() / "M").string());
  ASSERT_NE(catalog, nullptr);
  auto* result = catalog->NewObject<TVMRFLIMResult>();
  result->SetName("FLIM");
  result->SetParameter("ImgHdr_PixResol", -1, htFloat8, TVarValue(0.1));  // µm
  result->SetIntensity(catalog->NewObject<TVMRIntensityImage>());
  auto entry = std::make_unique<overview::TMeasEntry>();
  entry->AttatchCatalog(catalog);
  // The image's place on the map.
  const int32_t shown = entry->AddVMRObject(result, "FLIM");
  ASSERT_GE(shown, 0);
  entry->Entries()[static_cast<size_t>(shown)]->ObjectRect() = {-10e-6f, 5e-6f, -10e-6f + 4e-6f, 5e-6f + 4e-6f};
  Overview.AddMeasEntry(std::move(entry));
  TSpotFinderInput seen;
  OnFindSpots = [&](const TSpotFinderInput& In, TSpotFinderOutput& Out) {
    seen = In;
    Out.Spots = {{0, 0}, {3, 1}};
    Out.MinDiameter = 4;
    Out.MinDistance = 7;
    return true;
  };
  AutoSpotButtonClick(&Overview, &Window);
  EXPECT_EQ(Shown(), "Find spots: Selected 2 Spots");
  ASSERT_NE(seen.Intensity, nullptr);
  EXPECT_NEAR(seen.MinDiameter, 4, 1e-9);  // 0.4 µm at 0.1 µm per pixel
  EXPECT_EQ(seen.MinDistance, 0) << "automatic";
  EXPECT_DOUBLE_EQ(seen.PercentMin, 0.2);
  ASSERT_EQ(Overview.PointSelections().size(), 2u);
  EXPECT_NEAR(Overview.PointSelections()[0].first, -10e-6 + 0.05e-6, 1e-12);
  EXPECT_NEAR(Overview.PointSelections()[0].second, 5e-6 + 0.05e-6, 1e-12);
  EXPECT_NEAR(Overview.PointSelections()[1].first, -10e-6 + 0.35e-6, 1e-12);
  EXPECT_NEAR(Window.Size, 0.4e-6, 1e-12);
  EXPECT_NEAR(Window.Distance, 0.7e-6, 1e-12);
  // A failing finder: its reason, and no spots.
  OnFindSpots = [](const TSpotFinderInput&, TSpotFinderOutput& Out) {
    Out.LastError = "too dark";
    return false;
  };
  AutoSpotButtonClick(&Overview, &Window);
  EXPECT_EQ(Shown(), "Find spots: Find spots failed. too darkSelected 0 Spots");
  EXPECT_TRUE(Overview.PointSelections().empty());
  ForgetVMRCatalog(catalog);
}

TEST_F(SpotSelection, TheSpotFinderMarksThePlantedSpots) {
  TVMRCatalog* catalog = NewVMRCatalog((Temp.Path() / "M").string());
  ASSERT_NE(catalog, nullptr);
  // The pixel size is the scan's: in the header of the raw file the result derives from.
  auto* raw = catalog->NewObject<TVMRSDVRFile>();
  raw->SetParameter("ImgHdr_PixResol", -1, htFloat8, TVarValue(0.1));  // µm
  auto* result = catalog->NewObject<TVMRFLIMResult>();
  ASSERT_TRUE(result->AddNewSource(raw));
  auto* intensity = catalog->NewObject<TVMRIntensityImage>();
  // Two spots of three pixels' width on a background of 2 counts, at (10, 12) and (30, 25).
  TInt64Image image(40, std::vector<int64_t>(50, 2));
  for (const auto& [cx, cy] : {std::pair{10, 12}, std::pair{30, 25}})
    for (int dx = -3; dx <= 3; ++dx)
      for (int dy = -3; dy <= 3; ++dy)
        image[cx + dx][cy + dy] += static_cast<int64_t>(400 * std::exp(-(dx * dx + dy * dy) / 2.0));
  intensity->SetSize(40, 50, 1);
  intensity->SetFrame(image, 0);
  result->SetIntensity(intensity);
  auto entry = std::make_unique<overview::TMeasEntry>();
  entry->AttatchCatalog(catalog);
  // The image's place on the map.
  const int32_t shown = entry->AddVMRObject(result, "FLIM");
  ASSERT_GE(shown, 0);
  entry->Entries()[static_cast<size_t>(shown)]->ObjectRect() = {1e-6f, 2e-6f, 1e-6f + 4e-6f, 2e-6f + 4e-6f};
  Overview.AddMeasEntry(std::move(entry));
  AutoSpotButtonClick(&Overview, &Window);
  EXPECT_EQ(Shown(), "Find spots: Selected 2 Spots");
  ASSERT_EQ(Overview.PointSelections().size(), 2u);
  std::vector<std::pair<double, double>> points = Overview.PointSelections();
  std::sort(points.begin(), points.end());
  EXPECT_NEAR(points[0].first, 1e-6 + 0.1e-6 * 10.5, 1e-12);
  EXPECT_NEAR(points[0].second, 2e-6 + 0.1e-6 * 12.5, 1e-12);
  EXPECT_NEAR(points[1].first, 1e-6 + 0.1e-6 * 30.5, 1e-12);
  EXPECT_NEAR(points[1].second, 2e-6 + 0.1e-6 * 25.5, 1e-12);
  // The diameter as given, the distance derived from it (1.1 times), in metres.
  EXPECT_NEAR(Window.Size, 0.4e-6, 1e-12);
  EXPECT_NEAR(Window.Distance, 0.44e-6, 1e-12);
  ForgetVMRCatalog(catalog);
}

}  // namespace
}  // namespace vsk
