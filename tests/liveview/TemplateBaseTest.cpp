// The template entries: dragged far from where they were grabbed they are removed, dropped onto
// another entry they are sorted; the stored XML form and its odd cases; channel drops; a new
// name keeps the entry's settings; the decay entry's three frames.

#include <gtest/gtest.h>

#include <QCheckBox>
#include <QTest>
#include <QVBoxLayout>

#include <QApplication>
#include <QDropEvent>
#include <QLabel>
#include <QMimeData>

#include "foundation/gui/DragDrop.h"
#include "foundation/widgets/gui/AnalysisChannelEdit.h"
#include "liveview/gui/PreLiveBase.h"
#include "tests/data/TestFolder.h"
#include "tests/foundation/gui/GuiTest.h"

namespace vsk {
namespace {

// Makes an entry as it is after being chosen rather than as a palette template. The pointer owns
// it although it also has a Qt parent, so it must go before the parent does; callers declare the
// host first, which gives that order.
std::unique_ptr<TPreLiveBase> Chosen(QWidget* parent, const std::string& name) {
  auto e = std::make_unique<TPreLiveDetChan>(parent);
  e->SetLiveClass("TLiveFastFLIMImage");
  e->SetLiveName(name);
  e->SetIsTemplate(false);
  return e;
}

// The table pins the rule that both offsets must be over 10 pixels, in either direction, before
// the entry is removed: 11 and 11 is enough, while 11 and 5, or 10 and 30, is not.
TEST(TemplateEntry, ReleasedFarFromTheGrabItIsRemovedNearItStays) {
  struct Case {
    const char* name;
    QPoint offset;
    bool removed;
  } cases[] = {{"11 right, 11 down", {11, 11}, true},
               {"11 right, 5 down", {11, 5}, false},
               {"11 left, 11 up", {-11, -11}, true},
               {"10 right, 30 down", {10, 30}, false}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    auto host = test::ShownHost(700, 600);
    ASSERT_NE(host, nullptr);
    auto e = Chosen(host.get(), "Entry");
    e->setGeometry(0, 0, 652, 143);
    e->show();
    int removed = 0;
    e->OnDropCancel = [&](TPreLiveBase*) { ++removed; };
    // Grabbed on its base panel, released below it, outside any entry.
    const QPoint grab(400, 130);
    QTest::mousePress(e.get(), Qt::LeftButton, {}, grab);
    // A move on the way that differs from the release point. For the offset 10, 30 it lies 11
    // right and 21 down, over the limit on both axes, yet the entry has to stay: the release point
    // decides.
    QTest::mouseMove(e.get(), grab + c.offset / 2 + QPoint(6, 6));
    QTest::mouseMove(e.get(), grab + c.offset);
    QTest::mouseRelease(e.get(), Qt::LeftButton, {}, grab + c.offset);
    EXPECT_EQ(removed, c.removed ? 1 : 0);
  }
}

// The entry being dragged does not report the sort; the one under the mouse does, through its own
// OnSortDrop, with itself first and the dragged entry second. The dragged entry's OnDropCancel
// must stay silent.
TEST(TemplateEntry, DroppedOnAnotherEntryItIsSortedBeforeOrAfterIt) {
  auto host = test::ShownHost(700, 400);
  ASSERT_NE(host, nullptr);
  auto a = Chosen(host.get(), "A");
  auto b = Chosen(host.get(), "B");
  a->setGeometry(0, 0, 652, 140);
  b->setGeometry(0, 150, 652, 140);
  a->show();
  b->show();
  std::vector<std::tuple<TPreLiveBase*, TPreLiveBase*, bool>> sorts;
  int removed = 0;
  b->OnSortDrop = [&](TPreLiveBase* t, TPreLiveBase* d, bool before) { sorts.emplace_back(t, d, before); };
  a->OnDropCancel = [&](TPreLiveBase*) { ++removed; };
  const QPoint grab(400, 100);
  // Entry a sits at the host's origin, so its mouse coordinates are also the host's. Entry b
  // covers y from 150 to 290 with its middle at 220: 160 falls in the upper half, 280 in the
  // lower.
  for (int y : {160, 280}) {
    QTest::mousePress(a.get(), Qt::LeftButton, {}, grab);
    QTest::mouseMove(a.get(), QPoint(400, y));
    QTest::mouseRelease(a.get(), Qt::LeftButton, {}, QPoint(400, y));
  }
  // Fatal on purpose, because the lines below index both elements.
  ASSERT_EQ(sorts.size(), 2u);
  EXPECT_EQ(std::get<0>(sorts[0]), b.get());
  EXPECT_EQ(std::get<1>(sorts[0]), a.get());
  EXPECT_TRUE(std::get<2>(sorts[0])) << "upper half: before";
  EXPECT_FALSE(std::get<2>(sorts[1]));
  EXPECT_EQ(removed, 0);
}

// Pins how a damaged or sparse XML entry is read: loading falls back to defaults and does not
// fail.
TEST(TemplateSetting, TheStoredFormAndItsOddCases) {
  struct Case {
    const char* name;
    const char* xml;
    bool preview;
    std::vector<int32_t> channels;
  } cases[] = {
      {"two channels, one given", R"(<E preliveclass="P" liveclass="L" name="N" preview="false" channels="2"><Channel idx="1" num="3"/></E>)",
       false, {0, 3}},
      {"nothing given", "<E/>", true, {}},
      {"preview not a boolean", R"(<E preview="perhaps" channels="1"><Channel idx="0" num="7"/></E>)", true, {7}},
      {"a negative count", R"(<E channels="-3"><Channel idx="0" num="7"/></E>)", true, {}},
      {"a count not a number", R"(<E channels="x"/>)", true, {}},
      {"indices outside the count and other children",
       R"(<E channels="2"><Channel idx="5" num="1"/><Channel idx="-1" num="2"/><Other idx="0" num="9"/><Channel idx="0"/></E>)",
       true, {-1, 0}},
      {"preview as a number", R"(<E preview="0"/>)", false, {}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    pugi::xml_document doc;
    ASSERT_TRUE(doc.load_string(c.xml));
    TPreLiveBaseSetting s;
    // The count sizes the list with zeros, then each Channel child fills the slot its idx names.
    // With a count of 2, idx 5 and -1 are dropped, Other is ignored, and a Channel at idx 0
    // without num stores -1, giving -1, 0. A negative or non-numeric count gives an empty list,
    // and preview stays true unless it reads as false.
    s.LoadFromXML(doc.first_child());
    EXPECT_EQ(s.ForPreViewAlso, c.preview);
    EXPECT_EQ(s.Channels, c.channels);
  }
  // Written and read back.
  TPreLiveBaseSetting s;
  s.PreLiveClass = "TPreLiveDetChan";
  s.LiveClass = "TLiveFastFLIMImage";
  s.LiveName = "FLIM 1";
  s.ForPreViewAlso = false;
  s.Channels = {0, 3};
  pugi::xml_document doc;
  pugi::xml_node n = doc.append_child("Entry");
  s.SaveToXML(n);
  EXPECT_STREQ(n.attribute("type").value(), "TPreLiveBaseSetting");
  EXPECT_STREQ(n.attribute("preview").value(), "false");
  EXPECT_STREQ(n.attribute("channels").value(), "2");
  // One child is written per channel in list order, so the last one carries the second channel, 3.
  EXPECT_STREQ(n.last_child().attribute("num").value(), "3");
  TPreLiveBaseSetting back;
  back.LoadFromXML(n);
  EXPECT_EQ(back.LiveName, "FLIM 1");
  EXPECT_EQ(back.LiveClass, "TLiveFastFLIMImage");
  EXPECT_EQ(back.Channels, s.Channels);
  EXPECT_FALSE(back.ForPreViewAlso);
}

// Contrasts the two kinds of entry when full: the four-channel one ignores a further channel, the
// one-channel one swaps its channel for the new one and therefore goes on accepting drags.
TEST(TemplateEntry, ChannelDropsAndTheStoredChannels) {
  TPreLiveDetChan four;
  TPreLiveOneDetChan one;
  for (int c : {2, 5, 7, 9}) four.DropChannel(c);
  EXPECT_EQ(four.NumChannels(), 4);
  EXPECT_FALSE(four.AcceptsChannel()) << "a full entry refuses the drag";
  four.DropChannel(11);
  EXPECT_FALSE(four.Channels.test(11));
  one.DropChannel(4);
  EXPECT_TRUE(one.AcceptsChannel());
  one.DropChannel(6);
  EXPECT_EQ(one.NumChannels(), 1);
  EXPECT_TRUE(one.Channels.test(6)) << "a one-channel entry replaces its channel";
  // An index beyond the channel range still clears the old channel, so the entry ends up
  // unassigned instead of keeping 6.
  one.DropChannel(300);
  EXPECT_EQ(one.NumChannels(), 0);
  EXPECT_EQ(one.ChannelText(), "<unassigned>");
  TPreLiveBaseSetting s;
  four.SaveToSetting(s);
  EXPECT_EQ(s.Channels, (std::vector<int32_t>{2, 5, 7, 9}));
  EXPECT_EQ(s.PreLiveClass, "TPreLiveDetChan");
  // 256 and -1 lie outside the range and are skipped on loading. The remaining 0 and 3 are shown
  // counted from one, as 1,4.
  s.Channels = {0, 3, 256, -1};
  TPreLiveDetChan loaded;
  loaded.LoadFromSetting(s);
  EXPECT_EQ(loaded.NumChannels(), 2);
  EXPECT_EQ(loaded.ChannelText(), "<Unknown Analysis Channel 1,4>");
  loaded.ClearButtonClick();
  EXPECT_EQ(loaded.NumChannels(), 0);
}

// A channel dragged from the detector arranger: the entries invite it while it is under way, a
// chosen entry takes it on the drop, a full one refuses it beforehand.
TEST(TemplateEntry, AnAnalysisChannelDraggedOntoTheEntryJoinsItsChannels) {
  auto host = test::ShownHost(700, 300);
  ASSERT_NE(host, nullptr);
  auto* source = new QWidget(host.get());
  // Declared after the host so that it is destroyed first and takes itself off the host's child
  // list; otherwise the host would delete an object on the stack.
  TPreLiveDetChan e(host.get());
  e.SetIsTemplate(false);
  e.SetMaxChannels(2);
  e.show();
  // Plays one whole drag and tells whether the entry accepted it. The drag object lives as long as
  // this call, so the drag is over on return.
  auto send = [&](int32_t idx) {
    auto d = TControlDragObject::CreateWithHotSpot<TAnalysisChanDragObject>(source, 1, 1, nullptr);
    d->AnalysisIdx = idx;
    // This holds for the third channel too: a full entry still shows the invitation, and the
    // refusal comes with the enter event.
    EXPECT_TRUE(e.ValidAim());
    EXPECT_EQ(e.DropBox()->text(), "Drop here to add");
    std::unique_ptr<QMimeData> mime(d->CreateMimeData());
    QDragEnterEvent enter(QPoint(50, 50), Qt::CopyAction, mime.get(), Qt::LeftButton, Qt::NoModifier);
    QApplication::sendEvent(&e, &enter);
    const bool accepted = enter.isAccepted();
    // Qt delivers a drop only to a widget that accepted the enter event, so the drop is sent under
    // the same condition.
    if (accepted) {
      QDropEvent drop(QPointF(50, 50), Qt::CopyAction, mime.get(), Qt::LeftButton, Qt::NoModifier);
      QApplication::sendEvent(&e, &drop);
    }
    return accepted;
  };
  EXPECT_TRUE(send(3));
  EXPECT_FALSE(e.ValidAim()) << "the drag ended";
  EXPECT_TRUE(send(5));
  EXPECT_FALSE(send(7)) << "two of two: refused before the drop";
  EXPECT_EQ(e.NumChannels(), 2);
  EXPECT_TRUE(e.Channels.test(3));
  EXPECT_TRUE(e.Channels.test(5));
  EXPECT_EQ(e.DropBox()->text(), "<Unknown Analysis Channel 4,6>");
}

// The same stored false is loaded into both entries; the template goes on answering true, and the
// chosen one takes the value.
TEST(TemplateEntry, PreviewIsSetOnlyWhileItsBoxIsShown) {
  auto host = test::ShownHost(700, 300);
  ASSERT_NE(host, nullptr);
  TPreLiveDetChan tmpl(host.get());
  TPreLiveBaseSetting s;
  s.ForPreViewAlso = false;
  tmpl.LoadFromSetting(s);
  EXPECT_TRUE(tmpl.ForPreview()) << "a template shows no preview box";
  auto e = Chosen(host.get(), "X");
  e->show();
  e->LoadFromSetting(s);
  EXPECT_FALSE(e->ForPreview());
}

TEST(TemplateEntry, ANewNameKeepsTheSettingsAndTheDecayEntryHasItsThreeFrames) {
  test::TTempFolder tmp;
  TSettingsManager settings(tmp.File("GUISettings.xml"));
  SetPreLiveSettings(&settings);
  {
    // The inner scope destroys the entry while the settings store is still set; the global pointer
    // is cleared only afterwards, before the store itself goes.
    TPreLiveTCSPC e;
    // Tag and name together form the settings group, here Custom3_Decay, so both are set before
    // the frames are created and restored.
    e.SetChooserTag(3);
    e.SetLiveName("Decay");
    e.SetIsTemplate(false);
    e.CreateConfigFrames();
    e.RestoreSettings();
    ASSERT_EQ(e.ConfigFrames().size(), 3u);
    EXPECT_TRUE(e.DoExportASCII()) << "the registered default";
    EXPECT_FALSE(e.SumChannels());
    EXPECT_TRUE(e.WithFitting());
    // Moves the value off its default of true, so that the checks after the rename can tell a
    // carried value from a newly registered one.
    e.SetDoExportASCII(false);
    e.StoreSettings();
    std::vector<uint64_t> handles;
    e.GetSettingsList(handles);
    EXPECT_EQ(handles.size(), 3u);
    EXPECT_EQ(settings.GetSettingsHandle("Custom3_Decay", "AutoExportASCII"), handles[0]);
    e.AskNewName = [](std::string& name) {
      name = "Lifetime";
      return true;
    };
    int checked = 0;
    // Counts the call, then refuses just the name Taken; the comma expression returns its second
    // part.
    e.OnCheckName = [&](TPreLiveBase*, const std::string& n) { return ++checked, n != "Taken"; };
    e.RenameButtonClick();
    EXPECT_EQ(e.LiveName(), "Lifetime");
    EXPECT_EQ(checked, 1);
    EXPECT_EQ(settings.GetSettingsHandle("Custom3_Decay", "AutoExportASCII"), kNoSetting);
    const uint64_t moved = settings.GetSettingsHandle("Custom3_Lifetime", "AutoExportASCII");
    ASSERT_NE(moved, kNoSetting);
    // The fallback passed is true, so a false result can only come from the stored value.
    EXPECT_FALSE(settings.GetBool(moved, true)) << "the stored value went with the name";
    // A refused name changes nothing.
    e.AskNewName = [](std::string& name) {
      name = "Taken";
      return true;
    };
    e.RenameButtonClick();
    EXPECT_EQ(e.LiveName(), "Lifetime");
    // ASCII export is still false after the reset: it goes back to the stored value, not to the
    // registered default of true.
    e.ResetSettings();
    EXPECT_FALSE(e.DoExportASCII());
    EXPECT_TRUE(e.WithFitting());
    e.DestroyConfigFrames();
    EXPECT_TRUE(e.ConfigFrames().empty());
    // Destroying the frames also takes their settings out of the store.
    EXPECT_EQ(settings.GetSettingsHandle("Custom3_Lifetime", "AutoExportASCII"), kNoSetting);
  }
  SetPreLiveSettings(nullptr);
}

}  // namespace
}  // namespace vsk
