// The autofocus follows the objective turret by the names of both lists.

#include <gtest/gtest.h>

#include "instrument/system/Autofocus.h"
#include "tests/instrument/system/SystemFixture.h"

namespace vsk::test {
namespace {

class Autofocus : public SystemTest {
 protected:
  void LoadBody(int32_t turretPosition) {
    FakeAutomationLibrary& library = FFake.emplace();
    FakeAutoDevice& turret = library.AddDevice("Turret");
    FakeAutomationLibrary::AddField(turret, "Position", vtInt, 0, 2).Int = turretPosition;
    FakeAutomationLibrary::AddNames(turret, "Names", "Position", 0, {"Obj60xW", "Obj100xOil", "Obj20x"});
    FakeAutoDevice& focus = library.AddDevice("AF");
    FakeAutomationLibrary::AddField(focus, "Enabled", vtBool);
    FakeAutomationLibrary::AddField(focus, "Objective", vtInt, 0, 2);
    FakeAutomationLibrary::AddField(focus, "ZSetPoint", vtFloat, -100, 100);
    FakeAutomationLibrary::AddNames(focus, "AFNames", "Objective", 0,
                                    {"Obj100xOil", "Obj60xW", "Obj100xAir"});
    library.State().FinishAtOnce = true;
    library.Bind();
    LoadSystem(
        "<TMicBody Name=\"Body\"><TObjective Name=\"Obj\" DBDeviceName=\"Turret\"><TPosition "
        "DBFieldName=\"Position\"/><TAutomationField DBFieldName=\"Names\"/></TObjective>"
        "<TAutofocus Name=\"Focus\" DBDeviceName=\"AF\"><TEnabled DBFieldName=\"Enabled\"/>"
        "<TAutofocusObjective DBFieldName=\"Objective\"/><TAutofocusZSetPoint DBFieldName=\"ZSetPoint\"/>"
        "<TAutomationField DBFieldName=\"AFNames\"/>"
        "</TAutofocus></TMicBody>");
    Sys().ClearError();  // the tree lacks the rest of an instrument
    FFake->State().Writes.clear();
  }
  TField* TurretPosition() { return SysDev("Obj").GetFieldByIdx(0); }
  std::vector<std::string> Writes() {
    std::vector<std::string> result;
    std::lock_guard lock(FFake->State().Lock);
    for (const FakeAutoWrite& w : FFake->State().Writes)
      result.push_back(w.Device + "/" + w.Field + "=" + w.Value);
    return result;
  }
};

struct FollowCase {
  const char* Name;
  int32_t Turret;
  std::vector<std::string> Writes;
};

class FollowsTheObjective : public Autofocus, public ::testing::WithParamInterface<FollowCase> {};

TEST_P(FollowsTheObjective, ByTheNameInItsOwnList) {
  ASSERT_NO_FATAL_FAILURE(LoadBody(GetParam().Turret));
  SetAutofocus(Sys(), TurretPosition());
  EXPECT_EQ(Writes(), GetParam().Writes);
}

const FollowCase kFollow[] = {
    {"Water60", 0, {"AF/Objective=1"}},
    {"Oil100", 1, {"AF/Objective=0"}},
    {"NotListedAndNotInTheCatalogue", 2, {}},
};
INSTANTIATE_TEST_SUITE_P(Cases, FollowsTheObjective, ::testing::ValuesIn(kFollow),
                         [](const auto& info) { return std::string(info.param.Name); });

TEST_F(Autofocus, IgnoresOtherFieldsAndASystemInError) {
  ASSERT_NO_FATAL_FAILURE(LoadBody(0));
  SetAutofocus(Sys(), SysDev("Focus").GetFieldByIdx(0));
  SetAutofocus(Sys(), nullptr);
  Sys().SetError("broken");
  SetAutofocus(Sys(), TurretPosition());
  EXPECT_TRUE(Writes().empty());
}

}  // namespace
}  // namespace vsk::test
