// The tool module through scripts the editor runs: plots into its plot views, images into its
// image views, waits that end on Abort, and log lines.
#include <utility>

#include <QElapsedTimer>
#include <QTimer>
#include <QTreeWidget>

#include "scripting/gui/FrmImShow.h"
#include "tests/scripting/ScriptRunSupport.h"
#include "ui/plot/plotbox/Box.h"
#include "ui/plot/plotbox/gui/FrmPlotView.h"

namespace vsk {
namespace {

using scriptplot::TPlotBoxCurve;
using test::TScriptCall;

class DVToolModule : public test::ScriptEditorTest {
 protected:
  const TPlotBoxCurve* Curve(size_t View, const std::string& Name) {
    const auto& box = Editor->PlotViews()[View]->PlotBox().MainBox();
    for (const auto& c : box.Curves)
      if (c.Name == Name) return &c;
    return nullptr;
  }
};

TEST_F(DVToolModule, CallsAnswerAsTheTableSays) {
  Connect();
  const std::string wrong = "'Error: Wrong parameters in function call'";
  CheckCalls("import orvel_dvtool as t",
             {
                 {"t.get_version()", "'1.0'"},
                 {"t.get_version(1, 'x')", "'1.0'"},
                 {"t.plot(None, [1, 4, 9], 'c', 9)", "''"},
                 {"t.plot([0.5, 1.5, 2.5], [2, 3, 4], 'c', 0)", "''"},
                 {"t.plot([1, 2], [1, 2, 3], 'bad', 1)", wrong},
                 {"t.plot((1, 2), [1, 2], 'bad', 1)", wrong},
                 {"t.plot(None, [1, 'a'], 'bad', 1)", wrong},
                 {"t.plot(None, [1])", wrong},
                 {"t.show_image([1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 300], 2, 2, 3, 'rgb', 1)", "''"},
                 {"t.show_image([0, 128, 255, 1.9], 2, 2, 1, 'grey', 9)", "''"},
                 {"t.show_image([1, 2, 3], 2, 2, 3, 'short', 1)", wrong},
                 {"t.show_image([1, 2, 3, 4], 1, 1, 2, 'two', 1)", wrong},
                 {"t.show_image([1] * 5, 1, 1, 5, 'five', 1)", wrong},
                 {"t.show_image([1], 1, 1, 0, 'zero', 1)", wrong},
                 {"t.show_image([1, 'x', 3], 1, 1, 3, 'text', 1)", wrong},
                 {"t.gui_sleep(0)", "''"},
                 {"t.gui_sleep('x')", wrong},
                 {"t.log_out('hello')", "None"},
                 {"t.log_out(5)", "None"},
             });
  // View 9 is view 4; an x list replaces the curve of view 1.
  const TPlotBoxCurve* c4 = Curve(3, "c");
  ASSERT_NE(c4, nullptr);
  EXPECT_EQ(c4->x, (std::vector<double>{0, 1, 2}));
  EXPECT_EQ(c4->y, (std::vector<double>{1, 4, 9}));
  const TPlotBoxCurve* c1 = Curve(0, "c");
  ASSERT_NE(c1, nullptr);
  EXPECT_EQ(c1->x, (std::vector<double>{0.5, 1.5, 2.5}));
  EXPECT_EQ(Curve(0, "bad"), nullptr);
  // The colour image in view 1, the grey one in view 2 (9 is clamped); 300 keeps its low byte.
  const QImage rgb = Editor->ImageViews()[0]->Picture();
  ASSERT_EQ(rgb.size(), QSize(2, 2));
  EXPECT_EQ(rgb.pixel(0, 0), qRgb(1, 2, 3));
  EXPECT_EQ(rgb.pixel(1, 0), qRgb(4, 5, 6));
  EXPECT_EQ(rgb.pixel(0, 1), qRgb(7, 8, 9));
  EXPECT_EQ(rgb.pixel(1, 1), qRgb(10, 11, 44));
  EXPECT_EQ(Editor->ImageViews()[0]->ImageName(), "rgb");
  const QImage grey = Editor->ImageViews()[1]->Picture();
  EXPECT_EQ(grey.pixel(1, 0), qRgb(128, 128, 128));
  EXPECT_EQ(grey.pixel(1, 1), qRgb(1, 1, 1));
  // One info line, nothing for the integer.
  ASSERT_EQ(Log.size(), 1u);
  EXPECT_EQ(Log[0].first, psInfo);
  EXPECT_EQ(Log[0].second, "hello");
}

TEST_F(DVToolModule, ImageItemsKeepTheirLowByteAndRgbaItsAlpha) {
  Connect();
  CheckCalls("import orvel_dvtool as t", {{"t.show_image([10, 20, 30, 40], 1, 1, 4, 'a', 2)", "''"}});
  const QImage img = Editor->ImageViews()[1]->Picture().convertToFormat(QImage::Format_ARGB32);
  EXPECT_EQ(img.pixel(0, 0), qRgba(10, 20, 30, 40));
  // Floats are truncated, negatives and huge values keep their lowest 8 bits.
  CheckCalls("import orvel_dvtool as t",
             {{"t.show_image([-1.5, 1e30, 257.9, -256], 2, 2, 1, 'g', 1)", "''"}});
  const QImage grey = Editor->ImageViews()[0]->Picture();
  EXPECT_EQ(std::vector<QRgb>({grey.pixel(0, 0), grey.pixel(1, 0), grey.pixel(0, 1), grey.pixel(1, 1)}),
            std::vector<QRgb>({qRgb(255, 255, 255), qRgb(0, 0, 0), qRgb(1, 1, 1), qRgb(0, 0, 0)}));
}

TEST_F(DVToolModule, GuiSleepWaitsWithTheGuiAliveAndEndsOnAbort) {
  Connect();
  // A timer without interval ticks at every pass of the message loop: its ticks while a script
  // runs count the passes that the script's calls made.
  int passes = 0;
  bool abortOnNextPass = false;
  QTimer loop;
  loop.setInterval(0);
  QObject::connect(&loop, &QTimer::timeout, [&] {
    if (!Editor->ScriptIsRunning()) return;
    ++passes;
    if (std::exchange(abortOnNextPass, false)) QTest::mouseClick(Editor->btn_Abort, Qt::LeftButton);
  });
  loop.start();
  Run("import orvel_dvtool as t\nt.gui_sleep(0)\n");
  const int callAlone = passes;
  passes = 0;
  QElapsedTimer clock;
  clock.start();
  Run("import orvel_dvtool as t\nt.gui_sleep(100)\n");
  EXPECT_GE(clock.elapsed(), 100) << "the wait is shorter than asked";
  ASSERT_GT(passes, callAlone) << "the GUI stood still while the script waited";

  // A wait of an hour: only Abort ends it.
  abortOnNextPass = true;
  const QStringList out = Run("import orvel_dvtool as t\nt.gui_sleep(3600000)\nprint('went on')\n");
  EXPECT_FALSE(abortOnNextPass) << "the wait made no pass of the message loop";
  EXPECT_TRUE(out.join('\n').contains("KeyboardInterrupt")) << out.join('\n').toStdString();
  EXPECT_FALSE(out.contains("went on"));
}

TEST(FrmImShow, OpensFilesAndKeepsThePictureOnABadFile) {
  test::TTempFolder t;
  QImage red(3, 2, QImage::Format_RGB32);
  red.fill(Qt::red);
  ASSERT_TRUE(red.save(QString::fromStdString((t / "red.png").string())));
  test::WriteText(t / "broken.png", "not a png");
  TFrmImShow view;
  QStringList errors;
  view.ShowLoadError = [&](const QString& e) { errors << e; };
  view.ChooseImageFile = [&] { return QString::fromStdString((t / "red.png").string()); };
  view.OpenFileClick();
  EXPECT_EQ(view.Picture().size(), QSize(3, 2));
  EXPECT_EQ(view.ImageName(), "red.png");
  view.OpenImage(QString::fromStdString((t / "broken.png").string()));
  EXPECT_EQ(errors.size(), 1);
  EXPECT_EQ(view.ImageName(), "red.png");
  view.OpenImage(QString::fromStdString((t / "missing.png").string()));
  EXPECT_EQ(errors.size(), 1);
  // The image shows, scaled into the panel with its aspect ratio, in the window's picture.
  view.show();
  ASSERT_TRUE(QTest::qWaitForWindowExposed(&view));
  const QImage shot = view.Image1->grab().toImage();
  const QPoint mid(view.Image1->width() / 2, view.Image1->height() / 2);
  EXPECT_EQ(QColor(shot.pixel(mid)), QColor(Qt::red));
}

}  // namespace
}  // namespace vsk
