// The transient messages of a help frame with an injected clock: one per ID in ID order, the
// first twelve shown, expiry, clearing by ID, fading texts and lights.

#include "help/TransientMessages.h"

#include <gtest/gtest.h>

#include <vector>

namespace vsk {
namespace {

class MessageStore : public ::testing::Test {
 protected:
  double Clock = 1000;
  // The store asks for the time through this function, so a test moves time by changing Clock.
  // Clock is declared first and so has its value before the store is built.
  TTransientMessageStore Store{[this] { return Clock; }};
  std::vector<int32_t> IDs() const {
    std::vector<int32_t> ids;
    for (const auto& m : Store.Messages()) ids.push_back(m.ID);
    return ids;
  }
};

TEST_F(MessageStore, KeepsOneMessagePerIDInAscendingOrder) {
  Store.Pass(hmtNone, 3000, "c", 5, {});
  Store.Pass(hmtWarning, 2, "a", 5, {});
  Store.Pass(hmtError, 17, "b", 5, {});
  Clock += 3;
  // The same ID replaces type, text and expiry instead of adding a message. The time is counted
  // from this call: 1003 + 10 = 1013.
  Store.Pass(hmtError, 2, "replaced", 10, {});
  EXPECT_EQ(IDs(), (std::vector<int32_t>{2, 17, 3000}));
  const TTransientMessage& m = Store.Messages()[0];
  EXPECT_EQ(m.MessageText, "replaced");
  EXPECT_EQ(m.MessageType, hmtError);
  EXPECT_DOUBLE_EQ(m.ExpireAt, 1013);
}

TEST_F(MessageStore, ExpiresClearsByIDAndKeepsTheEverlastingOne) {
  Store.Pass(hmtNone, 1, "short", 4, {});
  Store.Pass(hmtNone, 2, "usb lost", 1e30f, {});
  Store.Pass(hmtNone, 3, "cleared", 30, {});
  // The list names message 4 itself. Clearing has to come before storing, or the new message would
  // remove itself.
  const int32_t clear[] = {3, 4};
  Store.Pass(hmtNone, 4, "clears itself first, then is stored", 30, clear);
  Clock += 4;
  Store.RemoveExpired();  // "short" is due exactly now: not before now
  EXPECT_EQ(IDs(), (std::vector<int32_t>{1, 2, 4}));
  Clock += 0.001;
  Store.RemoveExpired();
  EXPECT_EQ(IDs(), (std::vector<int32_t>{2, 4}));
  Clock += 1e9;
  Store.RemoveExpired();
  EXPECT_EQ(IDs(), (std::vector<int32_t>{2}));
}

TEST_F(MessageStore, ShowsTheFirstTwelveAndTheLaterOnesWhenEarlierOnesGo) {
  // Passed in descending order, so the ascending order shown comes from the store. Messages 1 to 5
  // last one second; once they expire, 6 to 20 remain and the first twelve of them are 6 to 17.
  for (int32_t id = 20; id > 0; --id) Store.Pass(hmtNone, id, std::to_string(id), id <= 5 ? 1.0f : 60.0f, {});
  ASSERT_EQ(Store.Shown().size(), 12u);
  EXPECT_EQ(Store.Shown().front().ID, 1);
  EXPECT_EQ(Store.Shown().back().ID, 12);
  Clock += 2;
  Store.RemoveExpired();
  EXPECT_EQ(Store.Shown().front().ID, 6);
  EXPECT_EQ(Store.Shown().back().ID, 17);
}

TEST(MessageFade, TextsFadeInTheirLastSecondAndLightsReachTheirTarget) {
  // The remaining seconds, limited to 0 to 1, are the text's share in the mix with the background.
  // With 0.5 left on 100, the text 255 gives 100 + 155 * 0.5 = 177.5, rounded to 178. A dark text
  // fades the other way, from 0 up to 240.
  struct {
    double Remaining;
    uint8_t Background, Expected, Text = 255;
  } cases[] = {{-0.1, 200, 200}, {0, 200, 200},  {0.5, 100, 178},    {1, 50, 255},      {2, 50, 255},
               {0.25, 0, 64},    {2, 240, 0, 0}, {0.5, 240, 120, 0}, {-1, 240, 240, 0}, {0.75, 0, 96, 128}};
  for (const auto& c : cases)
    EXPECT_EQ(FadeChannel(c.Remaining, c.Background, c.Text), c.Expected)
        << c.Remaining << " " << int(c.Text);

  uint8_t light = 255;
  // The tick limit ends the loop if the light stops moving. A tenth of a small rest rounds to 0,
  // from 4 downwards for instance, so the step has to be at least one for black to be reached.
  int ticks = 0;
  while (light != 0 && ticks < 200) light = LightStep(light, 0), ++ticks;
  EXPECT_EQ(light, 0) << "the light stalls short of black";
  EXPECT_LT(ticks, 80);
  EXPECT_EQ(LightStep(0, 255), 26);  // a tenth of the way, rounded
  uint8_t up = 0;
  for (int i = 0; i < 200 && up != 192; ++i) up = LightStep(up, 192);
  EXPECT_EQ(up, 192);
}

TEST(MessageText, IsWhiteOnDarkGroundsAndBlackOnLightOnesWithAContrastOfAtLeastFourAndAHalf) {
  // The greys 118 and 116 stand on either side of the switch: black on 118 has a contrast of about
  // 4.6, on 116 just under 4.5, so there white is needed.
  struct {
    uint8_t R, G, B, Level;
  } cases[] = {{45, 45, 48, 255},  {0, 0, 0, 255},   {25, 113, 40, 255}, {239, 239, 239, 0},
               {255, 255, 255, 0}, {255, 255, 0, 0}, {118, 118, 118, 0}, {116, 116, 116, 255},
               {0, 0, 255, 255},   {0, 255, 0, 0}};
  for (const auto& c : cases) {
    const uint8_t level = TextLevelOn(c.R, c.G, c.B);
    EXPECT_EQ(level, c.Level) << int(c.R) << "," << int(c.G) << "," << int(c.B);
    EXPECT_GE(ContrastRatio(c.R, c.G, c.B, level, level, level), 4.5);
  }
  // The guidelines' own figures: black on white 21, a colour on itself 1, #777 on white 4.48.
  EXPECT_NEAR(ContrastRatio(0, 0, 0, 255, 255, 255), 21.0, 1e-9);
  // Swapping the two colours gives the same ratio; the lighter one counts as such wherever it is
  // passed.
  EXPECT_NEAR(ContrastRatio(255, 255, 255, 0, 0, 0), 21.0, 1e-9);
  EXPECT_NEAR(ContrastRatio(90, 20, 200, 90, 20, 200), 1.0, 1e-9);
  EXPECT_NEAR(ContrastRatio(119, 119, 119, 255, 255, 255), 4.48, 0.01);
}

TEST(MessagePlaces, FourRowsPerColumnAtThirdsOfTheWidth) {
  EXPECT_EQ(MessagePlace(0, 300, 100).X, 2);
  EXPECT_EQ(MessagePlace(3, 300, 100).Y, 75);
  EXPECT_EQ(MessagePlace(4, 300, 100).X, 102);
  EXPECT_EQ(MessagePlace(4, 300, 100).Y, 0);
  // Index 11 is column 2, row 3. The fractions are cut off: two thirds of 301 give 200, plus the
  // margin of 2, and three quarters of 101 give 75.
  EXPECT_EQ(MessagePlace(11, 301, 101).X, 202);
  EXPECT_EQ(MessagePlace(11, 301, 101).Y, 75);
}

}  // namespace
}  // namespace vsk
