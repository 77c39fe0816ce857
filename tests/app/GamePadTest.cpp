// The game-pad dispatcher: events per tick from scripted pad readings, and SDL2's game-controller
// API on a virtual pad.

#include "app/GamePad.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <memory>
#include <string>
#include <vector>

#include "tests/app/VirtualPad.h"

namespace vsk {
namespace {

// A pad whose readings the test writes; a reading marked failed stands for an unplugged pad.
class TScriptedPad : public IGamePadSource {
 public:
  // The given rest reading is also the first FNext, so the pad keeps reporting it until a test
  // writes another one. With present false, Open fails and the dispatcher is left without a pad.
  explicit TScriptedPad(TJoyReading rest, bool present = true) : FNext(rest), FPresent(present) {}
  bool Open() override { return FPresent; }
  // A failed read returns before r is written, so the caller's reading keeps whatever it held.
  bool Read(TJoyReading& r) override {
    if (FFail) return false;
    r = FNext;
    return true;
  }
  TJoyReading FNext;
  bool FFail = false;
  bool FPresent;
};

// All five handlers append to one list, so a comparison also checks the order between different
// kinds of event. An entry is kind, value and context: "down 5@3" is mask 5 in context 3. The
// handlers capture this, so the recorder must stay in place for as long as the dispatcher ticks.
struct TRecorder {
  std::vector<std::string> Events;
  void Attach(TGamePadDispatcher& d) {
    d.SetJoyButtonUpEvent([this](uint32_t b, int32_t c) { Events.push_back("up " + std::to_string(b) + "@" + std::to_string(c)); });
    d.SetJoyButtonDownEvent([this](uint32_t b, int32_t c) { Events.push_back("down " + std::to_string(b) + "@" + std::to_string(c)); });
    d.SetJoyButtonClickEvent([this](uint32_t b, int32_t c) { Events.push_back("click " + std::to_string(b) + "@" + std::to_string(c)); });
    d.SetJoyPOVXChange([this](int32_t i, int32_t c) { Events.push_back("povx " + std::to_string(i) + "@" + std::to_string(c)); });
    d.SetJoyPOVYChange([this](int32_t i, int32_t c) { Events.push_back("povy " + std::to_string(i) + "@" + std::to_string(c)); });
  }
};

// Buttons is a bit mask of everything held, not of what changed. Pov is the hat's angle in
// hundredths of a degree clockwise from north, with -1 for a centred hat.
struct TPadStep {
  uint32_t Buttons;
  int32_t Pov;
  std::vector<std::string> Expected;
};

struct TPadCase {
  const char* Name;
  std::vector<TPadStep> Steps;
};

class PadSequences : public ::testing::TestWithParam<TPadCase> {};

TEST_P(PadSequences, GiveThePartsEventsPerTick) {
  TJoyReading rest;
  // The dispatcher takes ownership through the unique_ptr; the raw pointer only lets the test
  // change readings between ticks and is valid while d lives.
  auto* pad = new TScriptedPad(rest);
  TGamePadDispatcher d{std::unique_ptr<IGamePadSource>(pad)};
  ASSERT_TRUE(d.HasGamePad());
  TRecorder rec;
  rec.Attach(d);
  d.SetJoyContext(3);
  for (const TPadStep& step : GetParam().Steps) {
    // Clearing before each tick leaves only that tick's events, while the dispatcher itself
    // carries the previous reading from step to step.
    rec.Events.clear();
    pad->FNext.Buttons = step.Buttons;
    pad->FNext.Pov = step.Pov;
    d.Tick();
    EXPECT_EQ(rec.Events, step.Expected);
  }
}

// Events come from the difference to the previous tick. Going from mask 5 to 4 drops bit 1 alone,
// hence "up 1" and "click 1" while bit 4 stays silent. Going from north to 4500 turns X to 1 but
// leaves Y at 1, so only povx fires. 4000 is not a multiple of 4500 and counts as centred, which
// from a centred start is no change.
INSTANTIATE_TEST_SUITE_P(
    Steps, PadSequences,
    ::testing::Values(
        TPadCase{"ButtonAIsClickedOnRelease", {{1, -1, {"down 1@3"}}, {1, -1, {}}, {0, -1, {"up 1@3", "click 1@3"}}}},
        TPadCase{"TwoButtonsInOneTick", {{5, -1, {"down 5@3"}}, {4, -1, {"up 1@3", "click 1@3"}}}},
        TPadCase{"HatNorthThenNorthEast", {{0, 0, {"povy 1@3"}}, {0, 4500, {"povx 1@3"}}, {0, -1, {"povx 0@3", "povy 0@3"}}}},
        TPadCase{"HatEastHeld", {{0, 9000, {"povx 1@3"}}, {0, 9000, {}}, {0, 27000, {"povx -1@3"}}}},
        TPadCase{"OddHatValuesAreCentred", {{0, 4000, {}}, {0, 31500, {"povx -1@3", "povy 1@3"}}}}),
    [](const auto& info) { return std::string(info.param.Name); });

TEST(GamePad, AxesAreScaledFromTheirRestAndAFailedReadReachesNoHandler) {
  TJoyReading rest;
  rest.Axes[0] = 100;
  auto* pad = new TScriptedPad(rest);
  TGamePadDispatcher d{std::unique_ptr<IGamePadSource>(pad)};
  std::vector<double> x;
  std::vector<int32_t> contexts;
  d.SetJoyPositionEvent([&](double vx, double, double, double, double, int32_t c) {
    x.push_back(vx);
    contexts.push_back(c);
  });
  d.Tick();                         // at rest: exactly 0, empty stack: context 0
  // 32767 / 2 is 16383 in integers; with the rest of 100 taken off again, 16383 / 32767 is about
  // 0.49998, hence the tolerance of 1e-4 below.
  pad->FNext.Axes[0] = 100 + 32767 / 2;
  // Contexts form a stack and handlers get the top one: 3 for the next tick, then 1 once the 3 has
  // been removed.
  d.SetJoyContext(1);
  d.SetJoyContext(3);
  d.Tick();
  pad->FNext.Axes[0] = -32768;      // beyond the range after the rest is taken off: -1
  d.RemoveLastJoyContext();
  d.Tick();
  // The position handler would add a fourth value if a failed read were passed on, so the size of
  // 3 below proves that it was not.
  pad->FFail = true;
  pad->FNext.Buttons = 1;
  d.Tick();
  // This has to stop the test on failure, because the lines after it index into x.
  ASSERT_EQ(x.size(), 3u);
  EXPECT_EQ(x[0], 0.0);
  EXPECT_NEAR(x[1], 0.5, 1e-4);
  EXPECT_EQ(x[2], -1.0);
  EXPECT_EQ(contexts, (std::vector<int32_t>{0, 3, 1}));

  // A source that does not open leaves a dispatcher that can still be ticked, without any handler
  // being set.
  TGamePadDispatcher none{std::make_unique<TScriptedPad>(rest, false)};
  EXPECT_FALSE(none.HasGamePad());
  none.Tick();
  // Context 1 is still on the stack here. The first call removes it and the second meets an empty
  // stack, which must be harmless and leave context 0.
  d.RemoveLastJoyContext();
  d.RemoveLastJoyContext();
  EXPECT_EQ(d.GetJoyContext(), 0);
}

// A virtual controller and the dispatcher on SDL's first game controller, with its events
// recorded.
class SDLGamePad : public ::testing::Test {
 protected:
  // Stick is built before SetUp runs, so the virtual controller already exists when
  // CreateSDLGamePad looks for one. After a failed assertion or a skip here the test body does not
  // run, so it never meets a null D.
  void SetUp() override {
    ASSERT_EQ(Stick.Error(), "");
    if (!Stick.Mapped()) GTEST_SKIP() << "this SDL has no mapping for virtual controllers";
    D = std::make_unique<TGamePadDispatcher>(CreateSDLGamePad());
    ASSERT_TRUE(D->HasGamePad());
    Rec.Attach(*D);
  }
  // Declared before D and so destroyed after it: the virtual pad outlives the dispatcher that
  // reads it.
  test::TVirtualSDLPad Stick;
  std::unique_ptr<TGamePadDispatcher> D;
  TRecorder Rec;
};

TEST_F(SDLGamePad, AVirtualControllerDrivesTheDispatcher) {
  double lastX = 0;
  D->SetJoyPositionEvent([&](double x, double, double, double, double, int32_t) { lastX = x; });
  // No context has been set, so the events carry 0. The D-pad is a button to SDL but reaches the
  // handlers as the hat, as povx rather than as a bit in the mask.
  Stick.SetButton(SDL_CONTROLLER_BUTTON_A, true);
  Stick.SetButton(SDL_CONTROLLER_BUTTON_DPAD_RIGHT, true);
  Stick.SetAxis(SDL_CONTROLLER_AXIS_LEFTX, 32767);
  D->Tick();
  EXPECT_EQ(Rec.Events, (std::vector<std::string>{"down 1@0", "povx 1@0"}));
  EXPECT_NEAR(lastX, 1.0, 1e-6);
  Rec.Events.clear();
  Stick.SetButton(SDL_CONTROLLER_BUTTON_A, false);
  D->Tick();
  EXPECT_EQ(Rec.Events, (std::vector<std::string>{"up 1@0", "click 1@0"}));
  // D-pad right is still held at this point, so an unplugged pad treated as a centred one would
  // show up as "povx 0".
  Stick.Unplug();
  Rec.Events.clear();
  D->Tick();  // unplugged: nothing reaches the handlers
  EXPECT_TRUE(Rec.Events.empty());
}

TEST_F(SDLGamePad, ReportsThePadInTheJoystickLayoutOfTheHandlers) {
  const struct {
    SDL_GameControllerButton Button;
    const char* Down;
  } buttons[] = {{SDL_CONTROLLER_BUTTON_B, "down 2@0"},
                 {SDL_CONTROLLER_BUTTON_Y, "down 8@0"},
                 {SDL_CONTROLLER_BUTTON_LEFTSHOULDER, "down 16@0"},
                 {SDL_CONTROLLER_BUTTON_RIGHTSHOULDER, "down 32@0"},
                 {SDL_CONTROLLER_BUTTON_BACK, "down 64@0"},
                 {SDL_CONTROLLER_BUTTON_START, "down 128@0"},
                 {SDL_CONTROLLER_BUTTON_LEFTSTICK, "down 256@0"},
                 {SDL_CONTROLLER_BUTTON_RIGHTSTICK, "down 512@0"}};
  // Every press is followed by a tick with the button released, so the next mask holds one bit
  // only. The release adds its own events, which is why just the first entry is compared.
  for (const auto& b : buttons) {
    Stick.SetButton(b.Button, true);
    D->Tick();
    Stick.SetButton(b.Button, false);
    D->Tick();
    ASSERT_FALSE(Rec.Events.empty());
    EXPECT_EQ(Rec.Events[0], b.Down);
    Rec.Events.clear();
  }
  // The guide button is none of the handlers' bits.
  Stick.SetButton(SDL_CONTROLLER_BUTTON_GUIDE, true);
  D->Tick();
  EXPECT_TRUE(Rec.Events.empty());
  // The array follows the handler's argument order: index 2 is Z, 3 is R and 4 is U.
  double v[5] = {};
  D->SetJoyPositionEvent([&](double x, double y, double z, double r, double u, int32_t) {
    const double all[5] = {x, y, z, r, u};
    std::copy(all, all + 5, v);
  });
  // Both triggers share Z, the left one positive; the right stick is R up/down and U left/right.
  Stick.SetAxis(SDL_CONTROLLER_AXIS_TRIGGERLEFT, 32767);
  Stick.SetAxis(SDL_CONTROLLER_AXIS_RIGHTY, 32767);
  Stick.SetAxis(SDL_CONTROLLER_AXIS_RIGHTX, -32767);
  D->Tick();
  EXPECT_NEAR(v[2], 1.0, 1e-6);
  EXPECT_NEAR(v[3], 1.0, 1e-6);
  EXPECT_NEAR(v[4], -1.0, 1e-6);
  // A virtual trigger's raw range is that of a stick: its lowest value lets it go.
  Stick.SetAxis(SDL_CONTROLLER_AXIS_TRIGGERLEFT, -32768);
  // With the left trigger let go and the right one fully pressed, Z is 0 - 1 = -1.
  Stick.SetAxis(SDL_CONTROLLER_AXIS_TRIGGERRIGHT, 32767);
  D->Tick();
  EXPECT_NEAR(v[2], -1.0, 1e-6);
}

}  // namespace
}  // namespace vsk
