// The image viewer's frame on the offscreen platform: tool bar and minimise list, the context
// menu and the export dialog, the drop regions of drags, whole views dragged, the menu and lock
// buttons of the views, the pixel read-out and the grid's scroll bar.
#include <QApplication>
#include <QClipboard>
#include <QContextMenuEvent>
#include <QFileDialog>
#include <QLineEdit>
#include <QMenu>
#include <QPushButton>
#include <QScrollBar>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include "foundation/ColorSchemes.h"
#include "foundation/draw/SharedImages.h"
#include "foundation/gui/ControlHint.h"
#include "foundation/gui/GlowButton.h"
#include "tests/foundation/gui/DragTest.h"
#include "tests/foundation/gui/GuiTest.h"
#include "tests/ui/image/gui/ViewerFixtures.h"
#include "ui/image/gui/ParamSelector.h"
#include "ui/image/gui/ViewerFrame.h"

namespace vsk {
namespace {

using test::TTestImage;

// Gives the centre in the widget's own coordinates, which is what test::Click expects; odd sizes
// round down, so a 25 pixel width gives x = 12.
QPoint Middle(const QWidget* w) {
  return QPoint(w->width() / 2, w->height() / 2);
}

class ViewerFrameTest : public ::testing::Test {
 protected:
  // The members are constructed before this body runs, so colours and images are ready before the
  // first paint in Show, but not yet while Viewer is being built.
  ViewerFrameTest() {
    MakeColors(0);
    LoadImages();  // the lock badges
  }
  void SetUp() override { CreateExportingControls(); }
  // Runs before the fixture's members are destroyed, so Viewer still exists when the exporting
  // controls are freed.
  void TearDown() override { FreeExportingControls(); }
  // Resizes, shows and paints once, so that tests can read picture and button rectangles
  // afterwards. A failed ASSERT leaves just this helper; the calling test goes on.
  void Show(int32_t w, int32_t h) {
    Viewer.resize(w, h);
    Viewer.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&Viewer, 5000));
    Viewer.DoPaint();
    Grab();
  }
  // A fixed intensity view and a user-defined lifetime view.
  void TwoViews() {
    // The viewer must hold the image before a view can refer to it. The second argument of
    // AddIndex is the layer: 0 is the intensity ramp, 1 the lifetime ramp.
    ASSERT_EQ(Viewer.AddImage(&Img.Data), 0);
    ASSERT_EQ(Viewer.NewRepresentation("Intensity", true)->AddIndex(0, 0), 0);
    ASSERT_EQ(Viewer.NewRepresentation("Lifetime", false)->AddIndex(0, 1), 0);
  }
  // Rendering the grid forces a paint, so some tests call this for its effect and drop the image.
  // RGB32 gives pixel comparisons one known format.
  QImage Grab() { return Viewer.View()->grab().toImage().convertToFormat(QImage::Format_RGB32); }
  int32_t CaptionTop(const TRepresentation* rep) const {
    // Steps up from the picture by the height of the caption block. With a text height of 15: 1.2
    // x 15 = 18, 3.5 x 18 = 63, plus 2 puts the caption 65 pixels above the picture.
    return rep->PictureRect().Top - (qRound(3.5 * qRound(1.2 * Viewer.TextHeight())) + 2);
  }
  // The order of these three matters: Img takes the address of Param, and Viewer is given the
  // address of Img.Data. Declared last, Viewer is destroyed first, while both still exist.
  TOutputParam Param;
  // Both layers share the one Param, so locking it shows on the lock button of each view.
  TTestImage Img{48, 32, 0.1, &Param};
  TImageViewer Viewer;
};

TEST_F(ViewerFrameTest, ToolBarMinimisesAllAndTheListRestoresOne) {
  TwoViews();
  Show(1000, 600);
  TDVToolBar* bar = Viewer.ToolBar();
  // The count includes the Advanced and Reassignment buttons, although both are still hidden at
  // this point.
  ASSERT_EQ(bar->Buttons().Count(), 6);
  const char* captions[] = {"Min. all",        "Max. all",     "Section",
                            "ROI (Rectangle)", "Advanced ...", "Reassignment ..."};
  for (int32_t i = 0; i < 6; ++i) EXPECT_EQ(bar->Buttons().Items(i)->Caption(), captions[i]);
  // The hint keeps the text and the help topic joined by a bar; the tool tip shows the part before
  // the bar.
  EXPECT_EQ(ControlHint(Viewer.MinAllBtn()), "Minimize all representations|ImgViewer_Buttons_Min");
  EXPECT_EQ(Viewer.MinAllBtn()->toolTip(), "Minimize all representations");
  EXPECT_EQ(ControlHint(&Viewer), "The image viewer|ImgViewer_Main");
  EXPECT_TRUE(Viewer.ROIBtn()->HasPulldown());
  const QList<QAction*> tools = Viewer.ROIPopup()->actions();
  ASSERT_EQ(tools.size(), 6);
  EXPECT_TRUE(tools[0]->isChecked());
  EXPECT_EQ(tools[3]->text(), "Wand");
  EXPECT_EQ(tools[5]->text(), "Clear ROI(s)");
  EXPECT_TRUE(Viewer.AdvancedBtn()->isHidden());
  EXPECT_TRUE(Viewer.ReassignBtn()->isHidden());
  int advanced = 0;
  Viewer.SetOnAdvanced([&](TImageViewer& v) {
    EXPECT_EQ(&v, &Viewer);
    ++advanced;
  });
  Viewer.SetAdvancedVisible(true);
  // isVisible also needs the viewer itself to be on screen, hence Show earlier in the test.
  ASSERT_TRUE(Viewer.AdvancedBtn()->isVisible());
  test::Click(Viewer.AdvancedBtn(), Middle(Viewer.AdvancedBtn()));
  EXPECT_EQ(advanced, 1);

  test::Click(Viewer.MinAllBtn(), Middle(Viewer.MinAllBtn()));
  EXPECT_TRUE(Viewer.GetRespresentation(0)->Minimized());
  EXPECT_TRUE(Viewer.GetRespresentation(1)->Minimized());
  // A paint and then an event pass come before the list is checked, so that work put off to either
  // has been done.
  Grab();
  QCoreApplication::processEvents();
  ASSERT_TRUE(Viewer.MinimizeList()->isVisible());
  // Children come in the order they were added, so buttons[1] belongs to view 1, as its text
  // confirms.
  const auto buttons = Viewer.MinimizeList()->findChildren<QPushButton*>();
  ASSERT_EQ(buttons.size(), 2);
  EXPECT_EQ(buttons[1]->text(), "Lifetime");
  EXPECT_EQ(buttons[1]->width(), 200);
  test::Click(buttons[1], Middle(buttons[1]));
  EXPECT_FALSE(Viewer.GetRespresentation(1)->Minimized());
  EXPECT_TRUE(Viewer.GetRespresentation(0)->Minimized());
  test::SaveRender(Viewer.grab().toImage(), "viewer_minimised");

  // A viewer that only lends drags: no tool bar, no list, and grey titles also on fixed views.
  const TColor orange = RGBToColor(255, 86, 22);
  // Takes a fresh grab on each call and counts orange pixels in a band 20 pixels high, as wide as
  // the picture, from the caption's top in view 0.
  auto orangeInCaption = [&] {
    const QImage g = Grab();
    const TRepresentation* fixed = Viewer.GetRespresentation(0);
    return test::CountPixels(
        g, QRect(fixed->PictureRect().Left, CaptionTop(fixed), fixed->PictureRect().Width(), 20), orange);
  };
  // View 0 is still minimised here and has to be back before its caption can be measured. Finding
  // orange first gives the later count of zero its meaning.
  Viewer.MaxAll();
  EXPECT_GT(orangeInCaption(), 0);
  Viewer.SetIsDataSource(true);
  QCoreApplication::processEvents();
  EXPECT_TRUE(Viewer.ToolBar()->isHidden());
  EXPECT_TRUE(Viewer.MinimizeList()->isHidden());
  EXPECT_EQ(orangeInCaption(), 0);
}

// The frame on a plain window, without a viewer: it answers only through its signals.
TEST(ViewerFrameAlone, ReportsItsButtonsAndTheMinimisedViewsThroughSignals) {
  QWidget host;
  host.resize(700, 400);
  auto* frame = new TViewerFrame(host);
  host.show();
  ASSERT_TRUE(QTest::qWaitForWindowExposed(&host, 5000));
  std::vector<std::string> heard;
  std::vector<TRepresentation*> restored;
  QObject::connect(frame, &TViewerFrame::MinAllClicked, [&] { heard.push_back("min"); });
  QObject::connect(frame, &TViewerFrame::MaxAllClicked, [&] { heard.push_back("max"); });
  QObject::connect(frame, &TViewerFrame::ExportClicked, [&] { heard.push_back("export"); });
  QObject::connect(frame, &TViewerFrame::Scrolled, [&] { heard.push_back("scrolled"); });
  QObject::connect(frame, &TViewerFrame::RestoreClicked,
                   [&](TRepresentation* rep) { restored.push_back(rep); });
  test::Click(frame->MinAllBtn(), Middle(frame->MinAllBtn()));
  test::Click(frame->MaxAllBtn(), Middle(frame->MaxAllBtn()));
  frame->ExportMenu()->actions().front()->trigger();
  // The range is set first and leaves the value at 0, so the step to 2 is the one change reported
  // and "scrolled" is heard once.
  frame->ScrollVert()->setRange(0, 3);
  frame->ScrollVert()->setValue(2);
  EXPECT_EQ(heard, (std::vector<std::string>{"min", "max", "export", "scrolled"}));

  // Two views; the same list again keeps its buttons.
  auto* first = reinterpret_cast<TRepresentation*>(0x10);
  // These pointers are mere tokens with no object behind them. The frame must hand them back
  // through RestoreClicked without ever dereferencing them.
  auto* second = reinterpret_cast<TRepresentation*>(0x20);
  frame->ShowMinimized({{first, "Intensity"}, {second, "Lifetime"}});
  QCoreApplication::processEvents();
  const auto buttons = frame->MinimizeList()->findChildren<QPushButton*>();
  ASSERT_EQ(buttons.size(), 2);
  ASSERT_TRUE(frame->MinimizeList()->isVisible());
  frame->ShowMinimized({{first, "Intensity"}, {second, "Lifetime"}});
  // The lists hold pointers, so equality means the very same button objects, not new ones with
  // equal texts. That also keeps buttons[1] valid for the click below.
  EXPECT_EQ(frame->MinimizeList()->findChildren<QPushButton*>(), buttons);
  test::Click(buttons[1], Middle(buttons[1]));
  EXPECT_EQ(restored, (std::vector<TRepresentation*>{second}));
  // A source of drags only: neither tool bar nor list, whatever is minimised.
  frame->SetIsDataSource(true);
  // Sent after the switch to a drag source, so a new entry must not bring the list back.
  frame->ShowMinimized({{first, "Intensity"}});
  QCoreApplication::processEvents();
  EXPECT_TRUE(frame->ToolBar()->isHidden());
  EXPECT_TRUE(frame->MinimizeList()->isHidden());
}

TEST_F(ViewerFrameTest, ExportDialogAndContextMenuWriteTheViewsPixelMap) {
  std::vector<std::string> log;
  Viewer.SetOnLogOutput([&](uint8_t, const std::string& text) { log.push_back(text); });
  ASSERT_EQ(Viewer.ExportCount(), 5);
  const char* idents[] = {"Bitmap", "Scalable Vector Graphics", "PNG", "OME Tiff", "Metadata"};
  for (int32_t i = 0; i < 5; ++i) EXPECT_EQ(Viewer.ExportDefinition(i)->Ident, idents[i]);
  // An index past the end gives null here, whereas GetDraggedParameter throws std::out_of_range.
  EXPECT_EQ(Viewer.ExportDefinition(5), nullptr);
  EXPECT_EQ(Viewer.ExportControlIdent(), "TImageViewer");
  // The bitmap handler is there from the start; the SVG one stays empty until it is set.
  EXPECT_TRUE(Viewer.OnExportBitmap());
  EXPECT_FALSE(Viewer.OnExportSvg());
  int svg = 0;
  Viewer.SetOnExportSvg([&](QObject*) { ++svg; });
  EXPECT_TRUE(Viewer.OnExportSvg());
  Viewer.SetOnExportVadavavev([&](QObject*) { ++svg; });
  // Unlike the SVG handler, this one still reads as empty after it has been set.
  EXPECT_FALSE(Viewer.OnExportVadavavev());
  Viewer.SetExOMETiffDisused(true);
  EXPECT_TRUE(Viewer.ExOMETiffDisused());
  EXPECT_FALSE(Viewer.ExBitmapDisused());

  // Without a view the bitmap handler writes nothing and says so.
  QTemporaryDir dir;
  Viewer.SetExportFileName(dir.filePath("none.bmp").toStdString());
  // Called directly, without the dialog, and before TwoViews, because the case needs a viewer with
  // no view.
  Viewer.OnExportBitmap()(&Viewer);
  EXPECT_FALSE(QFile::exists(dir.filePath("none.bmp")));
  ASSERT_EQ(log.size(), 1u);

  TwoViews();
  Show(900, 500);
  // Has to be registered before ExportClick, since the dialog opens within that call and this
  // callback fills it in and accepts it.
  test::WhenModalShown([&](QWidget* modal) {
    auto* dialog = qobject_cast<QFileDialog*>(modal);
    ASSERT_NE(dialog, nullptr);
    // Two of the five definitions are offered: the bitmap, which has its own handler, and SVG,
    // which was given one above.
    EXPECT_EQ(dialog->nameFilters(), (QStringList{"Bitmap (*.bmp)", "Scalable Vector Graphics (*.svg)"}));
    dialog->setDirectory(dir.path());
    // This is the object name of the name field in Qt's own file dialog; a native platform dialog
    // would have no such child.
    auto* edit = dialog->findChild<QLineEdit*>("fileNameEdit");
    ASSERT_NE(edit, nullptr);
    // The export file name was set earlier, so the field may already hold text that the typed name
    // would be appended to.
    edit->clear();
    QTest::keyClicks(edit, "view.bmp");
    QTest::keyClick(edit, Qt::Key_Return);
  });
  Viewer.ExportClick();
  EXPECT_EQ(Viewer.ExportFileName(), dir.filePath("view.bmp").toStdString());
  const QImage saved(dir.filePath("view.bmp"));
  // The file has the size of the image, 48 x 32, not the size of the view on screen.
  EXPECT_EQ(saved.size(), QSize(48, 32));
  EXPECT_EQ(svg, 0);

  // A right click on the grid opens the menu.
  QContextMenuEvent menu(QContextMenuEvent::Mouse, QPoint(20, 20),
                         Viewer.View()->mapToGlobal(QPoint(20, 20)));
  QCoreApplication::sendEvent(Viewer.View(), &menu);
  EXPECT_TRUE(Viewer.ExportMenu()->isVisible());
  Viewer.ExportMenu()->close();
  const QList<QAction*> actions = Viewer.ExportMenu()->actions();
  ASSERT_EQ(actions.size(), 2);
  EXPECT_EQ(actions[0]->text(), "Export ...");
  EXPECT_EQ(actions[1]->text(), "Copy Bitmap to Clipboard...");
  // Emptied first, so that an image left from before cannot satisfy the comparison.
  QApplication::clipboard()->clear();
  actions[1]->trigger();
  // Both sides are brought to one pixel format, because QImage's equality also depends on the
  // format.
  EXPECT_EQ(QApplication::clipboard()->image().convertToFormat(QImage::Format_RGB32),
            saved.convertToFormat(QImage::Format_RGB32));
}

TEST_F(ViewerFrameTest, DropRegionsAreTheBottomTenthAndTheUserViewsTallEnough) {
  TwoViews();
  ASSERT_EQ(Viewer.NewRepresentation("Second", false)->AddIndex(0, 0), 0);
  // The second height leaves the pictures too little room for a region of their own.
  for (const int32_t height : {600, 120}) {
    Show(1400, height);
    Viewer.SetDraggedSelectable(Viewer.ParameterSelector()->Parameter(0));
    int runs = 0;
    // Runs in place of a real drag, inside ViewStartDrag. The regions have to be checked here
    // because they are gone once the drag ends.
    test::TScriptedDrags drags([&](TControlDragObject& d) {
      ++runs;
      EXPECT_EQ(qobject_cast<TParDefDragObject*>(&d)->ParDefDragType(), pddtParam);
      TDropRegions& regions = Viewer.View()->DropRegions();
      const QRect client = Viewer.View()->rect();
      // The strip begins at nine tenths of the height: in a client 400 high it starts at row 360
      // and is 40 rows tall.
      const int32_t strip = qRound(0.9 * client.height());
      EXPECT_EQ(regions.Count(), 3);  // the fixed view takes no drops
      // Stops before Items is asked for an index that may not exist. ASSERT cannot be used here,
      // because it returns void and this lambda returns a TDragEnd.
      if (regions.Count() != 3) return TDragEnd{};
      EXPECT_EQ(regions.Items(0)->Caption(), "Drop here to create new view");
      EXPECT_EQ(regions.Items(0)->DropRect(), QRect(0, strip, client.width(), client.height() - strip));
      for (int32_t i = 1; i < 3; ++i) {
        const TRepRect pic = Viewer.GetRespresentation(i)->PictureRect();
        // Right and Bottom of a TRepRect lie one past the edge, while QRect's corners are
        // inclusive, hence the - 1: Left 10 and Right 110 give a width of 100.
        QRect expected =
            QRect(QPoint(pic.Left, pic.Top), QPoint(pic.Right - 1, pic.Bottom - 1)).intersected(client);
        // The region ends on the row above the strip, so the two never overlap and a drop in the
        // strip always means a new view.
        expected.setBottom(std::min(expected.bottom(), strip - 1));
        // With fewer than 40 rows left the region becomes empty but stays in the list, so the
        // count is 3 at both heights.
        if (expected.height() < 40) expected.setHeight(0);
        EXPECT_EQ(regions.Items(i)->Caption(), "Drop here to add");
        EXPECT_EQ(regions.Items(i)->DropRect(), expected) << height;
        // States the small case outright, so that it does not rest on the rectangle computed above
        // alone.
        if (height == 120) {
          EXPECT_EQ(regions.Items(i)->DropRect().height(), 0);
        }
      }
      return TDragEnd{};
    });
    Viewer.ViewStartDrag();
    EXPECT_EQ(runs, 1);
    EXPECT_EQ(Viewer.View()->DropRegions().Count(), 0);
  }
}

TEST_F(ViewerFrameTest, AViewDraggedOntoTheStripMakesAViewOfItsLayers) {
  ASSERT_EQ(Viewer.AddImage(&Img.Data), 0);
  TRepresentation* mixed = Viewer.NewRepresentation("Mixed", false);
  // Layer 1 is added before layer 0 on purpose: the order has to survive the drag and show again
  // in the new view.
  ASSERT_EQ(mixed->AddIndex(0, 1), 0);
  ASSERT_EQ(mixed->AddIndex(0, 0), 0);
  Show(1000, 600);
  // What the drag carries: one parameter per layer, with the single-layer view of that layer.
  TRepresentationSelectable carried(Viewer, *mixed);
  ASSERT_EQ(carried.GetDraggedParameterCount(), 2);
  EXPECT_EQ(carried.GetDraggedParameter(0)->AnalysisName(), "Image View");
  EXPECT_EQ(carried.GetDraggedParameter(0)->ParameterName(), "Tau");
  EXPECT_EQ(carried.GetDraggedParameter(0)->Representation(), Viewer.GetSingleParRepresentation(1));
  EXPECT_EQ(carried.GetDraggedParameter(1)->Representation(), Viewer.GetSingleParRepresentation(0));
  EXPECT_EQ(carried.GetDraggedParameter(1)->Icon()->size(), QSize(48, 32));
  EXPECT_THROW(carried.GetDraggedParameter(2), std::out_of_range);
  int changed = 0;
  Viewer.SetOnIsChanged([&] { ++changed; });
  test::TScriptedDrags drags([&](TControlDragObject& d) {
    // Two rows above the bottom edge lies inside the strip that makes a new view.
    const QWidget* view = Viewer.View();
    return test::DropOn(Viewer.View(), QPoint(view->width() / 2, view->height() - 2), d);
  });
  Viewer.DragRepresentation(mixed);
  ASSERT_EQ(Viewer.NumRepresentations(), 2);
  const TRepresentation* made = Viewer.GetRespresentation(1);
  EXPECT_EQ(made->Title(), "User Defined");
  ASSERT_EQ(made->NumDataIndices(), 2);
  EXPECT_EQ(made->GetDataIndex(0).Layer, 1);
  EXPECT_EQ(made->GetDataIndex(1).Layer, 0);
  // One drop counts as one change, although it brought two layers.
  EXPECT_EQ(changed, 1);
}

TEST_F(ViewerFrameTest, MenuOnlyForDeconvolvingUserViewsAndLocksLeftOfTheLegends) {
  // Views 0 and 2 both show this layer, but view 0 is fixed and view 1 shows the other layer, so
  // just view 2 meets both conditions for the menu.
  Img.Layer(0)->SetDoDeconvolution(true);
  TwoViews();
  ASSERT_EQ(Viewer.NewRepresentation("Deconvolved", false)->AddIndex(0, 0), 0);
  Viewer.SetHasLockButtons(true);
  Param.SetIsLocked(false);
  Show(1600, 600);
  // Pixels and button rectangles must come from the same layout, so the grab is taken after Show
  // and used for all three views.
  const QImage g = Grab();
  // [0] fixed intensity, [1] user lifetime, [2] user intensity with deconvolution.
  const QRgb text = QApplication::palette().color(QPalette::WindowText).rgb();
  for (int32_t i = 0; i < 3; ++i) {
    const std::vector<TRepButton*> b = Viewer.RepButtons(i);
    ASSERT_EQ(b.size(), 4u) << i;
    EXPECT_EQ(b[2]->Enabled(), i == 2) << i;
    const TRepRect m = b[2]->ButtonRect();
    EXPECT_EQ(m.Left, Viewer.GetRespresentation(i)->PictureRect().Left + 2);
    // The top bar of the glyph, or the plain caption where the menu is not drawn.
    const int32_t a = m.Height() / 4, y = m.Top + (m.Height() - 2 * a) / 2;
    EXPECT_EQ(g.pixel(m.Left + m.Width() / 2, y), i == 2 ? text : qRgb(48, 64, 48)) << i;
    // The lock sits left of the legend, a black badge; the parameter is not locked.
    auto* lock = dynamic_cast<TRepLock*>(b[3]);
    ASSERT_NE(lock, nullptr);
    const TRepRect l = lock->ButtonRect();
    const int32_t th = Viewer.TextHeight();
    // With a width of one text height, the badge starts 100 pixels right of the picture's left
    // edge; for a text height of 15 it spans 100 to 115.
    EXPECT_EQ(l.Right, Viewer.GetRespresentation(i)->PictureRect().Left + th + 100);
    EXPECT_EQ(l.Width(), th);
    EXPECT_EQ(l.Top, CaptionTop(Viewer.GetRespresentation(i)) + 3 * th + 2);
    EXPECT_EQ(lock->OutputParam(), &Param);
    EXPECT_FALSE(lock->IsLocked());
    // Sampled one pixel in from the corner, so that it falls on the badge itself.
    EXPECT_EQ(g.pixel(l.Left + 1, l.Top + 1), qRgb(0, 0, 0)) << i;
  }
  Param.SetIsLocked(true);
  // No paint is needed in between: the button asks the shared parameter each time.
  EXPECT_TRUE(dynamic_cast<TRepLock*>(Viewer.RepButtons(0)[3])->IsLocked());
  // A lock button without a parameter counts as locked.
  EXPECT_TRUE(TRepLock().IsLocked());
  test::SaveRender(Viewer.grab().toImage(), "viewer_locks");
  // Without lock buttons they have no place.
  Viewer.SetHasLockButtons(false);
  Grab();
  // The button stays in the list at index 3; a Left of -1, set by the time the paint is done,
  // marks it as not placed.
  EXPECT_EQ(Viewer.RepButtons(0)[3]->ButtonRect().Left, -1);
}

TEST_F(ViewerFrameTest, ReadOutListsEveryLayerOnceAndClearForgetsTheThumbnails) {
  TwoViews();
  // Shows the same layer as the lifetime view, so three views still give two read-outs and two
  // thumbnails.
  ASSERT_EQ(Viewer.NewRepresentation("Again", false)->AddIndex(0, 1), 0);
  Viewer.SetScreenReaderParameters(3, 2);
  // Holds a reference, so the same list shows the result of the later calls too.
  const TImgParameterList& list = Viewer.ScreenReadList();
  ASSERT_EQ(list.NumParameters(), 2);
  EXPECT_EQ(list.GetNamesUnits(0), "Intensity[Cnts]");
  // At column 3, row 2 the ramp holds 3 x 32 + 2 + 1 = 99: it counts down the columns, 32 values
  // in each, starting from 1.
  EXPECT_EQ(list.GetValues(1), 3 * 32 + 2 + 1);
  // Columns run from 0 to 47, so 48 is the first one outside, and the list is emptied rather than
  // left with old values.
  Viewer.SetScreenReaderParameters(48, 0);
  EXPECT_EQ(list.NumParameters(), 0);
  ASSERT_EQ(Viewer.ParameterSelector()->ParameterCount(), 2);
  Viewer.Clear();
  EXPECT_EQ(Viewer.ParameterSelector()->ParameterCount(), 0);
  EXPECT_EQ(Viewer.NumSingleParRepresentations(), 0);
}

TEST_F(ViewerFrameTest, TheScrollBarMovesTheGridByHalfARow) {
  TwoViews();
  ASSERT_EQ(Viewer.NewRepresentation("Third", false)->AddIndex(0, 0), 0);
  Show(1000, 600);
  // Three shown in two columns: ((1 + 3) div 2) x 2 - 1.
  EXPECT_EQ(Viewer.ScrollVert()->maximum(), 3);
  const int32_t top = Viewer.GetRespresentation(0)->PictureRect().Top;
  Viewer.ScrollVert()->setValue(1);
  // The same caption height as in CaptionTop; together with the viewport's height it makes up one
  // row.
  const int32_t fhy = qRound(3.5 * qRound(1.2 * Viewer.TextHeight())) + 2;
  // One step moves the pictures up by half a row: a viewport of 235 and a caption block of 65 give
  // 300 / 2 = 150 pixels.
  EXPECT_EQ(top - Viewer.GetRespresentation(0)->PictureRect().Top, (Viewer.HeightViewport() + fhy) / 2);
}

}  // namespace
}  // namespace vsk

namespace vsk {
namespace {

TEST_F(ViewerFrameTest, TheSplitterWidensTheSelectorAndTheGridFollows) {
  TwoViews();
  Show(1000, 600);
  QWidget* selector = Viewer.ParameterSelector();
  auto* splitter = Viewer.findChild<QWidget*>("Splitter");
  ASSERT_NE(splitter, nullptr);
  EXPECT_EQ(selector->width(), 180);
  // Taken before the drag, because the client panel must lose exactly what the selector gains.
  const int32_t client = Viewer.ClientPanel()->width();
  const QPoint at(2, splitter->height() / 2);
  QTest::mousePress(splitter, Qt::LeftButton, {}, at);
  // In a move event the held button is reported in the buttons, while the button that caused it is
  // NoButton. The 40 pixels take the selector from 180 to 220.
  QMouseEvent move(QEvent::MouseMove, at + QPoint(40, 0), splitter->mapToGlobal(at + QPoint(40, 0)),
                   Qt::NoButton, Qt::LeftButton, Qt::NoModifier);
  QCoreApplication::sendEvent(splitter, &move);
  QTest::mouseRelease(splitter, Qt::LeftButton, {}, at + QPoint(40, 0));
  EXPECT_EQ(selector->width(), 220);
  EXPECT_EQ(Viewer.ClientPanel()->width(), client - 40);
  // The grid is painted again before its rectangles are read, so that they reflect the narrower
  // panel.
  Grab();
  EXPECT_LE(Viewer.GetRespresentation(1)->PictureRect().Right, Viewer.ClientPanel()->width());
}

}  // namespace
}  // namespace vsk
