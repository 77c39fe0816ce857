// The image viewer on the offscreen platform: refused images, the grid of views with legends,
// caption buttons and scale bar, icon mode, zoom, the bitmap exports and the legend editor.
#include "ui/image/gui/ImageViewer.h"

#include <QApplication>
#include <QClipboard>
#include <QFile>
#include <QFileInfo>
#include <QMouseEvent>
#include <QTemporaryDir>
#include <QTest>

#include <gtest/gtest.h>

#include <memory>

#include "foundation/ColorSchemes.h"
#include "tests/foundation/draw/RenderTest.h"
#include "tests/ui/image/gui/ViewerFixtures.h"
#include "ui/image/Representation.h"
#include "ui/image/gui/ParamSelector.h"

namespace vsk {
namespace {

using test::TTestImage;

class ImageViewerTest : public ::testing::Test {
 protected:
  ImageViewerTest() { MakeColors(0); }
  void Show(int32_t w, int32_t h) {
    Viewer.resize(w, h);
    Viewer.show();
    Viewer.DoPaint();
  }
  // Shown with a client panel (tool bar and grid) of w x h pixels.
  void ShowClient(int32_t w, int32_t h) {
    Show(w, h);
    Show(2 * w - Viewer.ClientPanel()->width(), 2 * h - Viewer.ClientPanel()->height());
  }
  // Two views (intensity, lifetime) of `img`.
  void TwoViews(TTestImage& img) {
    ASSERT_EQ(Viewer.AddImage(&img.Data), 0);
    ASSERT_EQ(Viewer.NewRepresentation("Intensity", true)->AddIndex(0, 0), 0);
    ASSERT_EQ(Viewer.NewRepresentation("Lifetime", false)->AddIndex(0, 1), 0);
  }
  QImage Grab() { return Viewer.View()->grab().toImage().convertToFormat(QImage::Format_RGB32); }
  // A real move event on the view panel (the test library's move only places the cursor).
  void Move(const QPoint& p, Qt::MouseButtons buttons = Qt::NoButton, Qt::KeyboardModifiers mods = {}) {
    QMouseEvent e(QEvent::MouseMove, QPointF(p), QPointF(Viewer.View()->mapToGlobal(p)), Qt::NoButton,
                  buttons, mods);
    QApplication::sendEvent(Viewer.View(), &e);
  }
  TImageViewer Viewer;
};

TEST_F(ImageViewerTest, ImagesOfAnotherSizeAreRefused) {
  TTestImage first(32, 16, 0.1), otherWidth(31, 16, 0.1), otherHeight(32, 17, 0.1);
  EXPECT_EQ(Viewer.GetPixResol(), -1);
  EXPECT_EQ(Viewer.GetPixX(), 0);
  ASSERT_EQ(Viewer.AddImage(&first.Data), 0);
  EXPECT_EQ(Viewer.NumSingleParRepresentations(), 2);
  EXPECT_EQ(Viewer.AddImage(&otherWidth.Data), -1);
  EXPECT_EQ(Viewer.AddImage(&otherHeight.Data), -2);
  EXPECT_EQ(Viewer.ImageCount(), 1);
  EXPECT_EQ(Viewer.NumSingleParRepresentations(), 2);
  TTestImage zero(32, 16, 0);
  TImageViewer v2;
  ASSERT_EQ(v2.AddImage(&zero.Data), 0);
  EXPECT_EQ(v2.GetPixResol(), 1);
}

TEST_F(ImageViewerTest, FixedViewsAreReusedUserViewsAreNot) {
  TTestImage img(16, 16, 0.1);
  TwoViews(img);
  TRepresentation* fixed = Viewer.GetRespresentation(0);
  EXPECT_EQ(Viewer.NewRepresentation("Intensity", true), fixed);
  EXPECT_EQ(Viewer.GetRespresentation(1), fixed);
  EXPECT_EQ(fixed->NumDataIndices(), 0);
  EXPECT_NE(Viewer.NewRepresentation("Lifetime", false), Viewer.GetRespresentation(0));
  EXPECT_EQ(Viewer.NumRepresentations(), 3);
  EXPECT_EQ(Viewer.GetRespresentation(3), nullptr);
  EXPECT_EQ(Viewer.GetRespresentation(-1), nullptr);
}

TEST_F(ImageViewerTest, RemovingAnImageRenumbersTheViewsBehindIt) {
  TTestImage a(16, 16, 0.1), b(16, 16, 0.1);
  ASSERT_EQ(Viewer.AddImage(&a.Data), 0);
  ASSERT_EQ(Viewer.AddImage(&b.Data), 0);
  ASSERT_EQ(Viewer.NewRepresentation("A", false)->AddIndex(0, 0), 0);
  ASSERT_EQ(Viewer.NewRepresentation("B", false)->AddIndex(1, 1), 0);
  Viewer.RemoveImage(&a.Data);
  ASSERT_EQ(Viewer.NumRepresentations(), 1);
  EXPECT_EQ(Viewer.NumSingleParRepresentations(), 2);
  const TRepresentation* rep = Viewer.GetRespresentation(0);
  EXPECT_EQ(rep->Title(), "B");
  EXPECT_EQ(rep->GetDataIndex(0).Image, 0);
  EXPECT_EQ(rep->GetLayer(rep->GetDataIndex(0)), b.Frames.Items(0)->Items(1));
}

// The legend's limits keep the decimals asked for unless those round two different limits alike.
TEST(LegendLimits, TellDifferentEndsApart) {
  const struct {
    double Lower, Upper;
    int32_t Decimals;
    const char *Lo, *Hi;
  } cases[] = {
      {0, 800, 0, "0", "800"},      {0.1, 0.4, 0, "0.1", "0.4"},        {0.12, 0.18, 1, "0.1", "0.2"},
      {0.12, 0.14, 1, "0.12", "0.14"}, {2.4, 2.4, 0, "2", "2"},        {1e-4, 2e-4, 0, "0.0001", "0.0002"},
      {1e-9, 2e-9, 0, "0.000000", "0.000000"},  // six decimals at most
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(std::to_string(c.Lower) + " .. " + std::to_string(c.Upper));
    const auto [lo, hi] = LegendLimitTexts(c.Lower, c.Upper, c.Decimals);
    EXPECT_EQ(lo.toStdString(), c.Lo);
    EXPECT_EQ(hi.toStdString(), c.Hi);
  }
}

TEST(ScaleBar, LengthFollowsTheVisibleWidth) {
  struct TCase {
    double Resol;
    int32_t N;
    double Zoom;
    double Expected;
  };
  const TCase cases[] = {
      {0.1, 512, 1, 10},    // L = 10.24
      {0.1, 512, 10, 1},    // L = 1.024
      {0.1, 500, 2, 5},     // L = 5
      {1, 3000, 1, 600},    // L = 600
      {0.01, 250, 1, 0.5},  // L = 0.5: bars below 1 µm appear
      {0.01, 160, 1, 0.3},  // L = 0.32
      {-1, 512, 1, 0},      // no image
      {0.1, 512, 0, 0},     // no zoom
  };
  for (const TCase& c : cases)
    EXPECT_NEAR(ScaleBarLength(c.Resol, c.N, c.N, c.Zoom), c.Expected, 1e-9) << c.Resol << " " << c.N;
}

TEST_F(ImageViewerTest, TwoViewsPaintColumnsLegendsButtonsAndScaleBar) {
  TTestImage img(512, 512, 0.1);
  TwoViews(img);
  Show(1200, 700);
  const QImage g = Grab();
  ASSERT_FALSE(Viewer.IsIconMode());
  const TRepRect a = Viewer.GetRespresentation(0)->PictureRect();
  const TRepRect b = Viewer.GetRespresentation(1)->PictureRect();
  EXPECT_EQ(a.Top, b.Top);
  EXPECT_EQ(b.Left - a.Left, Viewer.WidthViewport() + 10);
  EXPECT_DOUBLE_EQ(Viewer.ScaleBarUm(), 10);
  // A 10 µm bar of a 51.2 µm picture is about a fifth of it.
  EXPECT_NEAR(Viewer.ScalebarWidth(), Viewer.WidthViewport() * 10 / 51.2, 2);
  for (const TRepRect& r : {a, b}) {
    // Caption strip above the picture, in its colour.
    EXPECT_EQ(g.pixel(r.Left + 2, r.Top - 3), qRgb(48, 64, 48)) << r.Left;
    // The white scale bar in the lower left.
    const int32_t x = qRound(0.9 * r.Left + 0.1 * r.Right) + 2, y = qRound(0.9 * r.Bottom + 0.1 * r.Top);
    EXPECT_EQ(g.pixel(x, y), qRgb(255, 255, 255)) << r.Left;
    // Something of the picture itself differs from the background.
    EXPECT_NE(g.pixel(r.Left + r.Width() / 2, r.Top + r.Height() / 3), g.pixel(2, g.height() - 2));
  }
  // The close button of the fixed view is disabled, that of the user view is not.
  const int32_t bw = qRound(1.1 * Viewer.TextHeight());
  const int32_t capTop = a.Top - (qRound(3.5 * qRound(1.2 * Viewer.TextHeight())) + 2);
  const QPalette pal = QApplication::palette();
  EXPECT_EQ(g.pixel(a.Right - bw - 1, capTop + 4), pal.color(QPalette::Disabled, QPalette::Button).rgb());
  EXPECT_EQ(g.pixel(b.Right - bw - 1, capTop + 4), pal.color(QPalette::Button).rgb());
  // The minimise buttons of both.
  EXPECT_EQ(g.pixel(a.Right - 2 * bw - 1, capTop + 4), pal.color(QPalette::Button).rgb());
  // Legend colour bar between the limits: not the caption colour.
  const int32_t th = Viewer.TextHeight();
  const int32_t legendY = a.Top - qRound(3.5 * qRound(1.2 * th)) - 2 + 3 * th + 2 + th / 2;
  EXPECT_NE(g.pixel(a.Left + th + 100 + 20, legendY), qRgb(48, 64, 48));
}

// A load puts a new frame in place before the views follow it: a view whose layer the new frame
// lacks has no layer, and a paint meanwhile (a resize while the load polls) neither throws out of
// the event handler nor loses the views whose layers are there.
TEST_F(ImageViewerTest, AViewWhoseLayerWentWithItsFrameHasNoLayerAndPaints) {
  TTestImage img(64, 64, 0.1);
  TwoViews(img);
  Show(800, 500);
  TRepresentation* intensity = Viewer.GetRespresentation(0);
  TRepresentation* lifetime = Viewer.GetRespresentation(1);
  ASSERT_EQ(lifetime->GetLayer(lifetime->GetDataIndex(0)), img.Layer(1));
  // The new frame holds the intensity layer alone.
  auto lone = std::make_unique<TImageFrame>();
  auto layer = std::make_unique<TImageLayer>();
  layer->CopyPropertiesFrom(img.Layer(0));
  layer->SetDataLength(64, 64);
  TImageLayer* kept = layer.get();
  lone->Add(std::move(layer));
  lone->UpdateLayer();
  img.Frames.Add(std::move(lone));
  img.Frames.SetActiveFrame(1);
  EXPECT_EQ(intensity->GetLayer(intensity->GetDataIndex(0)), kept);
  EXPECT_EQ(lifetime->GetLayer(lifetime->GetDataIndex(0)), nullptr);
  // Records of no image and of a negative layer, and a frame the image does not have.
  const auto record = [](int32_t image, int32_t layer) {
    TDataIndexRecord r;
    r.Image = image;
    r.Layer = layer;
    return r;
  };
  EXPECT_EQ(lifetime->GetLayer(record(5, 0)), nullptr);
  EXPECT_EQ(lifetime->GetLayer(record(0, -1)), nullptr);
  img.Frames.SetActiveFrame(4);
  EXPECT_EQ(intensity->GetLayer(intensity->GetDataIndex(0)), nullptr);
  img.Frames.SetActiveFrame(1);
  Viewer.DoPaint();
  Viewer.resize(900, 520);
  QImage g;
  EXPECT_NO_THROW(g = Grab());
  EXPECT_FALSE(g.isNull());
}

TEST_F(ImageViewerTest, NarrowViewportsSwitchToIconMode) {
  TTestImage img(512, 512, 0.1);
  TwoViews(img);
  // (width - 20 - 30) / 2 = 240 pixels per picture.
  ShowClient(530, 800);
  ASSERT_EQ(Viewer.ClientPanel()->width(), 530);
  const QImage g = Grab();
  ASSERT_TRUE(Viewer.IsIconMode());
  EXPECT_EQ(Viewer.WidthViewport(), 240);
  const TRepRect a = Viewer.GetRespresentation(0)->PictureRect();
  // No scale bar: the bar's place shows the picture.
  const int32_t x = qRound(0.9 * a.Left + 0.1 * a.Right) + 2, y = qRound(0.9 * a.Bottom + 0.1 * a.Top);
  EXPECT_NE(g.pixel(x, y), qRgb(255, 255, 255));
  // The short caption holds no buttons: its right end is plain caption colour.
  EXPECT_EQ(g.pixel(a.Right - 5, a.Top - 5), qRgb(48, 64, 48));
}

TEST_F(ImageViewerTest, ZoomKeepsThePictureOverTheViewport) {
  TTestImage img(64, 64, 0.1);
  TwoViews(img);
  Show(800, 500);
  Grab();
  const TRepRect pic = Viewer.GetRespresentation(0)->PictureRect();
  for (int i = 0; i < 40; ++i) Viewer.WheelZoom(pic.Right - 1, pic.Bottom - 1, 1);
  EXPECT_DOUBLE_EQ(Viewer.ZoomFactor(), 10);
  TRepRect z = Viewer.GetZoomedRect();
  EXPECT_LE(z.Left, 0);
  EXPECT_LE(z.Top, 0);
  EXPECT_GE(z.Right, Viewer.WidthViewport());
  EXPECT_GE(z.Bottom, Viewer.HeightViewport());
  for (int i = 0; i < 40; ++i) Viewer.WheelZoom(pic.Left + 3, pic.Top + 3, -1);
  EXPECT_DOUBLE_EQ(Viewer.ZoomFactor(), 1);
  z = Viewer.GetZoomedRect();
  EXPECT_EQ(z.Left, 0);
  EXPECT_EQ(z.Width(), Viewer.WidthViewport());
}

TEST_F(ImageViewerTest, BitmapExportEqualsTheClipboardImage) {
  QString error;
  QTemporaryDir dir;
  const QString file = dir.filePath("view.bmp");
  EXPECT_FALSE(Viewer.ExportBmp(file, &error));
  EXPECT_FALSE(error.isEmpty());
  EXPECT_FALSE(Viewer.ExportBmpToClip());
  EXPECT_FALSE(QFile::exists(file));
  TTestImage img(48, 32, 0.1);
  TwoViews(img);
  Show(800, 500);
  Grab();
  Viewer.MinAll();
  ASSERT_TRUE(Viewer.ExportBmp(file, &error)) << error.toStdString();
  ASSERT_TRUE(Viewer.ExportBmpToClip());
  const QImage saved(file);
  EXPECT_EQ(saved.size(), QSize(48, 32));
  const QImage clip = QApplication::clipboard()->image();
  EXPECT_EQ(saved.convertToFormat(QImage::Format_RGB32), clip.convertToFormat(QImage::Format_RGB32));
  EXPECT_EQ(clip, Viewer.GetRespresentation(0)->PixelMap().convertToFormat(clip.format()));

  // A link planted on the export's name is replaced, never followed into its target.
  const QString outside = dir.filePath("outside.txt"), linked = dir.filePath("linked.bmp");
  {
    QFile f(outside);
    ASSERT_TRUE(f.open(QIODevice::WriteOnly));
    f.write("keep");
  }
  ASSERT_TRUE(QFile::link(outside, linked));
  ASSERT_TRUE(Viewer.ExportBmp(linked, &error)) << error.toStdString();
  QFile kept(outside);
  ASSERT_TRUE(kept.open(QIODevice::ReadOnly));
  EXPECT_EQ(kept.readAll(), "keep");
  EXPECT_FALSE(QFileInfo(linked).isSymLink());
  EXPECT_EQ(QImage(linked).size(), QSize(48, 32));
}

TEST_F(ImageViewerTest, ClosingAViewForgetsTheLastPressedOne) {
  TTestImage img(48, 32, 0.1);
  TwoViews(img);
  Show(800, 500);
  Grab();
  const TRepRect b = Viewer.GetRespresentation(1)->PictureRect();
  // Press on the user view, then close it with its caption button.
  Move(QPoint(b.Left + 5, b.Top + 5));
  QTest::mouseClick(Viewer.View(), Qt::LeftButton, {}, QPoint(b.Left + 5, b.Top + 5));
  const int32_t bw = qRound(1.1 * Viewer.TextHeight());
  const QPoint close(b.Right - bw / 2 - 2,
                     b.Top - qRound(3.5 * qRound(1.2 * Viewer.TextHeight())) - 2 + 2 + bw / 2);
  Move(close);
  QTest::mousePress(Viewer.View(), Qt::LeftButton, {}, close);
  QTest::mouseRelease(Viewer.View(), Qt::LeftButton, {}, close);
  // The view goes at the next tick of the viewer's timer.
  Viewer.ImgTimer();
  ASSERT_EQ(Viewer.NumRepresentations(), 1);
  ASSERT_TRUE(Viewer.ExportBmpToClip());
  EXPECT_EQ(QApplication::clipboard()->image().size(), QSize(48, 32));
}

class LegendEditorTest : public ImageViewerTest {
 protected:
  void SetUp() override {
    // Both lifetime views share the locked limits of one output parameter.
    Param.SetIsLocked(true);
    Param.SetLockedFrom(0);
    Param.SetLockedTo(20000 * M());
    TwoViews(Img);
    ASSERT_EQ(Viewer.NewRepresentation("Lifetime 2", false)->AddIndex(0, 1), 0);
    Show(1500, 600);
    Grab();
  }
  // Moves over the upper limit of the lifetime legend of view `rep` and presses it.
  void OpenUpper(int32_t rep) {
    const TRepresentation* r = Viewer.GetRespresentation(rep);
    const TRepRect pic = r->PictureRect();
    const int32_t th = Viewer.TextHeight();
    const int32_t ew = Viewer.WidthViewport() - 100;
    const int32_t right = pic.Left + th + 100 + ew - th - 5;
    const int32_t capTop = pic.Top - (qRound(3.5 * qRound(1.2 * th)) + 2);
    // The limit texts stand on the colour bar.
    const QPoint at(right - 4, capTop + 3 * th + 2 - th / 2);
    Move(at);
    QTest::mousePress(Viewer.View(), Qt::LeftButton, {}, at);
    QTest::mouseRelease(Viewer.View(), Qt::LeftButton, {}, at);
  }
  double M() const {
    const double m = Img.Frames.Items(0)->Items(1)->GetOoM();
    return m != 0 ? m : 1;
  }
  double Upper(int32_t rep) const { return Viewer.GetRespresentation(rep)->GetDataIndex(0).GetScaleMax(); }
  TOutputParam Param;
  TTestImage Img{128, 128, 0.1, &Param};
  int Changed = 0;
};

TEST_F(LegendEditorTest, EnterAppliesToEveryViewOfTheParameter) {
  Viewer.SetOnIsChanged([this] { ++Changed; });
  OpenUpper(1);
  TSimpleValEdit* edit = Viewer.LegendEdit();
  ASSERT_TRUE(edit->isVisible());
  EXPECT_NEAR(edit->text().toDouble(), 20000, 1e-3);
  const QImage other = Viewer.GetRespresentation(2)->PixelMap().copy();
  edit->selectAll();
  QTest::keyClicks(edit, "7000");
  QTest::keyClick(edit, Qt::Key_Return);
  EXPECT_FALSE(edit->isVisible());
  EXPECT_NEAR(Upper(1), 7000 * M(), 1e-9 * M());
  EXPECT_NEAR(Upper(2), 7000 * M(), 1e-9 * M());
  // The other view of the parameter recoloured: more of it is at the top of the scale now.
  EXPECT_NE(Viewer.GetRespresentation(2)->PixelMap(), other);
  EXPECT_EQ(Changed, 1);
}

TEST_F(LegendEditorTest, EscapeRestoresAndLeavingUnchangedKeepsTheExactLimit) {
  // A limit with more decimals than the editor shows.
  Viewer.GetRespresentation(1)->SetScale(0, 0, 12345.6789123 * M());
  const double exact = Upper(1);
  OpenUpper(1);
  TSimpleValEdit* edit = Viewer.LegendEdit();
  ASSERT_TRUE(edit->isVisible());
  edit->selectAll();
  QTest::keyClicks(edit, "99");
  QTest::keyClick(edit, Qt::Key_Escape);
  EXPECT_FALSE(edit->isVisible());
  EXPECT_DOUBLE_EQ(Upper(1), exact);
  // Opened and left by a press elsewhere without typing: nothing rounds.
  OpenUpper(1);
  ASSERT_TRUE(edit->isVisible());
  Move(QPoint(2, Viewer.View()->height() - 2));
  QTest::mouseClick(Viewer.View(), Qt::LeftButton, {}, QPoint(2, Viewer.View()->height() - 2));
  EXPECT_FALSE(edit->isVisible());
  EXPECT_DOUBLE_EQ(Upper(1), exact);
}

TEST_F(LegendEditorTest, APressElsewhereAppliesTheTypedValueAndBadTextTheShownOne) {
  const double m = M();
  OpenUpper(2);
  TSimpleValEdit* edit = Viewer.LegendEdit();
  ASSERT_TRUE(edit->isVisible());
  edit->selectAll();
  QTest::keyClicks(edit, "5.5");
  Move(QPoint(2, Viewer.View()->height() - 2));
  QTest::mouseClick(Viewer.View(), Qt::LeftButton, {}, QPoint(2, Viewer.View()->height() - 2));
  EXPECT_FALSE(edit->isVisible());
  EXPECT_NEAR(Upper(2), 5.5 * m, 1e-9 * m);
  OpenUpper(2);
  edit->selectAll();
  QTest::keyClicks(edit, "abc");
  QTest::keyClick(edit, Qt::Key_Return);
  EXPECT_NEAR(Upper(2), 5.5 * m, 1e-9 * m);
}

}  // namespace
}  // namespace vsk

namespace vsk {
namespace {

TEST_F(ImageViewerTest, OneShownViewTakesOneColumnAndMaxAllRestoresTwo) {
  TTestImage img(64, 64, 0.1);
  TwoViews(img);
  // Tall enough that the width limits the pictures.
  Show(900, 1200);
  Grab();
  ASSERT_EQ(Viewer.Columns(), 2);
  const int32_t twoColumns = Viewer.WidthViewport();
  Viewer.Minimize(0, true);
  Grab();
  EXPECT_EQ(Viewer.Columns(), 1);
  EXPECT_GT(Viewer.WidthViewport(), twoColumns);
  EXPECT_EQ(Viewer.GetRespresentation(1)->PictureRect().Left, 5);
  Viewer.MaxAll();
  Grab();
  EXPECT_EQ(Viewer.Columns(), 2);
  EXPECT_EQ(Viewer.WidthViewport(), twoColumns);
  EXPECT_FALSE(Viewer.GetRespresentation(0)->Minimized());
}

// A large image's thumbnails are pictures of the selector's scale, and the views behind them keep
// no picture of the image's size (four bytes a pixel each, three times a layer); a view made from
// a thumbnail draws its layer in full, the same as the thumbnail's view drew it.
TEST_F(ImageViewerTest, ALargeImagesThumbnailsAreSmallAndTheirViewsHoldNoPicture) {
  TTestImage img(1024, 512, 0.1);
  ASSERT_EQ(Viewer.AddImage(&img.Data), 0);
  Show(900, 700);
  TParameterSelector& sel = *Viewer.ParameterSelector();
  ASSERT_EQ(sel.ParameterCount(), 2);
  for (int32_t i = 0; i < sel.ParameterCount(); ++i) {
    const QImage* icon = sel.Parameter(i)->Icon();
    ASSERT_NE(icon, nullptr);
    EXPECT_EQ(icon->size(), QSize(TRepresentation::kThumbnailSide, TRepresentation::kThumbnailSide / 2)) << i;
    EXPECT_DOUBLE_EQ(sel.Parameter(i)->GetHeightByWidth(), 0.5);
  }
  for (int32_t i = 0; i < Viewer.NumSingleParRepresentations(); ++i) {
    EXPECT_TRUE(Viewer.GetSingleParRepresentation(i)->PixelMap().isNull()) << i;
    EXPECT_TRUE(Viewer.GetSingleParRepresentation(i)->RainbowMap().isNull()) << i;
  }
  // The lifetime's thumbnail, drawn again for a drag, is the full picture scaled down.
  TRepresentation* tau = sel.Parameter(1)->Representation();
  ASSERT_NE(tau, nullptr);
  QImage full;
  tau->DrawToBitmap(full);
  ASSERT_EQ(full.size(), QSize(1024, 512));
  const QImage scaled = full.scaled(QSize(TRepresentation::kThumbnailSide, TRepresentation::kThumbnailSide / 2),
                                    Qt::KeepAspectRatio, Qt::SmoothTransformation);
  QImage thumbnail;
  tau->DrawThumbnail(thumbnail, true);
  EXPECT_LE(test::MaxChannelDifference(thumbnail.convertToFormat(QImage::Format_RGB32),
                                       scaled.convertToFormat(QImage::Format_RGB32)),
            1);
  EXPECT_TRUE(tau->PixelMap().isNull());
  // A view of that layer colours every pixel of it as the thumbnail's view did.
  TRepresentation* user = Viewer.NewRepresentation("User Defined", false);
  ASSERT_EQ(user->AddIndex(0, 1), 0);
  user->Draw({}, {}, false);
  EXPECT_EQ(user->PixelMap().size(), QSize(1024, 512));
  EXPECT_LE(test::MaxChannelDifference(user->PixelMap(), full.convertToFormat(QImage::Format_RGB32)), 1);
  // Only the views of a parameter in the colour table keep its colours apart.
  EXPECT_EQ(user->RainbowMap().size(), QSize(1024, 512));
  TRepresentation* grey = Viewer.NewRepresentation("Intensity", true);
  ASSERT_EQ(grey->AddIndex(0, 0), 0);
  grey->Draw({}, {}, false);
  EXPECT_TRUE(grey->RainbowMap().isNull());
}

}  // namespace
}  // namespace vsk
