// The cockpit and its assignment panel: the docks beside the drawing, hovering and the connector,
// drops onto the drawing, the assignment text and its setting, the pad's handlers by context,
// and a virtual SDL pad stepping a docked frame with a held hat.

#include "app/gui/Cockpit.h"

#include <gtest/gtest.h>

#include <QTest>

#include <memory>
#include <string>
#include <vector>

#include "app/GamePad.h"
#include "foundation/draw/CanvasHelpers.h"
#include "tests/app/VirtualPad.h"
#include "tests/foundation/widgets/gui/FrameTest.h"
#include "tests/platform/TempFolder.h"

namespace vsk {
namespace {

// A frame that sticks and triggers operate; every frame of the class logs what it was given.
class TAxisFrame : public TDragFrame {
 public:
  using TDragFrame::TDragFrame;
  TDragFrame* CreateEmpty(QWidget* parent) const override { return new TAxisFrame(parent); }
  TDragFrameInteractionType GetInteractionType() const override { return dfitContinuum; }
  void Perform_dfitContinuum(double position) override { Moves().push_back(position); }
  static std::vector<double>& Moves() {
    static std::vector<double> moves;
    return moves;
  }
};

class CockpitWindow : public ::testing::Test {
 protected:
  void SetUp() override {
    TAxisFrame::Moves().clear();
    Pad = std::make_unique<TCockpit>();
    // The tests tick the repeat themselves.
    Pad->IncrementTimer()->stop();
    Pad->show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(Pad.get(), 5000));
    QTest::mouseMove(Pad.get(), QPoint(0, 0));
    QCoreApplication::processEvents();
    Panel = Pad->PathPanel();
    Drawing = Panel->Interface();
    ASSERT_NE(Drawing, nullptr);
    test::Grab(*Panel);  // the drawing's paths get their places
  }
  void TearDown() override {
    Pad.reset();
    Extra.reset();
    test::FlushDeletes();
  }

  // A frame of the test's own window, to dock.
  template <class T>
  T* OwnFrame(const QString& group, const QString& value) {
    if (!Extra) {
      Extra = std::make_unique<QWidget>();
      Extra->resize(700, 300);
      Config = new TConfigPanel(Extra.get());
      Config->SetBaseName(QStringLiteral("TTestWindow"));
      Config->setGeometry(0, 0, 700, 300);
      Extra->show();
      EXPECT_TRUE(QTest::qWaitForWindowExposed(Extra.get(), 5000));
    }
    auto* f = new T(Config);
    f->SetGroupName(group);
    f->SetValueName(value);
    Config->AddDragFrame(f);
    QCoreApplication::processEvents();
    return f;
  }
  // A frame of the cockpit's list by its value and group names.
  TDragFrame* ListFrame(const char* group, const char* value) const {
    return TDragFramePanel::GlobFrameByGrpName("TCockpit", group, value);
  }
  // A point inside the control's path, in panel pixels.
  QPoint On(std::string_view ident) const {
    const TPath* p = Panel->BasePaths().ItemsByIdent(ident);
    EXPECT_NE(p, nullptr) << ident;
    return p ? p->Center() / Panel->AntiAliasing() : QPoint();
  }
  // Drags the frame by its label and lets it go over `local` of `target`.
  TDragEnd DragTo(TDragFrame* frame, QWidget* target, QPoint local) {
    TDragEnd result;
    test::TScriptedDrags drags(
        [&](TControlDragObject& d) { return result = test::DropOn(target, local, d); });
    QWidget* label = frame->NameLabel();
    QTest::mousePress(label, Qt::LeftButton, {}, QPoint(10, 5));
    QTest::mouseMove(label, QPoint(20, 6));
    QTest::mouseRelease(label, Qt::LeftButton, {}, QPoint(20, 6));
    QCoreApplication::processEvents();
    return result;
  }
  TDragEnd DockOnDrawing(TDragFrame* frame, std::string_view ident) {
    return DragTo(frame, Panel, On(ident));
  }
  std::vector<std::string> SavedLines() const {
    return SplitAssignmentLines(Drawing->SaveCfgAsString().toStdString());
  }

  std::unique_ptr<TCockpit> Pad;
  std::unique_ptr<QWidget> Extra;
  TConfigPanel* Config = nullptr;
  THMIPanel* Panel = nullptr;
  THMIControllerInterface* Drawing = nullptr;
};

TEST_F(CockpitWindow, HasEighteenDocksInTwoColumnsWithTheTriggersSharingOneAcrossBoth) {
  EXPECT_EQ(Pad->windowTitle(), "Control Pad");
  EXPECT_EQ(Panel->Count(), 31);
  // The drawing keeps its SVG source for export, one polygon per path.
  const std::string& svg = Panel->BasePaths().SourceText();
  size_t polygons = 0;
  for (size_t at = svg.find("<polygon"); at != std::string::npos; at = svg.find("<polygon", at + 1))
    ++polygons;
  EXPECT_EQ(polygons, 31u);
  ASSERT_EQ(Panel->NumPanels(), 18);
  EXPECT_EQ(Panel->NumLeftPanels(), 8);
  EXPECT_EQ(Panel->NumRightPanels(), 10);
  EXPECT_EQ(Panel->width(), 1000);
  EXPECT_EQ(Panel->geometry().topLeft(), QPoint(297, -1));
  EXPECT_EQ(Pad->Panel1()->width(), 297);
  EXPECT_EQ(Pad->Panel1()->height(), Panel->height());
  std::vector<std::string> left, right;
  int bottom = 0;
  for (const auto& d : Drawing->DockSites()) {
    (d->Orientation() == dsoLeft ? left : right).push_back(d->Ident() + "@" + std::to_string(d->Line()));
    bottom = std::max(bottom, d->BoundsRect().bottom() + 1);
  }
  EXPECT_EQ(left, (std::vector<std::string>{"LeftStick@0", "LB@1", "LT@2", "Back@3", "POVNorthSouth@5",
                                            "POVEastWest@6", "LeftLeftRight@8", "LeftUpDown@9"}));
  EXPECT_EQ(right.size(), 10u);
  EXPECT_EQ(Panel->height(), bottom + 20);
  TSingleCollectorPanel* lt = Panel->GetCollectorPanel("LT");
  ASSERT_NE(lt, nullptr);
  EXPECT_EQ(Panel->GetCollectorPanel("RT"), lt);
  const QRect ltRect = Drawing->DockSite("LT")->BoundsRect();
  EXPECT_EQ(lt->geometry(), ltRect);
  EXPECT_EQ(ltRect.left(), Panel->DockRect(dsoLeft, 2).left());
  EXPECT_EQ(ltRect.right(), Panel->DockRect(dsoRight, 2).right());
  EXPECT_EQ(lt->AcceptedInteractionType(), dfitContinuum);
  EXPECT_EQ(Panel->GetCollectorPanel("AButton")->AcceptedInteractionType(), dfitClick);
  EXPECT_EQ(Panel->GetCollectorPanel("Mode"), nullptr);
  EXPECT_EQ(Panel->GetConnector("Mode"), QPoint(0, 0));
}

TEST_F(CockpitWindow, ReservedDocksAreCrossedOutAndTakeNoFrame) {
  const QImage img = test::Grab(*Panel);
  test::SaveRender(img, "cockpit_panel");
  for (const char* ident : {"Start", "LeftLeftRight", "LeftUpDown", "YButton"}) {
    const TDockSite* d = Drawing->DockSite(ident);
    ASSERT_NE(d, nullptr);
    EXPECT_TRUE(d->IsReserved()) << ident;
    EXPECT_TRUE(d->CollectorPanel()->isHidden()) << ident;
    // A stretch of the diagonal from the top-left corner is drawn white.
    const QRect r = d->BoundsRect();
    int bright = 0;
    for (int i = 2; i < 12; ++i) {
      const int x = r.left() + i * r.width() / r.height(), y = r.top() + i;
      for (int dx = -2; dx <= 2; ++dx)
        if (GetRValue(test::PixelAt(img, x + dx, y)) > 0x80) {
          ++bright;
          break;
        }
    }
    EXPECT_GE(bright, 8) << ident;
  }
  EXPECT_EQ(Drawing->DockSite("Start")->ReservedText(), "Enable");
  EXPECT_FALSE(Drawing->DockSite("Back")->IsReserved());
  // A button frame dropped on the reserved "Y" is refused.
  EXPECT_FALSE(DockOnDrawing(ListFrame("Preview", "Image"), "YButton").HasTarget);
  EXPECT_EQ(Pad->DockedFrame("YButton"), nullptr);
}

TEST_F(CockpitWindow, HoveringATriggerSelectsItLightsBothAndDrawsTheConnector) {
  QTest::mouseMove(Panel, On("LT"));
  EXPECT_EQ(Panel->SelectedIdent(), "LT");
  EXPECT_GT(Panel->BasePaths().GetGlow("RT"), 0);
  EXPECT_GT(Panel->BasePaths().GetGlow("LT"), 0);
  QTest::mouseMove(Panel, On("RT"));
  EXPECT_EQ(Panel->SelectedIdent(), "RT");
  EXPECT_GT(Panel->BasePaths().GetGlow("LT"), 0);
  QTest::mouseMove(Panel, On("AButton"));
  EXPECT_EQ(Panel->SelectedIdent(), "AButton");
  EXPECT_EQ(Panel->BasePaths().GetGlow("LT"), 0);
  EXPECT_EQ(Panel->BasePaths().GetGlow("RT"), 0);
  // The connector of a right dock runs down the margin line, 20 pixels from the right edge.
  const QImage img = test::Grab(*Panel);
  test::SaveRender(img, "cockpit_connector");
  const QPoint start = Panel->GetConnector("AButton") / Panel->AntiAliasing();
  const int midY = (start.y() + On("AButton").y()) / 2;
  EXPECT_TRUE(test::Near(test::PixelAt(img, Panel->width() - 20, midY), 0x20A0FF, 40));
  EXPECT_FALSE(test::Near(test::PixelAt(img, 20, midY), 0x20A0FF, 40));
  // Over a dock the control is selected, over its docked frame too; leaving the panel clears it.
  TSingleCollectorPanel* b = Panel->GetCollectorPanel("BButton");
  QTest::mouseMove(b->MainTarget()->viewport(), QPoint(20, 10));
  EXPECT_EQ(Panel->SelectedIdent(), "BButton");
  QTest::mouseMove(Pad.get(), QPoint(1, 1));
  EXPECT_EQ(Panel->SelectedIdent(), "");
  ASSERT_TRUE(DockOnDrawing(ListFrame("Preview", "Line"), "BButton").HasTarget);
  // Between the docks nothing is selected.
  const QPoint between = Drawing->DockSite("BButton")->BoundsRect().topLeft() - QPoint(0, 3);
  QTest::mouseMove(Panel, between);
  QTest::mouseMove(Pad->DockedFrame("BButton")->NameLabel(), QPoint(5, 5));
  EXPECT_EQ(Panel->SelectedIdent(), "BButton");
  QTest::mouseMove(Panel, between);
  EXPECT_EQ(Panel->SelectedIdent(), "");
}

TEST_F(CockpitWindow, AFrameDroppedOnAControlIsDockedAndASecondDropThereIsRefused) {
  TDragFrame* prevImage = ListFrame("Preview", "Image");
  TDragFrame* measImage = ListFrame("Measurement", "Image");
  ASSERT_NE(prevImage, nullptr);
  EXPECT_TRUE(DockOnDrawing(prevImage, "AButton").HasTarget);
  TDragFrame* docked = Pad->DockedFrame("AButton");
  ASSERT_NE(docked, nullptr);
  EXPECT_EQ(docked->MainFrame(), prevImage);
  EXPECT_TRUE(docked->isVisible());
  EXPECT_EQ(Drawing->DockSite("AButton")->GetGroupName(), "Preview");
  EXPECT_EQ(Panel->DockPanelHeight(), docked->height());
  EXPECT_FALSE(DockOnDrawing(measImage, "AButton").HasTarget);
  EXPECT_EQ(Pad->DockedFrame("AButton")->MainFrame(), prevImage);
  // A button is no stick: the trigger's dock does not take it.
  EXPECT_FALSE(DockOnDrawing(measImage, "LT").HasTarget);
  // The z position steps: it goes on the hat.
  EXPECT_TRUE(DockOnDrawing(Pad->ZFrame(), "POVEastWest").HasTarget);
  EXPECT_FALSE(Panel->IsDragging());
}

TEST_F(CockpitWindow, WhileAFrameIsDraggedTheControlsThatWouldTakeItGlow) {
  std::vector<std::string> glowing;
  test::TScriptedDrags drags([&](TControlDragObject&) {
    EXPECT_TRUE(Panel->IsDragging());
    for (const auto& d : Drawing->DockSites())
      if (Panel->BasePaths().GetGlow(d->Ident()) == 1) glowing.push_back(d->Ident());
    // Hovering the drawing meanwhile lights nothing else.
    QTest::mouseMove(Panel, On("LT"));
    EXPECT_EQ(Panel->BasePaths().GetGlow("LT"), 0);
    return TDragEnd{false, Panel->mapToGlobal(On("LT"))};
  });
  QWidget* label = ListFrame("Preview", "Line")->NameLabel();
  QTest::mousePress(label, Qt::LeftButton, {}, QPoint(10, 5));
  QTest::mouseMove(label, QPoint(20, 6));
  QTest::mouseRelease(label, Qt::LeftButton, {}, QPoint(20, 6));
  // The free docks of buttons, not the reserved "Start" and "Y".
  EXPECT_EQ(glowing, (std::vector<std::string>{"LeftStick", "LB", "Back", "RightStick", "RB", "BButton",
                                               "XButton", "AButton"}));
  EXPECT_FALSE(Panel->IsDragging());
  EXPECT_EQ(Panel->BasePaths().GetGlow("AButton"), 0);
  EXPECT_EQ(Panel->SelectedIdent(), "");
}

TEST_F(CockpitWindow, AssignmentTextHasALinePerDockWithTheTriggersTwiceAndLoadsBack) {
  const std::vector<std::string> empty(18);
  EXPECT_EQ(Drawing->SaveCfgAsString().toStdString(), JoinAssignmentLines(empty));
  auto* axis = OwnFrame<TAxisFrame>("Stage", "Z Drive");
  ASSERT_TRUE(DockOnDrawing(axis, "RT").HasTarget);
  // Docked on either trigger, the frame shows across both columns.
  EXPECT_EQ(Pad->DockedFrame("LT"), Pad->DockedFrame("RT"));
  EXPECT_EQ(Pad->DockedFrame("LT")->width(), Drawing->DockSite("LT")->BoundsRect().width());
  ASSERT_TRUE(DockOnDrawing(ListFrame("Preview", "Image"), "AButton").HasTarget);
  test::SaveRender(test::Grab(*Pad), "cockpit_docked");
  const std::vector<std::string> lines = SavedLines();
  ASSERT_EQ(lines.size(), 18u);
  EXPECT_EQ(lines[2], "TTestWindow\\Stage\\Z Drive");
  EXPECT_EQ(lines[6], lines[2]);
  EXPECT_EQ(lines[13], "TCockpit\\Preview\\Image");
  const QString saved = Drawing->SaveCfgAsString();

  // Fewer lines change only the docks they reach; an empty text changes nothing.
  Drawing->LoadCfgFromString(QStringLiteral("TCockpit\\Measurement\\Line\r\n"));
  EXPECT_EQ(Pad->DockedFrame("LeftStick")->MainFrame(), ListFrame("Measurement", "Line"));
  EXPECT_NE(Pad->DockedFrame("AButton"), nullptr);
  Drawing->LoadCfgFromString(QString());
  EXPECT_NE(Pad->DockedFrame("LeftStick"), nullptr);
  // A line naming two frames docks the first only.
  Drawing->LoadCfgFromString(
      QString::fromUtf8("TCockpit\\Preview\\Line\xC2\xA7TCockpit\\Preview\\Point\r\n"));
  test::FlushDeletes();
  EXPECT_EQ(Pad->DockedFrame("LeftStick")->MainFrame(), ListFrame("Preview", "Line"));
  EXPECT_EQ(SavedLines()[0], "TCockpit\\Preview\\Line");

  Drawing->LoadCfgFromString(saved);
  test::FlushDeletes();
  EXPECT_EQ(Drawing->SaveCfgAsString(), saved);
}

TEST_F(CockpitWindow, ResetAllEmptiesEveryDockAndTheSettingKeepsTheAssignments) {
  test::TempFolder temp;
  auto store = std::make_unique<TSettingsManager>((temp / "GUISettings.xml").string());
  THandleList handles;
  Pad->InitConfig(store.get(), "Cockpit", handles);
  ASSERT_EQ(handles.size(), 1u);
  ASSERT_TRUE(DockOnDrawing(ListFrame("Measurement", "Point"), "BButton").HasTarget);
  // The north/south bar shows above and below the east/west one: its arrow lies on it.
  ASSERT_TRUE(DragTo(Pad->ZFrame(), Panel, On("NorthArrow")).HasTarget);
  Pad->StoreConfig();
  const std::string stored = store->GetString(handles[0], "");
  EXPECT_EQ(stored, Drawing->SaveCfgAsString().toStdString());

  Pad->ResetAll();
  test::FlushDeletes();
  EXPECT_EQ(Drawing->SaveCfgAsString().toStdString(), JoinAssignmentLines(std::vector<std::string>(18)));
  for (const auto& d : Drawing->DockSites()) EXPECT_EQ(Pad->DockedFrame(d->Ident()), nullptr) << d->Ident();

  Pad->ReloadSettings();
  EXPECT_EQ(Drawing->SaveCfgAsString().toStdString(), stored);
  EXPECT_EQ(Pad->DockedFrame("POVNorthSouth")->MainFrame(), Pad->ZFrame());
}

struct TContextCase {
  const char* Name;
  bool Enabled;
  int32_t Context;
  bool Acts;
};

class CockpitContexts : public CockpitWindow, public ::testing::WithParamInterface<TContextCase> {};

TEST_P(CockpitContexts, ThePadActsOnlyWhenEnabledInContextThree) {
  int clicks = 0;
  Pad->SetOnStartPointPrev([&](QObject*) { ++clicks; });
  auto* axis = OwnFrame<TAxisFrame>("Stage", "Z Drive");
  ASSERT_TRUE(DockOnDrawing(ListFrame("Preview", "Point"), "XButton").HasTarget);
  ASSERT_TRUE(DockOnDrawing(axis, "RightUpDown").HasTarget);
  ASSERT_TRUE(DockOnDrawing(Pad->ZFrame(), "POVEastWest").HasTarget);
  Pad->SetPadEnabled(GetParam().Enabled);
  const int32_t c = GetParam().Context;
  Pad->JoyButtonDown(0x4, c);
  EXPECT_EQ(Panel->BasePaths().GetHighlight("XButton"), GetParam().Acts);
  Pad->JoyButtonUp(0x4, c);
  Pad->JoyButtonClick(0x4, c);
  EXPECT_FALSE(Panel->BasePaths().GetHighlight("XButton"));
  EXPECT_EQ(clicks, GetParam().Acts ? 1 : 0);
  Pad->JoyPositions(0, 0, 0, 0.5, 0, c);
  EXPECT_EQ(TAxisFrame::Moves().size(), GetParam().Acts ? 1u : 0u);
  Pad->JoyPOVX(1, c);
  EXPECT_EQ(Pad->ZPos(), GetParam().Acts ? 1.0 : 0.0);
  EXPECT_EQ(Panel->BasePaths().GetHighlight("POVEastWest"), GetParam().Acts);
}

INSTANTIATE_TEST_SUITE_P(Contexts, CockpitContexts,
                         ::testing::Values(TContextCase{"EnabledInThree", true, 3, true},
                                           TContextCase{"DisabledInThree", false, 3, false},
                                           TContextCase{"EnabledInTwo", true, 2, false},
                                           TContextCase{"EnabledWithoutContext", true, 0, false}),
                         [](const auto& info) { return std::string(info.param.Name); });

TEST_F(CockpitWindow, SticksPassEveryValueButLightOnlyPastTheDeadZoneAndBothTriggersDriveOneFrame) {
  auto* trigger = OwnFrame<TAxisFrame>("Stage", "Z Drive");
  ASSERT_TRUE(DockOnDrawing(trigger, "LT").HasTarget);
  auto* stick = OwnFrame<TAxisFrame>("Stage", "X Drive");
  ASSERT_TRUE(DockOnDrawing(stick, "RightLeftRight").HasTarget);
  Pad->SetPadEnabled(true);
  Pad->JoyPositions(0.9, 0, 0.05, 0, 0.04, 3);
  EXPECT_TRUE(Panel->BasePaths().GetHighlight("LeftLeftRight"));
  EXPECT_FALSE(Panel->BasePaths().GetHighlight("LT"));
  EXPECT_FALSE(Panel->BasePaths().GetHighlight("RightLeftRight"));
  // In table order: the right stick's left/right (U), then the triggers' Z, twice.
  EXPECT_EQ(TAxisFrame::Moves(), (std::vector<double>{0.04, 0.05, 0.05}));
  TAxisFrame::Moves().clear();
  Pad->JoyPositions(0, 0, -0.3, 0, 0, 3);
  EXPECT_TRUE(Panel->BasePaths().GetHighlight("LT"));
  EXPECT_TRUE(Panel->BasePaths().GetHighlight("RT"));
  EXPECT_FALSE(Panel->BasePaths().GetHighlight("LeftLeftRight"));
  EXPECT_EQ(TAxisFrame::Moves(), (std::vector<double>{0.0, -0.3, -0.3}));
}

TEST_F(CockpitWindow, AHeldHatWithNothingDockedOnlyLightsAndAFrameFreedWhileHeldStopsTheRepeat) {
  Pad->SetPadEnabled(true);
  Pad->JoyPOVY(1, 3);
  EXPECT_TRUE(Panel->BasePaths().GetHighlight("POVNorthSouth"));
  for (int i = 0; i < 15; ++i) Pad->IncrementTimerTimer();
  EXPECT_EQ(Pad->ZPos(), 0.0);
  Pad->JoyPOVY(0, 3);
  EXPECT_FALSE(Panel->BasePaths().GetHighlight("POVNorthSouth"));

  ASSERT_TRUE(DockOnDrawing(Pad->ZFrame(), "POVEastWest").HasTarget);
  Pad->JoyPOVX(-1, 3);
  EXPECT_EQ(Pad->ZPos(), -1.0);
  Pad->ResetAll();
  test::FlushDeletes();
  for (int i = 0; i < 15; ++i) Pad->IncrementTimerTimer();
  EXPECT_EQ(Pad->ZPos(), -1.0);
}

TEST_F(CockpitWindow, AVirtualSDLPadStepsTheDockedFrameWithAHeldHatAndClicksWithA) {
  test::TVirtualSDLPad stick;
  ASSERT_EQ(stick.Error(), "");
  if (!stick.Mapped()) GTEST_SKIP() << "this SDL has no mapping for virtual controllers";
  TGamePadDispatcher dispatcher{CreateSDLGamePad()};
  ASSERT_TRUE(dispatcher.HasGamePad());
  // The handlers are registered on the first show after the dispatcher is set.
  Pad->hide();
  Pad->SetGamePad(&dispatcher);
  Pad->show();
  ASSERT_TRUE(QTest::qWaitForWindowExposed(Pad.get(), 5000));
  test::Grab(*Panel);
  Pad->SetPadEnabled(true);
  dispatcher.SetJoyContext(kCockpitJoyContext);
  ASSERT_TRUE(DockOnDrawing(Pad->ZFrame(), "POVEastWest").HasTarget);
  ASSERT_TRUE(DockOnDrawing(ListFrame("Measurement", "Image"), "AButton").HasTarget);
  int images = 0;
  Pad->SetOnStartImgMeas([&](QObject* sender) {
    EXPECT_EQ(sender, ListFrame("Measurement", "Image"));
    ++images;
  });
  std::vector<double> z;
  Pad->SetOnZChanged([&](QObject*) { z.push_back(Pad->ZPos()); });

  stick.SetButton(SDL_CONTROLLER_BUTTON_DPAD_RIGHT, true);
  dispatcher.Tick();
  EXPECT_EQ(z, (std::vector<double>{1}));  // one step at once
  EXPECT_TRUE(Panel->BasePaths().GetHighlight("POVEastWest"));
  for (int i = 0; i < 9; ++i) Pad->IncrementTimerTimer();
  dispatcher.Tick();        // still held: the hat reports no change
  EXPECT_EQ(z.size(), 1u);  // nine quiet ticks
  for (int i = 0; i < 10; ++i) Pad->IncrementTimerTimer();
  // Then one step every tick: nine of 1, the tenth of 2.
  EXPECT_EQ(z, (std::vector<double>{1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 12}));
  stick.SetButton(SDL_CONTROLLER_BUTTON_DPAD_RIGHT, false);
  dispatcher.Tick();
  Pad->IncrementTimerTimer();
  EXPECT_EQ(z.size(), 11u);
  EXPECT_FALSE(Panel->BasePaths().GetHighlight("POVEastWest"));

  stick.SetButton(SDL_CONTROLLER_BUTTON_A, true);
  dispatcher.Tick();
  EXPECT_TRUE(Panel->BasePaths().GetHighlight("AButton"));
  EXPECT_EQ(images, 0);
  stick.SetButton(SDL_CONTROLLER_BUTTON_A, false);
  dispatcher.Tick();
  EXPECT_FALSE(Panel->BasePaths().GetHighlight("AButton"));
  EXPECT_EQ(images, 1);

  // The bumpers, the triggers and the right stick reach the controls of their names.
  auto* trigger = OwnFrame<TAxisFrame>("Stage", "Z Drive");
  ASSERT_TRUE(DockOnDrawing(trigger, "RT").HasTarget);
  stick.SetButton(SDL_CONTROLLER_BUTTON_LEFTSHOULDER, true);
  stick.SetAxis(SDL_CONTROLLER_AXIS_TRIGGERRIGHT, 32767);
  TAxisFrame::Moves().clear();
  dispatcher.Tick();
  EXPECT_TRUE(Panel->BasePaths().GetHighlight("LB"));
  EXPECT_FALSE(Panel->BasePaths().GetHighlight("RightStick"));
  EXPECT_TRUE(Panel->BasePaths().GetHighlight("RT"));
  EXPECT_FALSE(Panel->BasePaths().GetHighlight("RightLeftRight"));
  ASSERT_EQ(TAxisFrame::Moves().size(), 2u);
  EXPECT_NEAR(TAxisFrame::Moves()[0], -1.0, 1e-6);

  // Once the cockpit is gone the dispatcher's handlers do nothing.
  Pad.reset();
  stick.SetButton(SDL_CONTROLLER_BUTTON_A, true);
  dispatcher.Tick();
}

TEST_F(CockpitWindow, TheDetailOfAControlShowsItPickedOutWithItsLabel) {
  QImage img = test::Canvas(200, 200, clBlack);
  {
    QPainter p(&img);
    Drawing->DrawDetailToCanvas(p, img.rect(), "AButton", 1500);
  }
  test::SaveRender(img, "cockpit_detail");
  // The control fills the middle in the highlight colour; its letter, half way between green
  // and black, sits on it.
  EXPECT_TRUE(test::Near(test::PixelAt(img, 100 - 30, 100), PathHighlightColor, 8));
  const int letter =
      test::CountPixelsIf(img, QRect(70, 70, 60, 60), [](TColor c) { return test::Near(c, 0x008000, 24); });
  EXPECT_GT(letter, 20);
}

TEST(CockpitInstance, IsMadeOnceAndFreedWithTheProgram) {
  EXPECT_EQ(Cockpit(), nullptr);
  TGamePadDispatcher pad{nullptr};
  TCockpit* c = CreateCockpit(&pad);
  ASSERT_NE(c, nullptr);
  EXPECT_EQ(Cockpit(), c);
  EXPECT_EQ(CreateCockpit(&pad), c);
  EXPECT_FALSE(c->isVisible());
  FreeCockpit();
  EXPECT_EQ(Cockpit(), nullptr);
  FreeCockpit();
}

TEST_F(CockpitWindow, DrawsASmallPictureOfThePadIntoTheRectangle) {
  const TColor bk = 0x00FF00;
  const double s = std::min(250.0 / Panel->width(), 150.0 / Panel->height());
  const QPoint body = On("Body") * s;
  QImage img = test::Canvas(300, 200, 0x0000FF);
  {
    QPainter p(&img);
    Pad->DrawToCanvas(p, QRect(0, 0, 250, 150), bk);
  }
  test::SaveRender(img, "cockpit_picture");
  // Outside the rectangle the canvas is untouched; inside, the pad's dark body covers the middle
  // of the drawing and the background shows at the bottom corner.
  EXPECT_EQ(test::PixelAt(img, 260, 160), 0x0000FFu);
  EXPECT_TRUE(test::Near(test::PixelAt(img, 249, 149), bk, 8));
  EXPECT_LT(GetGValue(test::PixelAt(img, body.x(), body.y())), 0x80);
}

}  // namespace
}  // namespace vsk
