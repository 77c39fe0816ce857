// The plot export dialog: its preview copy and the settings it remembers per axis labelling.

#include <gtest/gtest.h>

#include "platform/registry/Registry.h"
#include "tests/ui/plot/plotbox/gui/PlotBoxGuiTest.h"
#include "ui/plot/plotbox/PlotExportSettings.h"
#include "ui/plot/plotbox/gui/PlotBoxExportDialog.h"

namespace vsk::scriptplot {
namespace {

using test::ShownPlotBox;

class PlotExportDialog : public ::testing::Test {
 protected:
  // The marker gives the preview something to lock, and title and unit together form the labelling
  // that settings are stored under. PlotData comes last, so the plot is drawn with all of them at
  // 320 × 240.
  void SetUp() override {
    ASSERT_TRUE(FPlot.Host);
    FPlot.Box->MainBox().AxisBottom().SetTitle("t");
    FPlot.Box->MainBox().AxisBottom().SetAxUnit("m/s");
    FPlot.Box->MainBox().AddMarker(apBottom, 5, clBlack, 1, true, 1, rtNone);
    FPlot.Box->resize(320, 240);
    FPlot.Box->PlotData();
  }
  // A dialog for the plot, shown (which loads the settings) and closed again (which saves).
  template <class F>
  void WithDialog(F step) {
    TF_PlotBoxExportDialog d;
    d.SetPlotBox(*FPlot.Box);
    d.show();
    QCoreApplication::processEvents();
    step(d);
    d.done(QDialog::Accepted);
  }
  // FTemp stays first because the initialisers of the next two members read its path. Destruction
  // runs in reverse: the plot goes while messages are still caught, and both scoped variables end
  // before the folder they point into.
  vsk::test::TempFolder FTemp;
  vsk::test::ScopedEnv FUser{"XDG_CONFIG_HOME", (FTemp / "user").c_str()};
  vsk::test::ScopedEnv FSystem{"XDG_CONFIG_DIRS", (FTemp / "system").c_str()};
  test::CaughtDialogs FDialogs;
  ShownPlotBox FPlot;
};

TEST_F(PlotExportDialog, ThePreviewIsACopyOfTheSourceSizeWithLockedMarkers) {
  WithDialog([&](TF_PlotBoxExportDialog& d) {
    EXPECT_EQ(d.PlotBox().size(), QSize(320, 240));
    EXPECT_EQ(d.IntSpin1->value(), 320);
    EXPECT_EQ(d.IntSpin2->value(), 240);
    EXPECT_EQ(d.PlotBox().MainBox().GetNumCurves(), 1);
    EXPECT_TRUE(d.PlotBox().MainBox().LockMarker());
    EXPECT_FALSE(FPlot.Box->MainBox().LockMarker());
    // Entry 2 of the list edits the axis unit; entry 1, used in the next test, edits the title.
    d.WhatToEdit->setCurrentIndex(2);
    EXPECT_TRUE(d.TextEdit->isVisible());
    EXPECT_EQ(d.TextEdit->text(), "m/s");
    d.TextEdit->setText("km");
    EXPECT_EQ(d.PlotBox().MainBox().AxisBottom().AxUnit(), "km");
  });
  EXPECT_EQ(FPlot.Box->MainBox().AxisBottom().AxUnit(), "m/s");  // the source stays as it was
}

TEST_F(PlotExportDialog, SettingsComeBackForTheSameLabellingOnly) {
  QFont title("DejaVu Sans", 13);
  title.setItalic(true);
  WithDialog([&](TF_PlotBoxExportDialog& d) {
    d.SpeedButton3->click();  // legend on
    d.PlotBox().SetLegendOrigin(QPoint(40, 30));
    // Both values differ from the source's 320 × 240, so a size merely copied from the plot cannot
    // pass for a loaded one.
    d.IntSpin1->setValue(400);
    d.IntSpin2->setValue(300);
    d.SetPreviewFont(TF_PlotBoxExportDialog::fkTitle, title);
  });
  WithDialog([&](TF_PlotBoxExportDialog& d) {
    EXPECT_TRUE(d.PlotBox().ShowLegend);
    EXPECT_TRUE(d.SpeedButton3->isChecked());
    EXPECT_EQ(d.PlotBox().LegendOrigin, QPoint(40, 30));
    EXPECT_EQ(d.PlotBox().size(), QSize(400, 300));
    EXPECT_EQ(d.PlotBox().Styles().TitleFont().Font.pointSize(), 13);
    EXPECT_TRUE(d.PlotBox().Styles().TitleFont().Font.italic());
    // Renamed before closing: stored under the new labelling.
    d.WhatToEdit->setCurrentIndex(1);
    d.TextEdit->setText("time");
  });
  // The last part of the key is title and unit run together, with the slash escaped: "time" and
  // "m/s" give timem%2Fs.
  EXPECT_TRUE(RegistryKey::KeyExists(
      rrCurrentUser, "\\Software\\Dravelund\\PlotExport\\" + RunningExeName() + "\\timem%2Fs"));
  // The rename above touched only the preview, so the source was still titled "t". The new title
  // makes a labelling with nothing stored, and the dialog falls back to the source's size without
  // a legend.
  FPlot.Box->MainBox().AxisBottom().SetTitle("other");
  WithDialog([&](TF_PlotBoxExportDialog& d) {
    EXPECT_FALSE(d.PlotBox().ShowLegend);
    EXPECT_EQ(d.PlotBox().size(), QSize(320, 240));
  });
  EXPECT_TRUE(FDialogs.Messages.empty());
}

TEST_F(PlotExportDialog, AValueOfTheWrongKindIsReportedAndWhatCameBeforeStays) {
  TF_PlotBoxExportDialog probe;
  probe.SetPlotBox(*FPlot.Box);
  {
    // The probe is never shown; it only tells which key a dialog for this plot will read. The
    // block ends the key object's life before that dialog opens.
    auto key = RegistryKey::OpenWrite(rrCurrentUser, probe.RegistryKey());
    ASSERT_TRUE(key);
    key->WriteInteger("ShowLegend", 1);
    // Text where a number belongs stops the loading here. ShowLegend is already applied and stays,
    // while the valid Height is never reached: the size remains 320 × 240, not 320 × 500.
    key->WriteString("Width", "wide");
    key->WriteInteger("Height", 500);
    ASSERT_TRUE(key->Flush());
  }
  WithDialog([&](TF_PlotBoxExportDialog& d) {
    ASSERT_EQ(FDialogs.Messages.size(), 1u);
    EXPECT_NE(FDialogs.Messages[0].find("\"Width\""), std::string::npos) << FDialogs.Messages[0];
    EXPECT_TRUE(d.PlotBox().ShowLegend);
    EXPECT_EQ(d.PlotBox().size(), QSize(320, 240));  // nothing after the bad value
  });
}

}  // namespace
}  // namespace vsk::scriptplot
