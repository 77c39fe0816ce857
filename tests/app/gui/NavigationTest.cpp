// The navigation page control, its title page and title icons, the resolution image lists and
// the lower panel, driven by real mouse events on the offscreen platform and checked as pixels
// of what they draw.

#include <gtest/gtest.h>

#include <QLabel>
#include <QTest>
#include <QVBoxLayout>

#include <memory>
#include <vector>

#include "app/NavigationGeometry.h"
#include "app/gui/LowerPanel.h"
#include "app/gui/NavigationPageControl.h"
#include "app/gui/ResolutionImageList.h"
#include "app/gui/TitlePage.h"
#include "foundation/draw/CanvasHelpers.h"
#include "help/HelpInfoButtons.h"
#include "help/gui/HelpFrame.h"
#include "tests/foundation/gui/GuiTest.h"

namespace vsk {
namespace {

using test::Grab;
using test::PixelAt;

constexpr TColor kHeader = 0x287119;
constexpr TColor kLine = 0x29A837;

QImage Solid(int side, TColor color) {
  QImage image(side, side, QImage::Format_RGB32);
  image.fill(ToQColor(color));
  return image;
}

// A page that counts its full redraws.
template <class Page>
class TCounting : public Page {
 public:
  using Page::Page;
  void DrawItems() override {
    ++Redraws;
    Page::DrawItems();
  }
  int Redraws = 0;
};
using TCountingPage = TCounting<TNavigationPage>;
using TCountingTitlePage = TCounting<TTitlePage>;

class Navigation : public ::testing::Test {
 protected:
  void SetUp() override {
    Host = test::ShownHost(1000, 700);
    ASSERT_TRUE(Host);
    Control = new TNavigationPageControl(Host.get());
    Control->SetFixedTopHeight(90);
    // Tab images: page k shows colour k; images 5 and 6 are the selectable icons' tabs.
    std::vector<QImage> tabs;
    for (TColor c : {0x0000C0u, 0x00C000u, 0xC00000u, 0xC0C000u, 0xC000C0u, 0x00C0C0u, 0x808080u})
      tabs.push_back(Solid(72, c));
    Control->SetTabIcons(std::vector<std::vector<QImage>>{tabs});
    // Title-bar images: 0 normal, 1 pressed, 2 selectable icons.
    Control->SetTitleBarIcons(
        std::vector<std::vector<QImage>>{{Solid(54, 0x0000F0), Solid(54, 0xF00000), Solid(54, 0x00F0F0)}});
    Pages[0] = Control->AddPage<TCountingPage>();
    Pages[1] = Control->AddPage<TCountingPage>();
    Pages[2] = Control->AddPage<TCountingPage>();
    Pages[0]->SetTitle("First");
    Control->setGeometry(0, 0, 1000, 700);
    Control->show();
    QCoreApplication::processEvents();
  }
  void Click(int x, int y) {
    QTest::mouseMove(Control, QPoint(x, y));
    QTest::mouseClick(Control, Qt::LeftButton, {}, QPoint(x, y));
  }
  std::unique_ptr<QWidget> Host;
  TNavigationPageControl* Control = nullptr;
  TCountingPage* Pages[3] = {};
};

TEST_F(Navigation, TheHeaderBandTabsAndBodyAreDrawnWhereTheyBelong) {
  const QImage img = Grab(*Control);
  const TColor panel = TNavigationPageControl::PanelColor();
  EXPECT_EQ(PixelAt(img, 700, 40), kHeader);
  EXPECT_EQ(PixelAt(img, 500, 1), kLine);
  EXPECT_EQ(PixelAt(img, 0, 50), clBlack);
  EXPECT_EQ(PixelAt(img, 999, 50), clBlack);
  EXPECT_EQ(PixelAt(img, 500, 400), panel);
  // The band along the header's bottom, open under the active tab.
  EXPECT_EQ(PixelAt(img, 10, 91), kLine);
  EXPECT_EQ(PixelAt(img, 500, 92), kLine);
  EXPECT_EQ(PixelAt(img, 65, 91), panel);
  // Tab images: page 0 at (29, 15)-(101, 87), page 1 from x = 130; the last page has no tab yet.
  EXPECT_EQ(PixelAt(img, 65, 50), 0x0000C0u);
  EXPECT_EQ(PixelAt(img, 166, 50), 0x00C000u);
  EXPECT_EQ(PixelAt(img, 267, 50), kHeader);
  // The active tab opens into the body: its strip below the image is the body's colour.
  EXPECT_EQ(PixelAt(img, 65, 88), panel);
  test::SaveRender(img, "navigation_header");
}

TEST_F(Navigation, TabsChangePagesUnlessTheOwnerVetoes) {
  Click(166, 50);
  EXPECT_EQ(Control->PageIndex(), 1);
  EXPECT_TRUE(Pages[1]->Active());
  EXPECT_FALSE(Pages[0]->Active());
  EXPECT_EQ(PixelAt(Grab(*Control), 166, 88), TNavigationPageControl::PanelColor());

  std::vector<std::pair<int, int>> asked;
  Control->FOnIsPageChangeAllowed = [&](int32_t from, int32_t to) {
    asked.emplace_back(from, to);
    return false;
  };
  Click(65, 50);
  EXPECT_EQ(asked, (std::vector<std::pair<int, int>>{{1, 0}}));
  EXPECT_EQ(Control->PageIndex(), 1);

  // Where the last page's tab would be nothing happens before an icon was selected.
  Control->FOnIsPageChangeAllowed = nullptr;
  Click(267, 50);
  EXPECT_EQ(Control->PageIndex(), 1);
}

TEST_F(Navigation, SelectingAnIconGivesTheLastPageItsTab) {
  TTitleIcon* icon = Pages[0]->AddTitleIcon();
  icon->SetTag(7);
  icon->SetImageIndex(6);
  icon->SetCaption("S");
  Pages[0]->SelectIcon(7);
  EXPECT_EQ(Control->SelectedPageIconIndex(), 6);
  EXPECT_EQ(Pages[0]->DisplayTitle(), "S");
  Control->SetPageIndex(1);
  Control->SetPageIndex(0);
  const QImage img = Grab(*Control);
  EXPECT_EQ(PixelAt(img, 267, 50), 0x808080u);
  // The selectable icon sits left of the centred title and shows title-bar image 2.
  EXPECT_GT(test::CountPixels(img, QRect(0, 18, 500, 54), 0x00F0F0u), 40 * 40);
  Click(267, 50);
  EXPECT_EQ(Control->PageIndex(), 2);
}

TEST_F(Navigation, SetPageIndexIgnoresTheActiveAndNegativeIndices) {
  const int before = Pages[0]->Redraws + Pages[1]->Redraws + Pages[2]->Redraws;
  Control->SetPageIndex(0);
  Control->SetPageIndex(-1);
  EXPECT_EQ(Pages[0]->Redraws + Pages[1]->Redraws + Pages[2]->Redraws, before);
  Control->SetPageIndex(5);  // beyond the last page: the body stays plain
  QCoreApplication::processEvents();
  const QImage img = Grab(*Control);
  EXPECT_EQ(PixelAt(img, 500, 40), TNavigationPageControl::PanelColor());
}

TEST_F(Navigation, AlwaysVisibleIconsSitAtTheRightAndAHiddenOneKeepsItsSlot) {
  TTitleIcon* first = Pages[0]->AddTitleIcon();
  first->SetAlwaysVisible(true);
  first->SetTag(1);
  first->SetImageIndex(0);
  first->SetDownIndex(1);
  TTitleIcon* second = Pages[0]->AddTitleIcon();
  second->SetAlwaysVisible(true);
  second->SetTag(2);
  second->SetImageIndex(0);
  EXPECT_TRUE(first->Visible());
  Pages[0]->DrawItems();
  Control->update();
  // Icons start at W - S and W - 2S (S = 101), 54 pixels wide, from y = 18 to 72.
  QImage img = Grab(*Control);
  EXPECT_EQ(PixelAt(img, 899 + 27, 45), 0x0000F0u);
  EXPECT_EQ(PixelAt(img, 798 + 27, 45), 0x0000F0u);

  std::vector<int32_t> clicked;
  Control->SetOnIconClick([&](TClickRect* r) { clicked.push_back(r->Tag); });
  Click(899 + 27, 45);
  EXPECT_EQ(clicked, (std::vector<int32_t>{1}));
  // The help notifier toggled the icon's pressed state first: the pressed image shows.
  EXPECT_TRUE(first->Down());
  EXPECT_EQ(PixelAt(Grab(*Control), 899 + 27, 45), 0xF00000u);
  HelpInfoButtons().ButtonsUp();
  EXPECT_FALSE(first->Down());

  first->SetHidden(true);
  Pages[0]->DrawItems();
  Control->update();
  img = Grab(*Control);
  EXPECT_NE(PixelAt(img, 899 + 27, 45), 0x0000F0u);
  EXPECT_EQ(PixelAt(img, 798 + 27, 45), 0x0000F0u);
}

TEST_F(Navigation, AnIconWithoutADownImageShowsItsNormalImageWhenPressed) {
  TTitleIcon* icon = Pages[0]->AddTitleIcon();
  icon->SetAlwaysVisible(true);
  icon->SetImageIndex(0);
  Pages[0]->DrawItems();
  icon->SetDown(true);
  EXPECT_EQ(PixelAt(Grab(*Control), 899 + 27, 45), 0x0000F0u);
}

TEST_F(Navigation, TheSpinnerGrowsAboveAHeaderOf120) {
  Control->SetFixedTopHeight(120);
  Control->SetSystemIsActive(true);
  EXPECT_EQ(Control->ActivityIndicator()->width(), 24);
  EXPECT_TRUE(Control->ActivityIndicator()->Animate());
  EXPECT_TRUE(Control->BusyLabel()->isVisible());
  Control->SetFixedTopHeight(121);
  Control->SetSystemIsActive(false);
  EXPECT_EQ(Control->ActivityIndicator()->width(), 64);
  EXPECT_FALSE(Control->ActivityIndicator()->Animate());
  EXPECT_FALSE(Control->BusyLabel()->isVisible());
}

// A still spinner would say "busy" to a user all the same: it is drawn only while the system works.
TEST_F(Navigation, TheSpinnerIsDrawnOnlyWhileTheSystemIsActive) {
  // Light pixels where the spinner sits, over the dark green header.
  const auto whiteInSpinner = [this] {
    const QImage img = Grab(*Control);
    const QRect r = Control->ActivityIndicator()->geometry();
    int white = 0;
    for (int y = r.top(); y <= r.bottom(); ++y)
      for (int x = r.left(); x <= r.right(); ++x) white += img.pixelColor(x, y).lightness() > 160;
    return white;
  };
  for (const bool active : {false, true, false}) {
    Control->SetSystemIsActive(active);
    QCoreApplication::processEvents();
    EXPECT_EQ(whiteInSpinner() > 10, active) << active;
  }
}

// A title too long for the band between the tabs and the spinner's place shrinks into it and is
// never drawn under either (at 1280 pixels, "Configuration for Application [...]" ran under both).
TEST_F(Navigation, ALongTitleStaysBetweenTheTabsAndTheSpinner) {
  const TNavHeaderGeometry g(90);
  for (const char* title :
       {"First", "Configuration for Application [Intensity FRET]",
        "Configuration for Application [Intensity FRET] with a name far too long to fit"}) {
    Pages[0]->SetTitle(title);
    Pages[0]->DrawItems();
    Control->update();
    const QImage img = Grab(*Control);
    const int tabsRight = g.IconRight(2) + g.L;
    const int spinnerLeft = Control->ActivityIndicator()->x();
    int white = 0, left = img.width(), right = 0;
    for (int y = 5; y < g.T - 5; ++y)
      for (int x = 0; x < img.width(); ++x)
        if (img.pixelColor(x, y).lightness() > 200) {
          ++white;
          left = std::min(left, x);
          right = std::max(right, x);
        }
    EXPECT_GT(white, 50) << title;
    EXPECT_GT(left, tabsRight) << title;
    EXPECT_LT(right, spinnerLeft) << title;
  }
}

// ---- title page ------------------------------------------------------------------------------

class Launcher : public ::testing::Test {
 protected:
  void SetUp() override {
    Host = test::ShownHost(1000, 700);
    ASSERT_TRUE(Host);
    Control = new TNavigationPageControl(Host.get());
    Control->SetFixedTopHeight(90);
    Control->SetTabIcons(std::vector<std::vector<QImage>>{{Solid(72, 0x0000C0)}});
    // Application icons: a strip of two 64-pixel images.
    QImage strip(128, 64, QImage::Format_RGB32);
    strip.fill(ToQColor(0xC000C0));
    Control->SetAppIcons(std::vector<QImage>{strip});
    Control->SetAppIconsSmall(std::vector<QImage>{strip});
    Page = Control->AddPage<TCountingTitlePage>();
    Page->SetNumColumns(4);
    int tag = 100;
    for (int k = 0; k < 4; ++k) {
      const int items[] = {2, 2, 6, 1};
      Page->GetColumns(k)->SetCaption("Column");
      for (int i = 0; i < items[k]; ++i) Page->GetColumns(k)->AddItem("Item", 0, tag++, nullptr, "hint");
    }
    Control->setGeometry(0, 0, 1000, 700);
    Control->show();
    QCoreApplication::processEvents();
  }
  void Move(int x, int y) { QTest::mouseMove(Control, QPoint(x, y)); }
  std::unique_ptr<QWidget> Host;
  TNavigationPageControl* Control = nullptr;
  TCountingTitlePage* Page = nullptr;
};

TEST_F(Launcher, ButtonsSizerAndSeparatorsAreDrawnInTheirPlaces) {
  const QImage img = Grab(*Control);
  test::SaveRender(img, "title_page");
  // Column 0's first button (14, 148, 242, 220): frame, inner face, icon square at its left.
  EXPECT_EQ(PixelAt(img, 14, 148), 0x66665Cu);
  EXPECT_EQ(PixelAt(img, 241, 219), 0x66665Cu);
  EXPECT_EQ(PixelAt(img, 242, 200), TNavigationPageControl::PanelColor());
  EXPECT_EQ(PixelAt(img, 200, 200), 0x45453Bu);
  EXPECT_EQ(PixelAt(img, 50, 180), 0xC000C0u);
  // The sizer (750, 103, 756, 687) with its arrows; a separator before column 2.
  EXPECT_EQ(PixelAt(img, 750, 110), kLine);
  EXPECT_EQ(PixelAt(img, 755, 680), kLine);
  EXPECT_EQ(PixelAt(img, 501, 300), 0x66665Cu);
  EXPECT_EQ(PixelAt(img, 252, 300), 0x66665Cu);
}

TEST_F(Launcher, HoveringHighlightsOneItemAndRedrawsOnlyOnChange) {
  Move(100, 160);
  EXPECT_EQ(Control->GetSelTag(), 100);
  EXPECT_EQ(PixelAt(Grab(*Control), 14, 148), kLine);
  EXPECT_EQ(Control->cursor().shape(), Qt::PointingHandCursor);
  EXPECT_EQ(Control->HintAt(QPoint(100, 160)), QStringLiteral("hint"));
  const int redraws = Page->Redraws;
  Move(120, 170);  // the same item: no redraw
  EXPECT_EQ(Page->Redraws, redraws);
  Move(100, 260);  // the next item: one redraw
  EXPECT_EQ(Control->GetSelTag(), 101);
  EXPECT_EQ(Page->Redraws, redraws + 1);
  const QImage img = Grab(*Control);
  EXPECT_EQ(PixelAt(img, 14, 148), 0x66665Cu);
  EXPECT_EQ(PixelAt(img, 14, 242), kLine);
  Move(500, 50);
  EXPECT_EQ(Control->GetSelTag(), -1);
  EXPECT_EQ(Control->HintAt(QPoint(500, 50)), QString());
  EXPECT_EQ(Control->toolTip(), QString()) << "no hint kept for the control's children";
}

TEST_F(Launcher, ItemsMoreAndTheSizerAnswerClicks) {
  std::vector<int32_t> items;
  Control->SetOnItemClick([&](TClickRect* r) { items.push_back(r->Tag); });
  int more = 0;
  Page->SetOnMoreClick([&](TTitlePage* p) {
    EXPECT_EQ(p, Page);
    ++more;
  });
  QTest::mouseMove(Control, QPoint(100, 260));
  QTest::mouseClick(Control, Qt::LeftButton, {}, QPoint(100, 260));
  QTest::mouseClick(Control, Qt::RightButton, {}, QPoint(100, 260));
  EXPECT_EQ(items, (std::vector<int32_t>{101}));

  // Sixteen items in the last column: the fifteenth reads "More...".
  for (int i = 0; i < 15; ++i) Page->GetColumns(3)->AddItem("Setting", 1, 200 + i, nullptr, {});
  Page->DrawItems();
  const TTitlePageLayout layout(1000, 700, 90, std::vector<int32_t>{2, 2, 6, 16}, false);
  const TNavRect moreRect = layout.ButtonRect(3, 14);
  QTest::mouseMove(Control, QPoint(moreRect.Left + 5, moreRect.Top + 5));
  QTest::mouseClick(Control, Qt::LeftButton, {}, QPoint(moreRect.Left + 5, moreRect.Top + 5));
  EXPECT_EQ(more, 1);
  // "More..." draws no icon.
  EXPECT_EQ(
      test::CountPixels(Grab(*Control),
                        QRect(moreRect.Left, moreRect.Top, moreRect.Width(), moreRect.Height()), 0xC000C0u),
      0);

  QTest::mouseMove(Control, QPoint(752, 400));
  QTest::mouseClick(Control, Qt::LeftButton, {}, QPoint(752, 400));
  EXPECT_TRUE(Page->LastMaximized());
  const QImage img = Grab(*Control);
  EXPECT_EQ(PixelAt(img, 245, 110), kLine);  // sizer (244, 103, 250, 687)
  EXPECT_NE(PixelAt(img, 752, 110), kLine);
}

// A name longer than its button ends in an ellipsis: the text stops short of the button's edge
// instead of being cut through a letter there.
TEST_F(Launcher, ALongNameEndsInAnEllipsisInsideItsButton) {
  Page->GetColumns(0)->AddItem("A user setting with a name much too long for any launcher button", 0, 300,
                               nullptr, {});
  Page->DrawItems();
  Control->update();
  const QImage img = Grab(*Control);
  const TTitlePageLayout layout(1000, 700, 90, std::vector<int32_t>{3, 2, 6, 1}, false);
  const TNavRect inner = TTitlePageLayout::InnerRect(layout.ButtonRect(0, 2), layout.P);
  const auto brightIn = [&](int left, int right) {
    int n = 0;
    for (int y = inner.Top; y < inner.Bottom; ++y)
      for (int x = left; x < right; ++x) n += img.pixelColor(x, y).lightness() > 150;
    return n;
  };
  EXPECT_GT(brightIn(inner.Left + inner.Height(), inner.Right), 50) << "the name is drawn";
  EXPECT_EQ(brightIn(inner.Right - 2, inner.Right), 0) << "and stops before the edge";
}

TEST_F(Launcher, AnItemsOwnBitmapAndColumnClear) {
  QImage own = Solid(64, 0x00C0C0);
  TColumn* column = Page->GetColumns(0);
  column->Clear();
  EXPECT_EQ(column->GetCount(), 1);
  column->AddItem("Own", 3, 555, &own, {});
  EXPECT_EQ(column->Item(1).ImageIndex, -1);
  Page->DrawItems();
  Control->update();
  EXPECT_EQ(PixelAt(Grab(*Control), 50, 270), 0x00C0C0u);
  column->Clear();
  column->Clear();
  EXPECT_EQ(column->GetCount(), 1);
  EXPECT_EQ(Page->GetColumns(4), nullptr);
  EXPECT_EQ(Page->GetColumns(-1), nullptr);
}

TEST_F(Launcher, APageWithOneColumnShowsOnlyItsHeader) {
  Page->SetNumColumns(1);
  Control->update();
  const QImage img = Grab(*Control);
  EXPECT_EQ(test::CountPixels(img, QRect(0, 100, 1000, 600), TNavigationPageControl::PanelColor()),
            1000 * 600);
}

// ---- resolution image lists ------------------------------------------------------------------

TEST(ResolutionImageList, GivesTheNearestVariantWithTiesToTheSmaller) {
  QImage small(32, 96, QImage::Format_RGB32), large(64, 192, QImage::Format_RGB32);
  for (int i = 0; i < 3; ++i) {
    for (QImage* strip : {&small, &large}) {
      const int side = strip->width();
      QPainter p(strip);
      p.fillRect(0, i * side, side, side, QColor(i * 100, 0, 0));
    }
  }
  const QImage strips[] = {small, large};
  const TResolutionImageList list = TResolutionImageList::FromStrips(strips);
  EXPECT_EQ(list.Count(), 3);
  EXPECT_EQ(list.Depth(), 2);
  struct TCase {
    int Resolution, Width;
  };
  for (const TCase c : {TCase{40, 32}, TCase{48, 32}, TCase{49, 64}, TCase{200, 64}, TCase{1, 32}})
    EXPECT_EQ(list.GetImage(1, c.Resolution).width(), c.Width) << c.Resolution;
  EXPECT_EQ(list.GetImage(2, 64).pixelColor(10, 10), QColor(200, 0, 0));
  EXPECT_TRUE(list.GetImage(3, 32).isNull());
}

TEST(ResolutionImageList, AStripKeepsOnlyWholeSquares) {
  QImage column(32, 100, QImage::Format_RGB32);
  column.fill(Qt::white);
  QImage row(100, 20, QImage::Format_RGB32);
  row.fill(Qt::white);
  {
    QPainter p(&row);
    p.fillRect(40, 0, 20, 20, Qt::blue);
  }
  EXPECT_EQ(TResolutionImageList::FromStrips(std::vector<QImage>{column}).Count(), 3);
  const TResolutionImageList rows = TResolutionImageList::FromStrips(std::vector<QImage>{row});
  EXPECT_EQ(rows.Count(), 5);
  EXPECT_EQ(rows.GetImage(2, 20).pixelColor(5, 5), QColor(Qt::blue));
}

// ---- lower panel -----------------------------------------------------------------------------

TEST(LowerPanel, TakesThePlaceholdersPlaceAndMarksProductionMode) {
  auto host = test::ShownHost(1200, 400);
  ASSERT_TRUE(host);
  auto* layout = new QVBoxLayout(host.get());
  layout->setContentsMargins(0, 0, 0, 0);
  auto* body = new QWidget(host.get());
  auto* placeholder = new QWidget(host.get());
  placeholder->setFixedHeight(90);
  layout->addWidget(body, 1);
  layout->addWidget(placeholder);
  QCoreApplication::processEvents();

  QImage logo(100, 50, QImage::Format_RGB32);
  logo.fill(ToQColor(0x00FFFF));
  TLowerPanel* panel = TLowerPanel::PlasterOver(placeholder, logo);
  QCoreApplication::processEvents();
  EXPECT_FALSE(placeholder->isVisible());
  EXPECT_EQ(panel->height(), 90);
  EXPECT_EQ(panel->geometry().bottom(), 399);
  EXPECT_FALSE(panel->GetDebugVisible());
  panel->SetDebugVisible(true);
  EXPECT_TRUE(panel->GetDebugVisible());

  QImage img = Grab(*panel);
  EXPECT_EQ(PixelAt(img, 5, 45), kHeader);
  EXPECT_EQ(PixelAt(img, 600, 1), kLine);
  EXPECT_EQ(PixelAt(img, 600, 89), kLine);
  // The logo: 0.9 × (H − 3) high, right-aligned with H div 5 to spare.
  const QRect logoRect = panel->LogoRect();
  EXPECT_EQ(logoRect.height(), 78);
  EXPECT_EQ(logoRect.width(), 157);
  EXPECT_EQ(logoRect.right(), 1200 - 18 - 1);
  EXPECT_EQ(PixelAt(img, logoRect.center().x(), logoRect.center().y()), 0x00FFFFu);
  // The help frame spans the middle 54 %.
  EXPECT_EQ(panel->HelpFrame()->geometry().left(), 276);
  EXPECT_EQ(panel->HelpFrame()->width(), 648);
  EXPECT_EQ(test::CountPixels(img, QRect(0, 0, 276, 90), clRed), 0);

  // Production mode's red mark and Debug button keep clear of the product name and motto on the
  // left, of the help frame and of the logo, at the widths of the screens in use.
  panel->SetProdMode(true);
  for (const int width : {1200, 1280, 1920}) {
    panel->resize(width, panel->height());
    QCoreApplication::processEvents();
    img = Grab(*panel);
    const QRect help = panel->HelpFrame()->geometry();
    EXPECT_EQ(test::CountPixels(img, QRect(0, 0, help.left(), 90), clRed), 0) << width;
    EXPECT_GT(test::CountPixels(img, QRect(help.right() + 1, 0, width - help.right() - 1, 90), clRed), 100)
        << width;
    const QRect debug = panel->DebugButton()->geometry();
    EXPECT_GT(debug.left(), help.right()) << width;
    EXPECT_FALSE(debug.intersects(panel->LogoRect())) << width;
    EXPECT_FALSE(panel->ProdRect().intersects(panel->LogoRect())) << width;
    EXPECT_FALSE(panel->ProdRect().intersects(debug)) << width;
    EXPECT_LE(debug.bottom(), 89) << width;
  }
  panel->resize(1200, panel->height());
  QCoreApplication::processEvents();

  int about = 0;
  panel->SetOnAbout([&](TLowerPanel* sender) {
    EXPECT_EQ(sender, panel);
    ++about;
  });
  QTest::mouseClick(panel->AboutLabel(), Qt::LeftButton);
  EXPECT_EQ(about, 1);
  EXPECT_LT(panel->AboutLabel()->geometry().right(), panel->HelpFrame()->geometry().left());

  // Narrower panels: the motto (white, anti-aliased) stays left of the "About..." link.
  panel->SetProdMode(false);
  const auto bright = [](TColor c) { return GetRValue(c) > 160 && GetGValue(c) > 160 && GetBValue(c) > 160; };
  for (const int width : {1600, 1200, 900}) {
    panel->resize(width, panel->height());
    QCoreApplication::processEvents();
    const QRect link = panel->AboutLabel()->geometry();
    panel->AboutLabel()->hide();
    img = Grab(*panel);
    panel->AboutLabel()->show();
    EXPECT_EQ(test::CountPixelsIf(img, QRect(link.left() - 5, 64, link.width() + 5, 26), bright), 0) << width;
    EXPECT_GT(test::CountPixelsIf(img, QRect(18, 64, 60, 20), bright), 20) << width;  // the motto is there
  }
}

}  // namespace
}  // namespace vsk
