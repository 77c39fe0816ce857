// The deconvolution settings dialog driven by mouse and keys on the offscreen platform: its
// columns and their panels, Apply with and without the heuristic, the edits' limits, Cancel,
// and a list without point-spread functions.

#include "ui/image/gui/DeconvSettForm.h"

#include <gtest/gtest.h>

#include <QCheckBox>
#include <QLabel>
#include <QPushButton>
#include <QTest>

#include <cstdlib>

#include "foundation/gui/NumEdit.h"
#include "foundation/gui/ParamEdit.h"
#include "tests/foundation/gui/GuiTest.h"

namespace vsk {
namespace {

// Entries as a view hands them over: named after their layers, with their own parameters.
TDecParSettList Entries(int32_t n) {
  TDecParSettList list;
  for (int32_t i = 0; i < n; ++i) {
    auto par = std::make_unique<TDeconvPar>("IV");
    par->PSFX = par->PSFY = 111;
    list.push_back(std::make_unique<TDecParSett>("Int " + std::to_string(i), i, std::move(par)));
  }
  return list;
}

void ClickBox(QCheckBox* box) {
  ASSERT_TRUE(box->isVisible());
  QTest::mouseClick(box, Qt::LeftButton, {}, QPoint(6, box->height() / 2));
}

// Types a value into a parameter edit and confirms it with Return.
void Type(TParamEdit* edit, const QString& text) {
  QWidget* editor = edit->Editor();
  QTest::mouseDClick(editor, Qt::LeftButton);
  QTest::keyClick(editor, Qt::Key_A, Qt::ControlModifier);
  QTest::keyClicks(editor, text);
  QTest::keyClick(editor, Qt::Key_Return);
}

TEST(DeconvSettForm, ColumnsTakeTheirWidthsAndTheHeuristicAppliesItsDefaults) {
  TDecParSettList entries = Entries(3);
  TDeconvSettForm form(nullptr);
  // Three entries, two widths: the third column takes the second width.
  form.SetUpForm(entries, {{250, 260}, {300, 310}});
  ASSERT_EQ(form.FrameCount(), 3);
  form.show();
  ASSERT_TRUE(QTest::qWaitForWindowExposed(&form));
  EXPECT_EQ(form.windowTitle(), "Deconvolution Settings");
  EXPECT_GE(form.width(), 3 * (TDeconvSettForm::kColumnWidth + 8) - 8);
  EXPECT_EQ(form.ColumnPanel(2)->x(), 2 * (TDeconvSettForm::kColumnWidth + 8));
  EXPECT_EQ(form.Frame(1)->GetSettHeadline(), "Int 1");

  // A new column: off, its parameters hidden; ticked, the heuristic keeps the user's hidden.
  TDeconvSettFrame& f = *form.Frame(0);
  EXPECT_FALSE(f.ChbxDoDeconv->isChecked());
  EXPECT_FALSE(f.PnlDeconvSettAuto->isVisible());
  ClickBox(f.ChbxDoDeconv);
  EXPECT_TRUE(f.PnlDeconvSettAuto->isVisible());
  EXPECT_TRUE(f.ChbxDoHeuri->isChecked());
  EXPECT_FALSE(f.PnlDeconvSettUser->isVisible());
  // What the hidden edits hold does not count under the heuristic.
  f.FDVSEMaxIter->SetValue(77);
  f.FDVSERegWeight->SetValue(0.4);
  f.ChbxDeconvReg->setChecked(true);
  ClickBox(form.Frame(2)->ChbxDoDeconv);
  if (const char* folder = std::getenv("VSK_SAVE_RENDERS"))
    form.grab().save(QString::fromUtf8(folder) + "/DeconvSettForm.png");

  QTest::mouseClick(form.BtnApplyDeconv, Qt::LeftButton);
  EXPECT_EQ(form.result(), QDialog::Accepted);
  const struct {
    int32_t Entry;
    bool DoDeconv;
    double PSFX, PSFY;
  } cases[] = {{0, true, 250, 260}, {1, false, 300, 310}, {2, true, 300, 310}};
  for (const auto& c : cases) {
    const TDeconvParBase& p = *entries[static_cast<size_t>(c.Entry)]->FDecPar;
    EXPECT_EQ(p.DoDeconv, c.DoDeconv) << c.Entry;
    EXPECT_EQ(p.Iterations, 20) << c.Entry;
    EXPECT_FALSE(p.DoRegularisation) << c.Entry;
    EXPECT_DOUBLE_EQ(p.RegPar, 0.1) << c.Entry;
    EXPECT_TRUE(p.DoHeuristic) << c.Entry;
    EXPECT_DOUBLE_EQ(p.PSFX, c.PSFX) << c.Entry;
    EXPECT_DOUBLE_EQ(p.PSFY, c.PSFY) << c.Entry;
  }
}

TEST(DeconvSettForm, WithoutTheHeuristicTheEditsCountWithinTheirLimits) {
  TDecParSettList entries = Entries(1);
  TDeconvSettForm form(nullptr);
  form.SetUpForm(entries, {{250, 260}});
  int result = -1;
  // Through the dialog's own modal run, Apply clicked by the user.
  test::WhenModalShown([&](QWidget*) {
    TDeconvSettFrame& f = *form.Frame(0);
    ClickBox(f.ChbxDoDeconv);
    ClickBox(f.ChbxDoHeuri);
    EXPECT_TRUE(f.PnlDeconvSettUser->isVisible());
    Type(f.FDVSEMaxIter, "900");
    EXPECT_EQ(f.FDVSEMaxIter->Value(), 500);
    Type(f.FDVSEPSFX, "20000");
    EXPECT_EQ(f.FDVSEPSFX->Value(), 10000);
    Type(f.FDVSEPSFY, "180");
    ClickBox(f.ChbxDeconvReg);
    Type(f.FDVSERegWeight, "0.25");
    QTest::mouseClick(form.BtnApplyDeconv, Qt::LeftButton);
  });
  result = form.ShowModal();
  EXPECT_EQ(result, QDialog::Accepted);
  const TDeconvParBase& p = *entries[0]->FDecPar;
  EXPECT_TRUE(p.DoDeconv);
  EXPECT_FALSE(p.DoHeuristic);
  EXPECT_EQ(p.Iterations, 500);
  EXPECT_DOUBLE_EQ(p.PSFX, 10000);
  EXPECT_DOUBLE_EQ(p.PSFY, 180);
  EXPECT_TRUE(p.DoRegularisation);
  EXPECT_DOUBLE_EQ(p.RegPar, 0.25);
}

TEST(DeconvSettForm, CancelChangesNothingAndAStoredSettingShowsAsItIs) {
  TDecParSettList entries = Entries(2);
  TDeconvParBase& stored = *entries[1]->FDecPar;
  stored.DoDeconv = true;
  stored.DoHeuristic = false;
  stored.Iterations = 42;
  stored.DoRegularisation = true;
  stored.RegPar = 0.3;
  TDeconvSettForm form(nullptr);
  form.SetUpForm(entries, {{250, 260}});
  form.show();
  ASSERT_TRUE(QTest::qWaitForWindowExposed(&form));
  TDeconvSettFrame& f = *form.Frame(1);
  EXPECT_TRUE(f.PnlDeconvSettUser->isVisible());
  EXPECT_EQ(f.FDVSEMaxIter->Value(), 42);
  EXPECT_TRUE(f.ChbxDeconvReg->isChecked());
  ClickBox(f.ChbxDoHeuri);
  ClickBox(form.Frame(0)->ChbxDoDeconv);
  QTest::mouseClick(form.BtnCancel, Qt::LeftButton);
  EXPECT_EQ(form.result(), QDialog::Rejected);
  EXPECT_FALSE(entries[0]->FDecPar->DoDeconv);
  EXPECT_FALSE(stored.DoHeuristic);
  EXPECT_EQ(stored.Iterations, 42);
  EXPECT_DOUBLE_EQ(stored.RegPar, 0.3);
  EXPECT_DOUBLE_EQ(stored.PSFX, 111);
}

// Without any point-spread function there is nothing to deconvolve with: the columns show the
// entries but take no input, and the hint says why.
TEST(DeconvSettForm, WithoutWidthsTheColumnsAreDisabledAndSayWhy) {
  TDecParSettList entries = Entries(2);
  TDeconvSettForm form(nullptr);
  form.SetUpForm(entries, {});
  ASSERT_EQ(form.FrameCount(), 2);
  form.show();
  ASSERT_TRUE(QTest::qWaitForWindowExposed(&form));
  EXPECT_FALSE(form.Frame(0)->isEnabled());
  EXPECT_FALSE(form.BtnApplyDeconv->isEnabled());
  EXPECT_TRUE(form.LblHint->text().contains("No point-spread function"));
  ClickBox(form.Frame(0)->ChbxDoDeconv);
  EXPECT_FALSE(form.Frame(0)->ChbxDoDeconv->isChecked());
  form.ReadSettings();
  EXPECT_DOUBLE_EQ(entries[0]->FDecPar->PSFX, 111);
  QTest::mouseClick(form.BtnCancel, Qt::LeftButton);
  EXPECT_EQ(form.result(), QDialog::Rejected);
}

}  // namespace
}  // namespace vsk
