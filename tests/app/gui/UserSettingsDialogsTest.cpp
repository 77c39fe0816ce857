// The user-settings dialogs driven by real mouse and key events: plain-colour icons and their
// initials, old names, the icon editor with its embedded colour picker and image files, the
// button layout, the list window's sorting, loading and deleting, and the password dialogs.

#include "app/gui/UserSettingsDialogs.h"

#include <gtest/gtest.h>

#include <QApplication>
#include <QHeaderView>
#include <QMessageBox>
#include <QTest>

#include <filesystem>
#include <fstream>
#include <memory>

#include "data/TextFormats.h"
#include "foundation/draw/CanvasHelpers.h"
#include "tests/foundation/gui/GuiTest.h"
#include "tests/platform/TempFolder.h"

namespace vsk {
namespace {

using test::WhenModalShown;

// Closes the message box that the step before opened, after checking its text.
void ExpectMessage(const QString& text) {
  // Call this before the click that raises the box. A modal box runs its own event loop, so that
  // click does not return until the box is closed, and the check must already be waiting. The text
  // is captured by value because the lambda runs after this call has returned.
  WhenModalShown([text](QWidget* w) {
    auto* box = qobject_cast<QMessageBox*>(w);
    ASSERT_TRUE(box);
    EXPECT_EQ(box->text(), text);
    box->accept();
  });
}

TEST(PlainColourIcon, InitialsFollowTheName) {
  struct TCase {
    const char* Name;
    const char* Initials;
  };
  // The initials are the first character and the one after the first space, with their case kept.
  // "a b c" stops at two characters, "Word " has nothing after its space, and " lead" gives the
  // space itself followed by "l".
  for (const TCase c : {TCase{"My Setting", "MS"}, TCase{"Word", "W"}, TCase{"Word ", "W"},
                        TCase{"a b c", "ab"}, TCase{"", ""}, TCase{" lead", " l"}})
    EXPECT_EQ(InitialsOf(QString::fromUtf8(c.Name)), QString::fromUtf8(c.Initials)) << c.Name;
}

TEST(PlainColourIcon, TextIsBlackOnLightAndWhiteOnDarkColours) {
  TSettingsSaveWin win;
  win.SettingsName()->setText(QStringLiteral("My Setting"));
  struct TCase {
    TColor Color, Text;
  };
  // Text turns black once the mean of the three channels reaches 128. The last two cases rule out
  // weighting by perceived brightness: 255 + 0 + 129 is 384, a mean of exactly 128, while 255 + 0
  // + 127 is 382, just below it. A weighted formula would call both colours dark.
  for (const TCase c : {TCase{clWhite, clBlack}, TCase{RGBToColor(127, 127, 127), clWhite},
                        TCase{RGBToColor(128, 128, 128), clBlack}, TCase{RGBToColor(255, 0, 129), clBlack},
                        TCase{RGBToColor(255, 0, 127), clWhite}}) {
    QImage icon;
    win.DrawIconAsSimpleColor(icon, c.Color);
    ASSERT_EQ(icon.size(), QSize(128, 128));
    EXPECT_EQ(test::PixelAt(icon, 0, 0), c.Color);
    // The initials fill the square's width, flush right.
    const QRect text = test::BoundsOf(icon, c.Text);
    // The limits are loose because the exact glyph shapes depend on the font in use.
    EXPECT_GT(text.width(), 80) << std::hex << c.Color;
    EXPECT_GE(text.right(), 110) << std::hex << c.Color;
  }
  // With an empty name there are no initials to draw, so all 128 * 128 = 16384 pixels keep the
  // plain colour.
  win.SettingsName()->clear();
  QImage icon;
  win.DrawIconAsSimpleColor(icon, 0x336699);
  EXPECT_EQ(test::CountPixels(icon, 0x336699), 128 * 128);
}

TEST(SettingsSaveWin, ResetNeverGivesABlackIcon) {
  TSettingsSaveWin win;
  // The hook replaces the random source, so the one value that Reset must not pass on can be
  // forced.
  win.RandomColor = [] { return TColor{0}; };
  win.AddSettingsType("Device Status");
  win.CommentMemo()->setPlainText(QStringLiteral("old"));
  win.Reset();
  EXPECT_TRUE(win.IsColorMode);
  // The forced 0 comes out as 1, a red of one step, which is nearly black but no longer equal to
  // clBlack.
  EXPECT_EQ(win.MyColor, 1u);
  EXPECT_EQ(win.SettingsName()->text(), QStringLiteral("My Setting"));
  EXPECT_EQ(win.SettingsList()->count(), 0);
  EXPECT_TRUE(win.CommentMemo()->toPlainText().isEmpty());
  EXPECT_EQ(test::PixelAt(win.IconBtn()->Glyph(), 0, 0), 1u);
  // An empty hook makes Reset use its own random source. The upper limit of 0xFFFFFE leaves out
  // pure white as well as black. Since the values are random, fifty rounds sample the range and do
  // not prove it.
  win.RandomColor = {};
  for (int i = 0; i < 50; ++i) {
    win.Reset();
    EXPECT_NE(win.MyColor, 0u);
    EXPECT_LE(win.MyColor, 0xFFFFFEu);
  }
}

TEST(SettingsSaveWin, TicksAreReadByCategory) {
  TSettingsSaveWin win;
  for (const char* label : UserSettingsCategoryLabel) win.AddSettingsType(label);
  // Rows are added in the order of the category labels and start out ticked, so row 1 is the
  // device status and the other rows need no setup.
  win.SettingsList()->item(1)->setCheckState(Qt::Unchecked);
  EXPECT_TRUE(win.IsChecked(uscChromophore));
  EXPECT_FALSE(win.IsChecked(uscDeviceStatus));
  EXPECT_TRUE(win.IsChecked(uscControlPad));
  delete win.SettingsList()->takeItem(0);  // taken items are the caller's
  // A category without a row counts as not ticked.
  EXPECT_FALSE(win.IsChecked(uscChromophore));
}

TEST(SettingsSaveWin, AnOldNameBringsItsCommentIconAndColourMode) {
  TSettingsSaveWin win;
  win.Reset();
  TUserSetting plain, picture;
  plain.Name = "Plain";
  plain.Comment = "plain comment";
  plain.Icon.fill(ToQColor(0x123456));
  picture.Name = "Picture";
  picture.Icon.fill(ToQColor(0x123456));
  // One differing pixel is enough to make an icon a picture. Only an icon of a single colour
  // throughout brings back colour mode.
  picture.Icon.setPixelColor(2, 2, Qt::white);
  win.AddOldName(&plain);
  win.AddOldName(&picture);
  // A null setting is ignored and adds no menu entry, hence the two actions expected below.
  win.AddOldName(nullptr);
  ASSERT_EQ(win.OldNamesPopup()->actions().size(), 2);

  win.OldNamesPopup()->actions()[0]->trigger();
  EXPECT_EQ(win.SettingsName()->text(), QStringLiteral("Plain"));
  EXPECT_EQ(win.CommentMemo()->toPlainText(), QStringLiteral("plain comment"));
  EXPECT_TRUE(win.IsColorMode);
  // The colour is recovered from the uniform icon and replaces the random one chosen by Reset.
  EXPECT_EQ(win.MyColor, 0x123456u);
  // The button reads "Update" while the name is that of a listed setting. Typing " new" below
  // makes it "Plain new", which is not listed, so the button goes back to "Save".
  EXPECT_EQ(win.SaveButton()->text(), QStringLiteral("Update"));
  // The plain icon was redrawn with the initials of its name, and is again on renaming.
  const QImage selected = win.IconBtn()->Glyph();
  // More than 300 of the 16384 pixels must have changed colour, which shows that text was drawn
  // over the fill.
  EXPECT_LT(test::CountPixels(selected, 0x123456), 128 * 128 - 300);
  // The keys go to the end of the text, where setText leaves the cursor. The initials change from
  // "P" to "Pn", so the glyph must differ while its background corner stays the same.
  QTest::keyClicks(win.SettingsName(), QStringLiteral(" new"));
  EXPECT_EQ(win.SaveButton()->text(), QStringLiteral("Save"));
  EXPECT_NE(win.IconBtn()->Glyph(), selected);
  EXPECT_EQ(test::PixelAt(win.IconBtn()->Glyph(), 0, 0), 0x123456u);

  win.OldNamesPopup()->actions()[1]->trigger();
  EXPECT_FALSE(win.IsColorMode);
  // Redrawing would either fill the square or lay initials over it, and both would change this
  // count.
  const int before = test::CountPixels(win.IconBtn()->Glyph(), 0x123456);
  QTest::keyClicks(win.SettingsName(), QStringLiteral("x"));
  EXPECT_EQ(test::CountPixels(win.IconBtn()->Glyph(), 0x123456), before);  // a picture is not redrawn
}

TEST(SettingsSaveWin, ImageFilesAreReadThroughQtImageIO) {
  test::TempFolder temp;
  QImage source(40, 20, QImage::Format_RGB32);
  source.fill(Qt::blue);
  ASSERT_TRUE(source.save(QString::fromStdString((temp / "icon.bmp").string())));
  ASSERT_TRUE(source.save(QString::fromStdString((temp / "icon.jpg").string())));
  // The temporary stream is closed at the end of this statement, so the text is on disk before the
  // file is read. The .png ending does not help it: the content has to decode.
  std::ofstream(temp / "broken.png") << "not an image";
  TSettingsSaveWin win;
  win.Reset();
  std::string error;
  ASSERT_TRUE(win.LoadIconFile(QString::fromStdString((temp / "icon.bmp").string()), &error)) << error;
  EXPECT_FALSE(win.IsColorMode);
  // TColor keeps red in its lowest byte, so 0xFF0000 is blue. The 40 by 20 source does not keep
  // its proportions, otherwise bars would be left and the count would fall short of 16384.
  EXPECT_EQ(test::CountPixels(win.IconBtn()->Glyph(), 0xFF0000), 128 * 128);  // stretched over the square
  // JPEG is lossy, so only the success of the load is checked here and not the exact colour.
  EXPECT_TRUE(win.LoadIconFile(QString::fromStdString((temp / "icon.jpg").string()), &error)) << error;
  // A failed load must leave the icon as it was and name the file in the error. The copy is taken
  // after the last good load for that comparison.
  const QImage kept = win.IconBtn()->Glyph();
  EXPECT_FALSE(win.LoadIconFile(QString::fromStdString((temp / "broken.png").string()), &error));
  EXPECT_NE(error.find("broken.png"), std::string::npos);
  EXPECT_EQ(win.IconBtn()->Glyph(), kept);
}

TEST(IconEditor, ThePlainColourButtonTakesThePickersColour) {
  TUSIconEditWin editor;
  // The three variables pass values both ways: the editor starts from them and writes the choice
  // back when accepted.
  TColor color = 0x2040C0;
  bool colorMode = false;
  QImage bitmap;
  ASSERT_NE(editor.ColorPick(), nullptr);
  WhenModalShown([&](QWidget* w) {
    EXPECT_EQ(w, &editor);
    EXPECT_TRUE(editor.ColorPick()->isVisible());  // the picker lives inside the dialog
    EXPECT_FALSE(editor.FileSystemBtn()->isEnabled());
    // The button opens with the colour passed in and then follows the picker at once, before
    // anything is accepted.
    EXPECT_EQ(test::PixelAt(editor.SimpleColorBtn()->Glyph(), 0, 0), 0x2040C0u);
    editor.ColorPick()->setCurrentColor(QColor(10, 20, 30));
    EXPECT_EQ(test::PixelAt(editor.SimpleColorBtn()->Glyph(), 0, 0), RGBToColor(10, 20, 30));
    // This click both picks the plain colour and closes the dialog with acceptance, so Execute can
    // return.
    QTest::mouseClick(editor.SimpleColorBtn(), Qt::LeftButton);
  });
  ASSERT_TRUE(editor.Execute(color, colorMode, bitmap));
  EXPECT_TRUE(colorMode);
  EXPECT_EQ(color, RGBToColor(10, 20, 30));
  EXPECT_EQ(test::PixelAt(bitmap, 0, 0), RGBToColor(10, 20, 30));

  WhenModalShown([&](QWidget* w) { static_cast<QDialog*>(w)->reject(); });
  EXPECT_FALSE(editor.Execute(color, colorMode, bitmap));
}

TEST(IconEditor, ImageButtonsComeFromTheTabsAndFlowInRows) {
  TUSIconEditWin editor;
  std::vector<QImage> images;
  for (int i = 0; i < 5; ++i) {
    QImage image(20, 10, QImage::Format_RGB32);
    // The five images differ only in green: 0, 50, 100, 150 and 200. That lets a button be matched
    // to its source by one pixel.
    image.fill(QColor(0, 50 * i, 0));
    images.push_back(image);
  }
  // The strip is cut into squares as wide as the strip itself, so a height of 48 over a width of
  // 16 gives three images.
  QImage strip(16, 48, QImage::Format_RGB32);
  strip.fill(Qt::red);
  // The three callbacks serve the entries 0, 1 and 2 of the image type chooser in this order. The
  // first two push their images into the editor, while the third returns them.
  editor.FOnImgsFromMainGUI = [&](TUSIconEditWin* e) { e->GetImagesfromImageList(images, false); };
  editor.FOnImgsFromShowOV = [&](TUSIconEditWin* e) { e->GetImagesFromImage(strip); };
  editor.FOnImgsFromOverviews = [] {
    return std::vector<QImage>{QImage(), QImage(300, 200, QImage::Format_RGB32)};
  };

  TColor color = 0x808080;
  bool colorMode = true;
  QImage bitmap;
  WhenModalShown([&](QWidget*) {
    ASSERT_EQ(editor.ListOfButtons().size(), 5u);
    // A small picture is centred unscaled on black.
    const QImage& glyph = editor.ListOfButtons()[1]->Glyph();
    // A 20 by 10 image centred in 128 by 128 covers x from 54 to 73 and y from 59 to 68. So (64,
    // 64) lies inside it and (10, 10) on the black margin.
    EXPECT_EQ(test::PixelAt(glyph, 64, 64), RGBToColor(0, 50, 0));
    EXPECT_EQ(test::PixelAt(glyph, 10, 10), clBlack);
    // As shown, they flow from the box's top in rows of its width, each inside the box's panel,
    // with a whole row in sight.
    const QWidget* panel = editor.ScrollBox()->widget();
    const QWidget* view = editor.ScrollBox()->viewport();
    EXPECT_EQ(editor.ListOfButtons()[0]->pos(), QPoint(0, 0));
    for (const TImageButton* b : editor.ListOfButtons()) {
      EXPECT_TRUE(panel->rect().contains(b->geometry())) << b->x() << "," << b->y();
      EXPECT_LT(b->geometry().right(), view->width()) << b->x() << "," << b->y();
    }
    EXPECT_GE(view->height(), editor.ListOfButtons()[0]->height());
    // Buttons are placed 147 pixels apart. Three take up 441 of the 450 pixels, and a fourth would
    // reach 588, so it starts the second row at (0, 147).
    editor.RearrangeBtns(450);
    const QPoint expected[] = {{0, 0}, {147, 0}, {294, 0}, {0, 147}, {147, 147}};
    for (size_t i = 0; i < 5; ++i) EXPECT_EQ(editor.ListOfButtons()[i]->pos(), expected[i]) << i;

    // A change of type replaces the whole list, from five buttons to three and then to one, so the
    // buttons are fetched anew after each change.
    editor.ChooseImgType()->setCurrentIndex(1);
    EXPECT_EQ(editor.ListOfButtons().size(), 3u);  // 48 / 16 squares, stretched
    EXPECT_EQ(test::CountPixels(editor.ListOfButtons()[0]->Glyph(), clRed), 128 * 128);
    editor.ChooseImgType()->setCurrentIndex(2);
    ASSERT_EQ(editor.ListOfButtons().size(), 1u);  // images without width give no button
    QTest::mouseClick(editor.ListOfButtons()[0], Qt::LeftButton);
  });
  ASSERT_TRUE(editor.Execute(color, colorMode, bitmap));
  // Choosing an image switches colour mode off but leaves the passed colour alone. The 300 by 200
  // image comes back at the icon size.
  EXPECT_FALSE(colorMode);
  EXPECT_EQ(color, 0x808080u);
  EXPECT_EQ(bitmap.size(), QSize(128, 128));
}

// ---- the list window -------------------------------------------------------------------------

class FakeFrame : public IUserSettingsFrame {
 public:
  // The list shows only settings of this class when it is filled for the frame.
  std::string MeasClassName() const override { return "TA"; }
  // The name is copied instead of keeping the pointer, so the record does not depend on how long
  // the setting lives.
  void LoadUserSettings(TUserSetting* setting) override { Loaded.push_back(setting->Name); }
  void RemoveUserSettingEntry(const TGUID& guid) override { Removed.push_back(guid); }
  std::vector<std::string> Loaded;
  std::vector<TGUID> Removed;
};

class ListWindow : public ::testing::Test {
 protected:
  void SetUp() override {
    Manager = std::make_unique<TSettingsManager>((Temp / "GUISettings.xml").string());
    Store.LoadUserSettings(Manager.get(), (Temp / "UserSettings").string());
    // The dates give each sort key its own order. By name it is Alpha, beta, gamma; by creation
    // Alpha, gamma, beta; by last use gamma, beta, Alpha. The "TB" setting is there to be filtered
    // out.
    Add("beta", "TA", EncodeDateTime(2024, 5, 1, 0, 0, 0, 0), EncodeDateTime(2024, 6, 1, 12, 0, 0, 0));
    Add("Alpha", "TA", EncodeDateTime(2024, 2, 1, 0, 0, 0, 0), 0);
    Add("gamma", "TA", EncodeDateTime(2024, 3, 1, 0, 0, 0, 0), EncodeDateTime(2023, 1, 1, 8, 0, 0, 0));
    Add("other", "TB", EncodeDateTime(2024, 3, 1, 0, 0, 0, 0), 0);
    // The child node is what makes the contents column read "present" for beta and "-" for the
    // others.
    Store.GetUserSettingsByName("beta", "TA")->GetSettingsNode().append_child("DeviceStatus");
    Win = std::make_unique<TSettingsListWin>(nullptr, &Store);
  }
  void Add(const std::string& name, const std::string& type, double created, double used) {
    auto s = TUserSettingsStore::NewUserSetting(name, type);
    s->CreationTime = created;
    // A time of 0 means never used. No entry is then written for the GUID, and the list shows
    // "Never".
    if (used != 0) Store.LastUsedTimes()->SetDateTime(s->GUID(), used);
    ASSERT_TRUE(Store.SaveUserSetting(s, false));
  }
  void ClickHeader(int column) {
    QHeaderView* header = Win->ReportView()->header();
    // The middle of the section is computed in viewport coordinates, which allow for scrolling.
    // The click therefore has to go to the header's viewport and not to the header itself.
    const int x = header->sectionViewportPosition(column) + header->sectionSize(column) / 2;
    QTest::mouseClick(header->viewport(), Qt::LeftButton, {}, QPoint(x, header->height() / 2));
  }
  // Members are destroyed in reverse order, so the window goes before the store whose address it
  // holds, and the store goes before the manager and the folder with its files.
  test::TempFolder Temp;
  std::unique_ptr<TSettingsManager> Manager;
  TUserSettingsStore Store;
  std::unique_ptr<TSettingsListWin> Win;
  FakeFrame Frame;
};

TEST_F(ListWindow, ShowsTheFramesSettingsWithDatesAndContents) {
  // Entry 2 is the report with its columns, and entry 0 is the icon view.
  Win->SettListStyle()->setCurrentIndex(2);
  Win->Fill(&Frame);
  // The rows come sorted by name at first, and the texts of the other columns follow that same row
  // order.
  EXPECT_EQ(Win->ColumnTexts(0), (std::vector<std::string>{"Alpha", "beta", "gamma"}));
  EXPECT_EQ(Win->ColumnTexts(1),
            (std::vector<std::string>{"2024-02-01 00:00:00", "2024-05-01 00:00:00", "2024-03-01 00:00:00"}));
  EXPECT_EQ(Win->ColumnTexts(2),
            (std::vector<std::string>{"Never", "2024-06-01 12:00:00", "2023-01-01 08:00:00"}));
  EXPECT_EQ(Win->ColumnTexts(5), (std::vector<std::string>{"-", "present", "-"}));
  ASSERT_EQ(Win->ReportView()->topLevelItemCount(), 3);
  EXPECT_EQ(Win->ReportView()->topLevelItem(1)->text(5), QStringLiteral("present"));
  // Without a frame nothing is filtered by class, so "other" joins the three.
  Win->Fill(nullptr);
  EXPECT_EQ(Win->ColumnTexts(0).size(), 4u);
}

// Long names are read whole in the report, and a setting without an icon shows no black square.
TEST_F(ListWindow, TheReportShowsWholeNamesAndNoBlackSquareForAMissingIcon) {
  auto s = TUserSettingsStore::NewUserSetting("FLIM series of membrane staining, second try", "TA");
  s->Icon = QImage();
  ASSERT_TRUE(Store.SaveUserSetting(s, false));
  Win->SettListStyle()->setCurrentIndex(2);
  Win->Fill(&Frame);
  // The window must really be shown before column widths, item rectangles and the grabbed image
  // can be relied on.
  Win->show();
  ASSERT_TRUE(QTest::qWaitForWindowExposed(Win.get(), 5000));
  QTreeWidget* report = Win->ReportView();
  QTreeWidgetItem* item = nullptr;
  for (int i = 0; i < report->topLevelItemCount(); ++i)
    if (report->topLevelItem(i)->text(0).startsWith("FLIM series")) item = report->topLevelItem(i);
  ASSERT_NE(item, nullptr);
  const int textWidth = report->fontMetrics().horizontalAdvance(item->text(0));
  EXPECT_GT(report->columnWidth(0), textWidth + report->iconSize().width());
  // The icon's place in the row: no black pixels.
  const QRect row = report->visualItemRect(item);
  const QImage shot = report->viewport()->grab().toImage();
  int black = 0;
  // The scan stays a few pixels inside the row to avoid its borders. Lightness runs from 0 to 255,
  // so anything below 30 counts as black.
  for (int y = row.top() + 2; y < row.bottom() - 2; ++y)
    for (int x = row.left() + 4; x < row.left() + 4 + report->iconSize().width(); ++x)
      black += shot.pixelColor(x, y).lightness() < 30;
  EXPECT_EQ(black, 0);
}

TEST_F(ListWindow, ColumnClicksSortAndKeepOrReverseTheDirection) {
  Win->SettListStyle()->setCurrentIndex(2);
  Win->Fill(&Frame);
  Win->show();
  ASSERT_TRUE(QTest::qWaitForWindowExposed(Win.get(), 5000));
  // The rows are read from the widget itself, which checks the order the user sees.
  auto shown = [&] {
    std::vector<std::string> names;
    for (int i = 0; i < Win->ReportView()->topLevelItemCount(); ++i)
      names.push_back(Win->ReportView()->topLevelItem(i)->text(0).toStdString());
    return names;
  };
  ClickHeader(2);  // "Last used", forward: oldest first, never used last
  EXPECT_EQ(Win->SortByColumn(), 2);
  EXPECT_TRUE(Win->ForwardSort());
  EXPECT_EQ(shown(), (std::vector<std::string>{"gamma", "beta", "Alpha"}));
  // A second click on the same column only flips the direction, so "Never" moves from last to
  // first.
  ClickHeader(2);
  EXPECT_FALSE(Win->ForwardSort());
  EXPECT_EQ(shown(), (std::vector<std::string>{"Alpha", "beta", "gamma"}));
  EXPECT_EQ(Win->ReportView()->header()->sortIndicatorSection(), 2);
  EXPECT_EQ(Win->ReportView()->header()->sortIndicatorOrder(), Qt::DescendingOrder);
  ClickHeader(0);  // another column keeps the direction
  EXPECT_FALSE(Win->ForwardSort());
  // Names in descending order happen to match the forward order by last use. The check still shows
  // a new sort, because Alpha came first just before this click.
  EXPECT_EQ(shown(), (std::vector<std::string>{"gamma", "beta", "Alpha"}));
}

TEST_F(ListWindow, ADoubleClickLoadsAndCloses) {
  Win->SettListStyle()->setCurrentIndex(2);
  WhenModalShown([&](QWidget*) {
    QTreeWidget* view = Win->ReportView();
    const QRect r = view->visualItemRect(view->topLevelItem(1));
    // An item view accepts a double click only on the item that was pressed last, so a plain click
    // goes first.
    QTest::mouseClick(view->viewport(), Qt::LeftButton, {}, r.center());
    QTest::mouseDClick(view->viewport(), Qt::LeftButton, {}, r.center());
  });
  Win->Execute(&Frame);
  EXPECT_EQ(Frame.Loaded, (std::vector<std::string>{"beta"}));
  EXPECT_FALSE(Win->isVisible());

  std::vector<std::string> selected;
  // With no frame to load into, the chosen setting is handed to this callback instead.
  Win->FOnSelectUserSetting = [&](TUserSetting* s) { selected.push_back(s->Name); };
  Win->SettListStyle()->setCurrentIndex(0);
  WhenModalShown([&](QWidget*) {
    QListWidget* view = Win->IconView();
    const QRect r = view->visualItemRect(view->item(0));
    QTest::mouseClick(view->viewport(), Qt::LeftButton, {}, r.center());
    QTest::mouseDClick(view->viewport(), Qt::LeftButton, {}, r.center());
  });
  Win->Execute(nullptr);
  EXPECT_EQ(selected, (std::vector<std::string>{"Alpha"}));
}

TEST_F(ListWindow, TheDeleteKeyAsksAndNeedsThePasswordOfAProtectedSetting) {
  Win->SettListStyle()->setCurrentIndex(2);
  Win->Fill(&Frame);
  Win->show();
  QTreeWidget* view = Win->ReportView();
  // The Delete key acts on the current item. Rows are in name order: 0 is Alpha, 1 is beta and 2
  // is gamma.
  auto select = [&](int row) {
    view->setCurrentItem(view->topLevelItem(row));
    view->setFocus();
  };
  // No: nothing happens.
  select(0);
  WhenModalShown([](QWidget* w) {
    auto* box = qobject_cast<QMessageBox*>(w);
    ASSERT_TRUE(box);
    EXPECT_EQ(box->text(), QStringLiteral("Delete setting \"Alpha\"?"));
    // No is the default button, so pressing Enter by habit deletes nothing.
    EXPECT_EQ(box->defaultButton(), box->button(QMessageBox::No));
    box->button(QMessageBox::No)->click();
  });
  QTest::keyClick(view, Qt::Key_Delete);
  EXPECT_EQ(Store.Settings().size(), 4u);

  // A protected setting whose password is not given stays.
  TUserSetting* beta = Store.GetUserSettingsByName("beta", "TA");
  ASSERT_TRUE(beta->SetPassword("pw"));
  // The hook stands in for the password dialog. Returning false refuses the deletion even though
  // the question was answered with Yes.
  Store.AskForPass = [](TUserSetting&) { return false; };
  select(1);
  WhenModalShown([](QWidget* w) { qobject_cast<QMessageBox*>(w)->button(QMessageBox::Yes)->click(); });
  QTest::keyClick(view, Qt::Key_Delete);
  EXPECT_EQ(Store.Settings().size(), 4u);

  // Yes with the password: deleted, the frame's entry removed, the list shown again.
  const TGUID guid = beta->GUID();
  Store.AskForPass = [](TUserSetting& s) { return s.IsCorrectPassword("pw"); };
  select(1);
  WhenModalShown([](QWidget* w) { qobject_cast<QMessageBox*>(w)->button(QMessageBox::Yes)->click(); });
  QTest::keyClick(view, Qt::Key_Delete);
  EXPECT_EQ(Store.Settings().size(), 3u);
  // The setting has left the store by now, so its GUID was copied before the key press and beta is
  // not used afterwards.
  EXPECT_EQ(Frame.Removed, (std::vector<TGUID>{guid}));
  EXPECT_EQ(Win->ColumnTexts(0), (std::vector<std::string>{"Alpha", "gamma"}));
  Win->hide();
}

// ---- passwords -------------------------------------------------------------------------------

TEST(SetPassWin, BothEntriesMustAgreeAndNotBeEmpty) {
  TSetPassWin win;
  std::string password = "stale";
  WhenModalShown([&](QWidget*) {
    QTest::keyClicks(win.PassEdit1(), QStringLiteral("one"));
    QTest::keyClicks(win.PassEdit2(), QStringLiteral("two"));
    ExpectMessage(QStringLiteral("The two entered passwords are not the same."));
    QTest::mouseClick(win.OKButton(), Qt::LeftButton);
    // After a mismatch the first entry is kept and only the second is cleared for typing again.
    EXPECT_EQ(win.PassEdit1()->text(), QStringLiteral("one"));
    EXPECT_TRUE(win.PassEdit2()->text().isEmpty());
    // Two empty fields do agree, so emptiness needs its own check and message.
    win.PassEdit1()->clear();
    ExpectMessage(QStringLiteral("No password entered."));
    QTest::mouseClick(win.OKButton(), Qt::LeftButton);
    // Test keys are ASCII: the accented letter comes as typed text would.
    for (QLineEdit* edit : {win.PassEdit1(), win.PassEdit2()}) {
      QTest::keyClicks(edit, QStringLiteral("s"));
      edit->insert(QString::fromUtf8("\xC3\xA9"));
      QTest::keyClicks(edit, QStringLiteral("same"));
    }
    QTest::mouseClick(win.OKButton(), Qt::LeftButton);
  });
  ASSERT_TRUE(win.Execute(password));
  // The password is returned as UTF-8, with the accented letter as two bytes. In the literal the
  // hex escape ends at the "s", which is not a hex digit.
  EXPECT_EQ(password, "s\xC3\xA9same");
  EXPECT_TRUE(win.PassEdit1()->text().isEmpty());
  EXPECT_TRUE(win.PassEdit2()->text().isEmpty());

  WhenModalShown([&](QWidget*) {
    QTest::keyClicks(win.PassEdit1(), QStringLiteral("x"));
    win.reject();
  });
  EXPECT_FALSE(win.Execute(password));
  // Cancelling empties the caller's string, so the password from the first run does not survive as
  // a result. The entry fields are cleared on both ways out.
  EXPECT_TRUE(password.empty());
  EXPECT_TRUE(win.PassEdit1()->text().isEmpty());
}

TEST(CheckPassWin, StaysOpenUntilTheRightPasswordOrCancel) {
  TCheckPassWin win;
  TUserSetting open, locked;
  EXPECT_TRUE(win.AskForPass(&open));        // no password: no prompt
  ASSERT_TRUE(locked.SetPassword("right"));  // kept until the setting is saved
  WhenModalShown([&](QWidget*) {
    QTest::keyClicks(win.PassEdit(), QStringLiteral("wrong"));
    ExpectMessage(QStringLiteral("Password not correct"));
    QTest::mouseClick(win.OKButton(), Qt::LeftButton);
    EXPECT_TRUE(win.isVisible());
    // The field is cleared after a wrong try. Otherwise the next keys would build "wrongright" and
    // fail again.
    EXPECT_TRUE(win.PassEdit()->text().isEmpty());
    QTest::keyClicks(win.PassEdit(), QStringLiteral("right"));
    QTest::mouseClick(win.OKButton(), Qt::LeftButton);
  });
  EXPECT_TRUE(win.AskForPass(&locked));
  WhenModalShown([&](QWidget*) {
    QTest::keyClicks(win.PassEdit(), QStringLiteral("right"));
    // Cancelling counts as refusal even when the right password has been typed, since only OK
    // compares it.
    win.reject();
  });
  EXPECT_FALSE(win.AskForPass(&locked));
  EXPECT_TRUE(win.PassEdit()->text().isEmpty());
}

}  // namespace
}  // namespace vsk
