/*
 * Drives the dye editor window with simulated clicks, keys and drags, then checks both what the
 * widgets show and what arrives in the library's entries. The fixture loads a library file from a
 * temporary folder and runs the modal editor directly on that library's list, so what one session
 * changes is the starting point of the next. Handlers for dialogs are registered before the call
 * or click that opens them, because that call returns only after the dialog is closed. The last
 * test needs no window: it checks the program's own instrument answers against catalogue files it
 * writes itself.
 */
#include "ui/optical/gui/ChromoEditWin.h"

#include <gtest/gtest.h>

#include <QApplication>
#include <QCheckBox>
#include <QTest>

#include <memory>

#include "instrument/devices/LaserHeadList.h"
#include "instrument/model/FilterList.h"
#include "tests/ui/optical/gui/DyeFixture.h"

namespace vsk {
namespace {

using namespace vsk::test;

class DyeEditor : public ::testing::Test {
 protected:
  // The size check guards the tests that address dyes by row: 0 is "Alexa 488", 1 "Atto 655", 2
  // the pair "CFP-YFP".
  void SetUp() override {
    Library.LoadChromophores(WriteFile(Folder, "ChromophoreList.xml", kDyeLibrary));
    ASSERT_EQ(Library.ChromoList.size(), 6u);
    Win.SetInstrument(TestInstrument());
  }

  // Runs `Step` in the shown editor, closes it, and returns what Execute returned.
  bool Run(const std::function<void()>& Step) {
    // Registered first, since Execute blocks until the window closes; accept() after the step is
    // what lets it return.
    WhenModalShown([&](QWidget*) {
      Step();
      Win.accept();
    });
    // The result tells whether the list was changed, not how the window was closed: an empty step
    // also ends in accept(), yet yields false.
    return Win.Execute(Library.ChromoList);
  }
  void Show(int Row) {
    ClickRow(*Win.CListBox, Row);
    QApplication::processEvents();  // the click selects the row first, then the dye is shown
  }
  void SelectLaser(int32_t Set, int Row) { ClickRow(*Win.Param(Set).LaserList, Row); }
  static void Type(TFloatParamEdit* Edit, const char* Text) {
    // Selecting the old text makes the typed keys replace it instead of being added to it.
    Edit->Editor()->selectAll();
    QTest::keyClicks(Edit->Editor(), Text);
  }
  // Item rectangles are in viewport coordinates, so the mouse events go to the viewport. Dropping
  // on row `To` gives the item that row's place: 0 to 2 turns A, B, C into B, C, A.
  static void Drag(QListWidget& List, int From, int To) {
    const QPoint a = List.visualItemRect(List.item(From)).center();
    const QPoint b = List.visualItemRect(List.item(To)).center();
    QTest::mousePress(List.viewport(), Qt::LeftButton, {}, a);
    QTest::mouseMove(List.viewport(), b);
    QTest::mouseRelease(List.viewport(), Qt::LeftButton, {}, b);
  }
  // Reads the library rather than the list widget, so it shows the order and names that outlast
  // the window.
  std::vector<std::string> Names() const {
    std::vector<std::string> names;
    for (const PChromophoreEntry& e : Library.ChromoList) names.push_back(e->FName);
    return names;
  }

  TempFolder Folder;
  TChromophoreLibrary Library;
  TChromoEditWin Win;
};

TEST_F(DyeEditor, TypeFRETPairMakesAPairInPlaceAndBackKeepsSetZero) {
  EXPECT_TRUE(Run([&] {
    EXPECT_EQ(Win.windowTitle(), "Fluorophore List Editor");
    EXPECT_TRUE(Win.SettingPanel->isHidden());
    Show(0);
    ASSERT_FALSE(Win.SettingPanel->isHidden());
    EXPECT_EQ(Win.ChromophoreName->text(), "Alexa 488");
    EXPECT_EQ(Win.ChooseType->currentText(), "dye");
    EXPECT_TRUE(Win.AcceptorPanel->isHidden());
    // The entry holds metres as a float (495e-9f) and the editor shows nanometres; rounding to a
    // tenth removes the float error before the exact comparison.
    EXPECT_DOUBLE_EQ(std::round(Win.Param(0).Excitation->Value() * 10) / 10, 495.0);
    Win.ChooseType->setCurrentText("FRET Pair");
    EXPECT_FALSE(Win.AcceptorPanel->isHidden());
    EXPECT_EQ(Win.Param(0).ExcLabel->text(), "Donor Excitation:");
    Type(Win.Param(1).Excitation, "514");
    Type(Win.Param(1).Emission, "527");
    Type(Win.Param(1).LifeTime, "3");
    // Save copies the form into the entry and hides the panel, so a dye has to be shown again
    // before it can be edited further.
    QTest::mouseClick(Win.SaveButton, Qt::LeftButton);
    EXPECT_TRUE(Win.SettingPanel->isHidden());
  }));
  ASSERT_EQ(Names().front(), "Alexa 488");
  PChromophoreEntry pair = Library.ChromoList[0];
  ASSERT_TRUE(pair->IsFRETPair());
  ASSERT_EQ(pair->GetParamCount(), 2);
  EXPECT_EQ(pair->FAttribute, "FRET Pair");
  EXPECT_FLOAT_EQ(pair->GetExcWL(0), 495e-9f);
  // Set 0 was not touched after the type change, so the donor must still carry the dye's own laser
  // and filter.
  ASSERT_EQ(pair->GetParam(0).SuiteableLaser.size(), 1u);
  EXPECT_EQ(pair->GetParam(0).SuiteableLaser[0].FilterNames, std::vector<std::string>{"BP 525/50"});
  EXPECT_FLOAT_EQ(pair->GetEmWL(1), 527e-9f);
  EXPECT_FLOAT_EQ(pair->GetLT(1), 3e-9f);

  EXPECT_TRUE(Run([&] {
    Show(0);
    EXPECT_EQ(Win.ChooseType->currentText(), "FRET Pair");
    // Turning the pair back into a dye drops set 1 with the typed 527 nm; the 519 nm checked below
    // is the emission that set 0 had from the library.
    Win.ChooseType->setCurrentText("dye");
    EXPECT_EQ(Win.Param(0).ExcLabel->text(), "Excitation:");
    QTest::mouseClick(Win.SaveButton, Qt::LeftButton);
  }));
  EXPECT_FALSE(Library.ChromoList[0]->IsFRETPair());
  EXPECT_EQ(Library.ChromoList[0]->GetParamCount(), 1);
  EXPECT_FLOAT_EQ(Library.ChromoList[0]->GetEmWL(0), 519e-9f);
}

TEST_F(DyeEditor, AddedDyeIsGoneUnlessSavedButCountsAsAChange) {
  EXPECT_TRUE(Run([&] {
    QTest::mouseClick(Win.AddChromo, Qt::LeftButton);
    // The new entry joins the library's list at once, before any Save. Closing without Save takes
    // it out again, 7 back to 6, but the session still reports a change.
    EXPECT_EQ(Library.ChromoList.size(), 7u);
    EXPECT_EQ(Win.ChromophoreName->text(), "New Fluorophore");
    EXPECT_EQ(Win.ShortName->text(), "New");
    // Both lifetimes 0: no rate follows, and nothing is shown.
    EXPECT_EQ(Win.SuggRepRate->text(), "");
  }));
  EXPECT_EQ(Library.ChromoList.size(), 6u);
  EXPECT_TRUE(Run([&] {
    QTest::mouseClick(Win.AddChromo, Qt::LeftButton);
    Win.ChromophoreName->setText("Kept");
    QTest::mouseClick(Win.SaveButton, Qt::LeftButton);
  }));
  EXPECT_EQ(Names().back(), "Kept");
  EXPECT_FALSE(Run([] {}));
}

// Twelve lifetimes set an upper limit, and the text may lie below it: 4 ns needs a 48 ns period,
// at most 20.8 MHz, and 20.0 MHz is expected. The values 20.0, 40.0 and 26.7 MHz fit 80 MHz
// divided by 4, 2 and 3. Zero, negative and NaN lifetimes give an empty text.
TEST(DyeRepRate, HighestRateWithAPeriodOfTwelveLifetimes) {
  const std::pair<double, const char*> cases[] = {
      {4, "20.0 MHz"}, {2, "40.0 MHz"}, {3.1, "26.7 MHz"}, {1000, "83.2 kHz"}, {0, ""}, {-1, ""}, {NAN, ""}};
  for (const auto& [ns, text] : cases) EXPECT_EQ(SuggestedRepRateText(ns).toStdString(), text) << ns;
}

TEST_F(DyeEditor, SuggestionCountsTheAcceptorOnlyWhileItsPanelIsShown) {
  Run([&] {
    Show(2);  // the FRET pair, lifetimes 2.5 and 3.1 ns
    // The longer lifetime decides: 3.1 ns gives 26.7 MHz here, and 4 ns gives 20.0 MHz below. As a
    // plain dye only the donor's 2 ns counts, which gives 40.0 MHz.
    EXPECT_EQ(Win.SuggRepRate->text(), "26.7 MHz");
    Type(Win.Param(0).LifeTime, "2");
    Type(Win.Param(1).LifeTime, "4");
    EXPECT_EQ(Win.SuggRepRate->text(), "20.0 MHz");
    Win.ChooseType->setCurrentText("dye");
    EXPECT_EQ(Win.SuggRepRate->text(), "40.0 MHz");
  });
}

TEST_F(DyeEditor, AddedLaserKeepsItsSuffixUntilTheDyeIsShownAgain) {
  Run([&] {
    Show(0);
    QStringList offered;
    WhenNestedModalShown([&](QWidget* picker) {
      EXPECT_EQ(picker->windowTitle(), "Select Laser to add");
      // Row 3 of the offered lines is "640 nm [Available]"; 488 nm is absent because the dye
      // already lists it.
      offered = Pick(picker, 3);
    });
    QTest::mouseClick(Win.Param(0).AddLaser, Qt::LeftButton);
    // Installed lasers not yet listed, then catalogue lines neither listed nor offered.
    EXPECT_EQ(offered, QStringList({"405 nm [Available]", "440 nm [Available]", "510 nm [Available]",
                                    "640 nm [Available]", "785 nm [Available]", "375 nm", "530 nm"}));
    EXPECT_EQ(RowTexts(*Win.Param(0).LaserList), QStringList({"488 nm", "640 nm [Available]"}));
    // The added laser becomes the current one without a click, so its panel and filter label refer
    // to 640 nm straight away.
    ASSERT_EQ(Win.CurrentLaser(0), 1);
    EXPECT_FALSE(Win.Param(0).LaserPanel->isHidden());
    EXPECT_EQ(Win.Param(0).EmissionFilterLabel->text(), "Emission Filter with Laser 640 nm");
    Win.Param(0).LaserPrio->setValue(5);
    EXPECT_EQ(Win.WorkingCopy(0).SuiteableLaser[1].Priority, 5);
    // Nothing reaches the dye before "Save".
    EXPECT_EQ(Library.ChromoList[0]->GetParam(0).SuiteableLaser.size(), 1u);
    QTest::mouseClick(Win.SaveButton, Qt::LeftButton);
    Show(0);
    EXPECT_EQ(RowTexts(*Win.Param(0).LaserList), QStringList({"488 nm", "640 nm"}));

    QString question;
    WhenNestedModalShown([&](QWidget* box) {
      question = MessageText(box);
      Answer(box, QMessageBox::Yes);
    });
    SelectLaser(0, 0);
    QTest::mouseClick(Win.Param(0).RemoveLaser, Qt::LeftButton);
    EXPECT_EQ(question, "Remove laser entry \"488 nm\" from list?");
    EXPECT_EQ(RowTexts(*Win.Param(0).LaserList), QStringList({"640 nm"}));
    // After a removal no neighbour takes over as current laser, which is why the panel hides.
    EXPECT_EQ(Win.CurrentLaser(0), -1);
    EXPECT_TRUE(Win.Param(0).LaserPanel->isHidden());
    QTest::mouseClick(Win.SaveButton, Qt::LeftButton);
  });
  const auto& lasers = Library.ChromoList[0]->GetParam(0).SuiteableLaser;
  ASSERT_EQ(lasers.size(), 1u);
  EXPECT_EQ(lasers[0].LaserWL, 640);
  EXPECT_EQ(lasers[0].Priority, 5);
}

TEST_F(DyeEditor, AcceptorFiltersAreAddedRemovedAndReorderedAlone) {
  Run([&] {
    Show(2);
    // Filters belong to one laser of one parameter set, so the acceptor's laser has to be selected
    // before its filter list is filled.
    SelectLaser(1, 0);
    QListWidget& filters = *Win.Param(1).FilterList;
    ASSERT_EQ(RowTexts(filters), QStringList({"BP 545/35", "BP 560/40", "LP 530"}));
    Drag(filters, 0, 2);
    EXPECT_EQ(RowTexts(filters), QStringList({"BP 560/40", "LP 530", "BP 545/35"}));
    EXPECT_EQ(Win.WorkingCopy(1).SuiteableLaser[0].FilterNames,
              (std::vector<std::string>{"BP 560/40", "LP 530", "BP 545/35"}));
    // The donor's working copy is compared too, to catch a reorder that writes to the wrong set.
    EXPECT_EQ(Win.WorkingCopy(0).SuiteableLaser[0].FilterNames,
              (std::vector<std::string>{"BP 480/40", "LP 460"}));

    QString caption;
    QStringList offered;
    WhenNestedModalShown([&](QWidget* picker) {
      caption = picker->windowTitle();
      offered = Pick(picker, 1);
    });
    QTest::mouseClick(Win.Param(1).AddFilter, Qt::LeftButton);
    EXPECT_EQ(caption, "Choose filter in front of detector to use with Laser 510 nm");
    EXPECT_EQ(offered, QStringList({"BP 525/50 [Available]", "BP 600/50"}));
    EXPECT_EQ(RowTexts(filters).last(), "BP 600/50");

    // "No" comes first and must leave the list alone: had it removed "LP 530", row 1 would be "BP
    // 545/35" in the second pass and the question would name that filter.
    for (const auto answer : {QMessageBox::No, QMessageBox::Yes}) {
      QString question;
      WhenNestedModalShown([&](QWidget* box) {
        question = MessageText(box);
        Answer(box, answer);
      });
      ClickRow(filters, 1);
      QTest::mouseClick(Win.Param(1).RemoveFilter, Qt::LeftButton);
      EXPECT_EQ(question, "Remove filter entry \"LP 530\" from list?");
    }
    EXPECT_EQ(RowTexts(filters), QStringList({"BP 560/40", "BP 545/35", "BP 600/50"}));
    QTest::mouseClick(Win.SaveButton, Qt::LeftButton);
  });
  EXPECT_EQ(Library.ChromoList[2]->GetParam(1).SuiteableLaser[0].FilterNames,
            (std::vector<std::string>{"BP 560/40", "BP 545/35", "BP 600/50"}));
  EXPECT_EQ(Library.ChromoList[2]->GetParam(0).SuiteableLaser[0].FilterNames,
            (std::vector<std::string>{"BP 480/40", "LP 460"}));
}

TEST_F(DyeEditor, DyesAreReorderedByDragAndRemovedOnlyWhenConfirmed) {
  EXPECT_TRUE(Run([&] {
    Drag(*Win.CListBox, 0, 2);
    EXPECT_EQ(RowTexts(*Win.CListBox).mid(0, 3), QStringList({"Atto 655", "CFP-YFP", "Alexa 488"}));
    for (const auto answer : {QMessageBox::No, QMessageBox::Yes}) {
      QString question;
      WhenNestedModalShown([&](QWidget* box) {
        question = MessageText(box);
        Answer(box, answer);
      });
      Show(0);
      QTest::keyClick(Win.CListBox, Qt::Key_Delete);
      EXPECT_EQ(question, "Remove fluorophore entry \"Atto 655\" from list?");
    }
    EXPECT_EQ(RowTexts(*Win.CListBox).first(), "CFP-YFP");
  }));
  // No Save is clicked in this session: reordering and removing dyes act on the library's list
  // directly, unlike edits to a dye's parameters.
  EXPECT_EQ(Names(),
            (std::vector<std::string>{"CFP-YFP", "Alexa 488", "Hidden Dye", "Orphan Dye", "Edge Dye"}));
}

TEST_F(DyeEditor, NothingToAddIsSaid) {
  // Replaces the instrument from SetUp with one that has nothing to offer. The dye's own 488 nm
  // row remains, so a laser can still be selected for the filter button.
  Win.SetInstrument(TDyeInstrument{});
  Run([&] {
    Show(0);
    SelectLaser(0, 0);
    for (QPushButton* add : {Win.Param(0).AddLaser, Win.Param(0).AddFilter}) {
      QString message;
      WhenNestedModalShown([&](QWidget* box) {
        message = MessageText(box);
        Answer(box, QMessageBox::Ok);
      });
      QTest::mouseClick(add, Qt::LeftButton);
      EXPECT_EQ(message, add == Win.Param(0).AddLaser ? "No lasers to add." : "No Filters to add.");
    }
  });
}

TEST_F(DyeEditor, SelectedRowIsDrawnOnTheFocusColourWithItsSwatch) {
  Run([&] {
    Show(1);
    QApplication::processEvents();
    const QImage img = Grab(*Win.CListBox->viewport());
    SaveRender(img, "dye_editor_rows");
    const QRect selected = Win.CListBox->visualItemRect(Win.CListBox->item(1));
    const QRect other = Win.CListBox->visualItemRect(Win.CListBox->item(0));
    // Sampled two pixels inside the right edge, away from swatch and name, so that only the row's
    // ground is read.
    EXPECT_EQ(PixelAt(img, selected.right() - 2, selected.center().y()), StyleColors().ButtonPressed);
    EXPECT_EQ(PixelAt(img, other.right() - 2, other.center().y()), StyleColors().Panel);
    // The swatch lies in a square at the row's left end, as wide as the row is high; its centre
    // avoids the border.
    const QPoint c = QRect(other.left(), other.top(), other.height(), other.height()).center();
    EXPECT_TRUE(Near(PixelAt(img, c.x(), c.y()), Library.ChromoList[0]->GetColor(), 2));
  });
}

}  // namespace
}  // namespace vsk

namespace vsk {
namespace {

// The program's answers come from its catalogues: every laser-head line in catalogue order, and
// the catalogue's emission filters only (no dichroics), none mounted without an instrument.
TEST(DyeInstrumentOfProgram, CataloguesWithoutAnInstrument) {
  test::TempFolder folder;
  test::WriteFile(folder, kLaserHeadListFileName,
                  "<LaserHeadList><LaserHead name='LH-485' wl='485'/><LaserHead name='LH-640' wl='640'/>"
                  "</LaserHeadList>");
  test::WriteFile(folder, kFilterListFileName,
                  R"(<FilterList>
  <Filter type="filter" name="525/50"><param type="band" value="525" width="50"/></Filter>
  <Filter type="dichroic" name="LP500"><param type="longpass" value="500"/></Filter>
  <Filter type="filter" name="SP500"><param type="shortpass" value="500"/></Filter>
</FilterList>)");
  // Asked before the catalogues are created: the answers must be empty lists, not a failure.
  const TDyeInstrument none = DyeInstrumentOf(nullptr);
  EXPECT_TRUE(none.LaserCatalogue().empty());
  EXPECT_TRUE(none.Filters().empty());
  CreateLaserHeadList(folder.Path().string() + "/");
  CreateFilterList(folder.Path().string() + "/");
  const TDyeInstrument program = DyeInstrumentOf(nullptr);
  EXPECT_TRUE(program.Lasers().empty());
  EXPECT_EQ(program.LaserCatalogue(), (std::vector<int32_t>{485, 640}));
  const std::vector<TEmissionFilterChoice> filters = program.Filters();
  // The dichroic stands between the two emission filters in the file, so "SP500" at index 1 shows
  // that it is left out and the order kept.
  ASSERT_EQ(filters.size(), 2u);
  EXPECT_EQ(filters[0].Name, "525/50");
  EXPECT_EQ(filters[1].Name, "SP500");
  EXPECT_FALSE(filters[0].Mounted || filters[1].Mounted);
  // The catalogues live outside this test's scope and would otherwise remain for tests that run
  // later in the same process.
  FreeFilterList();
  FreeLaserHeadList();
}

}  // namespace
}  // namespace vsk
