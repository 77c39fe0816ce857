#include "ui/optical/gui/ChromoForm.h"

#include <gtest/gtest.h>

#include <QApplication>
#include <QTest>

#include <algorithm>
#include <cmath>
#include <filesystem>
#include <map>
#include <memory>

#include "foundation/draw/CanvasHelpers.h"
#include "foundation/gui/ControlHint.h"
#include "instrument/devices/LaserHeadList.h"
#include "instrument/model/FilterList.h"
#include "tests/ui/optical/gui/DyeFixture.h"
#include "ui/optical/Chromophores.h"
#include "ui/optical/gui/DyeSwatch.h"

namespace vsk {
namespace {

using namespace vsk::test;

class DyeChooser : public ::testing::Test {
 protected:
  void SetUp() override {
    Path = WriteFile(Folder, "ChromophoreList.xml", kDyeLibrary);
    Form = std::make_unique<TChromoForm>(TestInstrument(), Path);
  }

  int RowOf(const char* Name) const { return static_cast<int>(RowTexts(*Form->ChromoSources).indexOf(Name)); }
  bool Enabled(const char* Name) const {
    const int r = RowOf(Name);
    return r >= 0 && (Form->ChromoSources->item(r)->flags() & Qt::ItemIsEnabled);
  }
  bool Ticked(const char* Name) const {
    const int r = RowOf(Name);
    return r >= 0 && Form->ChromoSources->item(r)->checkState() == Qt::Checked;
  }
  void Click(const char* Name) { ClickRow(*Form->ChromoSources, RowOf(Name)); }
  // On the box itself: a check box stretched by its layout takes clicks only on box and text.
  void ClickShowAll() {
    QTest::mouseClick(Form->ChooseShowAll, Qt::LeftButton, {}, QPoint(6, Form->ChooseShowAll->height() / 2));
  }
  // Runs `Step` in the shown window and closes it with Cancel unless the step closed it.
  bool Run(int32_t Limit, TChromophoreSelectionMode Mode, const std::function<void()>& Step) {
    WhenModalShown([&](QWidget*) {
      Step();
      if (Form->isVisible()) QTest::mouseClick(Form->CancelButton, Qt::LeftButton);
    });
    return Form->Execute(Limit, Mode);
  }
  // "Edit List", the first dye renamed "Alexa 488 renamed" and saved in the editor, editor closed.
  void RenameFirstDye() {
    WhenNestedModalShown([&](QWidget* editor) {
      auto& win = Form->Editor();
      EXPECT_EQ(editor, &win);
      ClickRow(*win.CListBox, 0);
      QApplication::processEvents();
      win.ChromophoreName->setText("Alexa 488 renamed");
      QTest::mouseClick(win.SaveButton, Qt::LeftButton);
      win.accept();
    });
    QTest::mouseClick(Form->EditList, Qt::LeftButton);
  }
  std::vector<std::string> SelectedNames() const {
    std::vector<std::string> names;
    for (const PChromophoreEntry& e : Form->SelectedList) names.push_back(e->FName);
    return names;
  }

  TempFolder Folder;
  std::string Path;
  std::unique_ptr<TChromoForm> Form;
};

TEST_F(DyeChooser, ListsAvailableVisibleDyesAndShowAllKeepsTicks) {
  EXPECT_EQ(Form->windowTitle(), "Fluorophores");
  EXPECT_EQ(Form->minimumWidth(), 350);
  EXPECT_EQ(Form->maximumWidth(), 350);
  EXPECT_EQ(ControlHint(Form->OKButton), "Accept flurophore selection|FLUOROPHORES_AcceptFluo@@MAIN");
  Run(3, csmDefault, [&] {
    EXPECT_EQ(RowTexts(*Form->ChromoSources), QStringList({"Alexa 488", "Atto 655", "CFP-YFP", "Edge Dye"}));
    Click("Atto 655");
    ClickShowAll();
    EXPECT_EQ(RowTexts(*Form->ChromoSources),
              QStringList({"Alexa 488", "Atto 655", "CFP-YFP", "Hidden Dye", "Orphan Dye", "Edge Dye"}));
    EXPECT_TRUE(Ticked("Atto 655"));
    EXPECT_TRUE(Enabled("Hidden Dye"));
    EXPECT_FALSE(Enabled("Orphan Dye"));  // no installed laser at 561 nm
    // A click on the name of a disabled dye changes nothing.
    Click("Orphan Dye");
    EXPECT_FALSE(Ticked("Orphan Dye"));
    ClickShowAll();
    EXPECT_EQ(RowOf("Hidden Dye"), -1);
    EXPECT_TRUE(Ticked("Atto 655"));
  });
}

TEST_F(DyeChooser, LimitDisablesTheRestUntilOneIsUnticked) {
  Run(2, csmDefault, [&] {
    Click("Alexa 488");
    EXPECT_TRUE(Enabled("Atto 655"));
    Click("Atto 655");
    EXPECT_TRUE(Ticked("Alexa 488"));
    EXPECT_TRUE(Ticked("Atto 655"));
    EXPECT_TRUE(Enabled("Alexa 488"));
    EXPECT_FALSE(Enabled("CFP-YFP"));
    EXPECT_FALSE(Enabled("Edge Dye"));
    Click("CFP-YFP");
    EXPECT_FALSE(Ticked("CFP-YFP"));
    Click("Alexa 488");  // untick
    EXPECT_TRUE(Enabled("CFP-YFP"));
    EXPECT_TRUE(Enabled("Edge Dye"));
  });
}

struct TModeCase {
  const char* Name;
  TChromophoreSelectionMode Mode;
  std::vector<const char*> EnabledDyes, DisabledDyes;
};

class DyeChooserModes : public DyeChooser, public ::testing::WithParamInterface<TModeCase> {};

TEST_P(DyeChooserModes, EnableOnlyTheDyesOfTheMode) {
  const TModeCase& c = GetParam();
  // The caller's earlier choice of every dye; those the mode forbids come unticked.
  for (const char* name : {"Alexa 488", "Atto 655", "CFP-YFP", "Edge Dye"})
    ASSERT_TRUE(Form->SelectChromophoreByName(name));
  Run(4, c.Mode, [&] {
    for (const char* name : c.EnabledDyes) {
      EXPECT_TRUE(Enabled(name)) << name;
      EXPECT_TRUE(Ticked(name)) << name;
    }
    for (const char* name : c.DisabledDyes) {
      EXPECT_FALSE(Enabled(name)) << name;
      EXPECT_FALSE(Ticked(name)) << name;
    }
  });
}

INSTANTIATE_TEST_SUITE_P(
    Modes, DyeChooserModes,
    ::testing::Values(TModeCase{"FRETOnly", csmFRETPair, {"CFP-YFP"}, {"Alexa 488", "Atto 655", "Edge Dye"}},
                      // 440..640 nm lines serve the detector array; 405 and 785 nm do not.
                      TModeCase{"ISM", csmISM, {"Alexa 488", "Atto 655", "CFP-YFP"}, {"Edge Dye"}},
                      TModeCase{"Default", csmDefault, {"Alexa 488", "Atto 655", "CFP-YFP", "Edge Dye"}, {}}),
    [](const auto& info) { return std::string(info.param.Name); });

TEST_F(DyeChooser, OKPutsFRETPairsFirstAndRefusesAnEmptySelection) {
  const bool ok = Run(3, csmDefault, [&] {
    // An empty selection outside the free mode is refused with a message; the window stays.
    QString message;
    WhenNestedModalShown([&](QWidget* box) {
      message = MessageText(box);
      Answer(box, QMessageBox::Ok);
    });
    QTest::mouseClick(Form->OKButton, Qt::LeftButton);
    EXPECT_EQ(message, "No fluorophore selected");
    EXPECT_TRUE(Form->isVisible());
    Click("Alexa 488");
    Click("CFP-YFP");
    Click("Atto 655");
    QTest::mouseClick(Form->OKButton, Qt::LeftButton);
  });
  EXPECT_TRUE(ok);
  const std::vector<std::string> names = SelectedNames();
  ASSERT_EQ(names.size(), 3u);
  EXPECT_EQ(names[0], "CFP-YFP");
  // The selection keeps the library's entries.
  EXPECT_EQ(Form->SelectedList[0], Form->ChromophoreByName("CFP-YFP"));
}

TEST_F(DyeChooser, FreeModeConfirmsAnEmptySelectionAndCancelKeepsTheOldOne) {
  ASSERT_TRUE(Form->SelectChromophoreByName("A488"));
  EXPECT_FALSE(Run(3, csmDefault, [&] { Click("Alexa 488"); }));
  EXPECT_EQ(SelectedNames(), std::vector<std::string>{"Alexa 488"});
  EXPECT_TRUE(Run(3, csmFree, [&] {
    Click("Alexa 488");
    QTest::mouseClick(Form->OKButton, Qt::LeftButton);
  }));
  EXPECT_TRUE(Form->SelectedList.empty());
}

TEST_F(DyeChooser, LookUpByNameAndShortName) {
  EXPECT_EQ(Form->ChromophoreByName("A655"), Form->ChromoList()[1]);
  EXPECT_EQ(Form->ChromophoreByName("Atto 655"), Form->ChromoList()[1]);
  EXPECT_EQ(Form->ChromophoreByName("a655"), nullptr);  // case-sensitive
  // Not in the library, or not listed (hidden, no laser): nothing changes.
  for (const char* name : {"Unknown", "Hidden Dye", "OD"})
    EXPECT_FALSE(Form->SelectChromophoreByName(name)) << name;
  EXPECT_TRUE(Form->SelectedList.empty());
  EXPECT_TRUE(Form->SelectChromophoreByName("CFP/YFP"));
  EXPECT_TRUE(Ticked("CFP-YFP"));
  Form->ClearSelection();
  EXPECT_TRUE(Form->SelectedList.empty());
  EXPECT_FALSE(Ticked("CFP-YFP"));
}

// Three plain dyes whose comparison is cyclic: a < b, b < c, c < a. Any order is accepted; the
// sort must end, keep every dye, and put the FRET pairs first.
TEST(DyeSelectionOrder, InsertionSortOfTheNonOrderingComparison) {
  auto plain = [](const char* name, float exc, float em) {
    auto e = std::make_shared<TChromophoreEntry>();
    e->FName = name;
    TChromophoreParameter& p = e->AddParameter();
    p.ExcWL = exc * 1e-9f;
    p.EmWL = em * 1e-9f;
    return PChromophoreEntry(e);
  };
  auto pair = std::make_shared<TFRETPairEntry>();
  pair->FName = "pair";
  pair->AddParameter().EmWL = 700e-9f;
  std::vector<PChromophoreEntry> list{plain("a", 500, 450), plain("b", 460, 550), pair, plain("c", 560, 350)};
  auto less = [&](size_t l, size_t r) { return WLSorter(*list[l], *list[r]) < 0; };
  ASSERT_TRUE(less(0, 1) && less(1, 3) && less(3, 0));  // a < b < c < a
  SortSelection(list);
  ASSERT_EQ(list.size(), 4u);
  EXPECT_EQ(list[0]->FName, "pair");
  std::vector<std::string> rest;
  for (size_t i = 1; i < list.size(); ++i) rest.push_back(list[i]->FName);
  // Insertion moves a dye only past neighbours that compare greater: "b" stays after "a", "c"
  // after "b", and the pair goes to the front.
  EXPECT_EQ(rest, (std::vector<std::string>{"a", "b", "c"}));
}

TEST_F(DyeChooser, SwatchesShowDyeColoursAndBlendWhenDisabled) {
  Run(3, csmDefault, [&] {
    ClickShowAll();
    QApplication::processEvents();
    QListWidget& list = *Form->ChromoSources;
    const QImage img = Grab(*list.viewport());
    SaveRender(img, "dye_chooser_rows");
    auto box = [&](const char* name) {
      const QRect item = list.visualItemRect(list.item(RowOf(name)));
      return DyeSwatchBox(QRect(Form->LeftSpace, item.top(), item.right() - Form->LeftSpace, item.height()));
    };
    const PChromophoreEntry alexa = Form->ChromophoreByName("Alexa 488");
    EXPECT_TRUE(Near(PixelAt(img, box("Alexa 488").center().x(), box("Alexa 488").center().y()),
                     alexa->GetColor(), 2));
    // The pair: donor colour left of the middle, acceptor colour right of it.
    auto* pair = dynamic_cast<TFRETPairEntry*>(Form->ChromophoreByName("CFP-YFP").get());
    ASSERT_NE(pair, nullptr);
    ASSERT_NE(pair->GetColor(), pair->GetAColor());
    const QRect p = box("CFP-YFP");
    EXPECT_TRUE(Near(PixelAt(img, p.left() + p.width() / 4, p.center().y()), pair->GetColor(), 2));
    EXPECT_TRUE(Near(PixelAt(img, p.right() - p.width() / 4, p.center().y()), pair->GetAColor(), 2));
    // A disabled dye: 0.4 of its colour over 0.6 of the list colour, and a grey name.
    const QRect o = box("Orphan Dye");
    const TColor orphan = Form->ChromophoreByName("Orphan Dye")->GetColor();
    EXPECT_TRUE(Near(PixelAt(img, o.center().x(), o.center().y()), DyeSwatchFill(orphan, true), 2));
    EXPECT_FALSE(Near(DyeSwatchFill(orphan, true), orphan, 20));
    const QRect orphanRow = list.visualItemRect(list.item(RowOf("Orphan Dye")));
    const QRect text(o.right() + 4, orphanRow.top(), 60, orphanRow.height());
    // Glyphs are smoothed: their cores come near the text colour.
    auto near = [&](TColor c) { return CountPixelsIf(img, text, [c](TColor p) { return Near(p, c, 40); }); };
    EXPECT_GT(near(StyleColors().GrayText), 0);
    EXPECT_EQ(near(StyleColors().ButtonFont), 0);
  });
}

// A greyed dye says why it cannot be chosen: beside its name and, whole, in its tooltip.
struct TReasonCase {
  const char* Name;
  int32_t Limit;
  TChromophoreSelectionMode Mode;
  const char* Tick;  // ticked first, or null
  const char* Dye;
  const char* Short;
  const char* Long;
};

class DyeChooserReasons : public DyeChooser, public ::testing::WithParamInterface<TReasonCase> {};

TEST_P(DyeChooserReasons, AGreyedDyeSaysWhy) {
  const TReasonCase& c = GetParam();
  Run(c.Limit, c.Mode, [&] {
    ClickShowAll();
    if (c.Tick != nullptr) Click(c.Tick);
    QApplication::processEvents();
    ASSERT_GE(RowOf(c.Dye), 0);
    ASSERT_FALSE(Enabled(c.Dye));
    QListWidgetItem* item = Form->ChromoSources->item(RowOf(c.Dye));
    EXPECT_EQ(item->toolTip().toStdString(), c.Long);
    // The short reason stands right of the name in the grey of disabled text.
    QListWidget& list = *Form->ChromoSources;
    const QImage img = Grab(*list.viewport());
    const QRect row = list.visualItemRect(item);
    const int nameEnd =
        Form->LeftSpace + row.height() + list.fontMetrics().horizontalAdvance(item->text()) + 12;
    const QRect right(nameEnd, row.top(), row.right() - nameEnd, row.height());
    EXPECT_GT(CountPixelsIf(img, right, [](TColor p) { return Near(p, StyleColors().GrayText, 40); }), 10)
        << c.Short;
    // Enabled dyes carry no reason.
    for (int r = 0; r < list.count(); ++r)
      if (list.item(r)->flags() & Qt::ItemIsEnabled) {
        EXPECT_TRUE(list.item(r)->toolTip().isEmpty()) << r;
      }
  });
}

INSTANTIATE_TEST_SUITE_P(
    Reasons, DyeChooserReasons,
    ::testing::Values(
        TReasonCase{
            "NoLaser", 3, csmDefault, nullptr, "Orphan Dye", "no 561 nm laser",
            "It needs a laser within 10 nm of 561 nm; the instrument has 405, 440, 488, 510, 640, 785 nm."},
        TReasonCase{"FRETOnly", 1, csmFRETPair, nullptr, "Alexa 488", "FRET pairs only",
                    "This measurement takes a FRET pair: a donor and its acceptor."},
        TReasonCase{"ISM", 3, csmISM, nullptr, "Edge Dye", "no line for the array",
                    "The detector array takes laser lines of 440 to 640 nm only."},
        TReasonCase{"Limit", 1, csmDefault, "Alexa 488", "Atto 655", "at most 1",
                    "This measurement takes at most 1 fluorophore: untick one first."}),
    [](const auto& info) { return std::string(info.param.Name); });

// A dye listed with 488 nm is offered on an instrument whose head has 485 nm.
TEST_F(DyeChooser, ALaserNearTheNamedLineExcitesTheDye) {
  TDyeInstrument instrument = TestInstrument();
  instrument.InstalledLasers = [] {
    return std::vector<TInstalledLaser>{{FakeLaser(0), 485}, {FakeLaser(1), 640}};
  };
  Form = std::make_unique<TChromoForm>(instrument, Path);
  Run(3, csmDefault, [&] {
    EXPECT_TRUE(Enabled("Alexa 488"));
    EXPECT_TRUE(Enabled("Atto 655"));
    EXPECT_EQ(RowOf("CFP-YFP"), -1) << "440 and 510 nm are far from 485 and 640 nm";
  });
  EXPECT_EQ(Form->ChromophoreByName("Alexa 488")->GetBestLaser(0, 0), FakeLaser(0));
}

// The WCAG contrast of two colours.
double Contrast(TColor A, TColor B) {
  auto luminance = [](TColor c) {
    const QColor q = ToQColor(c);
    auto lin = [](double v) { return v <= 0.03928 ? v / 12.92 : std::pow((v + 0.055) / 1.055, 2.4); };
    return 0.2126 * lin(q.redF()) + 0.7152 * lin(q.greenF()) + 0.0722 * lin(q.blueF());
  };
  const double a = luminance(A), b = luminance(B);
  return (std::max(a, b) + 0.05) / (std::min(a, b) + 0.05);
}

// A tick reads on the dark list: where a ticked box differs from an unticked one (the tick), it
// stands out from the unticked box's ground by at least 4.5:1.
TEST_F(DyeChooser, ATickStandsOutOfItsBox) {
  Run(3, csmDefault, [&] {
    Click("Atto 655");
    QApplication::processEvents();
    QListWidget& list = *Form->ChromoSources;
    const QImage img = Grab(*list.viewport());
    const QRect ticked = list.visualItemRect(list.item(RowOf("Atto 655")));
    const QRect plain = list.visualItemRect(list.item(RowOf("Alexa 488")));
    double best = 0;
    int tick = 0;
    for (int y = 0; y < ticked.height(); ++y)
      for (int x = ticked.left(); x < Form->LeftSpace; ++x) {
        const TColor on = PixelAt(img, x, ticked.top() + y), off = PixelAt(img, x, plain.top() + y);
        if (on == off) continue;
        ++tick;
        best = std::max(best, Contrast(on, off));
      }
    EXPECT_GT(tick, 5);
    EXPECT_GE(best, 4.5);
  });
}

TEST_F(DyeChooser, EditedLibraryIsSavedReloadedAndTheSelectionFoundAgain) {
  ASSERT_TRUE(Form->SelectChromophoreByName("Atto 655"));
  const PChromophoreEntry before = Form->SelectedList[0];
  Run(3, csmDefault, [&] {
    RenameFirstDye();
    EXPECT_EQ(RowTexts(*Form->ChromoSources).first(), "Alexa 488 renamed");
    EXPECT_TRUE(Ticked("Atto 655"));
  });
  // Saved, reloaded: new entries, the selection moved onto the new one of the same name.
  TChromophoreLibrary stored;
  stored.LoadChromophores(Path);
  ASSERT_FALSE(stored.ChromoList.empty());
  EXPECT_EQ(stored.ChromoList[0]->FName, "Alexa 488 renamed");
  ASSERT_EQ(Form->SelectedList.size(), 1u);
  EXPECT_NE(Form->SelectedList[0], before);
  EXPECT_EQ(Form->SelectedList[0], Form->ChromophoreByName("Atto 655"));
}

TEST_F(DyeChooser, AnEditThatCannotBeSavedIsKept) {
  // The library file's place is taken by a folder: the save fails, and reading the old file back
  // must not undo the edit.
  fs::remove(Path);
  fs::create_directories(Path);
  Run(3, csmDefault, [&] { RenameFirstDye(); });
  ASSERT_EQ(Form->ChromoList().size(), 6u);
  EXPECT_EQ(Form->ChromoList()[0]->FName, "Alexa 488 renamed");
  EXPECT_EQ(RowTexts(*Form->ChromoSources).first(), "Alexa 488 renamed");
}

// The dye library the simulated instrument starts with: every parameter set of every dye can be
// excited by a head of the simulated laser-head catalogue (a dye without one is never offered),
// every laser line names detection filters of the simulated filter catalogue, and FRET pairs are
// among them.
TEST(SimulatedInstrumentDyes, EveryDyeHasALaserLineAndCatalogueFiltersOfTheSample) {
  TChromophoreLibrary library;
  library.LoadChromophores((std::filesystem::path(VSK_BIN_DIR) / kChromophoreListFileName).string());
  ASSERT_GE(library.ChromoList.size(), 3u);
  TFilterList catalogue;
  catalogue.LoadFromFile((std::filesystem::path(VSK_BIN_DIR) / kFilterListFileName).string());
  TLaserHeadList heads;
  heads.LoadFromFile((std::filesystem::path(VSK_BIN_DIR) / kLaserHeadListFileName).string());
  ASSERT_GE(heads.GetLaserCount(), 3);
  std::vector<int32_t> lines;
  for (int32_t i = 0; i < heads.GetLaserCount(); ++i) lines.push_back(heads.GetLaserByIdx(i)->NominalWL);
  auto mounted = [&](int32_t WL) { return ServingLaserLine(lines, WL) >= 0; };
  // The FRET types take pairs: a donor and an acceptor, each with its own laser.
  int pairs = 0;
  for (const PChromophoreEntry& dye : library.ChromoList)
    if (dye->IsFRETPair()) {
      ++pairs;
      EXPECT_EQ(dye->GetParamCount(), 2) << dye->FName;
    }
  EXPECT_GE(pairs, 1);
  for (const PChromophoreEntry& dye : library.ChromoList) {
    ASSERT_GE(dye->GetParamCount(), 1) << dye->FName;
    for (const TChromophoreParameter& param : dye->FParameter) {
      ASSERT_FALSE(param.SuiteableLaser.empty()) << dye->FName;
      EXPECT_TRUE(std::any_of(param.SuiteableLaser.begin(), param.SuiteableLaser.end(),
                              [&](const TLaserFilterEntry& L) { return mounted(L.LaserWL); }))
          << dye->FName << " has no laser of the simulated instrument";
      for (const TLaserFilterEntry& laser : param.SuiteableLaser) {
        ASSERT_FALSE(laser.FilterNames.empty()) << dye->FName;
        for (const std::string& filter : laser.FilterNames)
          EXPECT_NE(catalogue.GetFilterByName(filter, ftUnknown), nullptr) << dye->FName << ": " << filter;
      }
    }
  }
}

}  // namespace
}  // namespace vsk
