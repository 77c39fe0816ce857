// The histogram selector settings carried between a histogram panel and their stored record.

#include "ui/image/gui/ImagingHelperGUI.h"

#include <gtest/gtest.h>

#include "foundation/gui/CheckerGroup.h"
#include "foundation/gui/ImageHistoPanel.h"

namespace vsk {
namespace {

TEST(ImagingHelperGUI, HistogramSelectorSettingsGoBothWays) {
  TImageHistoPanel panel(nullptr);
  panel.SetHistoItems({"Ch 1", "Ch 2"});
  panel.SetHistoRangeMax(10);
  panel.SetHistoMin(0.5);
  panel.SetHistoMax(4.5);
  panel.SetHistoBin(64);
  panel.SetImageWeightingScheme(iwsIntensity);
  panel.SetSelected(1, true);
  THistoSelectorData stored;
  UpdateHistoSelData(true, &panel, stored);
  EXPECT_DOUBLE_EQ(stored.HistoMin, 0.5);
  EXPECT_DOUBLE_EQ(stored.HistoMax, 4.5);
  EXPECT_EQ(stored.HistoBin, 64);
  EXPECT_TRUE(stored.IntWeighting);
  EXPECT_EQ(stored.Selected, (std::vector<bool>{false, true}));

  // A record of three flags restores the two items there are; the last selected is current.
  TImageHistoPanel other(nullptr);
  other.SetHistoItems({"Ch 1", "Ch 2"});
  other.SetHistoRangeMax(10);
  THistoSelectorData three{1.0, 2.0, 32, {true, true, true}, false};
  UpdateHistoSelData(false, &other, three);
  EXPECT_DOUBLE_EQ(other.HistoMin(), 1.0);
  EXPECT_DOUBLE_EQ(other.HistoMax(), 2.0);
  EXPECT_EQ(other.HistoBin(), 32);
  EXPECT_EQ(other.ImageWeightingScheme(), iwsPixel);
  EXPECT_TRUE(other.GetSelected(0));
  EXPECT_TRUE(other.GetSelected(1));
  EXPECT_EQ(other.ItemIndex(), 1);
  UpdateHistoSelData(false, nullptr, three);
}

}  // namespace
}  // namespace vsk
