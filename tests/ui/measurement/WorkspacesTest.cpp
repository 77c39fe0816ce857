// The workspace folders: their names by day and number, the day change, production mode, and the
// settings that carry them into the next start.
#include <gtest/gtest.h>

#include <ctime>
#include <filesystem>
#include <memory>

#include "foundation/SettingsManager.h"
#include "tests/platform/TempFolder.h"
#include "ui/measurement/Workspaces.h"

namespace vsk {
namespace {

namespace fs = std::filesystem;

// Noon of a local day, so that no time zone moves it into the next or last day.
std::chrono::system_clock::time_point Day(int Year, int Month, int DayOfMonth) {
  std::tm t{};
  t.tm_year = Year - 1900;
  t.tm_mon = Month - 1;
  t.tm_mday = DayOfMonth;
  t.tm_hour = 12;
  t.tm_isdst = -1;
  return std::chrono::system_clock::from_time_t(std::mktime(&t));
}

TEST(WorkspaceFolderName, DayAndNumberMakeTheName) {
  struct TCase {
    bool WithDate;
    int32_t Number;
    const char* Expected;
  };
  for (const TCase& c : {TCase{true, 0, "/d/WS_20261216/"}, TCase{true, 3, "/d/WS_20261216_3/"},
                         TCase{false, 0, "/d/WS/"}, TCase{false, 3, "/d/WS_3/"}})
    EXPECT_EQ(WorkspaceFolderName("/d/", "WS", c.WithDate, "20261216", c.Number), c.Expected)
        << c.WithDate << " " << c.Number;
}

class Workspaces : public ::testing::Test {
 protected:
  std::unique_ptr<TSettingsManager> Store() {
    return std::make_unique<TSettingsManager>((Temp.Path() / "GUISettings.xml").string());
  }
  TWorkspaces Make(TSettingsManager& S, bool ProdMode) {
    return TWorkspaces(S, ProdMode, (Temp.Path() / "VeskaronMeasurements").string(), [this] { return Now; });
  }
  std::string Default() const { return (Temp.Path() / "VeskaronMeasurements").string(); }

  test::TempFolder Temp;
  std::chrono::system_clock::time_point Now = Day(2026, 12, 16);
};

TEST_F(Workspaces, ADayStartsWithoutNumberAndCountsOnWithEachNewWorkspace) {
  // Each step: a new start (S), a second manager on the same store in the same run (R) or a new
  // workspace (N) on that day, and the folder after it; in production mode the day does not reset
  // the number.
  struct TStep {
    char What;
    int DayOfMonth;
    const char* Name;
  };
  struct TCase {
    bool ProdMode;
    std::vector<TStep> Steps;
  };
  const std::vector<TCase> cases = {
      {false,
       {{'S', 16, "WS_20261216/"},
        {'N', 16, "WS_20261216_1/"},
        {'N', 16, "WS_20261216_2/"},
        {'R', 16, "WS_20261216_2/"},
        {'N', 16, "WS_20261216_3/"},
        {'S', 16, "WS_20261216_3/"},
        {'S', 17, "WS_20261217/"},
        {'N', 17, "WS_20261217_1/"},
        // A new workspace on a new day: counted up, then reset because the stored day differs.
        {'N', 18, "WS_20261218/"}}},
      {true,
       {{'S', 16, "WS/"},
        {'N', 16, "WS_1/"},
        {'N', 17, "WS_2/"},
        {'R', 17, "WS_2/"},
        {'S', 18, "WS_2/"},
        {'N', 19, "WS_3/"}}},
  };
  for (const TCase& c : cases) {
    fs::remove(Temp.Path() / "GUISettings.xml");
    std::unique_ptr<TSettingsManager> store;
    std::unique_ptr<TWorkspaces> ws;
    for (const TStep& s : c.Steps) {
      Now = Day(2026, 12, s.DayOfMonth);
      if (s.What == 'S') {
        ws.reset();
        store.reset();  // written back as at the end of a run
        store = Store();
        ws = std::make_unique<TWorkspaces>(Make(*store, c.ProdMode));
        EXPECT_EQ(ws->Folder(), Default() + "/" + s.Name) << c.ProdMode << " start day " << s.DayOfMonth;
      } else if (s.What == 'R') {
        ws = std::make_unique<TWorkspaces>(Make(*store, c.ProdMode));
        EXPECT_EQ(ws->Folder(), Default() + "/" + s.Name) << c.ProdMode << " second on day " << s.DayOfMonth;
      } else {
        EXPECT_EQ(ws->NewWorkspace("", ""), Default() + "/" + s.Name)
            << c.ProdMode << " new day " << s.DayOfMonth;
      }
    }
  }
}

TEST_F(Workspaces, BaseFolderAndNameOfANewWorkspaceAreKeptWhenValid) {
  auto store = Store();
  TWorkspaces ws = Make(*store, false);
  EXPECT_TRUE(fs::is_directory(Default()));  // the default base is made on first use
  const fs::path other = Temp.Path() / "Other";
  fs::create_directory(other);
  EXPECT_EQ(ws.NewWorkspace(other.string(), "Cells"), other.string() + "/Cells_20261216_1/");
  // A folder that does not exist is ignored; an empty name keeps the last.
  EXPECT_EQ(ws.NewWorkspace((Temp.Path() / "missing").string(), ""), other.string() + "/Cells_20261216_2/");
  EXPECT_FALSE(fs::exists(Temp.Path() / "missing"));
  EXPECT_EQ(store->GetString(store->GetSettingsHandle("General", "WorkspaceBase"), "?"), other.string());
  EXPECT_EQ(store->GetString(store->GetSettingsHandle("General", "WorkspaceBaseName"), "?"), "Cells");
  // A second manager on the same store goes on in the same workspace.
  EXPECT_EQ(Make(*store, false).Folder(), other.string() + "/Cells_20261216_2/");
  // The default folder (here with a trailing delimiter) is stored as the empty text, which stands
  // for it.
  ws.NewWorkspace(Default() + "/", "");
  EXPECT_EQ(store->GetString(store->GetSettingsHandle("General", "WorkspaceBase"), "?"), "");
}

TEST_F(Workspaces, AStoredBaseThatIsGoneOrADamagedNumberFallsBack) {
  {
    auto store = Store();
    store->SetString(store->RegisterString("General", "WorkspaceBase", ""), (Temp.Path() / "gone").string());
    store->SetInteger(store->RegisterInteger("General", "WorkspaceNum", 0), -7);
    store->SetString(store->RegisterString("General", "WorkspaceDay", ""), "20261216");
  }
  auto store = Store();
  TWorkspaces ws = Make(*store, true);
  EXPECT_EQ(ws.BaseFolder(), Default());
  EXPECT_EQ(ws.Folder(), Default() + "/WS/");
}

// The default base lies in the documents folder, which a fresh home may lack: both are made.
TEST_F(Workspaces, TheDefaultBaseIsMadeWithTheFoldersAboveIt) {
  auto store = Store();
  const std::filesystem::path base = Temp.Path() / "home" / "Documents" / "VeskaronMeasurements";
  TWorkspaces ws(*store, false, base.string(), [this] { return Now; });
  EXPECT_TRUE(std::filesystem::is_directory(base));
  EXPECT_EQ(ws.BaseFolder(), base.string());
}

}  // namespace
}  // namespace vsk
