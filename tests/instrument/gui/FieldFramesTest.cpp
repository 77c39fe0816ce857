// The parameter frames of fields as widgets: which frame a field makes, what a user change in
// it writes (through the library), how the field's new values and states come back into it
// without writing again, frames that outlive their fields, and single-value panels.

#include <gtest/gtest.h>

#include <QCheckBox>
#include <QComboBox>
#include <QPushButton>

#include "foundation/widgets/gui/ChoiceFrames.h"
#include "foundation/widgets/gui/NumericFrames.h"
#include "foundation/widgets/gui/TextFrames.h"
#include "instrument/gui/FieldFrames.h"
#include "tests/instrument/gui/InstrumentGuiFixture.h"

namespace vsk {
namespace {

using test::ChangeMessage;
using test::FakeAutoDevice;
using test::FakeAutomationLibrary;
using test::TCountingDevice;

// Checks the frames that fields make for the user in both directions: a key or click in a frame
// must become one write in the fake library, and a message or state set on the field must come
// back into the frame. SetUp builds a device tree over that library, FrameOf fetches a field's
// frame as the type a test expects, and Writes sends what is queued before it reads the library's
// record. A write stays unconfirmed until a test plays the device's answer with SetMessage.
// Further tests cover which of field, frame and window goes first, and the one-value panel.
class FieldFrames : public test::InstrumentGuiTest {
 protected:
  void SetUp() override {
    InstrumentGuiTest::SetUp();
    FLibrary = std::make_unique<FakeAutomationLibrary>();
    FakeAutoDevice& wheel = FLibrary->AddDevice("Wheel");
    FakeAutomationLibrary::AddField(wheel, "Position", vtInt, 1, 6).Int = 3;
    FakeAutomationLibrary::AddNames(wheel, "Names", "Position", 1, {"P1", "P2", "P3", "P4", "P5", "P6"});
    FakeAutomationLibrary::AddField(wheel, "Locked", vtBool).Bool = true;
    // A missing device still gets a frame for its field, but a button frame with "Help" in place
    // of a number edit.
    FakeAutoDevice& gone = FLibrary->AddDevice("Gone", dsMissing);
    FakeAutomationLibrary::AddField(gone, "Power", vtFloat);
    FLibrary->Bind();
    ReadRegistry();
    // The DBDeviceName and DBFieldName values must match the names added to the library above.
    // Plain has no DBDeviceName, so its fields work without the library. The tests address fields
    // by their order in this text, so a field inserted here shifts their indices.
    Load(
        "<TCountingDevice Name='Wheel' Label='Filter wheel' DBDeviceName='Wheel'>"
        "<TPosition DBFieldName='Position'/><TAutomationField DBFieldName='Names'/>"
        "<TAutomationField DBFieldName='Locked'/></TCountingDevice>"
        "<TAutomationDevice Name='Gone' Label='Gone' DBDeviceName='Gone'><TAutomationField "
        "DBFieldName='Power'/>"
        "</TAutomationDevice>"
        "<TDevice Name='Plain' Label='Plain'>"
        "<TDragFrameField Name='Steps' type='Int' ftype='Main' Value='2500' OoM='1000' Unit='m'/>"
        "<TDragFrameField Name='Rate' type='Int' ftype='Main' ReadOnly='True' Value='1500' OoM='1000' "
        "Prefix='k' Unit='Hz'/>"
        "<TDragFrameField Name='Level' type='Float' ftype='Main' Value='2.5' MinValue='0' MaxValue='10' "
        "Digits='1' Unit='V'/>"
        "</TDevice>");
    FHost = test::ShownHost(700, 400);
    ASSERT_NE(FHost, nullptr);
  }
  // The tree goes first, while the host window and the library still exist, then the host with the
  // frames it owns. The library goes last, after the base class has removed the widget layer.
  void TearDown() override {
    FRoot.reset();
    FHost.reset();
    InstrumentGuiTest::TearDown();
    FLibrary.reset();
  }
  // Can be called again for the same field, since CreateDragFrame hands back the frame it made
  // before. A wrong type is recorded as a failure but does not stop the test, so the result can be
  // null.
  template <class T>
  T* FrameOf(const std::string& device, int32_t index) {
    TDragFrame* frame = Fld(device, index).CreateDragFrame(FHost.get());
    auto* typed = dynamic_cast<T*>(frame);
    EXPECT_NE(typed, nullptr) << device << " " << index;
    if (typed != nullptr) typed->show();
    return typed;
  }
  // The list is a copy and grows over the whole test: it holds each write since SetUp, not just
  // those since the last call.
  std::vector<test::FakeAutoWrite> Writes() {
    test::SendQueuedWrites();
    return FLibrary->Read<std::vector<test::FakeAutoWrite>>([](auto& s) { return s.Writes; });
  }
  std::unique_ptr<FakeAutomationLibrary> FLibrary;
  std::unique_ptr<QWidget> FHost;
};

TEST_F(FieldFrames, EachFieldMakesItsFrameOnceAndNamesIt) {
  auto* position = FrameOf<TDragComboFrame>("Wheel", 0);
  ASSERT_NE(position, nullptr);
  EXPECT_EQ(Fld("Wheel", 0).CreateDragFrame(nullptr), position) << "made once";
  EXPECT_EQ(Fld("Wheel", 0).DragFrame(), position);
  EXPECT_EQ(position->GroupName(), "Filter wheel");
  EXPECT_EQ(position->ValueName(), "Label of Position");
  EXPECT_EQ(position->ComboBox()->count(), 6);
  // The list starts at the field's minimum of 1, so position 3 is item 2.
  EXPECT_EQ(position->ItemIndex(), 2);
  EXPECT_EQ(position->parentWidget(), FHost.get()) << "owned by the owner given";
  EXPECT_EQ(Fld("Wheel", 1).CreateDragFrame(FHost.get()), nullptr) << "an array field";
  EXPECT_TRUE(FrameOf<TDragCheckFrame>("Wheel", 2)->IsChecked());
  auto* missing = FrameOf<TDragButtonFrame>("Gone", 0);
  EXPECT_EQ(missing->Button1()->text(), "Help");
  EXPECT_EQ(missing->ValueName(), "Device missing.");
  // 2500 at a scale of 1000 is 2.5 and shows as 2, while Rate's 1500 is 1.5 and shows as 2 kHz:
  // both agree with halves going to the even neighbour.
  EXPECT_EQ(FrameOf<TDragIntEditFrame>("Plain", 0)->Value(), 2);
  EXPECT_EQ(FrameOf<TDragIntEditFrame>("Plain", 0)->ValueUnit(), "m");
  auto* rate = FrameOf<TDragEditFrame>("Plain", 1);
  EXPECT_TRUE(rate->ReadOnly());
  EXPECT_EQ(rate->Text(), "2 kHz");
  auto* level = FrameOf<TDragFloatEditFrame>("Plain", 2);
  EXPECT_EQ(level->Digits(), 1);
  // One step of the last digit shown: Digits is 1, so 0.1.
  EXPECT_DOUBLE_EQ(level->Increment(), 0.1);
  EXPECT_DOUBLE_EQ(level->Value(), 2.5);
}

TEST_F(FieldFrames, ChoosingAPositionWritesItAndTheMessageConfirmsIt) {
  auto& wheel = dynamic_cast<TCountingDevice&>(Dev("Wheel"));
  auto* frame = FrameOf<TDragComboFrame>("Wheel", 0);
  ASSERT_NE(frame, nullptr);
  TAutomationField& position = AFld("Wheel", 0);
  const int before = wheel.BeforeChanges;
  // One step down from item 2 selects item 3, which is position 4.
  QTest::keyClick(frame->ComboBox(), Qt::Key_Down);
  ASSERT_EQ(Writes().size(), 1u);
  EXPECT_EQ(Writes()[0].Field + "=" + Writes()[0].Value, "Position=4");
  EXPECT_EQ(wheel.BeforeChanges, before + 1) << "written once: the frame's update does not write again";
  EXPECT_EQ(position.FieldState(), fsUpdating);
  EXPECT_EQ(frame->Status(), dfsMoving);

  // The answer carries the request number of the write, which ends the moving state.
  position.SetMessage(ChangeMessage("Wheel", "Position", 4, position.RequestID())->Rec);
  EXPECT_EQ(frame->Status(), dfsNone);
  // A value from the device moves the selection and writes nothing.
  position.SetMessage(ChangeMessage("Wheel", "Position", 6, 12)->Rec);
  // Position 6 is item 5, again one less than the value.
  EXPECT_EQ(frame->ItemIndex(), 5);
  EXPECT_EQ(Writes().size(), 1u);
  position.SetFieldState(fsChanged);
  // Carries the field's state over to the frame, here fsChanged to dfsChanged.
  position.UpdateDragFrame();
  EXPECT_EQ(frame->Status(), dfsChanged);
}

// The user types in the unit shown and the field stores the unscaled number: 4 in the Steps frame
// becomes 4 * 1000 = 4000.
TEST_F(FieldFrames, NumbersAreEnteredInTheirScale) {
  auto* steps = FrameOf<TDragIntEditFrame>("Plain", 0);
  ASSERT_NE(steps, nullptr);
  // With the old text selected the typed digit replaces it; otherwise it would be added to the 2
  // already there.
  steps->ValueEdit()->Editor()->selectAll();
  QTest::keyClicks(steps->ValueEdit()->Editor(), "4");
  EXPECT_EQ(Fld("Plain", 0).Value(), TVariant(int64_t{2500})) << "nothing before it is applied";
  QTest::keyClick(steps->ValueEdit()->Editor(), Qt::Key_Return);
  EXPECT_EQ(Fld("Plain", 0).Value(), TVariant(int64_t{4000}));
  EXPECT_EQ(Fld("Plain", 0).FieldState(), fsCurrent) << "a field without device answers at once";
  EXPECT_EQ(steps->Value(), 4);

  auto* level = FrameOf<TDragFloatEditFrame>("Plain", 2);
  level->ValueEdit()->Editor()->selectAll();
  QTest::keyClicks(level->ValueEdit()->Editor(), "7.5");
  QTest::keyClick(level->ValueEdit()->Editor(), Qt::Key_Return);
  // Level has no OoM, so the entry is stored as typed.
  EXPECT_EQ(Fld("Plain", 2).Value(), TVariant(7.5));
}

TEST_F(FieldFrames, ACheckBoxWritesItsStateOnce) {
  auto* locked = FrameOf<TDragCheckFrame>("Wheel", 2);
  ASSERT_NE(locked, nullptr);
  QTest::mouseClick(locked->CheckBox(), Qt::LeftButton);
  ASSERT_TRUE(test::EventsUntil([&] { return !Writes().empty(); })) << "told after the check frame's delay";
  // Leaves time for a second, unwanted write to arrive before the count is checked.
  QTest::qWait(60);
  ASSERT_EQ(Writes().size(), 1u);
  EXPECT_EQ(Writes()[0].Field + "=" + Writes()[0].Value, "Locked=False");
  EXPECT_EQ(AFld("Wheel", 2).Value(), TVariant(false));
}

// QPointer turns null when its object is destroyed, so both frames can be tested after the tree is
// gone without touching freed memory.
TEST_F(FieldFrames, AFrameNoLongerReachesAFieldThatIsGone) {
  QPointer<TDragFrame> owned = Fld("Wheel", 0).CreateDragFrame(FHost.get());
  QPointer<TDragFrame> unowned = Fld("Plain", 0).CreateDragFrame(nullptr);
  ASSERT_TRUE(owned && unowned);
  FRoot.reset();
  EXPECT_FALSE(unowned) << "no window took it: it went with its field";
  ASSERT_TRUE(owned) << "the window's frame stays the window's";
  auto* combo = dynamic_cast<TDragComboFrame*>(owned.data());
  combo->show();
  // The surviving frame still takes input, but its change must end there and not go through a
  // pointer to the destroyed field.
  QTest::keyClick(combo->ComboBox(), Qt::Key_Down);
  EXPECT_TRUE(Writes().empty());
}

// The opposite order to the test above: the frame dies while its field lives on, and the field
// must drop its pointer so that later updates skip it and a new frame can be made.
TEST_F(FieldFrames, AFieldForgetsTheFrameItsWindowFreed) {
  TDragFrame* frame = Fld("Plain", 0).CreateDragFrame(FHost.get());
  ASSERT_NE(frame, nullptr);
  delete frame;
  EXPECT_EQ(Fld("Plain", 0).DragFrame(), nullptr);
  Fld("Plain", 0).SetValue(int64_t{1000}, 0);  // writes into no frame
  TDragFrame* again = Fld("Plain", 0).CreateDragFrame(FHost.get());
  ASSERT_NE(again, nullptr);
  // The new frame starts from the value set while there was none: 1000 / 1000 = 1.
  EXPECT_EQ(dynamic_cast<TDragIntEditFrame*>(again)->Value(), 1);
}

// The panel needs a frame already made for the field, an owner, a field, and a device that has
// this field and is not in error. If one of these does not hold, the result is null.
TEST_F(FieldFrames, ASingleValuePanelShowsOneFrameWithoutItsLabel) {
  auto& wheel = dynamic_cast<TAutomationDevice&>(Dev("Wheel"));
  TField& position = Fld("Wheel", 0);
  EXPECT_EQ(CreateSingleCollectorPanel(wheel, FHost.get(), &position), nullptr) << "no frame yet";
  ASSERT_NE(position.CreateDragFrame(FHost.get()), nullptr);
  // A child of the host on the stack: it is destroyed at the end of the test, before TearDown
  // frees the host, so the host does not delete it a second time.
  QWidget place(FHost.get());
  place.setGeometry(0, 0, 300, 38);
  place.show();
  EXPECT_EQ(CreateSingleCollectorPanel(wheel, nullptr, &position), nullptr);
  EXPECT_EQ(CreateSingleCollectorPanel(wheel, &place, nullptr), nullptr);
  EXPECT_EQ(CreateSingleCollectorPanel(wheel, &place, &Fld("Plain", 0)), nullptr) << "another device's field";
  EXPECT_EQ(CreateSingleCollectorPanel(ADev("Gone"), &place, &Fld("Gone", 0)), nullptr)
      << "a device in error";
  TMainBDCollectorPanel* panel = CreateSingleCollectorPanel(wheel, &place, &position);
  ASSERT_NE(panel, nullptr);
  EXPECT_EQ(panel->parentWidget(), &place);
  ASSERT_EQ(panel->Count(), 1);
  TDragFrame* copy = panel->DragFrame(0);
  // The panel shows a second frame tied to the field's own one, which remains the field's
  // DragFrame.
  EXPECT_EQ(copy->MainFrame(), position.DragFrame());
  EXPECT_EQ(copy->parentWidget(), panel);
  EXPECT_FALSE(copy->LabelPanel()->isVisible());
  // With the label hidden, the drag icon moves to the left edge of the value part.
  EXPECT_EQ(copy->DragIconPanel()->parentWidget(), copy->ValuePanel());
  EXPECT_EQ(copy->DragIconPanel()->x(), 0);
  EXPECT_EQ(copy->geometry(), panel->rect()) << "the frame fills the panel";
  EXPECT_TRUE(copy->ForbidRemove());
}

}  // namespace
}  // namespace vsk
