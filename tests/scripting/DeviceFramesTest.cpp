// The side bar's frames on a device model of the test's own, driven by mouse and key events.
#include "scripting/gui/DeviceFrames.h"

#include <gtest/gtest.h>

#include <QComboBox>
#include <QLabel>
#include <QLineEdit>
#include <QRadioButton>
#include <QButtonGroup>
#include <QTest>
#include <cstdlib>

#include "foundation/gui/NumEdit.h"
#include "foundation/gui/ParamEdit.h"

namespace vsk {
namespace {

// A field that notes in Sent every value passed to SetValueAndState. The tests use it to tell a
// user's edit, which sends, from a mere change of what the frame shows, which must not.
class TestField : public TBaseFieldEntry {
 public:
  TestField(TBaseDeviceEntry* Device, const std::string& Name, TDVBaseValueType Type, TScriptValue Start,
            bool ReadOnly = false) {
    FDeviceLink = Device;
    SetName(Name);
    SetDisplayName(Name + " label");
    SetValueType(Type);
    SetIsReadOnly(ReadOnly);
    FValue = std::move(Start);
    // Values are held in seconds and shown in thousandths: the start value 0.0025 divided by 0.001
    // reads 2.5 ms, and the limit of 1 reads 1000.
    if (Type == dvbFloat) {
      SetOoM(0.001f);
      SetPrefix("m");
      SetVUnit("s");
      SetDigits(2);
      SetMinValue(0);
      SetMaxValue(1);
    }
    // The limit is the last index of the three entries, not their number.
    if (Type == dvbIndex) {
      SetHasArray(true);
      SetArrayValues({"a", "b", "c"});
      SetMaxValue(2);
    }
    // The frame is added after the type, unit, limits and entries are set, and the start value is
    // shown in it last.
    AddFieldFrame();
    UpdateFieldValue();
  }
  // The value is noted before the base class sees it, so one that the base refused would be
  // counted too.
  bool SetValueAndState(const TScriptValue& V, std::string& E) override {
    Sent.push_back(V);
    return TBaseFieldEntry::SetValueAndState(V, E);
  }
  std::vector<TScriptValue> Sent;
};

class TestDevice : public TBaseDeviceEntry {
 public:
  // The device's frame has to exist before the fields, as each field adds its own frame while it
  // is constructed. FinishDeviceFrame follows once the last field is in.
  TestDevice(const std::string& Name, TMultiDevicesFrameView* Parent) {
    FConnectIdent = Name;
    CreateDeviceFrame(Parent);
    Time = Add(std::make_unique<TestField>(this, "Time", dvbFloat, 0.0025));
    Flag = Add(std::make_unique<TestField>(this, "Flag", dvbBool, false));
    Locked = Add(std::make_unique<TestField>(this, "Locked", dvbIndex, int64_t{1}, true));
    FinishDeviceFrame();
  }
  // The list owns the field. The returned pointer stays valid when the list grows, because only
  // the owning pointers move.
  TestField* Add(std::unique_ptr<TestField> f) {
    FFieldList.push_back(std::move(f));
    return static_cast<TestField*>(FFieldList.back().get());
  }
  TestField* Time;
  TestField* Flag;
  TestField* Locked;
};

TFieldFrame* FrameOf(TBaseFieldEntry* f) { return dynamic_cast<TFieldFrame*>(f->FieldFrame()); }

// Members are destroyed in reverse order, so the devices go first, while the chooser and the
// widget that hold their frames still exist.
struct SideBar {
  QWidget Tab;
  TSidebarTab Parent{&Tab};
  TMultiDevicesFrameView* Chooser = Parent.CreateMultiDevicesFrame("DVVOSKFrame");
  std::vector<std::unique_ptr<TestDevice>> Devices;
  SideBar() {
    Tab.resize(400, 600);
    for (const char* n : {"A", "B", "C"}) {
      Devices.push_back(std::make_unique<TestDevice>(n, Chooser));
      // Names are added in the order of the devices, so index 2 in the chooser means device C.
      Chooser->AddDeviceName(n);
    }
    Chooser->SelectFirstDevice();
    Tab.show();
  }
};

TEST(DeviceFrames, FloatsShowScaledWithTheirUnitAndSendTheValueBack) {
  SideBar bar;
  ASSERT_TRUE(QTest::qWaitForWindowExposed(&bar.Tab));
  // One run's names: the frames of the first device come first.
  EXPECT_EQ(bar.Parent.Frame()->objectName(), "DVVOSKFrame");
  EXPECT_EQ(bar.Parent.Frame()->DeviceFrames()[0]->objectName(), "DF_0");
  EXPECT_EQ(bar.Parent.Frame()->DeviceFrames()[1]->objectName(), "DF_1");
  TestDevice& a = *bar.Devices[0];
  EXPECT_EQ(FrameOf(a.Time)->objectName(), "FF_0");
  EXPECT_EQ(FrameOf(a.Flag)->objectName(), "FF_1");
  TFloatParamEdit* edit = FrameOf(a.Time)->FFloatEdit;
  ASSERT_NE(edit, nullptr);
  EXPECT_DOUBLE_EQ(edit->Value(), 2.5);
  EXPECT_EQ(edit->ParamUnit(), "ms");
  EXPECT_EQ(edit->MaxValue(), 1000);
  // Showing the device and typing 1.25 and Enter sends 0.00125 seconds.
  bar.Parent.Frame()->DeviceFrames()[0]->Expande();
  // The click gives the editor the focus, and selecting all makes the typed text replace 2.50
  // instead of joining it.
  QTest::mouseClick(edit->Editor(), Qt::LeftButton);
  edit->Editor()->selectAll();
  QTest::keyClicks(edit->Editor(), "1.25");
  QTest::keyClick(edit->Editor(), Qt::Key_Return);
  ASSERT_EQ(a.Time->Sent.size(), 1u);
  // Compared as float, so that a rounding difference from scaling 1.25 by 0.001 does not fail the
  // test.
  EXPECT_FLOAT_EQ(static_cast<float>(std::get<double>(a.Time->Sent[0])), 0.00125f);
  EXPECT_DOUBLE_EQ(edit->Value(), 1.25);
}

TEST(DeviceFrames, ShowingABooleanNeverSendsItButAClickDoes) {
  SideBar bar;
  ASSERT_TRUE(QTest::qWaitForWindowExposed(&bar.Tab));
  TestDevice& a = *bar.Devices[0];
  TFieldFrame* f = FrameOf(a.Flag);
  // The second argument says whether the value is current. Both calls move the buttons from code,
  // yet Sent must stay empty.
  f->SetValue(true, true);
  f->SetValue(false, false);
  EXPECT_TRUE(a.Flag->Sent.empty());
  EXPECT_EQ(f->FBoolGroup->checkedId(), 0);
  bar.Parent.Frame()->DeviceFrames()[0]->Expande();
  QAbstractButton* yes = f->FBoolGroup->button(1);
  QTest::mouseClick(yes, Qt::LeftButton, Qt::NoModifier, QPoint(6, yes->height() / 2));  // on its circle
  ASSERT_EQ(a.Flag->Sent.size(), 1u);
  // The click arrives as the integer 1, the button's id, although the field started with a bool.
  EXPECT_EQ(std::get<int64_t>(a.Flag->Sent[0]), 1);
  // A value that is not current draws its label red.
  f->SetValue(true, false);
  EXPECT_EQ(f->lbl_Name->palette().color(QPalette::WindowText), QColor(Qt::red));
}

TEST(DeviceFrames, ReadOnlyListsAreDisabledAndTheChooserExpandsOneDevice) {
  SideBar bar;
  ASSERT_TRUE(QTest::qWaitForWindowExposed(&bar.Tab));
  TFieldFrame* locked = FrameOf(bar.Devices[0]->Locked);
  EXPECT_FALSE(locked->FIndexEdit->isEnabled());
  EXPECT_EQ(locked->FIndexEdit->currentIndex(), 1);
  TMultiDevicesFrame* chooser = bar.Parent.Frame();
  const auto& frames = chooser->DeviceFrames();
  for (TDeviceFrame* d : frames) EXPECT_FALSE(d->IsExpanded());
  chooser->ComboBox1->setCurrentIndex(2);
  // The handler is called directly, so the test does not depend on which signal of the combo box
  // would run it.
  chooser->ComboBox1Change();
  EXPECT_EQ(std::vector<bool>({frames[0]->IsExpanded(), frames[1]->IsExpanded(), frames[2]->IsExpanded()}),
            std::vector<bool>({false, false, true}));
  EXPECT_GT(frames[2]->height(), frames[0]->height());
  // The expanded panel's title bar is drawn in its colour above its parameters.
  const QImage shot = bar.Tab.grab().toImage();
  // The picture is of the whole tab, so the point near the title's right edge is mapped to the
  // tab's coordinates.
  const QPoint title = frames[2]->pnl_Title->mapTo(&bar.Tab, QPoint(frames[2]->pnl_Title->width() - 5, 12));
  EXPECT_EQ(QColor(shot.pixel(title)), QColor(0x2d, 0x4e, 0x6e));
  if (const char* folder = std::getenv("VSK_SAVE_RENDERS")) shot.save(QString(folder) + "/DeviceFrames.png");
  // A click on the title's arrow collapses it again.
  QTest::mouseClick(frames[2], Qt::LeftButton, Qt::NoModifier,
                    frames[2]->pnl_Title->mapTo(frames[2], frames[2]->img_Exp->geometry().center()));
  EXPECT_FALSE(frames[2]->IsExpanded());
}

}  // namespace
}  // namespace vsk
