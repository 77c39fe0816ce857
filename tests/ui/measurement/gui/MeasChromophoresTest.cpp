// The frame's fluorophore list: chosen in the shared dye chooser with real clicks, and kept with
// the arranger's analysis channels in a user setting's element.
#include <gtest/gtest.h>

#include <QTest>

#include <cmath>
#include <iterator>
#include <optional>

#include "devices/SimulatorInterface.h"

#include "foundation/widgets/gui/ExDetArranger.h"
#include "tests/foundation/gui/GuiTest.h"
#include "tests/ui/measurement/gui/MeasTestFrame.h"
#include "tests/ui/optical/gui/DyeFixture.h"
#include "ui/optical/Chromophores.h"
#include "ui/optical/gui/ChromoForm.h"

namespace vsk {
namespace {

// Counts the preparations instead of driving an instrument.
class TChromoTestFrame : public test::TMeasTestFrame {
 public:
  using TMeasTestFrame::TMeasTestFrame;
  void PrepareDevicefromChromophores() override { ++Prepared; }
  int Prepared = 0;
};

struct TChromoFixture : ::testing::Test {
  void SetUp() override {
    Host = test::ShownHost(1300, 1000);
    ASSERT_NE(Host, nullptr);
    Form = std::make_unique<TChromoForm>(test::TestInstrument(),
                                         test::WriteFile(Folder, "ChromophoreList.xml", test::kDyeLibrary));
    SetMeasChromoForm(Form.get());
    Frame = new TChromoTestFrame(Host.get());
    Frame->Construct();
    Frame->SetupArranger->SetNumDetectors(2);
  }
  void TearDown() override {
    SetMeasChromoForm(nullptr);
    SetActiveMeasFrame(nullptr);
  }
  QStringList Listed() const {
    QStringList names;
    for (int i = 0; i < Frame->SelectedChromophores->topLevelItemCount(); ++i)
      names << Frame->SelectedChromophores->topLevelItem(i)->text(0);
    return names;
  }
  // "Show List", `Row` of the chooser ticked, then OK or Cancel.
  void ShowListAndPick(const char* Row, bool Ok) {
    test::WhenModalShown([&](QWidget*) {
      test::ClickRow(*Form->ChromoSources,
                     static_cast<int>(test::RowTexts(*Form->ChromoSources).indexOf(Row)));
      QTest::mouseClick(Ok ? Form->OKButton : Form->CancelButton, Qt::LeftButton);
    });
    QTest::mouseClick(Frame->ChromophoreList, Qt::LeftButton);
  }

  test::TempFolder Folder;
  std::unique_ptr<QWidget> Host;
  std::unique_ptr<TChromoForm> Form;
  TChromoTestFrame* Frame = nullptr;
};

TEST_F(TChromoFixture, ShowListTakesTheConfirmedDyesAndACancelChangesNothing) {
  ShowListAndPick("Alexa 488", true);
  EXPECT_EQ(Listed(), QStringList{"Alexa 488"});
  ASSERT_EQ(Frame->SelectedEntries.size(), 1u);
  EXPECT_EQ(Frame->Prepared, 1);

  ShowListAndPick("Atto 655", false);
  EXPECT_EQ(Listed(), QStringList{"Alexa 488"});
  EXPECT_EQ(Frame->Prepared, 1);
  // The chooser opened with the frame's own list, so a second pick adds to it.
  ShowListAndPick("Atto 655", true);
  EXPECT_EQ(Listed(), (QStringList{"Alexa 488", "Atto 655"}));
  EXPECT_EQ(Frame->Prepared, 2);
}

TEST_F(TChromoFixture, AUserSettingElementRestoresDyesAndChannelsAndSkipsUnknownDyes) {
  ShowListAndPick("Alexa 488", true);
  TExDetArranger& arranger = *Frame->SetupArranger;
  arranger.SetNumAnalysisChannels(2);
  arranger.AnalysisChannels(0).SetName("Green");
  arranger.AnalysisChannels(1).SetName("Red");
  arranger.AnalysisChannels(1).SetChannelType(ctFRET);
  arranger.AnalysisChannels(1).SetDetectorActive(1, true);
  pugi::xml_document doc;
  pugi::xml_node node = doc.append_child("Chromophores");
  Frame->ChromophoreToXML(node);
  node.prepend_child("Chromophore").append_attribute("name").set_value("Gone Dye");
  pugi::xml_node late = node.child("AnalysisChannel").append_child("Channel");
  late.append_attribute("index").set_value(5);
  late.append_attribute("name").set_value("Late");

  arranger.SetNumAnalysisChannels(0);
  Frame->SetSelectedChromophores({});
  Frame->ChromophoreFromXML(node);
  EXPECT_EQ(Listed(), QStringList{"Alexa 488"});
  EXPECT_EQ(Frame->Prepared, 2);
  ASSERT_EQ(arranger.NumAnalysisChannels(), 6);
  EXPECT_EQ(arranger.AnalysisChannels(0).Name(), "Green");
  EXPECT_EQ(arranger.AnalysisChannels(1).Name(), "Red");
  EXPECT_EQ(arranger.AnalysisChannels(1).ChannelType(), ctFRET);
  EXPECT_TRUE(arranger.AnalysisChannels(1).DetectorActive(1));
  EXPECT_FALSE(arranger.AnalysisChannels(1).DetectorActive(0));
  EXPECT_EQ(arranger.AnalysisChannels(5).Name(), "Late");

  // Without dyes no preparation runs, but the stored channels still come back.
  node.remove_children();
  node.append_child("AnalysisChannel").append_child("Channel").append_attribute("index").set_value(0);
  Frame->ChromophoreFromXML(node);
  EXPECT_TRUE(Listed().isEmpty());
  EXPECT_EQ(Frame->Prepared, 2);
  EXPECT_EQ(arranger.NumAnalysisChannels(), 1);
}

// The program's simulator asks for the measurement GUI in use as it prepares a run: none while no
// frame is active, else the frame's class and the dyes chosen in its list, a FRET pair with its
// donor's and its acceptor's emission and lifetime.
TEST_F(TChromoFixture, TheSimulatorIsToldTheActiveFrameAndItsChosenDyes) {
  SimulatorStartup(true);
  struct TShutdown {
    ~TShutdown() { SimulatorShutdown(); }
  } shutdown;
  InstallSimulatedMeasurementGUI();
  TSimulatorInterface& sim = *SimulatorInterface();
  ASSERT_TRUE(sim.OnGetActiveMeasurement);
  EXPECT_FALSE(sim.OnGetActiveMeasurement().has_value());

  SetActiveMeasFrame(Frame);
  std::optional<TSimulatedMeasurementGUI> gui = sim.OnGetActiveMeasurement();
  ASSERT_TRUE(gui.has_value());
  EXPECT_EQ(gui->ClassName, "TMeasTestFrame");
  EXPECT_TRUE(gui->Fluorophores.empty());

  ShowListAndPick("Alexa 488", true);
  ShowListAndPick("CFP-YFP", true);
  // The chooser lists the pair first; the simulator gets the list's order.
  ASSERT_EQ(Listed(), (QStringList{"CFP-YFP", "Alexa 488"}));
  gui = sim.OnGetActiveMeasurement();
  ASSERT_TRUE(gui.has_value());
  ASSERT_EQ(gui->Fluorophores.size(), 2u);
  struct TExpected {
    const char* Name;
    bool Pair;
    float Emission[2];
    float LifeTime[2];
  };
  const TExpected expected[] = {{"CFP-YFP", true, {475e-9f, 620e-9f}, {2.5e-9f, 3.1e-9f}},
                                {"Alexa 488", false, {519e-9f, 0}, {4.1e-9f, 0}}};
  for (size_t i = 0; i < std::size(expected); ++i) {
    const TSimulatedFluorophore& f = gui->Fluorophores[i];
    SCOPED_TRACE(expected[i].Name);
    EXPECT_EQ(f.Name, expected[i].Name);
    EXPECT_EQ(f.FRETPair, expected[i].Pair);
    for (int k = 0; k < 2; ++k) {
      EXPECT_FLOAT_EQ(f.EmissionWL[k], expected[i].Emission[k]);
      EXPECT_FLOAT_EQ(f.LifeTime[k], expected[i].LifeTime[k]);
    }
  }

  SetActiveMeasFrame(nullptr);
  EXPECT_FALSE(sim.OnGetActiveMeasurement().has_value());
}

// Each listed dye gets a disc of its colour before its name, a FRET pair the donor's colour on
// the left and the acceptor's on the right; an item without a dye is drawn as usual.
TEST_F(TChromoFixture, TheListDrawsEachDyesColourAndAPairsTwoHalves) {
  auto single = std::make_shared<TChromophoreEntry>();
  single->FName = "Green";
  single->FColor = 0x00C000;  // BGR: green
  auto pair = std::make_shared<TFRETPairEntry>();
  pair->FName = "Pair";
  pair->FColor = 0xC00000;   // blue donor
  pair->FAColor = 0x0000C0;  // red acceptor
  Frame->SetSelectedChromophores({single, pair});
  new QTreeWidgetItem(Frame->SelectedChromophores, QStringList{"plain"});
  QTreeWidget& list = *Frame->SelectedChromophores;
  list.resize(300, 80);
  Frame->show();
  ASSERT_TRUE(QTest::qWaitForWindowExposed(Frame->window()));
  const QImage shot = list.viewport()->grab().toImage();
  auto near = [](const QColor& c, int r, int g, int b) {
    return std::abs(c.red() - r) < 40 && std::abs(c.green() - g) < 40 && std::abs(c.blue() - b) < 40;
  };
  const QRect first = list.visualItemRect(list.topLevelItem(0));
  const QRect second = list.visualItemRect(list.topLevelItem(1));
  const QRect third = list.visualItemRect(list.topLevelItem(2));
  // The marker's box: from the item's left edge, h − 2a wide, a = round(0.15 h).
  const int h = first.height();
  const int w = h - 2 * static_cast<int>(std::nearbyint(h * 0.3 / 2));
  const QPoint disc(first.left() + w / 2, first.center().y());
  EXPECT_TRUE(near(shot.pixelColor(disc), 0, 0xC0, 0)) << shot.pixelColor(disc).name().toStdString();
  const QPoint left(second.left() + w / 2 - w / 4, second.center().y());
  const QPoint right(second.left() + w / 2 + w / 4, second.center().y());
  EXPECT_TRUE(near(shot.pixelColor(left), 0, 0, 0xC0)) << shot.pixelColor(left).name().toStdString();
  EXPECT_TRUE(near(shot.pixelColor(right), 0xC0, 0, 0)) << shot.pixelColor(right).name().toStdString();
  // The plain item has no disc: where a disc's rim would be is the list's ground.
  const QColor ground = list.palette().color(QPalette::Base);
  const QColor plain = shot.pixelColor(third.left() + w / 2, third.top() + 1);
  EXPECT_TRUE(near(plain, ground.red(), ground.green(), ground.blue())) << plain.name().toStdString();
}

}  // namespace
}  // namespace vsk
